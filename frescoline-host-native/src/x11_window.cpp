/*
 * Runs an editor window that is created as a child of a window the host supplies, and marks it
 * with _XEMBED_INFO. It has no event loop of its own. The host watches the X connection and the
 * timerfds through fd_listener and calls on_fd or on_tick, and after_call then drains Xlib's queue
 * through dispatch. dispatch turns X events into shell events for the handler, merges Expose
 * rectangles into one paint, and hands drag-and-drop client messages to the drop target. Frames
 * are paced by a frame timerfd that request_frame arms; user timers are further timerfds, and
 * hiding the window stops them all.
 */
#include "frescoline-host-native/x11_window.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/cursorfont.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include "frescoline-host-native/display_scale.hpp"
#include "frescoline-host-native/x11_input.hpp"
#include "frescoline-host-native/x11_property.hpp"
#include "frescoline-host-native/xdnd.hpp"

namespace fl {

namespace {

// The base events are always selected; key events are added only while set_key_focus(true) holds.
constexpr long BASE_EVENTS = ExposureMask | PointerMotionMask | ButtonPressMask |
                             ButtonReleaseMask | EnterWindowMask | LeaveWindowMask |
                             StructureNotifyMask | FocusChangeMask;
constexpr long KEY_EVENTS = KeyPressMask | KeyReleaseMask;

// CURSOR_NAMES is indexed by the kind passed to set_cursor. The Xcursor theme name is tried first
// and the core font shape is the fallback.
struct CursorName {
    const char* xcursor;
    unsigned font_shape;
};
// By editor cursor kind: arrow, hand, grab, up-down, left-right, the two
// diagonals, text.
constexpr CursorName CURSOR_NAMES[8] = {
    {"default", XC_left_ptr},
    {"pointer", XC_hand2},
    {"grabbing", XC_fleur},
    {"ns-resize", XC_sb_v_double_arrow},
    {"ew-resize", XC_sb_h_double_arrow},
    {"nesw-resize", XC_bottom_left_corner},
    {"nwse-resize", XC_bottom_right_corner},
    {"text", XC_xterm},
};

// Rounds logical * scale to pixels and clamps the result to 1..32767; NaN also yields 1. For
// example, 800 at scale 1.25 gives 1000, and 0.3 at scale 1 gives 1.
uint32_t physical(double logical, double scale) {
    const double v = std::round(logical * scale);
    if (!(v >= 1)) return 1;
    if (v > 32767) return 32767;  // the protocol's limit for a window side
    return static_cast<uint32_t>(v);
}

// Must run right after the failing call, before anything else can change errno.
std::string errno_text(const char* what) {
    return fmt::format("{}: {}", what, std::strerror(errno));
}

}  // namespace

// Works in two phases: create makes the X resources, then build makes the handler from the
// finished window. Each failure calls close, so any registered descriptors are withdrawn.
// after_call then handles events queued during build, and a DestroyNotify or failed paint in them
// leaves closed_ set.
Result<std::shared_ptr<X11Window>> X11Window::open_parented(const X11WindowOptions& options,
                                                            const Build& build) {
    std::shared_ptr<X11Window> w(new X11Window());
    if (auto made = w->create(options); !made) {
        w->close();
        return error(made.error_message());
    }
    auto handler = build(*w);
    if (!handler) {
        w->close();
        return error(handler.error_message());
    }
    w->handler_ = std::move(*handler);
    w->after_call();
    if (w->closed_) return error("The editor window closed while it opened.");
    return w;
}

// The steps run in order: connection, parent check, visual, scale, window, cursor, XEMBED info,
// input method, drop target, frame timer, descriptor registration, and mapping last. An early
// error return leaves partial state that close releases.
Result<void> X11Window::create(const X11WindowOptions& options) {
    auto connection = X11Connection::open(options.display_name);
    if (!connection) return error(connection.error_message());
    connection_ = std::move(*connection);
    fd_listener_ = options.fd_listener;
    ::Display* d = connection_->display();
    parent_ = options.parent;

    // A parent whose attributes cannot be read is treated as gone.
    if (parent_ == None || !connection_->window_attributes(parent_)) {
        return error(UNUSABLE_PARENT);
    }

    XVisualInfo vi{};
    if (!XMatchVisualInfo(d, connection_->screen(), 24, TrueColor, &vi)) {
        return error("The X server offers no 24-bit TrueColor visual.");
    }
    visual_ = vi.visual;
    // A child whose visual may differ from its parent's needs its own colormap and border pixel,
    // or the X server rejects the window.
    colormap_ = XCreateColormap(d, connection_->root(), visual_, AllocNone);

    const std::optional<std::string> resources = connection_->resources();
    scale_ = resolve_scale(options.host_scale, resources);
    logical_width_ = options.logical_width;
    logical_height_ = options.logical_height;
    physical_width_ = physical(logical_width_, scale_);
    physical_height_ = physical(logical_height_, scale_);

    XSetWindowAttributes a{};
    a.background_pixmap = None;
    a.border_pixel = 0;
    a.colormap = colormap_;
    a.event_mask = BASE_EVENTS;
    // Creation errors arrive asynchronously, so the error count is compared across an XSync.
    const uint64_t errors = connection_->error_count();
    window_ = XCreateWindow(d, parent_, 0, 0, physical_width_, physical_height_, 0, 24, InputOutput,
                            visual_, CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask, &a);
    XSync(d, False);
    if (connection_->error_count() != errors) {
        window_ = None;
        return error("Cannot create the editor window inside the host's window.");
    }
    XStoreName(d, window_, options.title.c_str());
    // Without a cursor of its own the window would show the host's until the editor's first change.
    set_cursor(0);
    // XEMBED version 0, mapped.
    const long xembed[2] = {0, 1};
    // The property type is the _XEMBED_INFO atom itself, with two format-32 items.
    const Atom xembed_info = connection_->atom("_XEMBED_INFO");
    XChangeProperty(d, window_, xembed_info, xembed_info, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(xembed), 2);

    masks_ = connection_->modifier_masks();
    Bool supported = False;
    // With detectable auto-repeat, a held key sends repeated presses without synthetic releases
    // between them.
    XkbSetDetectableAutoRepeat(d, True, &supported);
    // An empty string makes Xlib take the input-method modifiers from the XMODIFIERS environment
    // variable.
    XSetLocaleModifiers("");
    // With no input method, ic_ stays null and handle_key falls back to XLookupString.
    im_ = XOpenIM(d, nullptr, nullptr, nullptr);
    if (im_ != nullptr) {
        ic_ = XCreateIC(im_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                        window_, XNFocusWindow, window_, nullptr);
    }
    // Until build has produced a handler, drop events are answered as ignored.
    drop_ = std::make_unique<X11DropTarget>(*connection_, window_, [this](const ShellEvent& e) {
        if (!handler_) return EventStatus::ignored;
        return handler_->on_event(e);
    });

    // The frame timer is created disarmed; request_frame arms it.
    frame_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (frame_fd_ < 0) return error(errno_text("timerfd_create"));
    if (fd_listener_) {
        fd_listener_(connection_->fd(), true);
        fd_listener_(frame_fd_, true);
    }
    // This flag is set even without a listener, so release unregisters only what create
    // registered.
    fds_registered_ = true;
    XMapWindow(d, window_);
    XFlush(d);
    return success();
}

X11Window::~X11Window() {
    close();
}

void X11Window::release() {
    // The handler goes first: it presents through this connection.
    handler_.reset();
    // The focus would fall to the host's container with our window.
    if (keys_ && connection_ && !connection_->broken() && window_ != None) set_key_focus(false);
    // The drop target is released while the connection it was built on still exists.
    drop_.reset();
    for (const Timer& t : timers_) {
        if (fd_listener_) fd_listener_(t.fd, false);
        ::close(t.fd);
    }
    timers_.clear();
    if (frame_fd_ >= 0) {
        if (fd_listener_ && fds_registered_) fd_listener_(frame_fd_, false);
        ::close(frame_fd_);
        frame_fd_ = -1;
    }
    // Returns here when create failed before a connection existed.
    if (!connection_) return;
    if (fd_listener_ && fds_registered_) fd_listener_(connection_->fd(), false);
    fds_registered_ = false;
    ::Display* d = connection_->display();
    if (ic_) XDestroyIC(ic_);
    if (im_) XCloseIM(im_);
    ic_ = nullptr;
    im_ = nullptr;
    // Also on a lost connection: Xlib then only frees its own records.
    for (Cursor& c : cursors_) {
        if (c != None) XFreeCursor(d, c);
        c = None;
    }
    // window_ is already None after a DestroyNotify, so a window that is already gone is not
    // destroyed again.
    if (window_ != None) XDestroyWindow(d, window_);
    if (colormap_ != None) XFreeColormap(d, colormap_);
    window_ = None;
    colormap_ = None;
    // The connection goes last; everything above uses its display.
    connection_.reset();
}

void X11Window::close() {
    // Once closed and with the connection gone, further calls do nothing; destruction and errors
    // both reach this point.
    if (closed_ && !connection_) return;
    closed_ = true;
    release();
}

WindowInfo X11Window::info() const {
    return WindowInfo{logical_width_, logical_height_, physical_width_, physical_height_, scale_};
}

namespace {

// The first expiry comes after one interval and it repeats at that interval; an interval of 0
// disarms. For example, 1500 ms gives 1 s plus 500000000 ns.
bool arm(int fd, uint32_t interval_ms) {
    itimerspec spec{};
    spec.it_interval.tv_sec = interval_ms / 1000;
    spec.it_interval.tv_nsec = static_cast<long>(interval_ms % 1000) * 1000000L;
    spec.it_value = spec.it_interval;
    return timerfd_settime(fd, 0, &spec, nullptr) == 0;
}

}  // namespace

// While the window is hidden the timer is created disarmed, and show arms it. Ids come from a
// counter and are not reused within one window.
Result<uint32_t> X11Window::add_timer(uint32_t interval_ms) {
    if (closed_) return error("The editor window is closed.");
    if (interval_ms == 0) return error("A timer needs an interval of at least 1 ms.");
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) return error(errno_text("timerfd_create"));
    if (!hidden_ && !arm(fd, interval_ms)) {
        const std::string message = errno_text("timerfd_settime");
        ::close(fd);
        return error(message);
    }
    const uint32_t id = next_timer_id_++;
    timers_.push_back({id, fd, interval_ms});
    if (fd_listener_) fd_listener_(fd, true);
    return id;
}

