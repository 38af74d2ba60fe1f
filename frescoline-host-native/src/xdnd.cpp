/*
 * Receives drops for one X window over the XDND protocol and hands them on as shell events through
 * deliver_. The constructor marks the window XdndAware, and handle() sends each of the four drag
 * messages to its own step. Those steps share one drag's state in source_, offers_uri_list_,
 * entered_ and accepted_. Enter records the source and whether it offers text/uri-list. Each
 * position reports the pointer and answers XdndStatus. A drop fetches the list through a selection
 * conversion, delivers Dropped and answers XdndFinished, and reset() then clears the state.
 */
#include "frescoline-host-native/xdnd.hpp"

#include <X11/Xatom.h>
#include <unistd.h>

#include <cstring>

#include "frescoline-host-native/uri_list.hpp"
#include "frescoline-host-native/x11_property.hpp"
#include "frescoline-host-native/x11_selection.hpp"
#include "frescoline-host-native/x11_window.hpp"

namespace fl {

X11DropTarget::X11DropTarget(X11Connection& connection, Window window, Deliver deliver)
    : connection_(connection), window_(window), deliver_(std::move(deliver)) {
    // The buffer is zero-filled and one byte is held back, so the name stays terminated even if
    // gethostname truncates it.
    char name[256] = {};
    // Kept for parse_uri_list at drop time; if gethostname fails it keeps its initial value.
    if (gethostname(name, sizeof name - 1) == 0) host_name_ = name;
    const long version = XDND_VERSION;
    // With format 32, Xlib reads property items from an array of long, so the version is held in a
    // long.
    XChangeProperty(connection_.display(), window_, connection_.atom("XdndAware"), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&version), 1);
}

// Each reply names this window in l[0] and goes to source_, so it is only meaningful after
// on_enter has set a source. The flush sends it at once rather than with the next request.
void X11DropTarget::send(Atom type, long l1, long l2, long l3, long l4) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.display = connection_.display();
    ev.xclient.window = source_;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(window_);
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    ev.xclient.data.l[4] = l4;
    XSendEvent(connection_.display(), source_, False, NoEventMask, &ev);
    XFlush(connection_.display());
}

void X11DropTarget::reset() {
    source_ = None;
    offers_uri_list_ = false;
    entered_ = false;
    accepted_ = false;
}

// False for any other message type, so the caller can handle that message itself.
bool X11DropTarget::handle(const XClientMessageEvent& m) {
    X11Connection& c = connection_;
    if (m.message_type == c.atom("XdndEnter")) {
        on_enter(m);
    } else if (m.message_type == c.atom("XdndPosition")) {
        on_position(m);
    } else if (m.message_type == c.atom("XdndLeave")) {
        if (static_cast<Window>(m.data.l[0]) == source_) {
            // DragLeft only follows a delivered DragEntered, so the receiver never sees a leave
            // without an enter.
            if (entered_) deliver_(shell_event::DragLeft{});
            reset();
        }
    } else if (m.message_type == c.atom("XdndDrop")) {
        on_drop(m);
    } else {
        return false;
    }
    return true;
}

void X11DropTarget::on_enter(const XClientMessageEvent& m) {
    // Reset first: a new enter drops whatever was left of an earlier drag.
    reset();
    source_ = static_cast<Window>(m.data.l[0]);
    const Atom uri_list = connection_.atom("text/uri-list");
    if (m.data.l[1] & 1) {
        // More than three types: the source lists them on its window.
        const WindowProperty types(connection_.display(), source_, connection_.atom("XdndTypeList"),
                                   1024, XA_ATOM);
        // Each atom is compared, and |= keeps the flag once any of them matched.
        for (const unsigned long atom : types.longs()) offers_uri_list_ |= atom == uri_list;
    } else {
        for (int i = 2; i < 5; ++i) offers_uri_list_ |= static_cast<Atom>(m.data.l[i]) == uri_list;
    }
}

void X11DropTarget::on_position(const XClientMessageEvent& m) {
    // Positions from another window, or before any enter, get no status reply at all.
    if (static_cast<Window>(m.data.l[0]) != source_ || source_ == None) return;
    // Root x is in the high 16 bits and y in the low ones: 0x00640032 gives x 100, y 50.
    const int root_x = static_cast<int>((m.data.l[2] >> 16) & 0xFFFF);
    const int root_y = static_cast<int>(m.data.l[2] & 0xFFFF);
    int x = 0, y = 0;
    Window child = None;
    ::Display* d = connection_.display();
    XTranslateCoordinates(d, DefaultRootWindow(d), window_, root_x, root_y, &x, &y, &child);
    x_ = x;
    y_ = y;
    EventStatus status = EventStatus::ignored;
    if (!entered_) {
        entered_ = true;
        status = deliver_(shell_event::DragEntered{x_, y_});
    } else {
        status = deliver_(shell_event::DragMoved{x_, y_});
    }
    // The receiver's answer is asked for on every position, so acceptance can change during the
    // drag.
    accepted_ = offers_uri_list_ && status == EventStatus::accept_drop_copy;
    const Atom action = accepted_ ? connection_.atom("XdndActionCopy") : None;
    // Bit 1 asks for a position message on every move.
    send(connection_.atom("XdndStatus"), (accepted_ ? 1 : 0) | 2, 0, 0, static_cast<long>(action));
}

void X11DropTarget::on_drop(const XClientMessageEvent& m) {
    if (static_cast<Window>(m.data.l[0]) != source_ || source_ == None) return;
    bool done = false;
    if (accepted_) {
        X11Connection& c = connection_;
        auto data = convert_selection(c, window_, c.atom("XdndSelection"), c.atom("text/uri-list"),
                                      c.atom("FRESCOLINE_XDND"), static_cast<Time>(m.data.l[2]),
                                      XDND_DATA_TIMEOUT, URI_LIST_MAX_BYTES + 1);
        // files stays empty when the conversion fails or no path is parsed, and Dropped is still
        // delivered then.
        shell_event::Dropped dropped{x_, y_, std::nullopt};
        if (data) {
            auto paths = parse_uri_list(data->bytes, host_name_);
            if (!paths.empty()) dropped.files = std::move(paths);
        }
        // Success is reported to the source only when files were delivered. An unaccepted drop is
        // answered with 0 and no action.
        done = dropped.files.has_value();
        deliver_(dropped);
    }
    // The source waits for this answer whatever became of the drop.
    send(connection_.atom("XdndFinished"), done ? 1 : 0,
         done ? static_cast<long>(connection_.atom("XdndActionCopy")) : 0, 0, 0);
    // After this, messages from the same source are ignored until its next enter.
    reset();
}

}  // namespace fl
