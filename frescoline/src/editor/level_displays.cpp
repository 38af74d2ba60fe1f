#include "frescoline/editor/level_displays.hpp"

#include "frescoline/editor/editor_state.hpp"

namespace fl {

MeterDisplay::MeterDisplay(ControlId control, const MeterStyle& style)
    : painter_(style), levels_(painter_.levels()), control_(control) {}

bool MeterDisplay::update(const EditorState& editor) {
    const MeterState* meter = editor.telemetry.meter_of(control_);
    if (!meter || seen_ == meter->generation) return false;
    seen_ = meter->generation;
    *levels_.borrow_mut() = meter->shown;
    return true;
}

void MeterDisplay::paint(Pixmap& target, const Rect& rect, const Transform& transform,
                         const ControlState& state) {
    painter_.paint(target, rect, transform, state);
}

ScopeDisplay::ScopeDisplay(const ScopeStyle& style)
    : painter_(style), samples_(painter_.samples()) {}

bool ScopeDisplay::update(const EditorState& editor) {
    const uint64_t generation = editor.telemetry.scope_generation;
    if (seen_ == generation) return false;
    seen_ = generation;
    auto samples = samples_.borrow_mut();
    samples->assign(editor.telemetry.scope_window.begin(), editor.telemetry.scope_window.end());
    return true;
}

void ScopeDisplay::paint(Pixmap& target, const Rect& rect, const Transform& transform,
                         const ControlState& state) {
    painter_.paint(target, rect, transform, state);
}

}  // namespace fl