// arm failures are ignored here.
void X11Window::arm_timers(bool on) {
    // Interval 0 stops a timer.
    for (const Timer& t : timers_) (void)arm(t.fd, on ? t.interval_ms : 0);
}

// frame_timer_on_ changes only when arm succeeds, so a failed arm is retried on the next request.
void X11Window::arm_frame_timer(bool on) {
    if (frame_fd_ < 0 || on == frame_timer_on_) return;
    if (arm(frame_fd_, on ? FRAME_TIMER_MS : 0)) frame_timer_on_ = on;
}

void X11Window::request_frame() {
    if (closed_) return;
    frame_requested_ = true;
    // During a paint only the flag is set; paint re-arms the timer from it afterwards.
    if (!in_paint_ && !hidden_) arm_frame_timer(true);
}

void X11Window::paint_now() {
    paint(PixelRect{0, 0, static_cast<int32_t>(physical_width_),
                    static_cast<int32_t>(physical_height_)});
}

// Calls on_host_paint with the damaged rectangle, then on_wake, then on_frame. The flag is cleared
// before on_frame, so a request made during the frame keeps the timer running; a failed frame
// closes the window.
void X11Window::paint(const PixelRect& rect) {
    if (!handler_ || closed_ || hidden_) return;
    in_paint_ = true;
    handler_->on_host_paint(rect);
    handler_->on_wake();
    frame_requested_ = false;
    Result<void> framed = handler_->on_frame();
    in_paint_ = false;
    if (!framed) {
        close();
        return;
    }
    arm_frame_timer(frame_requested_);
}

