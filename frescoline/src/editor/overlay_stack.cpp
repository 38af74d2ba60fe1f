// The overlays over the faceplate, bottom first: opening, closing, what the
// top one answers, and which input reaches it.
#include "overlay_stack.hpp"

#include "frescoline/panel.hpp"
#include "live_editor_impl.hpp"

namespace fl {

namespace {

// The two outcomes that routing_of can choose for one input. When both are false the event is
// dropped. route_to_overlay checks close before deliver.
struct Routing {
    bool deliver = false;
    bool close = false;
};

// What an input does to the top overlay, whose rectangle is `r`: a press
// outside it or Escape closes it.
Routing routing_of(const Rect& r, const InputEvent& event) {
    // Both start false, so PointerLeft, file and item drops, and any kind not listed here are
    // neither delivered nor closing.
    Routing to;
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, input_event::ButtonDown>) {
                // A press inside the rectangle is delivered. A press outside closes the overlay
                // and is not passed on: with the rectangle spanning (10,10) to (50,50), a press at
                // (5,5) closes it.
                to.deliver = r.contains(e.position.x, e.position.y);
                to.close = !to.deliver;
            } else if constexpr (std::is_same_v<E, input_event::ButtonUp> ||
                                 std::is_same_v<E, input_event::PointerMoved>) {
                // Releases and moves go through wherever the pointer is, so a drag that began
                // inside can follow the pointer out.
                to.deliver = true;
            } else if constexpr (std::is_same_v<E, input_event::Wheel>) {
                // A wheel turn outside the rectangle is dropped but does not close the overlay.
                to.deliver = r.contains(e.position.x, e.position.y);
            } else if constexpr (std::is_same_v<E, input_event::Key>) {
                // Only an Escape press closes the overlay. An Escape release and every other key
                // are delivered.
                to.close = e.key == editor_key::ESCAPE && e.pressed;
                to.deliver = !to.close;
            } else if constexpr (std::is_same_v<E, input_event::FocusLost>) {
                // A drag inside an overlay must not outlive a release it never saw.
                to.deliver = true;
            }
        },
        event.payload);
    return to;
}

}  // namespace

// The panel is built from the cell before the cell is moved into cells_. The reverse order would
// hand the panel a moved-from cell.
void OverlayStack::push(std::unique_ptr<Widget> widget, bool opaque) {
    WidgetCell cell = WidgetCell::make(std::move(widget));
    compositor_->push_overlay(std::make_unique<Panel>(cell, opaque));
    cells_.push_back(std::move(cell));
}

// Pops the top cell and the compositor's top overlay together so the two stacks stay in step. On
// an empty stack the compositor is left alone.
bool OverlayStack::pop() {
    if (cells_.empty()) return false;
    cells_.pop_back();
    compositor_->pop_overlay();
    return true;
}

// Replaces the compositor's whole overlay list with one new panel per cell, bottom first, all
// using the given opacity.
void OverlayStack::remake_panels(bool opaque) {
    std::vector<std::unique_ptr<Overlay>> panels;
    for (const WidgetCell& cell : cells_) panels.push_back(std::make_unique<Panel>(cell, opaque));
    compositor_->set_overlays(std::move(panels));
}

// Updates every overlay, bottom to top. A damage answer adds each reported rectangle, a redraw
// answer damages the widget's whole current rectangle, and any other kind adds nothing.
void OverlayStack::update(EditorState& editor) {
    for (const WidgetCell& cell : cells_) {
        // The mutable borrow lasts only for the update call; the read borrow for the rectangle is
        // taken after it ends.
        WidgetUpdate update = (*cell.borrow_mut())->update(editor);
        if (update.kind == WidgetUpdate::Kind::damage)
            for (const Rect& r : update.rects) damage(r);
        else if (update.kind == WidgetUpdate::Kind::redraw)
            damage((*cell.borrow())->rect());
    }
}

void OverlayStack::damage(const Rect& r) {
    // Rectangles are turned into pixels at the compositor's current scale before they are added.
    compositor_->add_damage(to_pixel_rect(r, compositor_->scale()));
}

