#pragma once
// The editor while its window is open: input becomes control events, control
// events run through the bindings, queued editor actions run, and whatever
// changed becomes damage for the next frame. Every call borrows the editor
// state from the window host for its length; nothing here keeps it.
// [main-thread]
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "frescoline-core/assets.hpp"
#include "frescoline-core/compositor.hpp"
#include "frescoline-core/pixel_rect.hpp"
#include "frescoline-core/pixmap.hpp"
#include "frescoline/editor/editor_state.hpp"
#include "frescoline/editor/input_event.hpp"
#include "frescoline/editor/pointer_tracker.hpp"
#include "frescoline/widget.hpp"

namespace fl {

class LiveEditor {
public:
    LiveEditor(EditorState& editor, std::unique_ptr<Faceplate> faceplate);
    ~LiveEditor();
    LiveEditor(const LiveEditor&) = delete;
    LiveEditor& operator=(const LiveEditor&) = delete;

    // The window's idle tick, at most once per 8 ms; `now_ms` on the same
    // clock as the input events' times.
    void tick(EditorState& editor, double now_ms);
    void handle_input(EditorState& editor, const InputEvent& event);
    // The cursor code for the pointer, asked after every input event.
    uint8_t cursor(const EditorState& editor) const;
    // The top overlay's own wants_keys(); false without one. The window
    // selects key events and holds the keyboard focus only while it is true,
    // so a menu or a native prompt leaves the keys to the host or the prompt.
    bool overlay_wants_keys() const;
    // Draws the pending damage into `target` (of frame_size()) and answers
    // the device-pixel rectangles drawn, valid until the next call.
    std::span<const PixelRect> render(EditorState& editor, Pixmap& target);
    // True when a frame is wanted.
    bool has_damage() const;
    // The next render draws the whole frame, as after the window was exposed.
    void redraw_all();
    FrameSize frame_size() const;
    float scale() const;

    void set_status(std::optional<std::string> text);
    // Drawing scale: zoom x host scale.
    void set_scale(float scale);
    // The window is hidden: it draws nothing, so it gives back its lease of
    // the event log. Needs no borrow of the state, so a hide while the state
    // is busy still takes effect. Its next tick or frame takes the lease
    // again, redrawing every control when the log moved meanwhile.
    void hide();
    // When the window closes, before the live editor is dropped. When the
    // state is busy then, dropping the live editor without it is safe: the
    // state's next borrow ends the gestures a drag left open.
    void end_interaction(EditorState& editor);

    void open_overlay(EditorState& editor, std::unique_ptr<Widget> widget);
    size_t overlay_count() const;

    // ---- Read access for tools and tests ----
    const PointerTracker& tracker() const;
    const Compositor& compositor() const;
    // The tooltip text now shown and its control.
    std::optional<std::pair<std::string, ControlId>> tooltip() const;
    // The overlay stack, bottom first.
    std::span<const WidgetCell> overlays() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fl