// Reading a timerfd resets its expiry count, so several missed expiries produce one call. The
// frame timer always repaints the whole window. Returns false for a descriptor that belongs to no
// timer.
bool X11Window::run_timer_fd(int fd) {
    uint64_t expiries = 0;
    if (fd == frame_fd_) {
        if (read(fd, &expiries, sizeof expiries) == sizeof expiries && expiries > 0) paint_now();
        return true;
    }
    for (const Timer& t : timers_) {
        if (t.fd != fd) continue;
        if (read(fd, &expiries, sizeof expiries) == sizeof expiries && expiries > 0 && handler_) {
            handler_->on_timer(t.id);
        }
        return true;
    }
    return false;
}

void X11Window::on_fd(int fd) {
    if (closed_) return;
    // The connection's own descriptor is not read here; drain reads it in after_call.
    if (fd != connection_->fd()) run_timer_fd(fd);
    after_call();
}

// Serves hosts that call periodically instead of watching descriptors. The timerfds are
// non-blocking, so a timer that has not expired fails its read and gets no call.
void X11Window::on_tick() {
    if (closed_) return;
    // Copy the descriptors: a timer slot may add timers.
    std::vector<int> fds;
    for (const Timer& t : timers_) fds.push_back(t.fd);
    for (int fd : fds) {
        // A timer callback may have closed the window.
        if (closed_) return;
        run_timer_fd(fd);
    }
    if (!closed_) run_timer_fd(frame_fd_);
    after_call();
}

