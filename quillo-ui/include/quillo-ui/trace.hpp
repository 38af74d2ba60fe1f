#pragma once
// A glowing, anti-aliased function plot drawn straight into a premultiplied
// RGBA8 frame, one pixel column at a time. Each pixel near the line gets a
// soft glow read from a precomputed distance profile and a hard core with
// anti-aliased edges, optional dashes and anti-aliased ends.
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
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

namespace trace_detail {
struct RendererLists;
}

// One renderer per display, reused for every frame: its profile is built once
// per style and scale, and its lists keep their storage between draws.
class TraceRenderer {
public:
    // Every instruction set draws the same bytes (a wider one than the
    // processor has draws with the widest it has).
    explicit TraceRenderer(fl::Isa isa);
    TraceRenderer(TraceRenderer&&) noexcept;
    TraceRenderer& operator=(TraceRenderer&&) noexcept;
    ~TraceRenderer();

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
        if (!lists_) *this = TraceRenderer(isa_);  // moved from: starts again as a new one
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
    // The instruction set it draws with.
    fl::Isa isa() const { return isa_; }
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
    // The segments and the column loops' scratch.
    std::unique_ptr<trace_detail::RendererLists> lists_;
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
