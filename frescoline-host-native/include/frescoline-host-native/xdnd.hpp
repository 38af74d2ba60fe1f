#pragma once
// The editor window as an XDND drop target for files (text/uri-list, copy).
// A drag source looks for XdndAware on top-level windows only, so drops reach
// an embedded editor only where the source or the host passes them on.
#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <string>

#include "frescoline-host-native/shell_event.hpp"
#include "frescoline-host-native/x11_connection.hpp"

namespace fl {

enum class EventStatus : uint8_t;

inline constexpr long XDND_VERSION = 5;
inline constexpr std::chrono::milliseconds XDND_DATA_TIMEOUT{300};

class X11DropTarget {
public:
    // deliver hands a shell event to the window host and answers its status.
    using Deliver = std::function<EventStatus(const ShellEvent&)>;

    // Marks window XdndAware.
    X11DropTarget(X11Connection& connection, Window window, Deliver deliver);

    // True when the message was one of the protocol's.
    bool handle(const XClientMessageEvent& message);

private:
    void send(Atom type, long l1, long l2, long l3, long l4);
    void on_enter(const XClientMessageEvent& m);
    void on_position(const XClientMessageEvent& m);
    void on_drop(const XClientMessageEvent& m);
    void reset();

    X11Connection& connection_;
    Window window_;
    Deliver deliver_;
    std::string host_name_;
    Window source_ = None;
    bool offers_uri_list_ = false;
    bool entered_ = false;
    bool accepted_ = false;
    double x_ = 0;
    double y_ = 0;
};

}  // namespace fl