void X11Window::after_call() {
    if (closed_) return;
    drain();
    if (connection_ && connection_->broken()) close();
}

void X11Window::drain() {
    // Events that Xlib already read sit in its queue with nothing left on
    // the socket: take them all now or they wait for the next input.
    ::Display* d = connection_->display();
    // XPending flushes the output and reads whatever input waits on the socket without blocking.
    while (!closed_ && !connection_->broken() && XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        dispatch(ev);
    }
}

void X11Window::deliver(const ShellEvent& event) {
    if (handler_ && !closed_) handler_->on_event(event);
}

void X11Window::dispatch(XEvent& ev) {
    // The input method sees everything first: dead keys and compose.
    if (XFilterEvent(&ev, None)) return;
    // The input method's own handling can lead to the window closing.
    if (closed_) return;
    switch (ev.type) {
        case Expose: {
            // Rectangles in one Expose series are merged into their bounding box. For example,
            // (0,0,10,10) and (20,5,10,10) give (0,0,30,15); count 0 marks the last event, which
            // triggers one paint.
            const PixelRect r{ev.xexpose.x, ev.xexpose.y, ev.xexpose.width, ev.xexpose.height};
            if (!exposed_) {
                exposed_ = r;
            } else {
                const int32_t x0 = std::min(exposed_->x, r.x), y0 = std::min(exposed_->y, r.y);
                const int32_t x1 = std::max(exposed_->x + exposed_->width, r.x + r.width);
                const int32_t y1 = std::max(exposed_->y + exposed_->height, r.y + r.height);
                exposed_ = PixelRect{x0, y0, x1 - x0, y1 - y0};
            }
            if (ev.xexpose.count == 0) {
                const PixelRect whole = *exposed_;
                exposed_.reset();
                paint(whole);
            }
            break;
        }
        case KeyPress:
        case KeyRelease:
            handle_key(ev.xkey);
            break;
        case MotionNotify:
        case ButtonPress:
        case ButtonRelease:
            handle_pointer(ev);
            break;
        case EnterNotify:
        case LeaveNotify:
        case FocusIn:
        case FocusOut:
            if (auto e = shell_event_from_x(ev, masks_)) deliver(*e);
            break;
        // Client messages go only to the drop target.
        case ClientMessage:
            if (drop_) drop_->handle(ev.xclient);
            break;
        case DestroyNotify:
            // The host destroyed its window and ours with it.
            if (ev.xdestroywindow.window == window_) {
                window_ = None;
                close();
            }
            break;
        // After a keyboard mapping change, the modifier masks are rebuilt from the new mapping.
        case MappingNotify:
            XRefreshKeyboardMapping(&ev.xmapping);
            masks_ = connection_->modifier_masks();
            break;
        default:
            break;
    }
}