// ---- The live editor's steps with the overlays ----

void LiveEditor::Impl::open_overlay(EditorState& editor, std::unique_ptr<Widget> widget) {
    // Only the first overlay clears the faceplate: cancel ends any drag, the synthetic PointerLeft
    // drops the hover, dispatch delivers what those produced, and the tooltip forgets its
    // controls. Opening a second overlay over the first skips all of this.
    if (overlays.empty()) {
        // The faceplate shows no drag and no hover while overlays are open.
        tracker.cancel(events);
        tracker.handle(*layout, InputEvent{input_event::PointerLeft{}, now}, events);
        dispatch(editor);
        tooltip.forget_controls();
    }
    push_overlay(std::move(widget));
}

// The overlay's opacity is taken from the palette at push time. remake_panels is what applies a
// later palette change.
void LiveEditor::Impl::push_overlay(std::unique_ptr<Widget> widget) {
    up_to_date = false;
    overlays.push(std::move(widget), palette.overlays_opaque());
    tooltip.hide();
}

void LiveEditor::Impl::close_top() {
    // When no overlay was open, nothing is marked stale and the tooltip is left as it is.
    if (!overlays.pop()) return;
    up_to_date = false;
    tooltip.hide();
}

// `before` is the top widget's rectangle from before it handled the input or tick, so the area it
// covered can be damaged even when its rectangle then changed.
void LiveEditor::Impl::apply_response(const Rect& before, WidgetResponse response) {
    using K = WidgetResponse::Kind;
    switch (response.kind) {
        case K::nothing:
            return;
        case K::redraw:
            // Damages both the old rectangle and the top's current one, so a widget that moved or
            // resized repaints both areas.
            damage(before);
            if (!overlays.empty()) damage((*overlays.top().borrow())->rect());
            return;
        case K::damage:
            for (const Rect& r : response.rects) damage(r);
            return;
        case K::close:
            close_top();
            return;
        // open keeps the current overlay and stacks the new widget above it, while replace closes
        // the top first. In both cases a missing widget leaves only that first step done.
        case K::open:
            damage(before);
            break;
        case K::replace:
            close_top();
            break;
    }
    if (!response.widget) return;
    push_overlay(std::move(response.widget));
}

void LiveEditor::Impl::tick_overlay(EditorState& editor) {
    if (overlays.empty()) return;
    // The count from before is compared afterwards to tell whether the response closed an overlay.
    const size_t open = overlays.size();
    const WidgetCell top = overlays.top();
    const Rect before = (*top.borrow())->rect();
    WidgetResponse response = (*top.borrow_mut())->tick(editor);
    apply_response(before, std::move(response));
    // Once the tick has closed an overlay, rehover restores the faceplate's hover if no overlays
    // remain.
    if (overlays.size() < open) rehover(editor);
}

void LiveEditor::Impl::rehover(EditorState& editor) {
    // Acts only when the last overlay is gone and a pointer position is known. Replaying a move at
    // that position lets a control under a still pointer get its HoverEnter again.
    if (!overlays.empty() || !editor.pointer) return;
    const auto [x, y] = *editor.pointer;
    tracker.handle(*layout, InputEvent{input_event::PointerMoved{{}, {x, y}}, now}, events);
    dispatch(editor);
}

// The stack must not be empty: top() is read unconditionally.
void LiveEditor::Impl::route_to_overlay(EditorState& editor, const InputEvent& event) {
    const size_t open = overlays.size();
    const WidgetCell top = overlays.top();
    const Rect r = (*top.borrow())->rect();
    const Routing to = routing_of(r, event);
    // A closing input is swallowed, so the widget never sees the outside press or the Escape.
    if (to.close) {
        close_top();
    } else if (to.deliver) {
        WidgetResponse response = (*top.borrow_mut())->event(event, editor);
        apply_response(r, std::move(response));
    }
    // If the input closed an overlay (directly or through the widget's response), rehover checks
    // whether the faceplate should hover again.
    if (overlays.size() < open) rehover(editor);
}

}  // namespace fl
