/*
 * Turns raw pointer, key and drop input into control events for the faceplate's controls. A press,
 * drag or held button is followed by one state machine (idle, pressed, dragging, held), kept next
 * to the hovered control, the keyboard focus and the last click, which is used to count
 * multi-clicks. handle sends each input to the step for its kind, and that step appends control
 * events to the caller's queue. tick must be called regularly for hover holds to fire, and
 * on_pages_changed must be told of page switches so hover and focus don't stay on controls that
 * were hidden.
 */
#include "frescoline/editor/pointer_tracker.hpp"

#include <cmath>

namespace fl {

namespace ce = control_event;
namespace ie = input_event;

// A control with paged zero is always shown. If its page group has no entry in `pages`, the group
// counts as showing page 0: with two entries, a control in group 3 shows only when its page is 0.
bool control_on_shown_page(const ControlSpec& c, std::span<const uint16_t> pages) {
    if (c.paged == 0) return true;
    if (c.page_group >= pages.size()) return c.page == 0;
    return pages[c.page_group] == c.page;
}

std::optional<ControlId> hit_test_controls(const EditorLayout& layout, float x, float y,
                                           std::span<const uint16_t> pages) {
    const auto controls = layout.controls;
    // Walks from the last control to the first, so a control listed later, over an earlier one,
    // wins the hit. Scopes and meters are never hit, and an empty list returns nullopt.
    for (size_t i = controls.size(); i-- > 0;) {
        const ControlSpec& c = controls[i];
        if (c.kind == ControlKind::scope || c.kind == ControlKind::meter) continue;
        if (!control_on_shown_page(c, pages)) continue;
        if (c.rect().contains(x, y)) return c.index;
    }
    return std::nullopt;
}

PointerTracker::PointerTracker(double double_click_ms, double hover_hold_ms, float drag_threshold)
    : double_click_ms_(double_click_ms),
      hover_hold_ms_(hover_hold_ms),
      drag_threshold_(drag_threshold) {}

// Gives the control the current button interaction belongs to. A held state that began on empty
// space has no held_on_, so it gives nullopt.
std::optional<ControlId> PointerTracker::pressed_control() const {
    switch (state_) {
        case State::pressed:
        case State::dragging:
            return control_;
        case State::held:
            return held_on_;
        case State::idle:
            break;
    }
    return std::nullopt;
}

std::optional<ControlId> PointerTracker::cursor_control() const {
    // While pressed or dragging, the cursor belongs to the pressed control even after the pointer
    // has left it. Otherwise a held control comes first, then the hover.
    if (state_ == State::pressed || state_ == State::dragging) return control_;
    if (state_ == State::held && held_on_) return held_on_;
    return hover_;
}

void PointerTracker::hover_update(const EditorLayout& layout, Position p, double time_ms,
                                  std::vector<ControlEvent>& queue) {
    const std::optional<ControlId> now = hit(layout, p);
    // An unchanged hover returns before the hold timer is touched, so callers that want a fresh
    // rest restart rest_since_ themselves.
    if (now == hover_) return;
    // On a change, the old control gets HoverLeave before the new one gets HoverEnter, and the
    // hold is armed from this moment.
    if (hover_) queue.push_back({*hover_, ce::HoverLeave{}});
    if (!now) {
        hover_.reset();
        hold_armed_ = false;
        return;
    }
    queue.push_back({*now, ce::HoverEnter{}});
    hover_ = now;
    hold_armed_ = true;
    rest_since_ = time_ms;
}

void PointerTracker::button_down(const EditorLayout& layout, const ie::ButtonDown& e,
                                 double time_ms, std::vector<ControlEvent>& queue) {
    // One button interaction at a time.
    if (state_ != State::idle) return;
    // Disarming here keeps a HoverHold from firing on the press, and tick also refuses anything
    // but idle.
    hold_armed_ = false;
    const std::optional<ControlId> c = hit(layout, e.position);
    // Multi-clicks are measured from this press time to the time of the previous click's release.
    pressed_at_ = time_ms;
    held_button_ = e.button;
    held_number_ = e.button_number;
    // A press on empty space clears focus and enters held with no control. Its matching release
    // then emits nothing, and other presses are ignored until it comes.
    if (!c) {
        focus_.reset();
        state_ = State::held;
        held_on_.reset();
        return;
    }
    focus_ = c;
    queue.push_back(
        {*c, ce::Press{e.modifiers, e.position.x, e.position.y, e.button, e.button_number}});
    // Only the left button can become a click or a drag. Other buttons enter held and get only
    // Press and the matching Release.
    if (e.button == MouseButton::left) {
        state_ = State::pressed;
        control_ = *c;
        last_x_ = e.position.x;
        last_y_ = e.position.y;
    } else {
        state_ = State::held;
        held_on_ = c;
    }
}

void PointerTracker::button_up(const EditorLayout& layout, const ie::ButtonUp& e, double time_ms,
                               std::vector<ControlEvent>& queue) {
    const MouseButton b = e.button;
    const ce::Release release{e.modifiers, e.position.x, e.position.y, b, e.button_number};
    switch (state_) {
        case State::idle:
            return;
        case State::held:
            // Held ends only on the release of the same button, and for `other` the button number
            // must match too. Any other release returns and leaves the state as it is.
            if (b != held_button_ || (b == MouseButton::other && e.button_number != held_number_))
                return;
            if (held_on_) queue.push_back({*held_on_, release});
            break;
        case State::pressed: {
            if (b != MouseButton::left) return;
            const ControlId c = control_;
            queue.push_back({c, release});
            // The count rises when the same control is clicked and this press came within
            // double_click_ms_ of the last click's release: with 400 ms, a release at 1000 and a
            // press at 1300 give count 2. The count stops at 255.
            uint8_t count = 1;
            if (last_click_ && last_click_->control == c &&
                double_click_ms_ >= pressed_at_ - last_click_->time_ms)
                count = last_click_->count == 255 ? 255 : uint8_t(last_click_->count + 1);
            last_click_ = LastClick{time_ms, c, count};
            queue.push_back({c, ce::Click{e.modifiers, count}});
            break;
        }
        case State::dragging: {
            if (b != MouseButton::left) return;
            const ControlId c = control_;
            queue.push_back({c, release});
            // DragEnd names the control under the release point, or none when the release is over
            // empty space.
            queue.push_back({c, ce::DragEnd{hit(layout, e.position), e.modifiers}});
            // A drag breaks a click series.
            last_click_.reset();
            break;
        }
    }
    // Every release that gets this far returns to idle and hovers at the release point, which can
    // emit HoverLeave and HoverEnter.
    state_ = State::idle;
    held_on_.reset();
    hover_update(layout, e.position, time_ms, queue);
    // The pointer rests on a control again: its hold runs from here.
    if (hover_) {
        hold_armed_ = true;
        rest_since_ = time_ms;
    }
}

void PointerTracker::pointer_moved(const EditorLayout& layout, const ie::PointerMoved& e,
                                   double time_ms, std::vector<ControlEvent>& queue) {
    const Position p = e.position;
    switch (state_) {
        case State::idle:
            hover_update(layout, p, time_ms, queue);
            // Every move over a control restarts the hold timer, so a HoverHold needs the pointer
            // to stay still for hover_hold_ms_.
            if (hover_) {
                queue.push_back({*hover_, ce::HoverMove{p.x, p.y}});
                hold_armed_ = true;
                rest_since_ = time_ms;
            }
            return;
        case State::pressed: {
            const float dx = p.x - last_x_;
            const float dy = p.y - last_y_;
            // The drag starts only once the distance from the press point exceeds the threshold; a
            // NaN distance or one exactly at the threshold does not start it. With threshold 3, a
            // press at (10,10) and a move to (14,10), DragStart reports (10,10) and the first Drag
            // has dx 4.
            if (!(std::hypot(dx, dy) > drag_threshold_)) return;
            queue.push_back({control_, ce::DragStart{e.modifiers, last_x_, last_y_}});
            queue.push_back({control_, ce::Drag{e.modifiers, dx, dy, p.x, p.y}});
            state_ = State::dragging;
            last_x_ = p.x;
            last_y_ = p.y;
            return;
        }
        case State::dragging:
            queue.push_back(
                {control_, ce::Drag{e.modifiers, p.x - last_x_, p.y - last_y_, p.x, p.y}});
            last_x_ = p.x;
            last_y_ = p.y;
            return;
        case State::held:
            // While a button is held, moves are ignored, and hover is not updated either.
            return;
    }
}

void PointerTracker::handle(const EditorLayout& layout, const InputEvent& event,
                            std::vector<ControlEvent>& queue) {
    const double t = event.time_ms;
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, ie::ButtonDown>) {
                button_down(layout, e, t, queue);
            } else if constexpr (std::is_same_v<E, ie::ButtonUp>) {
                button_up(layout, e, t, queue);
            } else if constexpr (std::is_same_v<E, ie::PointerMoved>) {
                pointer_moved(layout, e, t, queue);
            } else if constexpr (std::is_same_v<E, ie::PointerLeft>) {
                // Leaving drops the hover only when idle. During a press or drag, the hover stays
                // until the release rehovers.
                if (state_ == State::idle && hover_) {
                    queue.push_back({*hover_, ce::HoverLeave{}});
                    hover_.reset();
                    hold_armed_ = false;
                }
            } else if constexpr (std::is_same_v<E, ie::Wheel>) {
                // Wheel, file drops and item drops go to the control under the point, whatever the
                // button state or focus.
                if (const auto c = hit(layout, e.position))
                    queue.push_back({*c, ce::Wheel{e.modifiers, e.dx, e.dy}});
            } else if constexpr (std::is_same_v<E, ie::Key>) {
                // Keys go to the focused control, which is the last one a press landed on. The
                // pressed flag is sent as 1 or 0.
                if (focus_)
                    queue.push_back(
                        {*focus_, ce::Key{e.key, e.modifiers, uint8_t(e.pressed ? 1 : 0)}});
            } else if constexpr (std::is_same_v<E, ie::FocusLost>) {
                // Focus loss also drops any interaction in progress, with no Release. Hover and
                // the last click are kept.
                focus_.reset();
                // A press that was not a drag ends silently.
                if (state_ == State::dragging)
                    queue.push_back({control_, ce::DragEnd{std::nullopt, {}}});
                state_ = State::idle;
                held_on_.reset();
            } else if constexpr (std::is_same_v<E, ie::FilesDropped>) {
                if (const auto c = hit(layout, e.position))
                    queue.push_back({*c, ce::DroppedFiles{e.paths}});
            } else if constexpr (std::is_same_v<E, ie::ItemsDropped>) {
                if (const auto c = hit(layout, e.position))
                    queue.push_back({*c, ce::DroppedItems{e.items}});
            }
        },
        event.payload);
}

