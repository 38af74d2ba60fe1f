#pragma once
// The column loops themselves, included once by each instruction set's file;
// `Lanes` gives the eight-row square root, gather and lane bits. Internal to each file that
// includes it, so no copy built for a wider set is linked into another.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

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

// The same for values known to lie above -1 and below 255.5, as blends of
// bytes by alphas from 0 to 1 do: truncation already gives 0 below 0 and 255
// from 255 on.
inline RowInts unit_to_bytes(Rows v) {
    const RowInts whole = __builtin_convertvector(v, RowInts);
    return whole - (v - __builtin_convertvector(whole, Rows) >= 0.5f);
}

// Glow then core, both source-over layers of the opaque colour, rounded once:
// one channel (at `shift` in the pixel words) of eight pixels side by side.
// With alphas from 0 to 1 a layer that is clear everywhere is left out: it
// would give back the value it is laid over.
template <bool UNIT>
[[gnu::always_inline]] inline RowInts blend_channel(RowInts words, int shift, float colour,
                                                    Rows glow, Rows core, bool with_glow,
                                                    bool with_core) {
    const Rows p = __builtin_convertvector((words >> shift) & 255, Rows);
    if constexpr (UNIT) {
        const Rows p1 = with_glow ? (colour - p) * glow + p : p;
        return unit_to_bytes(with_core ? (colour - p1) * core + p1 : p1) << shift;
    } else {
        const Rows p1 = (colour - p) * glow + p;
        return to_bytes((colour - p1) * core + p1) << shift;
    }
}

// The pixels of the rows set in `rows`, one word a lane (0 elsewhere).
[[gnu::always_inline]] inline RowInts load_column(const uint8_t* column, size_t stride,
                                                  unsigned rows) {
    const auto word = [&](int r) {
        uint32_t w = 0;
        if (rows >> r & 1u) std::memcpy(&w, column + static_cast<size_t>(r) * stride, 4);
        return static_cast<int32_t>(w);
    };
    return RowInts{word(0), word(1), word(2), word(3), word(4), word(5), word(6), word(7)};
}

// Each word taken from its lane, not through memory: a wide store read back
// a word at a time waits on it.
[[gnu::always_inline]] inline void store_column(uint8_t* column, size_t stride, unsigned rows,
                                                RowInts out) {
    for (int r = 0; r < ROW_GROUP; ++r) {
        const auto word = static_cast<uint32_t>(out[r]);
        if (rows >> r & 1u) std::memcpy(column + static_cast<size_t>(r) * stride, &word, 4);
    }
}