void X11Window::handle_pointer(XEvent& ev) {
    if (ev.type == MotionNotify) {
        last_motion_ = {ev.xmotion.x, ev.xmotion.y};
    } else {
        // The editor places a press at the last pointer move: make one where
        // the press is, so the first click after opening or zooming lands.
        const std::pair<int, int> at{ev.xbutton.x, ev.xbutton.y};
        if (last_motion_ != at) {
            last_motion_ = at;
            deliver(shell_event::PointerMoved{static_cast<double>(at.first),
                                              static_cast<double>(at.second),
                                              shell_modifiers(ev.xbutton.state, masks_)});
        }
    }
    // The real event follows the synthesized move, if any.
    if (auto e = shell_event_from_x(ev, masks_)) deliver(*e);
}

// The input method looks up only presses made without Control. Releases and Control chords take
// just the keysym, so their text stays empty.
void X11Window::handle_key(XKeyEvent& key) {
    KeySym sym = NoSymbol;
    std::string text;
    if (key.type == KeyPress && ic_ != nullptr && !(key.state & ControlMask)) {
        char buf[64];
        Status status = 0;
        int n = Xutf8LookupString(ic_, &key, buf, sizeof buf, &sym, &status);
        // On overflow, n is the size needed, and the lookup is repeated into a buffer of exactly
        // that size.
        if (status == XBufferOverflow) {
            std::string big(static_cast<size_t>(n), '\0');
            n = Xutf8LookupString(ic_, &key, big.data(), n, &sym, &status);
            text = big.substr(0, static_cast<size_t>(std::max(n, 0)));
        } else if (status == XLookupChars || status == XLookupBoth) {
            text.assign(buf, static_cast<size_t>(std::max(n, 0)));
        }
        // XLookupChars brings no keysym, so the key's name then comes from the text.
        if (status == XLookupChars) sym = NoSymbol;
        // XLookupNone means the input method kept the key, for example inside a compose sequence,
        // so no event is sent.
        if (status == XLookupNone) return;
    } else {
        // With ctrl held the key is looked up without it: ctrl+C is 'c'.
        XKeyEvent plain = key;
        plain.state &= ~static_cast<unsigned>(ControlMask);
        char buf[16];
        XLookupString(&plain, buf, sizeof buf, &sym, nullptr);
    }
    deliver(shell_key_event(sym, text, key.type == KeyPress, key.state, masks_));
}

// Physical size follows from the logical size and the current scale. Clearing last_motion_ makes
// the next press send a move first; the handler hears of the change after the window is resized.
Result<void> X11Window::resize(double logical_width, double logical_height) {
    if (closed_) return error("The editor window is closed.");
    logical_width_ = logical_width;
    logical_height_ = logical_height;
    physical_width_ = physical(logical_width, scale_);
    physical_height_ = physical(logical_height, scale_);
    XResizeWindow(connection_->display(), window_, physical_width_, physical_height_);
    XFlush(connection_->display());
    last_motion_.reset();
    if (!handler_) return success();
    return handler_->on_resize(info());
}

Result<void> X11Window::set_scale(double scale) {
    if (closed_) return error("The editor window is closed.");
    if (!usable_host_scale(scale)) return error(INVALID_SCALE);
    scale_ = scale;
    // The new scale takes effect through resize, which notifies the handler.
    return resize(logical_width_, logical_height_);
}