void PointerTracker::tick(double now_ms, std::vector<ControlEvent>& queue) {
    // A HoverHold fires once per rest, only while idle over a control. With a hold of 500 ms and a
    // rest from 2000, it fires on the first tick at 2500 or later, and the hold then stays
    // disarmed until the pointer rests again.
    if (!hold_armed_ || !hover_ || state_ != State::idle) return;
    if (!(hover_hold_ms_ <= now_ms - rest_since_)) return;
    hold_armed_ = false;
    queue.push_back({*hover_, ce::HoverHold{}});
}

void PointerTracker::cancel(std::vector<ControlEvent>& queue) {
    // Works like focus loss, except that focus and hover are kept.
    if (state_ == State::dragging) queue.push_back({control_, ce::DragEnd{std::nullopt, {}}});
    state_ = State::idle;
    held_on_.reset();
}

void PointerTracker::on_pages_changed(const EditorLayout& layout, std::span<const uint16_t> pages) {
    // Hover or focus on a control that the new pages hide is dropped without a HoverLeave. Ids
    // beyond the layout's controls are left as they are.
    shown_pages_.assign(pages.begin(), pages.end());
    const auto hidden = [&](const std::optional<ControlId>& c) {
        return c && *c < layout.controls.size() &&
               !control_on_shown_page(layout.controls[*c], shown_pages_);
    };
    if (hidden(hover_)) {
        hover_.reset();
        hold_armed_ = false;
    }
    if (hidden(focus_)) focus_.reset();
}

}  // namespace fl
