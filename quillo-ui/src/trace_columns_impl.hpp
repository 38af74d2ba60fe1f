#pragma once
// The column loops themselves, included once by each instruction set's file;
// `Lanes` gives the eight-row square root. Internal to each file that
// includes it, so no copy built for a wider set is linked into another.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "frescoline-base/numeric.hpp"
#include "trace_columns.hpp"

// Eight-lane values only pass between functions of one file, so the
// calling convention for them does not matter.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace quillo::trace_detail {
namespace {

// Rows are visited in groups this tall so that segments missing a group are
// skipped for all of its rows at once; the rows of a group are the lanes.
constexpr int64_t ROW_GROUP = 8;
using Rows = float __attribute__((vector_size(32)));
using RowInts = int32_t __attribute__((vector_size(32)));
constexpr Rows ROW_OFFSETS = {0, 1, 2, 3, 4, 5, 6, 7};
constexpr RowInts ROW_INDEX = {0, 1, 2, 3, 4, 5, 6, 7};
// Profiles and kernels are sampled at 1/16 device pixel.
constexpr float SUBSAMPLES = 16.0f;

// NaN gives 0.
inline float clamp01(float v) {
    const float above = v > 0.0f ? v : 0.0f;
    return above < 1.0f ? above : 1.0f;
}

inline Rows clamp01(Rows v) {
    const Rows zero = {}, one = zero + 1.0f;
    const Rows above = v > 0.0f ? v : zero;
    return above < 1.0f ? above : one;
}

inline float edge_fade(const Columns& c, float d) {
    const size_t i = fl::sat_cast<size_t>(d > 0.0f ? d * SUBSAMPLES : 0.0f);
    return i < c.edge_size ? c.edge_kernel[i] : 1.0f;
}

// Limited to 0..255 (NaN gives 0) and rounded half away from zero.
inline RowInts to_bytes(Rows v) {
    const RowInts inside = (v > 0.0f) & (v < 255.0f);
    const RowInts whole = __builtin_convertvector(inside ? v : Rows{}, RowInts);
    const RowInts up = v - __builtin_convertvector(whole, Rows) >= 0.5f;
    const RowInts rounded = whole - up;  // a true comparison is -1
    return inside ? rounded : (v >= 255.0f ? RowInts{} + 255 : RowInts{});
}

// Glow then core, both source-over layers of the opaque colour, rounded once:
// one channel (at `shift` in the pixel words) of eight pixels side by side.
inline RowInts blend_channel(RowInts words, int shift, float colour, Rows glow, Rows core) {
    const Rows p = __builtin_convertvector((words >> shift) & 255, Rows);
    const Rows p1 = (colour - p) * glow + p;
    return to_bytes((colour - p1) * core + p1) << shift;
}

template <class Lanes, bool DASHED>
void draw_columns(const Columns& c) {
    const TracePoint* pts = c.points;
    const float reach = c.reach;
    const float x_first = pts[0].x;
    const float x_last = pts[c.count].x;
    constexpr float FAR = std::numeric_limits<float>::infinity();
    size_t lo = 0;
    size_t hi = 0;
    for (int64_t col = c.col_begin; col < c.col_end; ++col) {
        const float xc = static_cast<float>(col) + 0.5f;
        while (lo < c.count && pts[lo + 1].x < xc - reach) ++lo;
        while (hi < c.count && pts[hi].x <= xc + reach) ++hi;
        if (lo >= hi) continue;

        const float fade =
            edge_fade(c, xc - x_first + c.edge_extent) * edge_fade(c, x_last - xc + c.edge_extent);
        const float ends = clamp01(xc - x_first + 0.5f) * clamp01(x_last - xc + 0.5f);

        float y_min = FAR;
        float y_max = -FAR;
        for (size_t s = lo; s < hi; ++s) {
            y_min = std::min(y_min, c.segments[s].y_min);
            y_max = std::max(y_max, c.segments[s].y_max);
        }
        const double top = std::floor(y_min);
        const double bottom = std::ceil(y_max) + 1.0;
        const int64_t first_row = top > c.row_begin ? fl::sat_cast<int64_t>(top) : c.row_begin;
        const int64_t end_row = bottom < c.row_end ? fl::sat_cast<int64_t>(bottom) : c.row_end;
        if (first_row >= end_row) continue;

        // The rows each segment of the window is looked at for: those its y
        // extent widened by the reach covers (`y_first` to `y_last`), cut to
        // those near enough in this column that its distance may be drawn,
        // with two rows to spare. A group of rows looks at the segments whose
        // rows it meets.
        const float low_row = static_cast<float>(first_row) - 2.0f;
        const float high_row = static_cast<float>(end_row) + 2.0f;
        for (size_t s = lo; s < hi; ++s) {
            const TraceSegmentBounds& b = c.bounds[s];
            const float gx = std::max({b.x_min - xc, xc - b.x_max, 0.0f});
            const float room = b.cull2 - gx * gx;
            TraceRowSpan& span = c.spans[s];
            span = {1, 0};
            if (!(room >= 0.0f)) continue;
            const float h = std::sqrt(room);
            const float near_first = std::clamp(b.y_min - h, low_row, high_row);
            const float near_last = std::clamp(b.y_max + h, low_row, high_row);
            span.first = std::max(b.y_first, static_cast<int64_t>(near_first) - 2);
            span.last = std::min(b.y_last, static_cast<int64_t>(near_last) + 2);
        }

        // Each segment in order brings its distances to the groups of rows
        // it meets, so every row keeps the first of its nearest segments.
        const int64_t groups = (end_row - first_row + ROW_GROUP - 1) / ROW_GROUP;
        TraceGroupBest* best = c.groups;
        for (int64_t g = 0; g < groups; ++g) {
            std::fill_n(best[g].d2, ROW_GROUP, FAR);
            best[g].near = false;
        }
        for (size_t s = lo; s < hi; ++s) {
            const int64_t from = std::max(c.spans[s].first, first_row);
            const int64_t to = std::min(c.spans[s].last, end_row - 1);
            if (from > to) continue;
            const TraceSegment& seg = c.segments[s];
            const float ox = xc - pts[s].x;
            const float along = ox * seg.dx;
            const Rows dx = Rows{} + seg.dx, dy = Rows{} + seg.dy;
            const int64_t last_group = (to - first_row) / ROW_GROUP;
            for (int64_t g = (from - first_row) / ROW_GROUP; g <= last_group; ++g) {
                const float group_top = static_cast<float>(first_row + g * ROW_GROUP) + 0.5f;
                const Rows oy = (group_top - pts[s].y) + ROW_OFFSETS;
                Rows t = (along + oy * dy) * seg.inv_len2;
                t = t > 0.0f ? t : Rows{};
                t = t < 1.0f ? t : Rows{} + 1.0f;
                const Rows ex = ox - t * dx;
                const Rows ey = oy - t * dy;
                const Rows d2 = ex * ex + ey * ey;
                TraceGroupBest& b = best[g];
                Rows so_far;
                std::memcpy(&so_far, b.d2, sizeof so_far);
                const auto nearer = d2 < so_far;
                so_far = nearer ? d2 : so_far;
                std::memcpy(b.d2, &so_far, sizeof so_far);
                if constexpr (DASHED) {
                    const TraceDashSpan span = c.dash_spans[s];
                    Rows arc;
                    std::memcpy(&arc, b.arc, sizeof arc);
                    arc = nearer ? span.start + t * span.length : arc;
                    std::memcpy(b.arc, &arc, sizeof arc);
                }
                b.near = true;
            }
        }

        for (int64_t g = 0; g < groups; ++g) {
            if (!best[g].near) continue;
            const int64_t group = first_row + g * ROW_GROUP;
            const int64_t rows = std::min(ROW_GROUP, end_row - group);
            Rows best_d2, best_arc;
            std::memcpy(&best_d2, best[g].d2, sizeof best_d2);
            std::memcpy(&best_arc, best[g].arc, sizeof best_arc);
            const RowInts drawn = (best_d2 < c.reach2) & (ROW_INDEX < static_cast<int32_t>(rows));
            const Rows d = Lanes::sqrt(drawn ? best_d2 : Rows{});
            const RowInts indexes = __builtin_convertvector(d * SUBSAMPLES, RowInts);
            Rows core = clamp01((c.half_width + 0.5f) - d) * ends * c.opacity;
            const unsigned drawn_rows = Lanes::bits(drawn);
            const RowInts in_profile =
                drawn & (indexes >= 0) & (indexes < static_cast<int32_t>(c.glow_size));
            const Rows glow_alpha =
                Lanes::gather(c.glow_profile, indexes, in_profile) * fade * c.opacity;
            if constexpr (DASHED) {
                alignas(32) float cores[ROW_GROUP], arcs[ROW_GROUP];
                std::memcpy(cores, &core, sizeof cores);
                std::memcpy(arcs, &best_arc, sizeof arcs);
                for (unsigned m = drawn_rows; m != 0; m &= m - 1) {
                    const int r = __builtin_ctz(m);
                    if (cores[r] == 0.0f) continue;
                    float a = std::fmod(arcs[r], c.period);
                    if (a < 0.0f) a += c.period;
                    const float e = a < c.dash_len ? std::min(a, c.dash_len - a)
                                                   : -std::min(c.period - a, a - c.dash_len);
                    cores[r] *= clamp01(e + 0.5f);
                }
                std::memcpy(&core, cores, sizeof cores);
            }
            // Both layers clear leave a pixel as it is.
            const unsigned changed = Lanes::bits(drawn & ((glow_alpha != 0.0f) | (core != 0.0f)));
            if (changed == 0) continue;
            uint8_t* column =
                c.pixmap->pixel(static_cast<uint32_t>(col), static_cast<uint32_t>(group));
            const size_t stride = c.pixmap->stride();
            alignas(32) uint32_t words[ROW_GROUP] = {};
            if (changed == 0xffu) {
                for (int r = 0; r < ROW_GROUP; ++r)
                    std::memcpy(&words[r], column + static_cast<size_t>(r) * stride, 4);
            } else {
                for (unsigned m = changed; m != 0; m &= m - 1) {
                    const int r = __builtin_ctz(m);
                    std::memcpy(&words[r], column + static_cast<size_t>(r) * stride, 4);
                }
            }
            RowInts in;
            std::memcpy(&in, words, sizeof words);
            const RowInts out = blend_channel(in, 0, c.colour[0], glow_alpha, core) |
                                blend_channel(in, 8, c.colour[1], glow_alpha, core) |
                                blend_channel(in, 16, c.colour[2], glow_alpha, core) |
                                blend_channel(in, 24, c.colour[3], glow_alpha, core);
            std::memcpy(words, &out, sizeof words);
            if (changed == 0xffu) {
                for (int r = 0; r < ROW_GROUP; ++r)
                    std::memcpy(column + static_cast<size_t>(r) * stride, &words[r], 4);
            } else {
                for (unsigned m = changed; m != 0; m &= m - 1) {
                    const int r = __builtin_ctz(m);
                    std::memcpy(column + static_cast<size_t>(r) * stride, &words[r], 4);
                }
            }
        }
    }
}

template <class Lanes>
void draw_columns(const Columns& c) {
    if (c.dashed)
        draw_columns<Lanes, true>(c);
    else
        draw_columns<Lanes, false>(c);
}

}  // namespace
}  // namespace quillo::trace_detail
