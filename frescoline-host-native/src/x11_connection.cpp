#include "frescoline-host-native/x11_connection.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

#include "frescoline-base/lasting.hpp"
#include "frescoline-host-native/x11_property.hpp"

namespace fl {

namespace {

// The handlers below ours, the nearest last, to which ours passes what is not
// its own. Remembered across editor openings: a host that installed its own
// over ours, and passes errors on to the handler it replaced, calls ours from
// its own, and ours then goes further down instead of back to the host's.
template <typename Handler>
struct HandlersBelow {
    std::array<Handler, 8> handlers{};
    size_t count = 0;

    // Ours replaced `h`, which is now the nearest.
    void replaced(Handler h, Handler ours) {
        if (h == ours) return;
        const auto end = handlers.begin() + static_cast<ptrdiff_t>(count);
        if (const auto it = std::find(handlers.begin(), end, h); it != end) {
            std::rotate(it, it + 1, end);
            return;
        }
        if (count == handlers.size()) {
            std::rotate(handlers.begin(), handlers.begin() + 1, end);  // the farthest goes
            --count;
        }
        handlers[count++] = h;
    }

    // Puts the nearest back in ours' place, unless someone replaced ours
    // meanwhile: then ours stays in the chain behind theirs.
    void uninstall(Handler (*set)(Handler), Handler ours) {
        const Handler current = set(nearest(0));
        if (current != ours) {
            set(current);
        } else if (count > 0) {
            --count;
        }
    }

    // The handler for an error that came back to ours `depth` times.
    Handler nearest(size_t depth) const {
        return depth < count ? handlers[count - 1 - depth] : nullptr;
    }
};

// How many of this thread's errors ours has passed on and are still being
// handled below: more than none when a handler below led back to ours.
template <typename Handler>
size_t& passing() {
    thread_local size_t depth = 0;
    return depth;
}

template <typename Handler, typename... Args>
int pass_on(Handler next, Args... args) {
    if (next == nullptr) return 0;
    ++passing<Handler>();
    const int result = next(args...);
    --passing<Handler>();
    return result;
}

// Xlib's error handler is one per process; ours is installed while any of
// our connections is open and passes the errors of other connections on.
// Never destroyed: a host may close our windows, or meet an X error, from its
// own exit-time destructor.
struct Registry {
    std::mutex mutex;
    std::vector<X11Connection*> open;
    HandlersBelow<XErrorHandler> below;
    HandlersBelow<XIOErrorHandler> below_io;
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
            r.below.replaced(XSetErrorHandler(&X11Connection::on_error), &X11Connection::on_error);
            r.below_io.replaced(XSetIOErrorHandler(&X11Connection::on_io_error),
                                &X11Connection::on_io_error);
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
            r.below.uninstall(&XSetErrorHandler, &X11Connection::on_error);
            r.below_io.uninstall(&XSetIOErrorHandler, &X11Connection::on_io_error);
            r.installed = false;
            // Nothing of ours is left on the heap while no window is open.
            std::vector<X11Connection*>().swap(r.open);
        }
    }
    XCloseDisplay(display_);
}

int X11Connection::on_error(::Display* display, XErrorEvent* event) {
    Registry& r = registry();
    XErrorHandler next = nullptr;
    {
        std::lock_guard lock(r.mutex);
        for (X11Connection* c : r.open) {
            if (c->display_ == display) {
                ++c->errors_;
                c->last_error_ = event->error_code;
                return 0;
            }
        }
        next = r.below.nearest(passing<XErrorHandler>());
    }
    return pass_on(next, display, event);
}

int X11Connection::on_io_error(::Display* display) {
    Registry& r = registry();
    XIOErrorHandler next = nullptr;
    {
        std::lock_guard lock(r.mutex);
        for (X11Connection* c : r.open) {
            if (c->display_ == display) {
                c->broken_ = true;
                return 0;
            }
        }
        next = r.below_io.nearest(passing<XIOErrorHandler>());
    }
    return pass_on(next, display);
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
