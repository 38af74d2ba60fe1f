// The window shell under Xvfb: error handling, pumping and the scale.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>

#include <map>
#include <thread>

#include "x11_fixture.hpp"
// After the fixture: these headers need Xlib's.
#include <X11/cursorfont.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

#include "frescoline-host-native/x11_property.hpp"

namespace fl::testing {
namespace {

// Counts each error that reaches the process-wide handler the test installs; returning 0 lets Xlib
// carry on after it.
int g_other_errors = 0;
int count_other_error(::Display*, XErrorEvent*) {
    ++g_other_errors;
    return 0;
}

// The handler is installed before the editor opens, so the editor's connection takes its own
// errors while the host connection's errors still reach this handler, both while the editor is
// open and after it closes.
TEST(X11Shell, ErrorsOnOurConnectionAreSwallowedOthersPassedOn) {
    HostParent host;
    XSetErrorHandler(&count_other_error);
    OpenedWindow o = open_test_window(options_for(host, 50, 50));
    ASSERT_TRUE(o.window);
    X11Connection& ours = o.window->connection();
    const uint64_t before = ours.error_count();
    // On the editor's connection this gives BadWindow, and XSync waits for it, so the count has
    // moved by exactly one before the checks.
    XMapWindow(ours.display(), 0x7FFFFFF);  // no such window
    XSync(ours.display(), False);
    EXPECT_EQ(ours.error_count(), before + 1);
    EXPECT_EQ(ours.last_error_code(), BadWindow);
    EXPECT_EQ(g_other_errors, 0);
    // The host's own errors still reach the handler it installed.
    XMapWindow(host.d, 0x7FFFFFF);
    XSync(host.d, False);
    EXPECT_EQ(g_other_errors, 1);
    // The host's error must not also be counted on the editor's connection.
    EXPECT_EQ(ours.error_count(), before + 1);
    o.window->close();
    // With our last connection gone the host's handler is in place again.
    XMapWindow(host.d, 0x7FFFFFF);
    XSync(host.d, False);
    EXPECT_EQ(g_other_errors, 2);
}

// A host's handler that passes what it does not know on to the one it
// replaced, as Xlib programs do, and one below that counts. Called again while
// it passes one on, the host's stops, so that a loop fails the test instead of
// overflowing the stack.
template <typename... Args>
struct HostHandlers {
    // The handler that host replaced, as returned by the setter; null means host has nothing to
    // pass calls on to.
    static inline int (*replaced)(Args...) = nullptr;
    // These are static, so they keep counting for the whole process; each instantiation is used by
    // only one test in this file, so the counts read there are totals for that test.
    static inline int host_calls = 0;
    static inline int below_calls = 0;
    // True while host is passing a call on; a host call made meanwhile returns 0 without passing
    // it on again.
    static inline bool passing = false;
    static int host(Args... args) {
        ++host_calls;
        if (passing || replaced == nullptr) return 0;
        passing = true;
        // If the replaced handler calls back into host, passing stops that second call from
        // recursing.
        const int result = replaced(args...);
        passing = false;
        return result;
    }
    static int below(Args...) {
        ++below_calls;
        return 0;
    }
    // Installs the one below, opens an editor, then installs the host's over ours.
    template <typename Set>
    static OpenedWindow open_editor_then_host(const HostParent& parent, Set set) {
        set(&below);
        // The editor opens between the two installs, so below is the handler in place when it
        // opens and host is installed after it.
        OpenedWindow o = open_test_window(options_for(parent, 50, 50));
        // The setter returns the handler it replaced, and host passes each call on to it.
        replaced = set(&host);
        return o;
    }
};
using HostErrors = HostHandlers<::Display*, XErrorEvent*>;
using HostIoErrors = HostHandlers<::Display*>;

TEST(X11Shell, AHostHandlerInstalledOverOursGetsEachOtherErrorOnce) {
    HostParent host;
    OpenedWindow first = HostErrors::open_editor_then_host(host, &XSetErrorHandler);
    ASSERT_TRUE(first.window);
    // The host's handler, then ours, then the one below: each once.
    const auto once_more = [&](int errors) {
        XMapWindow(host.d, 0x7FFFFFF);  // no such window
        XSync(host.d, False);
        EXPECT_EQ(HostErrors::host_calls, errors);
        EXPECT_EQ(HostErrors::below_calls, errors);
    };
    // Each call maps a missing window on the host's connection and expects both counts to reach
    // the given total, so one error must raise each count by exactly one.
    once_more(1);
    // After the editor closes, the chain from host down to below must still deliver each error
    // once.
    first.window->close();
    once_more(2);
    // A second editor opens while host is already installed over the others.
    OpenedWindow again = open_test_window(options_for(host, 50, 50));
    ASSERT_TRUE(again.window);
    once_more(3);
    // None of the host's errors may be counted on the new editor's connection.
    EXPECT_EQ(again.window->connection().error_count(), 0u);
    again.window->close();
    once_more(4);
    // Restores Xlib's default handler so that later tests do not call into host.
    XSetErrorHandler(nullptr);
}

TEST(X11Shell, AHostHandlerInstalledOverOursGetsAnotherLostConnectionOnce) {
    HostParent host;
    OpenedWindow first = HostIoErrors::open_editor_then_host(host, &XSetIOErrorHandler);
    ASSERT_TRUE(first.window);
    // The first editor closes and a second opens, so the second editor's connection is opened
    // while host is already installed.
    first.window->close();
    OpenedWindow again = open_test_window(options_for(host, 50, 50));
    ASSERT_TRUE(again.window);
    {
        // A separate client whose connection is cut; its IO error must reach host and then below,
        // once each.
        XClient lost;
        // Xlib ends the process after the handlers unless told otherwise.
        XSetIOErrorExitHandler(
            lost.d, [](::Display*, void*) {}, nullptr);
        // Once the socket is shut down the next request fails: XNoOp queues one and XSync sends
        // it, which raises the IO error on lost.
        shutdown(ConnectionNumber(lost.d), SHUT_RDWR);
        XNoOp(lost.d);
        XSync(lost.d, False);
    }
    EXPECT_EQ(HostIoErrors::host_calls, 1);
    EXPECT_EQ(HostIoErrors::below_calls, 1);
    // Another client's lost connection must not mark the editor's own connection broken.
    EXPECT_FALSE(again.window->connection().broken());
    again.window->close();
    XSetIOErrorHandler(nullptr);
}

TEST(X11Shell, WindowAttributesAreNoneOnlyForAWindowThatIsGone) {
    HostParent host;
    auto opened = X11Connection::open(xvfb_display().c_str());
    ASSERT_TRUE(opened);
    X11Connection& c = **opened;
    // hidden is created and never mapped; gone is destroyed at once, so its id names no window.
    const Window hidden = XCreateSimpleWindow(host.d, host.root(), 0, 0, 10, 10, 0, 0, 0);
    const Window gone = XCreateSimpleWindow(host.d, host.root(), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(host.d, gone);
    XSync(host.d, False);
    // An earlier request's error, still unread, is not the window's.
    XMapWindow(c.display(), gone);
    const auto mapped = c.window_attributes(host.window);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->map_state, IsViewable);
    const auto unmapped = c.window_attributes(hidden);
    ASSERT_TRUE(unmapped);
    EXPECT_EQ(unmapped->map_state, IsUnmapped);
    // The count is taken after two queries that succeeded, so the failed query below must add
    // exactly one error and return no attributes.
    const uint64_t errors = c.error_count();
    EXPECT_FALSE(c.window_attributes(gone));
    EXPECT_EQ(c.error_count(), errors + 1);
    // Removes the unmapped window so that it does not outlive the test.
    XDestroyWindow(host.d, hidden);
}

TEST(X11Shell, ALostConnectionClosesTheEditorNotTheProcess) {
    HostParent host;
    OpenedWindow o = open_test_window(options_for(host, 50, 50));
    ASSERT_TRUE(o.window);
    // Cuts the editor's socket; XNoOp then gives Xlib a request to fail on.
    shutdown(o.window->connection().fd(), SHUT_RDWR);
    XNoOp(o.window->connection().display());
    // on_tick must find the broken connection and close the window, with the process still
    // running.
    o.window->on_tick();
    EXPECT_TRUE(o.window->closed());
    // A closed window refuses new timers.
    EXPECT_EQ(o.window->add_timer(16).ok(), false);
}

TEST(X11Shell, PumpsThroughFileDescriptorsAndUnregistersBeforeClosing) {
    HostParent host;
    std::map<int, bool> fds;  // fd -> registered
    std::vector<std::string> faults;
    X11WindowOptions options = options_for(host, 40, 30);
    // A fault is recorded if the fd is already closed when the listener runs, or if the call
    // repeats the fd's current state; the map starts each fd at false, so an unregister for an fd
    // never registered also counts as a fault.
    options.fd_listener = [&](int fd, bool added) {
        if (fcntl(fd, F_GETFD) < 0) faults.push_back("closed before unregistering");
        if (added == fds[fd]) faults.push_back("registered twice or not at all");
        fds[fd] = added;
    };
    OpenedWindow o = open_test_window(options);
    ASSERT_TRUE(o.window);
    TestHandler& h = *o.handler;
    // The X connection's fd is already registered when open returns.
    EXPECT_TRUE(fds[o.window->connection().fd()]);
    // A 10 ms timer, so at least three ticks are expected within about 120 ms of pumping.
    auto id = o.window->add_timer(10);
    ASSERT_TRUE(id.ok());
    o.window->request_frame();
    const int frames_before = h.frames;
    // Act only when the host's poll says a descriptor is ready, for 120 ms and until three
    // ticks came; ten seconds without them is a hang.
    using std::chrono::milliseconds;
    const auto start = std::chrono::steady_clock::now();
    const auto since = [&] { return std::chrono::steady_clock::now() - start; };
    while ((since() < milliseconds(120) || h.timer_ticks.size() < 3) &&
           since() < std::chrono::seconds(10)) {
        std::vector<pollfd> ps;
        for (const auto& [fd, on] : fds) {
            if (on) ps.push_back({fd, POLLIN, 0});
        }
        // Only fds that are still registered are polled; on a 20 ms timeout or an error the loop
        // just checks its limits again.
        if (poll(ps.data(), ps.size(), 20) <= 0) continue;
        for (const pollfd& p : ps) {
            // on_fd is called only for an fd that poll reports ready, as a host's event loop
            // would.
            if (p.revents & POLLIN) o.window->on_fd(p.fd);
        }
    }
    const auto took = std::chrono::duration_cast<milliseconds>(since()).count();
    EXPECT_GE(h.timer_ticks.size(), 3u);
    // No faster than the timer's period.
    EXPECT_LE(h.timer_ticks.size(), static_cast<size_t>(took / 10 + 1));
    // The first tick carries the id that add_timer returned.
    EXPECT_EQ(h.timer_ticks.front(), *id);
    EXPECT_GT(h.frames, frames_before);
    o.window->close();
    // After close, every fd that was seen must have been unregistered.
    for (const auto& [fd, on] : fds) EXPECT_FALSE(on) << fd;
    EXPECT_EQ(faults, std::vector<std::string>{});
}

TEST(X11Shell, TimerTicksRunExpiredTimersOnceAndQueuedEvents) {
    HostParent host;
    OpenedWindow o = open_test_window(options_for(host, 40, 30));
    ASSERT_TRUE(o.window);
    TestHandler& h = *o.handler;
    // Lets the events from opening settle before the timer is added.
    pump_for(*o.window, std::chrono::milliseconds(30));
    ASSERT_TRUE(o.window->add_timer(5).ok());
    // 40 ms covers eight periods of the 5 ms timer, yet the single on_tick must call it only once.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    o.window->on_tick();
    // Many periods passed: one call.
    EXPECT_EQ(h.timer_ticks.size(), 1u);

    // An event that Xlib has already read from the socket is still handed on.
    ::Display* d = o.window->connection().display();
    XEvent leave{};
    leave.xcrossing.type = LeaveNotify;
    leave.xcrossing.window = o.window->window();
    // Sent from the host's connection straight to the editor's window.
    XSendEvent(host.d, o.window->window(), False, LeaveWindowMask, &leave);
    XSync(host.d, False);
    XSync(d, False);  // reads it into Xlib's queue
    // The event now sits in Xlib's queue rather than on the socket, so waiting on the fd alone
    // would never deliver it.
    ASSERT_GT(XEventsQueued(d, QueuedAlready), 0);
    // Cleared so that only the queued LeaveNotify is counted.
    h.events.clear();
    o.window->on_tick();
    ASSERT_EQ(h.events.size(), 1u);
    EXPECT_EQ(h.events[0].kind(), 5u);  // PointerLeft
}

TEST(X11Shell, ScaleComesFromTheHostOrXftDpi) {
    HostParent host;
    const struct {
        std::optional<std::string> resources;
        std::optional<double> host_scale;
        double scale;
        unsigned width, height;
    } cases[] = {
        {"Xft.dpi:\t144\n", std::nullopt, 1.5, 150, 75},
        {"Xft.dpi:\t144\n", 2.0, 2.0, 200, 100},
        {"Xft.dpi:\t144\n", std::numeric_limits<double>::quiet_NaN(), 1.5, 150, 75},
        {std::nullopt, std::nullopt, 1.0, 100, 50},
    };
    // Worked cases: Xft.dpi 144 gives a factor of 1.5, so a 100 by 50 request becomes a 150 by 75
    // window and frame; a host scale of 2 overrides the dpi, giving 200 by 100; a NaN host scale
    // is treated as unset; with no resources the factor is 1.
    for (const auto& c : cases) {
        host.set_resources(c.resources);
        X11WindowOptions options = options_for(host, 100, 50);
        options.host_scale = c.host_scale;
        OpenedWindow o = open_test_window(options);
        ASSERT_TRUE(o.window);
        EXPECT_EQ(o.window->scale_factor(), c.scale);
        Window root = None;
        int x = 0, y = 0;
        unsigned w = 0, hgt = 0, border = 0, depth = 0;
        XGetGeometry(host.d, o.window->window(), &root, &x, &y, &w, &hgt, &border, &depth);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(hgt, c.height);
        EXPECT_EQ(depth, 24u);
        // The handler's frame must have the window's pixel width, not the requested size.
        EXPECT_EQ(o.handler->frame->width(), c.width);
    }
    // Clears the resources so that later tests see none.
    host.set_resources(std::nullopt);
}

TEST(X11Shell, ABuildStepErrorFailsTheOpen) {
    HostParent host;
    // The build step fails, so open_parented must fail and carry its message.
    auto w = X11Window::open_parented(options_for(host, 10, 10), [](X11Window&) {
        return Result<std::unique_ptr<WindowHandler>>(error("no editor today"));
    });
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error_message(), "no editor today");
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    // The host window must have no children, so a failed open leaves no window behind.
    XQueryTree(host.d, host.window, &root, &parent, &children, &count);
    if (children) XFree(children);
    EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace fl::testing

namespace fl::testing {
namespace {

TEST(X11Shell, TheChildWindowIsEmbeddable) {
    HostParent host;
    OpenedWindow o = open_test_window(options_for(host, 30, 20));
    ASSERT_TRUE(o.window);
    const Window w = o.window->window();
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(host.d, w, &root, &parent, &children, &count);
    if (children) XFree(children);
    // The editor's window is a direct child of the host's window.
    EXPECT_EQ(parent, host.window);

    XWindowAttributes a{};
    XGetWindowAttributes(host.d, w, &a);
    EXPECT_EQ(a.depth, 24);
    EXPECT_EQ(a.visual->c_class, TrueColor);
    // The window uses a colormap of its own rather than the screen's default one.
    EXPECT_NE(a.colormap, DefaultColormap(host.d, DefaultScreen(host.d)));
    EXPECT_EQ(a.map_state, IsViewable);

    // Reads up to two longs of _XEMBED_INFO, whatever its type.
    const WindowProperty p(host.d, w, host.atom("_XEMBED_INFO"), 2, AnyPropertyType);
    const std::span<const unsigned long> info = p.longs();
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0], 0u);  // protocol version
    EXPECT_EQ(info[1], 1u);  // mapped
}

TEST(X11Shell, EveryEditorCursorCanBeSet) {
    HostParent host;
    OpenedWindow o = open_test_window(options_for(host, 30, 20));
    ASSERT_TRUE(o.window);
    const uint64_t errors = o.window->connection().error_count();
    // Kinds 0 to 7 are accepted; below, 7 is set a second time, and 8, one past the last kind, is
    // refused.
    for (uint8_t kind = 0; kind < 8; ++kind) EXPECT_TRUE(o.window->set_cursor(kind)) << +kind;
    EXPECT_TRUE(o.window->set_cursor(7));
    EXPECT_FALSE(o.window->set_cursor(8));
    // XSync collects any error the cursor requests caused; none may have arrived.
    XSync(o.window->connection().display(), False);
    EXPECT_EQ(o.window->connection().error_count(), errors);
}

// The cursor shown at the pointer, as its hot spot, size and pixels.
std::vector<unsigned long> cursor_at(::Display* d, int x, int y) {
    // XTest moves the real pointer, so XFixes reports the cursor of whichever window lies under
    // it.
    XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
    XSync(d, False);
    XFixesCursorImage* image = XFixesGetCursorImage(d);
    if (image == nullptr) return {};
    std::vector<unsigned long> out{image->xhot, image->yhot, image->width, image->height};
    // The hot spot and size are followed by width times height pixels, one unsigned long each.
    out.insert(out.end(), image->pixels, image->pixels + size_t(image->width) * image->height);
    XFree(image);
    return out;
}

TEST(X11Shell, TheChildShowsTheArrowFromItsCreation) {
    HostParent host;
    // The host shows a watch; at 400,300 the pointer is over the host but outside the 200 by 100
    // child.
    const Cursor watch = XCreateFontCursor(host.d, XC_watch);
    XDefineCursor(host.d, host.window, watch);
    const std::vector<unsigned long> hosts = cursor_at(host.d, 400, 300);
    OpenedWindow o = open_test_window(options_for(host, 200, 100));
    ASSERT_TRUE(o.window);
    // The pointer is inside the child before the editor has set any cursor, and the cursor there
    // must already differ from the watch.
    const std::vector<unsigned long> at_creation = cursor_at(host.d, 100, 50);
    EXPECT_NE(at_creation, hosts);
    // The arrow the editor sets later is the same one.
    ASSERT_TRUE(o.window->set_cursor(1));
    ASSERT_TRUE(o.window->set_cursor(0));
    EXPECT_EQ(cursor_at(host.d, 100, 51), at_creation);
    XFreeCursor(host.d, watch);
}

}  // namespace
}  // namespace fl::testing