// The first index in [from, from + n) where `below` is false, for a `below`
// true up to some index and false after it.
template <class Below>
size_t first_not(size_t from, size_t n, Below below) {
    while (n > 0) {
        const size_t half = n / 2;
        if (below(from + half)) {
            from += half + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    return from;
}

template <class Lanes, bool DASHED, bool UNIT>
void draw_columns(const Columns& c) {
    const TracePoint* pts = c.points;
    const float reach = c.reach;
    const float x_first = pts[0].x;
    const float x_last = pts[c.count].x;
    constexpr float FAR = std::numeric_limits<float>::infinity();
    const size_t stride = c.pixmap->stride();
    const bool with_glow = c.glow_size != 0;
    // The window of segments near the first column, found as walking to it
    // from the first point would find it, and the segment under its centre.
    const float x0 = static_cast<float>(c.col_begin) + 0.5f;
    size_t lo = first_not(0, c.count, [&](size_t s) { return pts[s + 1].x < x0 - reach; });
    size_t hi = first_not(0, c.count, [&](size_t s) { return pts[s].x <= x0 + reach; });
    size_t under = first_not(0, c.count, [&](size_t s) { return pts[s + 1].x < x0; });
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
        // with two rows to spare. Counted from `first_row`.
        const float low_row = static_cast<float>(first_row) - 2.0f;
        const float high_row = static_cast<float>(end_row) + 2.0f;
        //
        // Where the trace crosses the column, at (xc, yq), the segment under
        // it is looked at for every row nearer than the reach to yq, so no
        // row's nearest segment is further than the row is from yq. A segment
        // whose box lies further from a row than that, with room to spare for
        // rounding, is further than that one, or out of reach: it is not
        // looked at there, and no row's nearest or its first among equals
        // changes. Rows of the hole around yq are such rows for a segment far
        // enough to the side; so are the rows past yq for a segment wholly
        // above or below it.
        while (under < c.count && pts[under + 1].x < xc) ++under;
        const bool crossed = under < c.count && pts[under].x <= xc && under >= lo && under < hi;
        float yq = 0.0f;
        if (crossed) {
            const TraceSegment& seg = c.segments[under];
            const float t = seg.dx > 0.0f ? clamp01((xc - pts[under].x) / seg.dx) : 0.0f;
            yq = pts[under].y + t * seg.dy;
        }
        const size_t n = hi - lo;
        const auto row_of = [&](float y) {
            return static_cast<int32_t>(std::floor(std::clamp(y, low_row, high_row)));
        };
        const auto rows_of = [&](Rows y) {
            y = y < low_row ? Rows{} + low_row : y;
            y = y > high_row ? Rows{} + high_row : y;
            const RowInts whole = __builtin_convertvector(y, RowInts);
            return whole + (y < __builtin_convertvector(whole, Rows));  // a true comparison is -1
        };
        const auto first32 = static_cast<int32_t>(first_row);
        const auto last32 = static_cast<int32_t>(end_row - 1);
        const int32_t q = row_of(yq);
        const TraceBounds& bounds = *c.bounds;
        for (size_t at = 0; at < n; at += ROW_GROUP) {
            const auto load = [&](const auto& v) {
                using Lane = std::remove_cvref_t<decltype(v[0])>;
                using Vec = std::conditional_t<std::is_same_v<Lane, float>, Rows, RowInts>;
                Vec out;
                std::memcpy(&out, v.data() + lo + at, sizeof out);
                return out;
            };
            const Rows box_left = load(bounds.x_min), box_right = load(bounds.x_max);
            const Rows box_top = load(bounds.y_min), box_bottom = load(bounds.y_max);
            Rows gx = box_left - xc;
            const Rows right_of = xc - box_right;
            gx = gx > right_of ? gx : right_of;
            gx = gx > 0.0f ? gx : Rows{};
            const Rows room = load(bounds.cull2) - gx * gx;
            const RowInts in_window =
                static_cast<int32_t>(at) + ROW_INDEX < static_cast<int32_t>(n);
            const RowInts reached = in_window & (room >= 0.0f);
            const Rows h = Lanes::sqrt(reached ? room : Rows{});
            RowInts from = rows_of(box_top - h) - 2;
            RowInts to = rows_of(box_bottom + h) + 2;
            const RowInts y_first = load(bounds.y_first), y_last = load(bounds.y_last);
            from = from > y_first ? from : y_first;
            from = from > first32 ? from : RowInts{} + first32;
            to = to < y_last ? to : y_last;
            to = to < last32 ? to : RowInts{} + last32;
            RowInts hole_first = RowInts{} + 1, hole_last = RowInts{};
            if (crossed) {
                to = box_bottom < yq - c.slack && to > q + 1 ? RowInts{} + (q + 1) : to;
                from = box_top > yq + c.slack && from < q - 1 ? RowInts{} + (q - 1) : from;
                const Rows hole = gx - c.slack - 1.0f;
                const RowInts holed = hole > 0.0f;
                hole_first = holed ? rows_of(yq - hole) + 1 - first32 : hole_first;
                hole_last = holed ? rows_of(yq + hole) - 1 - first32 : hole_last;
            }
            const RowInts looked = reached & (from <= to);
            const RowInts first = looked ? from - first32 : RowInts{} + 1;
            const RowInts last = looked ? to - first32 : RowInts{};
            std::memcpy(c.win_first + at, &first, sizeof first);
            std::memcpy(c.win_last + at, &last, sizeof last);
            std::memcpy(c.win_hole_first + at, &hole_first, sizeof hole_first);
            std::memcpy(c.win_hole_last + at, &hole_last, sizeof hole_last);
        }

        // Each segment in order brings its distances to the rows it may be
        // drawn on, a group of rows at a time, so every row keeps the first
        // of its nearest segments. Rows of a group outside a segment's rows
        // do not see it, wherever the groups start.
        const int64_t groups = (end_row - first_row + ROW_GROUP - 1) / ROW_GROUP;
        TraceGroupBest* best = c.groups;
        for (int64_t g = 0; g < groups; ++g) {
            std::fill_n(best[g].d2, ROW_GROUP, FAR);
            const Rows centres =
                (static_cast<float>(first_row + g * ROW_GROUP) + 0.5f) + ROW_OFFSETS;
            std::memcpy(best[g].centre, &centres, sizeof centres);
        }
        for (size_t k = 0; k < n; ++k) {
            const int32_t from = c.win_first[k];
            const int32_t to = c.win_last[k];
            if (from > to) continue;
            const size_t s = lo + k;
            // Copied out: the stores below might otherwise be taken to
            // change them.
            const TraceSegment seg = c.segments[s];
            const float ox = xc - pts[s].x;
            const float along = ox * seg.dx;
            const float py = pts[s].y;
            const Rows dx = Rows{} + seg.dx, dy = Rows{} + seg.dy, inv_len2 = Rows{} + seg.inv_len2;
            const TraceDashSpan dash = DASHED ? c.dash_spans[s] : TraceDashSpan{};
            const int32_t hole_first = c.win_hole_first[k], hole_last = c.win_hole_last[k];
            const int32_t last_group = to / ROW_GROUP;
            for (int32_t g = from / ROW_GROUP; g <= last_group; ++g) {
                const int32_t group_at = g * ROW_GROUP;
                if (group_at >= hole_first && group_at + ROW_GROUP - 1 <= hole_last) continue;
                TraceGroupBest& b = best[g];
                Rows centres;
                std::memcpy(&centres, b.centre, sizeof centres);
                const Rows oy = centres - py;
                Rows t = (along + oy * dy) * inv_len2;
                t = Lanes::unit(t);
                const Rows ex = ox - t * dx;
                const Rows ey = oy - t * dy;
                Rows d2 = ex * ex + ey * ey;
                const int32_t skip_before = from - group_at;
                const int32_t keep_to = to - group_at;
                if (skip_before > 0 || keep_to < ROW_GROUP - 1)
                    d2 = (ROW_INDEX >= skip_before) & (ROW_INDEX <= keep_to) ? d2 : Rows{} + FAR;
                Rows so_far;
                std::memcpy(&so_far, b.d2, sizeof so_far);
                const auto nearer = d2 < so_far;
                so_far = nearer ? d2 : so_far;
                std::memcpy(b.d2, &so_far, sizeof so_far);
                if constexpr (DASHED) {
                    Rows arc;
                    std::memcpy(&arc, b.arc, sizeof arc);
                    arc = nearer ? dash.start + t * dash.length : arc;
                    std::memcpy(b.arc, &arc, sizeof arc);
                }
            }
        }

        for (int64_t g = 0; g < groups; ++g) {
            const int64_t group = first_row + g * ROW_GROUP;
            const int64_t rows = std::min(ROW_GROUP, end_row - group);
            const RowInts in_rows = ROW_INDEX < static_cast<int32_t>(rows);
            Rows best_d2, best_arc;
            std::memcpy(&best_d2, best[g].d2, sizeof best_d2);
            std::memcpy(&best_arc, best[g].arc, sizeof best_arc);
            const RowInts drawn = (best_d2 < c.reach2) & in_rows;
            const unsigned drawn_rows = Lanes::bits(drawn);
            if (drawn_rows == 0) continue;
            const Rows d = Lanes::sqrt(drawn ? best_d2 : Rows{});
            const RowInts indexes = __builtin_convertvector(d * SUBSAMPLES, RowInts);
            Rows core = Lanes::unit((c.half_width + 0.5f) - d) * ends * c.opacity;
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
            const RowInts cored = drawn & (core != 0.0f);
            const unsigned changed = Lanes::bits(cored | (drawn & (glow_alpha != 0.0f)));
            if (changed == 0) continue;
            const bool with_core = Lanes::bits(cored) != 0;
            uint8_t* column =
                c.pixmap->pixel(static_cast<uint32_t>(col), static_cast<uint32_t>(group));
            // Every row of the group inside the clip is read and written back,
            // those left alone as they were: no branch a row.
            const unsigned inside = (1u << rows) - 1u;
            // A whole group, the common case, without a test a row.
            const RowInts in = rows == ROW_GROUP ? load_column(column, stride, 0xffu)
                                                 : load_column(column, stride, inside);
            const RowInts blended =
                blend_channel<UNIT>(in, 0, c.colour[0], glow_alpha, core, with_glow, with_core) |
                blend_channel<UNIT>(in, 8, c.colour[1], glow_alpha, core, with_glow, with_core) |
                blend_channel<UNIT>(in, 16, c.colour[2], glow_alpha, core, with_glow, with_core) |
                blend_channel<UNIT>(in, 24, c.colour[3], glow_alpha, core, with_glow, with_core);
            const RowInts keep =
                ((RowInts{} + static_cast<int32_t>(changed)) >> ROW_INDEX & 1) == 0;
            if (rows == ROW_GROUP)
                store_column(column, stride, 0xffu, keep ? in : blended);
            else
                store_column(column, stride, inside, keep ? in : blended);
        }
    }
}

template <class Lanes>
void draw_columns(const Columns& c) {
    if (c.dashed) {
        if (c.unit_alphas)
            draw_columns<Lanes, true, true>(c);
        else
            draw_columns<Lanes, true, false>(c);
    } else {
        if (c.unit_alphas)
            draw_columns<Lanes, false, true>(c);
        else
            draw_columns<Lanes, false, false>(c);
    }
}

}  // namespace
}  // namespace quillo::trace_detail
