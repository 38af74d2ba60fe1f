#include "frescoline-host-native/dialog_parent.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <vector>

#include "frescoline-host-native/x11_property.hpp"
#include "frescoline-host-native/x11_window.hpp"

namespace fl {

namespace {

// A window property of 32-bit items; empty when missing or of another form.
std::vector<unsigned long> cardinals(::Display* d, Window w, Atom property, Atom type) {
    const WindowProperty p(d, w, property, 4096, type);
    if (!p.found() || p.type() != type) return {};
    const std::span<const unsigned long> values = p.longs();
    return {values.begin(), values.end()};
}

class X11DialogParent final : public DialogParent {
public:
    explicit X11DialogParent(std::weak_ptr<X11Window> window) : window_(std::move(window)) {}

    std::optional<unsigned long> top_level() override {
        auto w = usable();
        if (!w) return std::nullopt;
        return w->top_level();
    }

    std::optional<unsigned long> window_of(pid_t pid) override {
        auto w = usable();
        if (!w) return std::nullopt;
        X11Connection& c = w->connection();
        ::Display* d = c.display();
        const Atom pid_atom = c.atom("_NET_WM_PID");
        // A window manager lists the clients it manages; without one they are the root's children.
        std::vector<unsigned long> windows =
            cardinals(d, c.root(), c.atom("_NET_CLIENT_LIST"), XA_WINDOW);
        if (windows.empty()) {
            Window root = None, parent = None;
            Window* children = nullptr;
            unsigned count = 0;
            if (XQueryTree(d, c.root(), &root, &parent, &children, &count) && children) {
                windows.assign(children, children + count);
            }
            if (children) XFree(children);
        }
        // Windows may go while they are looked at: their errors only make them no match.
        for (const unsigned long candidate : windows) {
            const std::vector<unsigned long> owner = cardinals(d, candidate, pid_atom, XA_CARDINAL);
            if (owner.size() != 1 || owner[0] != static_cast<unsigned long>(pid)) continue;
            // GTK's unmapped helper window carries the same pid.
            const auto a = c.window_attributes(candidate);
            if (a && a->map_state != IsUnmapped) return candidate;
        }
        return std::nullopt;
    }

    void make_transient(unsigned long window) override {
        auto w = usable();
        if (!w) return;
        ::Display* d = w->connection().display();
        XSetTransientForHint(d, window, w->top_level());
        XFlush(d);
    }

    DialogFocus focus_of(unsigned long window) override {
        auto w = usable();
        if (!w) return DialogFocus::gone;
        X11Connection& c = w->connection();
        ::Display* d = c.display();
        // The focus is read before the window: a dialog that closes takes the
        // focus back to the root, and read the other way round one closing
        // between the two reads looks as if it had lost the keyboard.
        Window focus = None;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        // The focus may sit on a window inside the dialog's.
        for (Window f = focus; f != None && f != PointerRoot && f != c.root();) {
            if (f == window) return DialogFocus::held;
            Window root = None, parent = None;
            Window* children = nullptr;
            unsigned count = 0;
            const bool known = XQueryTree(d, f, &root, &parent, &children, &count);
            if (children) XFree(children);
            if (!known) break;
            f = parent;
        }
        const auto a = c.window_attributes(window);
        return a && a->map_state != IsUnmapped ? DialogFocus::elsewhere : DialogFocus::gone;
    }

private:
    std::shared_ptr<X11Window> usable() {
        auto w = window_.lock();
        if (!w || w->closed()) return nullptr;
        return w;
    }

    std::weak_ptr<X11Window> window_;
};

}  // namespace

std::shared_ptr<DialogParent> make_x11_dialog_parent(std::weak_ptr<X11Window> window) {
    return std::make_shared<X11DialogParent>(std::move(window));
}

}  // namespace fl
