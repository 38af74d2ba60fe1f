#include "quillo-ui/trace.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "frescoline-base/numeric.hpp"
#include "frescoline-core/pixel_rect.hpp"

namespace quillo {
namespace {

// Profiles and kernels are sampled at 1/16 device pixel.
constexpr float SUBSAMPLES = 16.0f;
// Rows are visited in groups this tall so that segments missing a group are
// skipped for all of its rows at once.
constexpr int64_t ROW_GROUP = 8;
// Four rows of a group side by side, in one SSE register.
using Quad = float __attribute__((vector_size(16)));
constexpr int QUADS = ROW_GROUP / 4;
constexpr Quad ROW_OFFSETS[QUADS] = {{0, 1, 2, 3}, {4, 5, 6, 7}};

// NaN gives 0.
float clamp01(float v) {
    const float above = v > 0.0f ? v : 0.0f;
    return above < 1.0f ? above : 1.0f;
}

// An index into a table sampled at 1/16 pixel for a distance; negative and
// NaN distances give 0.
size_t table_index(float d) {
    return fl::sat_cast<size_t>(d > 0.0f ? d * SUBSAMPLES : 0.0f);
}

// Limited to 0..255 (NaN gives 0) and rounded half away from zero, inline:
// this runs for every pixel near a trace.
uint8_t to_byte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    const int whole = static_cast<int>(v);
    return static_cast<uint8_t>(v - static_cast<float>(whole) >= 0.5f ? whole + 1 : whole);
}

uint8_t blend(uint8_t p, float v, float glow_alpha, float core_alpha) {
    // Glow then core, both source-over layers of the opaque colour, rounded once.
    const float p1 = (v - p) * glow_alpha + p;
    return to_byte((v - p1) * core_alpha + p1);
}

}  // namespace

ClipRect device_clip(const fl::Rect& rect, const fl::Transform& transform) {
    const fl::PixelRect p = fl::to_pixel_rect(rect, transform.sx);
    ClipRect c{p.x, p.y, p.width, p.height};
    const auto moved = [](int32_t v, float by) {
        return fl::sat_cast<int32_t>(static_cast<double>(v) + std::round(by));
    };
    c.x = moved(c.x, transform.tx);
    c.y = moved(c.y, transform.ty);
    return c;
}

void TraceRenderer::blur3(std::vector<float>& values, int32_t half) {
    // A box of 2 * half + 1 samples, samples outside the list counting as 0;
    // prefix sums make each pass linear in the list's length.
    const size_t n = values.size();
    const size_t h = static_cast<size_t>(std::max(half, 0));
    const double weight = 1.0 / (2.0 * static_cast<double>(h) + 1.0);
    for (int pass = 0; pass < 3; ++pass) {
        prefix_.assign(1, 0.0);
        for (size_t i = 0; i < n; ++i) prefix_.push_back(prefix_.back() + values[i]);
        for (size_t i = 0; i < n; ++i) {
            const size_t lo = i >= h ? i - h : 0;
            const size_t hi = std::min(n - 1, i + h);
            values[i] = static_cast<float>((prefix_[hi + 1] - prefix_[lo]) * weight);
        }
    }
}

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
    if (!glow) {
        reach_ = half_width_ + 1.0f;
        return;
    }

    const float radius = fl::fmax(fl::round_half_away(glow->radius * scale), 1.0f);
    const float g = glow->width * scale * 0.5f;
    const size_t n = size_t{fl::sat_cast<uint32_t>((3.0f * radius + g + 2.0f) * 2.0f * 16.0f)} + 1;
    const size_t c = n / 2;
    const int32_t t = fl::sat_cast<int32_t>(radius * SUBSAMPLES);

    // A line of half-width g with one-pixel soft edges, blurred three times.
    std::vector<float> profile(n);
    for (size_t k = 0; k < n; ++k) {
        const float from_centre = std::fabs(static_cast<float>(k) - static_cast<float>(c));
        profile[k] = clamp01((g + 0.5f) - from_centre / SUBSAMPLES);
    }
    blur3(profile, t);
    for (size_t k = c; k < n; ++k) {
        const float v = fl::fmin(glow->max_alpha, profile[k] * glow->gain);
        glow_profile_.push_back(std::isnan(v) ? glow->max_alpha : v);
    }
    while (!glow_profile_.empty() && !(glow_profile_.back() * 255.0f >= 0.5f)) {
        glow_profile_.pop_back();
    }

    // A smooth step centred at entry 3T, fading the glow in and out at the ends.
    const size_t steps = static_cast<size_t>(t);
    edge_kernel_.assign(9 * steps + 1, 1.0f);
    std::fill_n(edge_kernel_.begin(), 3 * steps, 0.0f);
    blur3(edge_kernel_, t);
    edge_kernel_.resize(6 * steps + 1);
    edge_extent_ = static_cast<float>(3 * steps) / SUBSAMPLES;

    const float last = glow_profile_.empty() ? 0.0f : static_cast<float>(glow_profile_.size() - 1);
    reach_ = fl::fmax(half_width_ + 1.0f, last / SUBSAMPLES);
}

bool TraceRenderer::built_for(const TraceStyle& style, float scale) const {
    return built_ && style_glow_ == style.glow && style_width_ == style.width && scale_ == scale;
}

float TraceRenderer::edge_fade(float d) const {
    const size_t i = table_index(d);
    return i < edge_kernel_.size() ? edge_kernel_[i] : 1.0f;
}

