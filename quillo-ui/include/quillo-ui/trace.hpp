#pragma once
// A glowing, anti-aliased function plot drawn straight into a premultiplied
// RGBA8 frame, one pixel column at a time. Each pixel near the line gets a
// soft glow read from a precomputed distance profile and a hard core with
// anti-aliased edges, optional dashes and anti-aliased ends.
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ranges>
#include <vector>

#include "frescoline-base/isa.hpp"
#include "frescoline-base/rect.hpp"
#include "frescoline-core/pixmap.hpp"

namespace quillo {

struct GlowStyle {
    float width = 0;      // width of the line blurred into the glow, logical units
    float radius = 0;     // blur radius, logical units
    float gain = 0;       // multiplies the blurred profile
    float max_alpha = 0;  // upper bound of the glow's alpha

    bool operator==(const GlowStyle&) const = default;
};

struct TraceStyle {
    bool dashed = false;
    float dash_on = 0;   // logical units
    float dash_off = 0;  // logical units
    std::optional<GlowStyle> glow = std::nullopt;
    float opacity = 1;  // multiplies both layers
    float width = 1;    // core width, logical units
    std::array<uint8_t, 3> colour{};
};

// A device-pixel point of a trace.
struct TracePoint {
    float x = 0;
    float y = 0;
};

// The device pixels a logical rectangle touches at the transform's scale,
// placed at its translation rounded to whole pixels.
fl::PixelRect device_clip(const fl::Rect& rect, const fl::Transform& transform);

struct TraceSegment {
    float dx, dy;
    float inv_len2;      // 1 / max(dx^2 + dy^2, 1e-12)
    float y_min, y_max;  // the segment's y extent widened by the reach
};

// Where a segment starts along the trace's length, and its length: dashes.
struct TraceDashSpan {
    float start;
    float length;
};

// Each segment's box, the squared distance from it past which a pixel centre
// is sure to be out of reach however its distance rounds, and the rows that
// its y extent widened by the reach covers: side by side, with eight entries
// more than there are segments, so that eight are looked at at once.
struct TraceBounds {
    std::vector<float> x_min, x_max, y_min, y_max, cull2;
    std::vector<int32_t> y_first, y_last;
};

// The rows (counted from the column's first) each segment near one column
// may be drawn on, none where `first > last`, and a hole in them.
struct TraceWindow {
    std::vector<int32_t> first, last, hole_first, hole_last;
};

// The nearest squared distances the eight rows of a group have found so far
// in one column, where along the trace they lie, and the rows' centres.
struct TraceGroupBest {
    alignas(32) float d2[8];
    alignas(32) float arc[8];
    alignas(32) float centre[8];  // the rows' centres
};

// One renderer per display, reused for every frame: its profile is built once
// per style and scale, and its lists keep their storage between draws.
class TraceRenderer {
public:
    // Every instruction set draws the same bytes; tests can pick one (a wider
    // one than the processor has draws with the widest it has).
    explicit TraceRenderer(fl::Isa isa = fl::widest_isa()) : isa_(fl::usable_isa(isa)) {}

    // Builds the glow profile, the end-fade kernel, the reach and the core's
    // half width for a core width and glow at a device scale.
    void set_style(float width, const std::optional<GlowStyle>& glow, float scale);

    // Draws one trace of device-pixel points given in order of non-decreasing
    // x, inside both the pixmap and the clip. Points with a non-finite
    // coordinate are left out, so the line joins their neighbours; fewer than
    // two points draw nothing. `scale` is device pixels per logical unit.
    template <std::ranges::input_range Points>
    requires std::convertible_to<std::ranges::range_reference_t<Points>, TracePoint>
    void draw(fl::Pixmap& pixmap, Points&& points, const TraceStyle& style, fl::PixelRect clip,
              float scale) {
        points_.clear();
        for (const TracePoint p : points) {
            if (std::isfinite(p.x) && std::isfinite(p.y)) points_.push_back(p);
        }
        render(pixmap, style, clip, scale);
    }

    const std::vector<float>& glow_profile() const { return glow_profile_; }
    const std::vector<float>& edge_kernel() const { return edge_kernel_; }
    float reach() const { return reach_; }
    float half_width() const { return half_width_; }
    float edge_extent() const { return edge_extent_; }
    // How many times a profile has been built; a draw in the style and scale
    // of the previous one builds none.
    uint64_t profile_builds() const { return profile_builds_; }
    // How many times a trace's segments have been built.
    uint64_t segment_builds() const { return segment_builds_; }

private:
    void render(fl::Pixmap& pixmap, const TraceStyle& style, fl::PixelRect clip, float scale);
    bool built_for(const TraceStyle& style, float scale) const;
    void blur3(std::vector<float>& values, int32_t half);

    void build_segments(const fl::Pixmap& pixmap);

    fl::Isa isa_;
    std::vector<float> glow_profile_;
    std::vector<float> edge_kernel_;
    std::vector<TracePoint> points_;
    // The trace the segments, dash spans and bounds were built for: a draw of
    // the same trace at the same reach (as a repaint clipped to strips makes)
    // builds none.
    std::vector<TracePoint> built_points_;
    bool segments_built_ = false;
    float segments_reach_ = 0;
    float room_ = 0;  // the farthest right or bottom edge of a pixmap drawn into
    float segments_room_ = 0;
    float points_x_min_ = 0, points_x_max_ = 0;
    float points_size_ = 0;  // the largest coordinate of a point or the pixmap
    std::vector<TraceSegment> segments_;
    std::vector<TraceDashSpan> dash_spans_;
    TraceBounds bounds_;
    TraceWindow window_;
    std::vector<TraceGroupBest> groups_;
    std::vector<double> prefix_;  // running sums of a blur pass
    bool built_ = false;
    std::optional<GlowStyle> style_glow_;
    float style_width_ = 0;
    float scale_ = 0;
    float edge_extent_ = 0;
    float reach_ = 0;
    float half_width_ = 0;
    // Whether every glow entry and fade lies in 0..1, so alphas do too.
    bool unit_profile_ = true;
    uint64_t profile_builds_ = 0;
    uint64_t segment_builds_ = 0;
};

}  // namespace quillo
