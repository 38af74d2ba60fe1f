/*
 * Helpers that let tests work with an X server and a window manager on it: they write an openbox
 * configuration file, read window-list properties, poll a condition against a deadline, check that
 * a manager frames new windows, find a window by title, and send it a close request. Every helper
 * but ask_to_close uses the caller's Display; ask_to_close opens its own connection and closes it
 * again before it returns.
 */
#include "window_manager.hpp"

#include <X11/Xatom.h>

#include <cstring>
#include <fstream>
#include <thread>

namespace bw::host {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path openbox_config(const fs::path& folder) {
    const fs::path path = folder / "openbox-rc.xml";
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned.
    std::ofstream(path) << "<?xml version=\"1.0\"?>\n"
                           "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                           "  <keyboard/>\n"
                           "  <mouse/>\n"
                           "</openbox_config>\n";
    return path;
}

std::vector<unsigned long> window_list(::Display* d, Window w, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, rest = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    // At most 1024 items of type WINDOW are read; a property that is missing, of another type or
    // not 32-bit gives an empty vector. Xlib hands 32-bit data back as longs, hence the cast.
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1024, False, XA_WINDOW, &type,
                           &format, &count, &rest, &data) == Success &&
        data && format == 32) {
        const auto* words = reinterpret_cast<const unsigned long*>(data);
        out.assign(words, words + count);
    }
    if (data) XFree(data);
    return out;
}

bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        // done() is asked before the deadline is checked, so with a zero limit a condition that
        // already holds still answers true.
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

Window parent_of(::Display* d, Window w) {
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    XSync(d, False);
    // A failed query, such as for a destroyed window, gives None.
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return None;
    if (children) XFree(children);
    return parent;
}

bool frames_new_windows(::Display* d, std::chrono::milliseconds limit) {
    const Window root = DefaultRootWindow(d);
    const bool owns = poll_until(
        [&] {
            const auto check = window_list(d, root, "_NET_SUPPORTING_WM_CHECK");
            // The window the root names must carry the property too; a value left behind by a
            // manager that has exited names a window whose read comes back empty.
            return !check.empty() && !window_list(d, check[0], "_NET_SUPPORTING_WM_CHECK").empty();
        },
        limit);
    return owns && poll_until(
                       [&] {
                           // Each attempt maps a fresh probe and gives the manager 300 ms to
                           // reparent it; the probe is destroyed either way, so the outer poll
                           // retries with a new one until `limit`.
                           const Window probe = XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0);
                           XMapWindow(d, probe);
                           const bool framed =
                               poll_until([&] { return parent_of(d, probe) != root; },
                                          std::chrono::milliseconds(300));
                           XDestroyWindow(d, probe);
                           XSync(d, False);
                           return framed;
                       },
                       limit);
}

Window window_named(::Display* d, Window under, const char* name, int depth) {
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, under, &root, &parent, &children, &count)) return None;
    Window found = None;
    for (unsigned i = 0; i < count && found == None; ++i) {
        char* title = nullptr;
        if (XFetchName(d, children[i], &title) && title) {
            if (std::strcmp(title, name) == 0) found = children[i];
            XFree(title);
        }
        // Depth-first and stops at the first match; with depth 2 it reaches the root's children
        // and the clients inside their frames.
        if (found == None && depth > 1) found = window_named(d, children[i], name, depth - 1);
    }
    if (children) XFree(children);
    return found;
}

bool ask_to_close(const std::string& display, const char* name) {
    ::Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return false;
    const Window w = window_named(d, DefaultRootWindow(d), name);
    if (w != None) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &ev);
        XSync(d, False);
    }
    XCloseDisplay(d);
    return w != None;
}

}  // namespace bw::host