// Takes physical pixels directly and only clamps them. The logical size is left unchanged and the
// handler is not told.
void X11Window::fit_physical(uint32_t width, uint32_t height) {
    if (closed_ || (width == physical_width_ && height == physical_height_)) return;
    physical_width_ = physical(width, 1.0);
    physical_height_ = physical(height, 1.0);
    XResizeWindow(connection_->display(), window_, physical_width_, physical_height_);
    XFlush(connection_->display());
}

// Each kind's cursor is loaded on first use and cached in cursors_ until release frees it. Returns
// false for an unknown kind or when neither the theme nor the font supplies a cursor.
bool X11Window::set_cursor(uint8_t kind) {
    if (closed_ || kind >= cursors_.size()) return false;
    if (cursor_ == kind) return true;
    ::Display* d = connection_->display();
    Cursor& c = cursors_[kind];
    if (c == None) c = XcursorLibraryLoadCursor(d, CURSOR_NAMES[kind].xcursor);
    if (c == None) c = XCreateFontCursor(d, CURSOR_NAMES[kind].font_shape);
    if (c == None) return false;
    XDefineCursor(d, window_, c);
    XFlush(d);
    cursor_ = kind;
    return true;
}

// Taking focus records the window that held it, so it can be handed back later; RevertToParent
// returns focus to the host's window if ours is unmapped.
void X11Window::set_key_focus(bool wanted) {
    if (closed_ || wanted == keys_) return;
    keys_ = wanted;
    ::Display* d = connection_->display();
    XSelectInput(d, window_, BASE_EVENTS | (wanted ? KEY_EVENTS : 0));
    Window focus = None;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    if (wanted) {
        if (focus != window_) focus_before_ = focus;
        XSetInputFocus(d, window_, RevertToParent, CurrentTime);
        if (ic_) XSetICFocus(ic_);
    } else {
        if (ic_) XUnsetICFocus(ic_);
        // Given back only while it is still ours: the person may have moved it on.
        if (focus == window_) give_focus_back();
    }
    XFlush(d);
}

void X11Window::give_focus_back() {
    ::Display* d = connection_->display();
    const Window before = std::exchange(focus_before_, None);
    // A pointer-root focus is restored as pointer-root.
    if (before == PointerRoot) {
        XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
        return;
    }
    // A window that went away or out of sight meanwhile can't take it: then the
    // host's top-level window does, where a window manager would put it.
    const auto a = before != None ? connection_->window_attributes(before) : std::nullopt;
    const bool usable = a && a->map_state == IsViewable;
    XSetInputFocus(d, usable ? before : top_level(), RevertToParent, CurrentTime);
}

// Walks up from the host's window. The first ancestor carrying WM_STATE is returned; otherwise the
// walk stops at the root's child, or at the last window that answered XQueryTree.
Window X11Window::top_level() {
    if (closed_) return None;
    ::Display* d = connection_->display();
    const Atom wm_state = connection_->atom("WM_STATE");
    // The client window a window manager manages carries WM_STATE; without a
    // manager, the ancestor just below the root is the top-level window.
    Window below_root = window_;
    for (Window w = parent_; w != None;) {
        Window root = None, up = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, w, &root, &up, &children, &count)) break;
        if (children) XFree(children);
        // A length of 0 reads only the property's type, which is None when the window lacks
        // WM_STATE.
        if (WindowProperty(d, w, wm_state, 0, AnyPropertyType).type() != None) return w;
        below_root = w;
        if (up == root) break;
        w = up;
    }
    return below_root;
}

void X11Window::show() {
    if (closed_) return;
    // Mapping always happens, but timers are re-armed only when the window was hidden.
    XMapWindow(connection_->display(), window_);
    XFlush(connection_->display());
    if (!hidden_) return;
    hidden_ = false;
    arm_timers(true);
    if (frame_requested_) arm_frame_timer(true);
}

void X11Window::hide() {
    if (closed_) return;
    // Unmapping always happens, but timers stop only when the window was visible.
    XUnmapWindow(connection_->display(), window_);
    XFlush(connection_->display());
    if (hidden_) return;
    hidden_ = true;
    arm_timers(false);
    arm_frame_timer(false);
}

}  // namespace fl
