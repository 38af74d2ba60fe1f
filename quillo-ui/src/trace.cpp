/*
 * Implements TraceRenderer around the per-column loops. set_style turns a core width and glow into
 * a glow profile sampled by distance, an end-fade kernel and a reach; build_segments turns the
 * finite points into segments, per-segment bounds and dash spans, keeping them when trace, reach
 * and room are unchanged. render narrows columns and rows to clip, pixmap and the trace's reach,
 * packs everything into DrawInputs and hands it to the AVX2 or SSE2 loop. render calls set_style
 * only when width, glow or scale differ from the last build.
 */
#include "quillo-ui/trace.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "frescoline-base/numeric.hpp"
#include "frescoline-core/pixel_rect.hpp"
#include "trace_columns.hpp"

namespace quillo {

using trace_detail::clamp01;
using trace_detail::ROW_GROUP;
using trace_detail::SUBSAMPLES;

namespace {
// 2^30 keeps row indices and the row clamp well inside int32_t.
constexpr int64_t ROWS_MAX = int64_t{1} << 30;
}

// sat_cast keeps the moved corner inside int32_t when the translation is huge.
fl::PixelRect device_clip(const fl::Rect& rect, const fl::Transform& transform) {
    fl::PixelRect c = fl::to_pixel_rect(rect, transform.sx);
    const auto moved = [](int32_t v, float by) {
        return fl::sat_cast<int32_t>(static_cast<double>(v) + std::round(by));
    };
    c.x = moved(c.x, transform.tx);
    c.y = moved(c.y, transform.ty);
    return c;
}

// lists_ is allocated here; only a moved-from renderer has none, which draw checks before use.
TraceRenderer::TraceRenderer(fl::Isa isa)
    : isa_(fl::usable_isa(isa)), lists_(std::make_unique<trace_detail::RendererLists>()) {}
// Defaulted here, where RendererLists is complete, since unique_ptr must see the full type to
// destroy it.
TraceRenderer::TraceRenderer(TraceRenderer&&) noexcept = default;
TraceRenderer& TraceRenderer::operator=(TraceRenderer&&) noexcept = default;
TraceRenderer::~TraceRenderer() = default;

// Three box passes approximate a Gaussian. Example: {0, 0, 1, 0, 0} with half 1 becomes {0, 1/3,
// 1/3, 1/3, 0} after one pass; near the ends the sum still divides by 2h + 1.
void TraceRenderer::blur3(std::vector<float>& values, int32_t half) {
    // A box of 2 * half + 1 samples, samples outside the list counting as 0;
    // prefix sums make each pass linear in the list's length.
    const size_t n = values.size();
    const size_t h = static_cast<size_t>(std::max(half, 0));
    const double weight = 1.0 / (2.0 * static_cast<double>(h) + 1.0);
    for (int pass = 0; pass < 3; ++pass) {
        // Rebuilt every pass because the previous pass rewrote values.
        prefix_.assign(1, 0.0);
        for (size_t i = 0; i < n; ++i) prefix_.push_back(prefix_.back() + values[i]);
        for (size_t i = 0; i < n; ++i) {
            const size_t lo = i >= h ? i - h : 0;
            const size_t hi = std::min(n - 1, i + h);
            values[i] = static_cast<float>((prefix_[hi + 1] - prefix_[lo]) * weight);
        }
    }
}

// Storing the inputs and built_ lets built_for skip the next rebuild for the same width, glow and
// scale.
void TraceRenderer::set_style(float width, const std::optional<GlowStyle>& glow, float scale) {
    ++profile_builds_;
    built_ = true;
    style_glow_ = glow;
    style_width_ = width;
    scale_ = scale;
    half_width_ = width * scale * 0.5f;
    glow_profile_.clear();
    edge_kernel_.clear();
    edge_extent_ = 0.0f;
    unit_profile_ = true;
    if (!glow) {
        // Without a glow only the core and one pixel of anti-aliasing are reached.
        reach_ = half_width_ + 1.0f;
        return;
    }

    // The blur radius is at least one device pixel.
    const float radius = fl::fmax(fl::round_half_away(glow->radius * scale), 1.0f);
    const float g = glow->width * scale * 0.5f;
    // n spans three radii, the glow half width and two pixels on each side at 16 samples per
    // pixel, odd so c is the centre. Example: radius 2, glow width 2.5, scale 1: (6 + 1.25 + 2) *
    // 32 = 296, so n 297, c 148, t 32.
    const size_t n = size_t{fl::sat_cast<uint32_t>((3.0f * radius + g + 2.0f) * 2.0f * 16.0f)} + 1;
    const size_t c = n / 2;
    const int32_t t = fl::sat_cast<int32_t>(radius * SUBSAMPLES);

    // A line of half-width g with one-pixel soft edges, blurred three times.
    std::vector<float> profile(n);
    for (size_t k = 0; k < n; ++k) {
        const float from_centre = std::fabs(static_cast<float>(k) - static_cast<float>(c));
        // Entries are 1 within g - 0.5 pixels of the centre and fall to 0 at g + 0.5.
        profile[k] = clamp01((g + 0.5f) - from_centre / SUBSAMPLES);
    }
    blur3(profile, t);
    // Only the half from the centre outward is kept, indexed by distance in sixteenths of a pixel.
    for (size_t k = c; k < n; ++k) {
        const float v = fl::fmin(glow->max_alpha, profile[k] * glow->gain);
        glow_profile_.push_back(std::isnan(v) ? glow->max_alpha : v);
    }
    // Trims the tail that would round to 0 in an 8-bit channel, so the reach ends where the glow
    // stops showing.
    while (!glow_profile_.empty() && !(glow_profile_.back() * 255.0f >= 0.5f)) {
        glow_profile_.pop_back();
    }

    // A smooth step centred at entry 3T, fading the glow in and out at the ends.
    const size_t steps = static_cast<size_t>(t);
    // 3T zeros then ones; three blurs of half T spread the step over roughly entries 0 to 6T, and
    // past 6T the kernel is already 1. Example t 32: 289 entries, 96 zeros, 193 kept, edge_extent
    // 6 pixels.
    edge_kernel_.assign(9 * steps + 1, 1.0f);
    std::fill_n(edge_kernel_.begin(), 3 * steps, 0.0f);
    blur3(edge_kernel_, t);
    edge_kernel_.resize(6 * steps + 1);
    edge_extent_ = static_cast<float>(3 * steps) / SUBSAMPLES;

    // The kernel gets a small tolerance because the blur's rounding can overshoot 0 or 1 slightly.
    unit_profile_ =
        std::ranges::all_of(glow_profile_, [](float v) { return v >= 0 && v <= 1; }) &&
        std::ranges::all_of(edge_kernel_, [](float v) { return v >= -1e-6f && v <= 1.0f + 1e-6f; });

    const float last = glow_profile_.empty() ? 0.0f : static_cast<float>(glow_profile_.size() - 1);
    // Example: a trimmed profile of 100 entries reaches 99 / 16, about 6.2 pixels, if that beats
    // the core half width plus one.
    reach_ = fl::fmax(half_width_ + 1.0f, last / SUBSAMPLES);
}

void TraceRenderer::build_segments(const fl::Pixmap& pixmap) {
    // The rounding room is sized for the farthest pixmap edge drawn into so
    // far: a repaint in strips, each into a smaller scratch, keeps the segments.
    room_ =
        std::max({room_, static_cast<float>(pixmap.right()), static_cast<float>(pixmap.bottom())});
    // Points are compared bytewise, so any bit change rebuilds; room_ only grows, so a smaller
    // pixmap never forces a rebuild.
    if (segments_built_ && segments_reach_ == reach_ && segments_room_ == room_ &&
        built_points_.size() == points_.size() &&
        std::memcmp(built_points_.data(), points_.data(), points_.size() * sizeof(TracePoint)) == 0)
        return;
    segments_built_ = true;
    ++segment_builds_;
    segments_reach_ = reach_;
    segments_room_ = room_;
    built_points_ = points_;

    std::vector<trace_detail::Segment>& segments = lists_->segments;
    std::vector<trace_detail::DashSpan>& dash_spans = lists_->dash_spans;
    trace_detail::SegmentBounds& bounds = lists_->bounds;
    segments.clear();
    dash_spans.clear();
    for (std::vector<float>* v :
         {&bounds.x_min, &bounds.x_max, &bounds.y_min, &bounds.y_max, &bounds.cull2})
        v->clear();
    bounds.y_first.clear();
    bounds.y_last.clear();
    float arc = 0.0f;
    float x_min = std::numeric_limits<float>::infinity();
    float x_max = -x_min;
    for (size_t i = 0; i + 1 < points_.size(); ++i) {
        const TracePoint a = points_[i];
        const TracePoint b = points_[i + 1];
        const float dx = b.x - a.x;
        const float dy = b.y - a.y;
        const float len2 = dx * dx + dy * dy;
        // The 1e-12 floor keeps coincident points from dividing by zero.
        segments.push_back({dx, dy, 1.0f / fl::fmax(len2, 1e-12f), std::min(a.y, b.y) - reach_,
                            std::max(a.y, b.y) + reach_});
        // The computed distance strays from the true one by a few units in
        // the last place of the coordinates; the room spared is far wider.
        const float size =
            std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(b.x), std::fabs(b.y), room_});
        // Example: reach 6 with coordinates up to 1000 gives a cull distance of 6.0625 + 0.01 =
        // 6.0725, stored squared.
        const float cull = reach_ + 0.0625f + size * 1e-5f;
        // A row looks at a segment when its centre is not below y_max and
        // not above y_min.
        const trace_detail::Segment& seg = segments.back();
        const auto row = [&](double r) {
            // Clamping before the cast keeps extents far outside the rows from overflowing
            // int32_t.
            return static_cast<int32_t>(std::clamp(r, -1.0, double{ROWS_MAX} + 1.0));
        };
        bounds.x_min.push_back(std::min(a.x, b.x));
        bounds.x_max.push_back(std::max(a.x, b.x));
        bounds.y_min.push_back(std::min(a.y, b.y));
        bounds.y_max.push_back(std::max(a.y, b.y));
        bounds.cull2.push_back(cull * cull);
        // The first row whose centre r + 0.5 is at least y_min, the last whose centre is at most
        // y_max: y_min 3.2 gives row 3, y_max 7.4 gives row 6.
        bounds.y_first.push_back(row(std::ceil(double{seg.y_min} - 0.5)));
        bounds.y_last.push_back(row(std::floor(double{seg.y_max} - 0.5)));
        x_min = std::min({x_min, a.x, b.x});
        x_max = std::max({x_max, a.x, b.x});
        const float len = std::sqrt(len2);
        // Arc lengths run on across segments, so the dash pattern continues over joins.
        dash_spans.push_back({arc, len});
        arc += len;
    }
    // Room for the last segments' row group.
    for (std::vector<float>* v :
         {&bounds.x_min, &bounds.x_max, &bounds.y_min, &bounds.y_max, &bounds.cull2})
        v->resize(v->size() + ROW_GROUP);
    // Padding rows with first 1 after last 0 mark an empty range, so padded lanes never match a
    // row.
    bounds.y_first.resize(bounds.y_first.size() + ROW_GROUP, 1);
    bounds.y_last.resize(bounds.y_last.size() + ROW_GROUP, 0);
    float size = room_;
    // The largest coordinate magnitude feeds the draw's slack.
    for (const TracePoint p : points_) size = std::max({size, std::fabs(p.x), std::fabs(p.y)});
    points_size_ = size;
    points_x_min_ = x_min;
    points_x_max_ = x_max;
}

