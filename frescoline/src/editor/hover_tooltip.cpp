/*
 * Decides which control the faceplate tooltip follows and keeps the compositor's hover overlay in
 * step with it. follow records presses, rests and drags from control events. refresh asks
 * candidate for the control and asks the editor state for the text only when the box shown may be
 * stale. It rebuilds the box only when the text, the control or the scale differ from what is
 * shown.
 */
#include "hover_tooltip.hpp"

#include <memory>
#include <type_traits>
#include <variant>

#include "frescoline/tooltip.hpp"

namespace fl {

void HoverTooltip::follow(const ControlEvent& event) {
    std::visit(
        [&](const auto& p) {
            using P = std::decay_t<decltype(p)>;
            // A press or the pointer leaving drops the rest, and a hover hold sets it. Drag start
            // and drag end set and clear the dragged control. Other event kinds leave both alone.
            if constexpr (std::is_same_v<P, control_event::Press> ||
                          std::is_same_v<P, control_event::HoverLeave>)
                rested_.reset();
            else if constexpr (std::is_same_v<P, control_event::HoverHold>)
                rested_ = event.control;
            else if constexpr (std::is_same_v<P, control_event::DragStart>)
                dragged_ = event.control;
            else if constexpr (std::is_same_v<P, control_event::DragEnd>)
                dragged_.reset();
        },
        event.payload);
}

std::optional<ControlId> HoverTooltip::candidate(bool overlay_open,
                                                 std::optional<ControlId> hover) const {
    if (overlay_open) return std::nullopt;
    // A drag wins over a rest. A rest counts only while hover is still on that same control.
    if (dragged_) return dragged_;
    if (rested_ && hover == rested_) return rested_;
    return std::nullopt;
}

void HoverTooltip::refresh(const EditorState& editor, bool overlay_open,
                           std::optional<ControlId> hover, bool changed) {
    const std::optional<ControlId> wanted = candidate(overlay_open, hover);
    const float scale = compositor_->scale();
    if (!wanted) {
        if (shown_) hide();
    } else if (shown_ && shown_->control == *wanted && shown_->scale == scale && !changed) {
        // Shown and nothing it says can have changed.
    } else if (auto text = editor.tooltip_text(*wanted); !text) {
        if (shown_) hide();
    } else if (!shown_ || shown_->text != *text || shown_->control != *wanted ||
               shown_->scale != scale) {
        shown_ = Shown{std::move(*text), *wanted, scale};
        show();
    }
}

void HoverTooltip::hide() {
    shown_.reset();
    compositor_->set_hover_overlay(nullptr);
}

void HoverTooltip::show() {
    // Places the box from the control's rect within the layout's full size, at the scale it was
    // shown for.
    const Rect control = layout_->controls[shown_->control].rect();
    compositor_->set_hover_overlay(std::make_unique<Tooltip>(
        shown_->text, control, layout_->width, layout_->height, shown_->scale, *engine_));
}

}  // namespace fl
