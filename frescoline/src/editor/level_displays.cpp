/*
 * Copies new telemetry into the shared buffers of the meter and scope painters when that telemetry
 * is newer than what they last saw. MeterDisplay compares which segments are lit before and after
 * an update. When it knows where it last painted, it lists the device pixels of the segments that
 * flipped, so only those need repainting. ScopeDisplay copies the whole scope window.
 */
#include "frescoline/editor/level_displays.hpp"

#include "frescoline-core/draw.hpp"
#include "frescoline/editor/editor_state.hpp"

namespace fl {

MeterDisplay::MeterDisplay(ControlId control, const MeterStyle& style)
    : painter_(style), levels_(painter_.levels()), control_(control) {}

bool MeterDisplay::update(const EditorState& editor) {
    const MeterState* meter = editor.telemetry.meter_of(control_);
    // A missing meter, or a generation already seen, returns false and leaves everything as it
    // was.
    if (!meter || seen_ == meter->generation) return false;
    seen_ = meter->generation;
    *levels_.borrow_mut() = meter->shown;
    std::vector<bool> lit = painter_.lit(meter->shown);
    changed_.clear();
    // Listing parts needs an earlier paint and the same segment count: with 12 segments and 3
    // flipped, this gives 3 rects. A segment with no rect is skipped. One whose device reach can't
    // be found sets parts_known_ to false, and the loop stops.
    parts_known_ = painted_ && lit.size() == lit_.size();
    for (size_t k = 0; parts_known_ && k < lit.size(); ++k) {
        if (lit[k] == lit_[k]) continue;
        const auto r = painter_.segment_rect(painted_->rect, k);
        if (!r) continue;
        if (const auto reach = device_reach(*r, painted_->transform))
            changed_.push_back(*reach);
        else
            parts_known_ = false;
    }
    lit_ = std::move(lit);
    return true;
}

std::optional<std::span<const PixelRect>> MeterDisplay::changed_pixels() const {
    // nullopt means the changed parts are unknown.
    if (!parts_known_) return std::nullopt;
    return std::span<const PixelRect>(changed_);
}

void MeterDisplay::paint(Pixmap& target, const Rect& rect, const Transform& transform,
                         const ControlState& state) {
    // Records the rect and transform so the next update can map segments to device pixels;
    // paint_part does the same.
    painted_ = Painted{rect, transform};
    painter_.paint(target, rect, transform, state);
}

bool MeterDisplay::paint_part(Pixmap& target, const Rect& rect, const Transform& transform,
                              const ControlState& state, const PixelRect& area) {
    painted_ = Painted{rect, transform};
    return painter_.paint_part(target, rect, transform, state, area);
}

ScopeDisplay::ScopeDisplay(const ScopeStyle& style)
    : painter_(style), samples_(painter_.samples()) {}

bool ScopeDisplay::update(const EditorState& editor) {
    const uint64_t generation = editor.telemetry.scope_generation;
    if (seen_ == generation) return false;
    seen_ = generation;
    // Each new generation replaces the samples with the current window.
    auto samples = samples_.borrow_mut();
    samples->assign(editor.telemetry.scope_window.begin(), editor.telemetry.scope_window.end());
    return true;
}

void ScopeDisplay::paint(Pixmap& target, const Rect& rect, const Transform& transform,
                         const ControlState& state) {
    painter_.paint(target, rect, transform, state);
}

}  // namespace fl
