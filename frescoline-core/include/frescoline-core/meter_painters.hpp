#pragma once
// The LED level meter and the scope trace. The editor writes their shared
// cells on its live tick (levels after the ballistics, samples after the
// trigger search); the compositor paints them like any control. Neither reads
// the control state.
#include <optional>
#include <vector>

#include "frescoline-base/shared_cell.hpp"
#include "frescoline-core/control_widget.hpp"
#include "frescoline-core/meter_style.hpp"

namespace fl {

// Two columns of segments from floor_db at the bottom to top_db at the top.
class LedMeter : public ControlWidget {
public:
    explicit LedMeter(const MeterStyle& style,
                      SharedCell<MeterLevels> levels = SharedCell<MeterLevels>::make());
    void paint(Pixmap& target, const Rect& rect, const Transform& transform,
               const ControlState& state) override;
    bool paint_part(Pixmap& target, const Rect& rect, const Transform& transform,
                    const ControlState& state, const PixelRect& area) override;
    bool hover_sensitive() const override { return false; }

    const SharedCell<MeterLevels>& levels() const { return levels_; }
    // Segment `k` of lit()'s order inside a control's rectangle; none when
    // the segments have no size.
    std::optional<Rect> segment_rect(const Rect& rect, size_t k) const;
    // Whether each segment is lit, the left channel first, bottom up: all
    // that a paint shows of the levels.
    std::vector<bool> lit(const MeterLevels& levels) const;
    const MeterStyle& style() const { return style_; }

private:
    void paint_segments(Pixmap& target, const Rect& rect, const Transform& transform,
                        const PixelRect* area);

    SharedCell<MeterLevels> levels_;
    MeterStyle style_;
};

// The zone colour at `db` along the style's colour stops.
ColorF meter_zone_colour(const MeterStyle& style, float db);

// One polyline of the samples across the rectangle, +range at the top edge
// and -range at the bottom, `width` inside both edges.
class HistoryTrace : public ControlWidget {
public:
    explicit HistoryTrace(const ScopeStyle& style, SharedCell<std::vector<float>> samples =
                                                       SharedCell<std::vector<float>>::make());
    void paint(Pixmap& target, const Rect& rect, const Transform& transform,
               const ControlState& state) override;
    bool hover_sensitive() const override { return false; }

    const SharedCell<std::vector<float>>& samples() const { return samples_; }
    const ScopeStyle& style() const { return style_; }

private:
    SharedCell<std::vector<float>> samples_;
    ScopeStyle style_;
};

}  // namespace fl