void TraceRenderer::render(fl::Pixmap& pixmap, const TraceStyle& style, ClipRect clip,
                           float scale) {
    if (!built_for(style, scale)) set_style(style.width, style.glow, scale);

    const int64_t col_begin = std::max<int64_t>(clip.x, 0);
    const int64_t col_end = std::min<int64_t>(int64_t{clip.x} + clip.w, pixmap.width());
    const int64_t row_begin = std::max<int64_t>(clip.y, 0);
    const int64_t row_end = std::min<int64_t>(int64_t{clip.y} + clip.h, pixmap.height());
    if (col_begin >= col_end || row_begin >= row_end || points_.size() < 2) return;

    // A dash period of zero or less has no dashes to draw: the core is solid.
    const float dash_len = style.dash_on * scale;
    const float period = (style.dash_on + style.dash_off) * scale;
    const bool dashed = style.dashed && period > 0.0f;

    segments_.clear();
    dash_spans_.clear();
    float arc = 0.0f;
    for (size_t i = 0; i + 1 < points_.size(); ++i) {
        const TracePoint a = points_[i];
        const TracePoint b = points_[i + 1];
        const float dx = b.x - a.x;
        const float dy = b.y - a.y;
        const float len2 = dx * dx + dy * dy;
        segments_.push_back({dx, dy, 1.0f / fl::fmax(len2, 1e-12f), std::min(a.y, b.y) - reach_,
                             std::max(a.y, b.y) + reach_});
        if (dashed) {
            const float len = std::sqrt(len2);
            dash_spans_.push_back({arc, len});
            arc += len;
        }
    }

    const size_t count = segments_.size();
    const float reach2 = reach_ * reach_;
    const float x_first = points_.front().x;
    const float x_last = points_.back().x;
    const float opacity = style.opacity;
    size_t lo = 0;
    size_t hi = 0;
    for (int64_t col = col_begin; col < col_end; ++col) {
        const float xc = static_cast<float>(col) + 0.5f;
        while (lo < count && points_[lo + 1].x < xc - reach_) ++lo;
        while (hi < count && points_[hi].x <= xc + reach_) ++hi;
        if (lo >= hi) continue;

        const float fade =
            edge_fade(xc - x_first + edge_extent_) * edge_fade(x_last - xc + edge_extent_);
        const float ends = clamp01(xc - x_first + 0.5f) * clamp01(x_last - xc + 0.5f);

        float y_min = std::numeric_limits<float>::infinity();
        float y_max = -y_min;
        for (size_t s = lo; s < hi; ++s) {
            y_min = std::min(y_min, segments_[s].y_min);
            y_max = std::max(y_max, segments_[s].y_max);
        }
        const double top = std::floor(y_min);
        const double bottom = std::ceil(y_max) + 1.0;
        const int64_t first_row = top > row_begin ? fl::sat_cast<int64_t>(top) : row_begin;
        const int64_t end_row = bottom < row_end ? fl::sat_cast<int64_t>(bottom) : row_end;

        for (int64_t group = first_row; group < end_row; group += ROW_GROUP) {
            const int64_t rows = std::min(ROW_GROUP, end_row - group);
            const float group_top = static_cast<float>(group) + 0.5f;
            const float group_bottom = group_top + static_cast<float>(rows - 1);
            // The rows of a group are the lanes of two vectors; the lane
            // operations are the scalar ones, so results do not change.
            constexpr float FAR = std::numeric_limits<float>::infinity();
            Quad best_d2[QUADS] = {{FAR, FAR, FAR, FAR}, {FAR, FAR, FAR, FAR}};
            Quad best_arc[QUADS] = {};
            for (size_t s = lo; s < hi; ++s) {
                const TraceSegment& seg = segments_[s];
                if (seg.y_max < group_top || seg.y_min > group_bottom) continue;
                const float ox = xc - points_[s].x;
                const float oy0 = group_top - points_[s].y;
                const DashSpan span = dashed ? dash_spans_[s] : DashSpan{0.0f, 0.0f};
                for (int q = 0; q < QUADS; ++q) {
                    const Quad oy = oy0 + ROW_OFFSETS[q];
                    Quad t = (ox * seg.dx + oy * seg.dy) * seg.inv_len2;
                    t = t > 0.0f ? t : 0.0f;
                    t = t < 1.0f ? t : 1.0f;
                    const Quad ex = ox - t * seg.dx;
                    const Quad ey = oy - t * seg.dy;
                    const Quad d2 = ex * ex + ey * ey;
                    const auto nearer = d2 < best_d2[q];
                    best_d2[q] = nearer ? d2 : best_d2[q];
                    best_arc[q] = nearer ? span.start + t * span.length : best_arc[q];
                }
            }

            for (int64_t r = 0; r < rows; ++r) {
                if (!(best_d2[r / 4][r % 4] < reach2)) continue;
                const float d = std::sqrt(best_d2[r / 4][r % 4]);
                const size_t gi = table_index(d);
                const float glow = gi < glow_profile_.size() ? glow_profile_[gi] : 0.0f;
                const float glow_alpha = glow * fade * opacity;
                float core_alpha = clamp01(half_width_ + 0.5f - d) * ends * opacity;
                if (dashed) {
                    float a = std::fmod(best_arc[r / 4][r % 4], period);
                    if (a < 0.0f) a += period;
                    const float e = a < dash_len ? std::min(a, dash_len - a)
                                                 : -std::min(period - a, a - dash_len);
                    core_alpha *= clamp01(e + 0.5f);
                }
                uint8_t* px =
                    pixmap.pixel(static_cast<uint32_t>(col), static_cast<uint32_t>(group + r));
                for (int ch = 0; ch < 3; ++ch) {
                    px[ch] = blend(px[ch], style.colour[ch], glow_alpha, core_alpha);
                }
                px[3] = blend(px[3], 255.0f, glow_alpha, core_alpha);
            }
        }
    }
}

}  // namespace quillo
