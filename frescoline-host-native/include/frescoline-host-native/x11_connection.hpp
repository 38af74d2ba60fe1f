#pragma once
// The editor's own connection to the X server. Xlib's default handlers end
// the process, which would take the host with it: errors on this connection
// are counted and swallowed, others go to the handler installed before ours
// (never round again to a host's handler that passed them on to ours), and a
// lost connection marks this connection broken instead of exiting.
// [main-thread]
#include <X11/Xlib.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "frescoline-base/result.hpp"
#include "frescoline-host-native/x11_input.hpp"

namespace fl {

class X11Connection {
public:
    // display_name: null for $DISPLAY.
    static Result<std::shared_ptr<X11Connection>> open(const char* display_name);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    ::Display* display() const { return display_; }
    int fd() const { return ConnectionNumber(display_); }
    int screen() const { return DefaultScreen(display_); }
    Window root() const { return RootWindow(display_, screen()); }

    uint64_t error_count() const { return errors_; }
    int last_error_code() const { return last_error_; }
    // The connection was lost; nothing more can be done with it.
    bool broken() const { return broken_; }

    Atom atom(const char* name);
    // None when the window is gone or cannot be read. Earlier requests are
    // synced first, so that an error of theirs is not taken for this window's.
    std::optional<XWindowAttributes> window_attributes(Window w);
    // The root window's RESOURCE_MANAGER text; none when unset.
    std::optional<std::string> resources();
    X11ModifierMasks modifier_masks();

private:
    explicit X11Connection(::Display* display);
    static int on_error(::Display* display, XErrorEvent* event);
    static int on_io_error(::Display* display);
    static void on_io_error_exit(::Display* display, void* self);

    ::Display* display_;
    uint64_t errors_ = 0;
    int last_error_ = 0;
    bool broken_ = false;
    std::map<std::string, Atom, std::less<>> atoms_;
};

}  // namespace fl
