/*
 * Fetches a selection's contents synchronously. convert_selection asks the selection owner to
 * write the converted data into a property on the requestor window. It then waits, until the
 * timeout, for the matching SelectionNotify, using poll on the connection socket to pull in new
 * events. take_property then reads the property and deletes it. An answer of type INCR yields no
 * data.
 */
#include "frescoline-host-native/x11_selection.hpp"

#include <poll.h>

#include <algorithm>

#include "frescoline-host-native/x11_property.hpp"

namespace fl {

namespace {

std::optional<SelectionData> take_property(X11Connection& c, Window requestor, Atom property,
                                           size_t max_bytes) {
    ::Display* d = c.display();
    // The byte limit is rounded up to 32-bit units, because XGetWindowProperty counts its length
    // in those units. For example, 10 bytes become 3 units; the surplus is trimmed back to
    // max_bytes below.
    const long longs = static_cast<long>((max_bytes + 3) / 4);
    const WindowProperty p(d, requestor, property, longs, AnyPropertyType, true);
    std::optional<SelectionData> out;
    // An INCR answer means the owner would send the data in chunks. That transfer is not followed
    // here, so the result stays empty.
    if (p.found() && p.type() != c.atom("INCR")) {
        const auto bytes = p.bytes().first(std::min(p.bytes().size(), max_bytes));
        out.emplace(SelectionData{
            p.type(), std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size())});
    }
    // A large read leaves the rest behind; drop it.
    if (p.bytes_after() != 0) XDeleteProperty(d, requestor, property);
    return out;
}

}  // namespace

std::optional<SelectionData> convert_selection(X11Connection& c, Window requestor, Atom selection,
                                               Atom target, Atom property, Time time,
                                               std::chrono::milliseconds timeout,
                                               size_t max_bytes) {
    using clock = std::chrono::steady_clock;
    ::Display* d = c.display();
    const auto deadline = clock::now() + timeout;
    // Clears any leftover value first, so an old value cannot be taken for the new answer.
    XDeleteProperty(d, requestor, property);
    XConvertSelection(d, selection, target, property, requestor, time);
    XFlush(d);
    // The wait also ends as soon as the connection breaks.
    while (!c.broken()) {
        XEvent ev;
        // This removes only SelectionNotify events for the requestor window; every other event
        // stays queued for normal dispatch.
        while (XCheckTypedWindowEvent(d, requestor, SelectionNotify, &ev)) {
            const XSelectionEvent& s = ev.xselection;
            if (s.selection != selection || s.target != target) continue;  // a stale answer
            // A None property means the owner could not convert to the requested target.
            if (s.property == None) return std::nullopt;
            return take_property(c, requestor, s.property, max_bytes);
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{c.fd(), POLLIN, 0};
        // The extra millisecond keeps a remainder that was rounded down from becoming a zero-wait
        // spin. A timeout or interrupted poll loops back, and the deadline check then ends the
        // wait.
        if (poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
        // Reads what arrived into Xlib's queue without blocking.
        XEventsQueued(d, QueuedAfterReading);
    }
    return std::nullopt;
}

}  // namespace fl
