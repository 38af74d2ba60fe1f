#pragma once
// The window shell: the editor's X11 child window inside the host's window.
// Nothing of it runs unasked: the host pumps it, either through file
// descriptors (the X connection and one timerfd per timer, reported through
// the fd listener) or through plain timer ticks. [main-thread]
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frescoline-base/result.hpp"
#include "frescoline-core/pixel_rect.hpp"
#include "frescoline-host-native/shell_event.hpp"
#include "frescoline-host-native/x11_connection.hpp"

namespace fl {

class X11DropTarget;

// A size the window now has, with the scale it was drawn for.
struct WindowInfo {
    double logical_width = 0;
    double logical_height = 0;
    uint32_t physical_width = 0;
    uint32_t physical_height = 0;
    double scale = 1;
};

enum class EventStatus : uint8_t { captured, ignored, accept_drop_copy };

// What the shell calls on the window host, in this slot order.
class WindowHandler {
public:
    virtual ~WindowHandler() = default;
    // An error closes the window.
    virtual Result<void> on_frame() = 0;
    virtual void on_host_paint(const PixelRect& update) = 0;
    virtual void on_wake() {}
    virtual Result<void> on_resize(const WindowInfo& info) = 0;
    virtual EventStatus on_event(const ShellEvent& event) = 0;
    virtual void on_timer(uint32_t timer_id) = 0;
};

struct X11WindowOptions {
    Window parent = None;  // the host's window
    std::string title;
    double logical_width = 0;
    double logical_height = 0;
    std::optional<double> host_scale;    // the host's set_scale value, if any
    const char* display_name = nullptr;  // null for $DISPLAY
    // Told of every file descriptor the host should watch (added true) and
    // of each one before it is closed (added false). Empty for a host that
    // pumps by timer ticks.
    std::function<void(int fd, bool added)> fd_listener;
};

inline constexpr uint32_t FRAME_TIMER_MS = 15;

// The open's error when the host's window id is none or the server refuses it.
inline constexpr const char* UNUSABLE_PARENT = "host window has no usable handle";
// A scale that is not finite or not within (0, 8] would make no usable frame.
inline constexpr const char* INVALID_SCALE = "Invalid window scale factor.";

class X11Window : public std::enable_shared_from_this<X11Window> {
public:
    using Build = std::function<Result<std::unique_ptr<WindowHandler>>(X11Window&)>;

    // Creates the child window and runs build on this thread while it does;
    // the build step's error fails the open with its message.
    static Result<std::shared_ptr<X11Window>> open_parented(const X11WindowOptions& options,
                                                            const Build& build);
    ~X11Window();
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    // The host's callback for a ready file descriptor.
    void on_fd(int fd);
    // The host's plain timer tick: runs the timers that expired and the
    // events that arrived.
    void on_tick();

    // A repeating timer; each expiry calls on_timer(id) once however many
    // periods passed.
    Result<uint32_t> add_timer(uint32_t interval_ms);
    void request_frame();
    bool frame_requested() const { return frame_requested_; }

    double scale_factor() const { return scale_; }
    WindowInfo info() const;
    Result<void> resize(double logical_width, double logical_height);
    // The host's new scale for the window (set_scale while open): the same
    // logical size at the new scale, reported through on_resize.
    Result<void> set_scale(double scale);
    // Gives the window exactly this many device pixels, without on_resize:
    // the window host's frame decides the final size.
    void fit_physical(uint32_t width, uint32_t height);
    // Sets an editor cursor kind (0..7); a kind equal to the last set does nothing.
    bool set_cursor(uint8_t kind);
    // Keys reach the editor only while it asks for them; otherwise they go to
    // the host. Taking the focus notes who held it; letting go gives it back
    // there when the editor still holds it.
    void set_key_focus(bool wanted);
    // The host's top-level window: the ancestor a window manager manages, or
    // the one just below the root without a manager.
    Window top_level();
    // A hidden window draws nothing and runs no timer: frames asked for
    // meanwhile wait for show, which maps the window and draws one at once.
    void show();
    void hide();
    bool hidden() const { return hidden_; }
    // Draws a frame now, as a paint of the whole window does.
    void paint_now();
    // Destroys the window and drops the handler; also after a failed frame
    // or a lost connection.
    void close();
    bool closed() const { return closed_; }

    X11Connection& connection() { return *connection_; }
    const std::shared_ptr<X11Connection>& shared_connection() const { return connection_; }
    Window window() const { return window_; }
    Visual* visual() const { return visual_; }

private:
    struct Timer {
        uint32_t id;
        int fd;
        uint32_t interval_ms;
    };
    X11Window() = default;
    Result<void> create(const X11WindowOptions& options);
    void drain();
    void dispatch(XEvent& event);
    void after_call();
    bool run_timer_fd(int fd);
    void paint(const PixelRect& rect);
    void deliver(const ShellEvent& event);
    void handle_key(XKeyEvent& key);
    void handle_pointer(XEvent& event);
    void arm_frame_timer(bool on);
    void arm_timers(bool on);
    void give_focus_back();
    void release();

    std::shared_ptr<X11Connection> connection_;
    std::unique_ptr<WindowHandler> handler_;
    std::unique_ptr<X11DropTarget> drop_;
    std::function<void(int, bool)> fd_listener_;
    Window parent_ = None;
    Window window_ = None;
    Visual* visual_ = nullptr;
    Colormap colormap_ = None;
    XIM im_ = nullptr;
    XIC ic_ = nullptr;
    X11ModifierMasks masks_;
    double scale_ = 1;
    double logical_width_ = 0;
    double logical_height_ = 0;
    uint32_t physical_width_ = 1;
    uint32_t physical_height_ = 1;
    std::vector<Timer> timers_;
    uint32_t next_timer_id_ = 1;
    int frame_fd_ = -1;
    bool frame_timer_on_ = false;
    bool frame_requested_ = false;
    std::optional<PixelRect> exposed_;
    std::optional<std::pair<int, int>> last_motion_;
    std::array<Cursor, 8> cursors_{};
    int cursor_ = -1;
    bool keys_ = false;
    Window focus_before_ = None;  // who held the focus when the editor took it
    bool fds_registered_ = false;
    bool closed_ = false;
    bool in_paint_ = false;
    bool hidden_ = false;
};

}  // namespace fl
