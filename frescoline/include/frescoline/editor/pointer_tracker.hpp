#pragma once
// The state machine that turns the window's pointer and key input into events
// for the controls of the faceplate: press, release, clicks with a count,
// drags with a drop target, wheel turns, hover and hover hold, keys for the
// control with the keyboard focus, and dropped files. Controls of hidden pages
// do not exist for input. [main-thread]
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "frescoline-model/binding_events.hpp"
#include "frescoline-model/binding_records.hpp"
#include "frescoline/editor/input_event.hpp"

namespace fl {

// True when the control is not paged or its page is the one shown in its
// group; a group beyond `pages` shows its page 0.
bool control_on_shown_page(const ControlSpec& control, std::span<const uint16_t> pages);

// The control under a point: the last in layout order whose rectangle holds
// it, among shown controls that take input (scopes and meters never do).
std::optional<ControlId> hit_test_controls(const EditorLayout& layout, float x, float y,
                                           std::span<const uint16_t> pages);

class PointerTracker {
public:
    enum class State : uint8_t {
        idle = 0,
        // A non-primary button went down on a control, or any button where no control is.
        held = 1,
        // The primary button went down on a control.
        pressed = 2,
        dragging = 3,
    };

    struct LastClick {
        double time_ms = 0;  // of its button-up
        ControlId control = 0;
        uint8_t count = 0;
    };

    PointerTracker(double double_click_ms, double hover_hold_ms, float drag_threshold);

    // Appends the control events one input event makes.
    void handle(const EditorLayout& layout, const InputEvent& event,
                std::vector<ControlEvent>& queue);
    // The hover-hold timer, before the live editor dispatches.
    void tick(double now_ms, std::vector<ControlEvent>& queue);
    // Ends a drag in progress without a target and goes idle.
    void cancel(std::vector<ControlEvent>& queue);
    // A hidden hovered or focused control loses hover or focus, with no event.
    void on_pages_changed(const EditorLayout& layout, std::span<const uint16_t> pages);

    State state() const { return state_; }
    std::optional<ControlId> hover() const { return hover_; }
    std::optional<ControlId> focus() const { return focus_; }
    // The control the held button went down on, if any.
    std::optional<ControlId> pressed_control() const;
    // The control whose cursor shows: the pressed one while a button is held
    // on a control, else the hovered one.
    std::optional<ControlId> cursor_control() const;
    std::span<const uint16_t> shown_pages() const { return shown_pages_; }

private:
    void hover_update(const EditorLayout& layout, Position p, double time_ms,
                      std::vector<ControlEvent>& queue);
    std::optional<ControlId> hit(const EditorLayout& layout, Position p) const {
        return hit_test_controls(layout, p.x, p.y, shown_pages_);
    }
    void button_down(const EditorLayout& layout, const input_event::ButtonDown& e, double time_ms,
                     std::vector<ControlEvent>& queue);
    void button_up(const EditorLayout& layout, const input_event::ButtonUp& e, double time_ms,
                   std::vector<ControlEvent>& queue);
    void pointer_moved(const EditorLayout& layout, const input_event::PointerMoved& e,
                       double time_ms, std::vector<ControlEvent>& queue);

    bool hold_armed_ = false;
    double rest_since_ = 0;
    std::optional<LastClick> last_click_;
    std::vector<uint16_t> shown_pages_;
    State state_ = State::idle;
    ControlId control_ = 0;  // pressed or dragging
    // Held: the button, and an other button's number, whose release ends the hold.
    MouseButton held_button_ = MouseButton::left;
    uint8_t held_number_ = 0;
    std::optional<ControlId> held_on_;
    float last_x_ = 0;
    float last_y_ = 0;
    double pressed_at_ = 0;
    double double_click_ms_;
    double hover_hold_ms_;
    float drag_threshold_;
    std::optional<ControlId> hover_;
    std::optional<ControlId> focus_;
};

}  // namespace fl
