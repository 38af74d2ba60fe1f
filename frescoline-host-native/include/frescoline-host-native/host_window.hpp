#pragma once
// The editor's window inside the host's window: it owns the live editor while
// it is open, draws frames on demand into a pixel frame, presents them, turns
// window events into editor input and runs the editor's periodic work.
// [main-thread]
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "frescoline-base/result.hpp"
#include "frescoline-base/shared_cell.hpp"
#include "frescoline-core/assets.hpp"
#include "frescoline-core/compositor.hpp"
#include "frescoline/editor/editor_state.hpp"

namespace fl {

class LiveEditor;
class X11Window;
struct HostWindowState;

struct WindowOptions {
    std::string title;
    float base_width = 0;  // logical pixels
    float base_height = 0;
    float zoom = 1.0f;
    // The host's set_scale value, when it gave a usable one; else Xft.dpi decides.
    std::optional<double> host_scale;
    const char* display_name = nullptr;  // null for $DISPLAY
    // In the status badge from the first frame on.
    std::optional<std::string> status_text;
    // Told of each descriptor the host should watch (true) and of each one
    // before it closes (false); empty when the host drives the window by ticks.
    std::function<void(int fd, bool added)> fd_listener;
};

// The plug-in's handle of an open window. Every operation does nothing once
// the window is gone or, hide aside, while its state is in use further up the
// stack.
class EditorWindow {
public:
    EditorWindow(std::shared_ptr<X11Window> window, std::weak_ptr<HostWindowState> state);
    ~EditorWindow();
    EditorWindow(EditorWindow&&) noexcept;
    EditorWindow& operator=(EditorWindow&&) noexcept;

    bool is_open() const;
    // Destroys the child window; the live editor, presenter and frame go with it.
    void close();
    // The live tick, then a frame when one is due.
    void idle();
    void set_zoom(float zoom);
    // The host's set_scale while the window is open.
    Result<void> set_host_scale(double scale);
    void set_status_text(std::optional<std::string> text);
    void show();
    // Never skipped: the live editor gives back its lease of the event log at
    // once, needing no borrow of the editor state, or as the window call
    // further up the stack ends.
    void hide();
    // The device pixels of the frame, which the child window has too.
    std::optional<FrameSize> frame_size() const;

    // The host's wake-ups: a ready descriptor, or a plain tick.
    void on_fd(int fd);
    void on_tick();

    X11Window* shell() const { return window_.get(); }
    // Runs `f` on the live editor while the window and the editor state are
    // free, then follows what it changed (frames, key focus); for tools and
    // tests. Answers whether `f` ran.
    bool with_live_editor(const std::function<void(LiveEditor&, EditorState&)>& f);

private:
    std::shared_ptr<X11Window> window_;
    std::weak_ptr<HostWindowState> state_;
};

namespace host_window {

// Opens the child window of `parent` (an X window id of the host's display)
// and shows its first frame before it returns.
Result<EditorWindow> open(unsigned long parent, const WindowOptions& options,
                          SharedCell<EditorState> editor, std::unique_ptr<Faceplate> faceplate);

// Milliseconds since the first reading in this process; input times and the
// live tick share it.
double clock_ms();

}  // namespace host_window

}  // namespace fl
