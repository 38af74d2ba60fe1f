#include "frescoline-host-native/x11_connection.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "frescoline-base/lasting.hpp"
#include "frescoline-host-native/x11_property.hpp"

namespace fl {

namespace {

// Xlib's error handler is one per process; ours is installed while any of
// our connections is open and passes the errors of other connections on.
// Never destroyed: a host may close our windows, or meet an X error, from its
// own exit-time destructor.
struct Registry {
    std::mutex mutex;
    std::vector<X11Connection*> open;
    XErrorHandler previous = nullptr;
    XIOErrorHandler previous_io = nullptr;
    bool installed = false;
};

Registry& registry() {
    static Lasting<Registry> r;
    return *r;
}

}  // namespace

Result<std::shared_ptr<X11Connection>> X11Connection::open(const char* display_name) {
    ::Display* display = XOpenDisplay(display_name);
    if (display == nullptr) {
        return error(fmt::format("Cannot open the X display \"{}\".",
                                 display_name ? display_name : XDisplayName(nullptr)));
    }
    std::shared_ptr<X11Connection> c(new X11Connection(display));
    return c;
}

X11Connection::X11Connection(::Display* display) : display_(display) {
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        r.open.push_back(this);
        if (!r.installed) {
            r.previous = XSetErrorHandler(&X11Connection::on_error);
            r.previous_io = XSetIOErrorHandler(&X11Connection::on_io_error);
            r.installed = true;
        }
    }
    XSetIOErrorExitHandler(display_, &X11Connection::on_io_error_exit, this);
}

X11Connection::~X11Connection() {
    if (!broken_) XSync(display_, False);
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        std::erase(r.open, this);
        if (r.open.empty() && r.installed) {
            // Put the previous handler back unless someone replaced ours meanwhile.
            XErrorHandler current = XSetErrorHandler(r.previous);
            if (current != &X11Connection::on_error) XSetErrorHandler(current);
            XIOErrorHandler current_io = XSetIOErrorHandler(r.previous_io);
            if (current_io != &X11Connection::on_io_error) XSetIOErrorHandler(current_io);
            r.installed = false;
            r.previous = nullptr;
            r.previous_io = nullptr;
            // Nothing of ours is left on the heap while no window is open.
            std::vector<X11Connection*>().swap(r.open);
        }
    }
    XCloseDisplay(display_);
}

int X11Connection::on_error(::Display* display, XErrorEvent* event) {
    Registry& r = registry();
    XErrorHandler previous = nullptr;
    {
        std::lock_guard lock(r.mutex);
        for (X11Connection* c : r.open) {
            if (c->display_ == display) {
                ++c->errors_;
                c->last_error_ = event->error_code;
                return 0;
            }
        }
        previous = r.previous;
    }
    return previous ? previous(display, event) : 0;
}

int X11Connection::on_io_error(::Display* display) {
    Registry& r = registry();
    XIOErrorHandler previous = nullptr;
    {
        std::lock_guard lock(r.mutex);
        for (X11Connection* c : r.open) {
            if (c->display_ == display) {
                c->broken_ = true;
                return 0;
            }
        }
        previous = r.previous_io;
    }
    return previous ? previous(display) : 0;
}

void X11Connection::on_io_error_exit(::Display*, void* self) {
    // Returning from here leaves the process running; Xlib then treats the
    // connection as dead.
    static_cast<X11Connection*>(self)->broken_ = true;
}

Atom X11Connection::atom(const char* name) {
    if (auto it = atoms_.find(name); it != atoms_.end()) return it->second;
    const Atom a = XInternAtom(display_, name, False);
    atoms_.emplace(name, a);
    return a;
}

std::optional<XWindowAttributes> X11Connection::window_attributes(Window w) {
    if (broken_) return std::nullopt;
    XSync(display_, False);
    const uint64_t before = errors_;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display_, w, &a) || errors_ != before) return std::nullopt;
    return a;
}

std::optional<std::string> X11Connection::resources() {
    const WindowProperty p(display_, root(), XA_RESOURCE_MANAGER, 1 << 16, XA_STRING);
    if (!p.found() || p.type() != XA_STRING || p.format() != 8) return std::nullopt;
    const std::span<const unsigned char> bytes = p.bytes();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

X11ModifierMasks X11Connection::modifier_masks() {
    std::array<std::vector<KeySym>, 8> keysyms;
    XModifierKeymap* map = XGetModifierMapping(display_);
    if (map == nullptr) return X11ModifierMasks{};
    int min_code = 0, max_code = 0;
    XDisplayKeycodes(display_, &min_code, &max_code);
    for (int mod = 0; mod < 8; ++mod) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            const KeyCode code = map->modifiermap[mod * map->max_keypermod + k];
            if (code == 0) continue;
            int per = 0;
            KeySym* syms = XGetKeyboardMapping(display_, code, 1, &per);
            if (syms == nullptr) continue;
            for (int i = 0; i < per; ++i) {
                if (syms[i] != NoSymbol) keysyms[static_cast<size_t>(mod)].push_back(syms[i]);
            }
            XFree(syms);
        }
    }
    XFreeModifiermap(map);
    return modifier_masks_from_keysyms(keysyms);
}

}  // namespace fl