bool TraceRenderer::built_for(const TraceStyle& style, float scale) const {
    // Floats are compared exactly, so any change of width, glow or scale rebuilds the profile.
    return built_ && style_glow_ == style.glow && style_width_ == style.width && scale_ == scale;
}

void TraceRenderer::render(fl::Pixmap& pixmap, const TraceStyle& style, fl::PixelRect clip,
                           float scale) {
    if (!built_for(style, scale)) set_style(style.width, style.glow, scale);

    int64_t col_begin = std::max<int64_t>(clip.x, pixmap.left());
    int64_t col_end = std::min<int64_t>(clip.right(), pixmap.right());
    const int64_t row_begin = std::max<int64_t>(clip.y, pixmap.top());
    // Rows are counted in 32 bits; no pixmap that fits in memory is taller.
    const int64_t row_end = std::min<int64_t>({clip.bottom(), pixmap.bottom(), ROWS_MAX});
    // Returns before build_segments, so an empty draw leaves the cached segments as they were.
    if (col_begin >= col_end || row_begin >= row_end || points_.size() < 2) return;

    // A dash period of zero or less has no dashes to draw: the core is solid.
    const float dash_len = style.dash_on * scale;
    const float period = (style.dash_on + style.dash_off) * scale;
    const bool dashed = style.dashed && period > 0.0f;

    build_segments(pixmap);

    // Columns further than the reach from every point have no segments:
    // they are not visited at all. One column of room each side.
    const double reach_lo = std::floor(double{points_x_min_} - double{reach_}) - 1.0;
    const double reach_hi = std::ceil(double{points_x_max_} + double{reach_}) + 1.0;
    if (reach_lo > static_cast<double>(col_begin)) col_begin = fl::sat_cast<int64_t>(reach_lo);
    if (reach_hi < static_cast<double>(col_end)) col_end = fl::sat_cast<int64_t>(reach_hi);
    if (col_begin >= col_end) return;
    trace_detail::RendererLists& lists = *lists_;
    // Scratch is only grown or shrunk to this draw's segment and row counts; its contents are
    // overwritten per column.
    lists.scratch.fit(lists.segments.size(), row_end - row_begin);

    const trace_detail::DrawInputs in{
        .points = points_.data(),
        .segments = lists.segments.data(),
        .bounds = &lists.bounds,
        .dash_spans = lists.dash_spans.data(),
        .count = lists.segments.size(),
        .glow_profile = glow_profile_.data(),
        .glow_size = glow_profile_.size(),
        .edge_kernel = edge_kernel_.data(),
        .edge_size = edge_kernel_.size(),
        .reach = reach_,
        .reach2 = reach_ * reach_,
        .half_width = half_width_,
        .edge_extent = edge_extent_,
        .opacity = style.opacity,
        .slack = 0.0625f + points_size_ * 2e-5f,
        .dashed = dashed,
        .unit_alphas = unit_profile_ && style.opacity >= 0.0f && style.opacity <= 1.0f,
        .dash_len = dash_len,
        .period = period,
        .colour = {static_cast<float>(style.colour[0]), static_cast<float>(style.colour[1]),
                   static_cast<float>(style.colour[2]), 255.0f},
        .col_begin = col_begin,
        .col_end = col_end,
        .row_begin = row_begin,
        .row_end = row_end,
    };
    // isa_ was lowered to what the processor has at construction, so the AVX2 loop only runs where
    // AVX2 exists.
    if (isa_ >= fl::Isa::Avx2)
        trace_detail::draw_columns_avx2(in, lists.scratch, pixmap);
    else
        trace_detail::draw_columns_sse2(in, lists.scratch, pixmap);
}

}  // namespace quillo
