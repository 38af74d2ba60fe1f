#pragma once
// The column loops themselves, included once by each instruction set's file;
// `Lanes` gives the eight-row square root, limit to 0..1, gather and lane bits.
// Internal to each file that includes it, so no copy built for a wider set is
// linked into another.
//
// Each column is drawn in three steps, each forced inline into the one loop
// over the columns so that splitting them costs nothing:
//   1. the window and culling: the segments within reach of the column and
//      the rows they reach (its ColumnSpan), and the rows each of them may be
//      nearest on (WindowRows);
//   2. the nearest segment of every row, and where along the trace it lies
//      (a RowGroupNearest for each group of rows);
//   3. the blend of glow and core into the pixmap's rows within reach.
// A step reads the draw's inputs and what the steps before it wrote, and
// writes only what it is handed for that.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "frescoline-base/lanes.hpp"
#include "frescoline-base/numeric.hpp"
#include "trace_columns.hpp"

namespace quillo::trace_detail {
namespace {

// The rows of a group are the lanes.
using fl::Float8;
using fl::Int8;
static_assert(fl::LANE_COUNT<Float8> == ROW_GROUP, "a group's rows are the lanes of one vector");
constexpr Float8 ROW_OFFSETS = {0, 1, 2, 3, 4, 5, 6, 7};
constexpr Int8 ROW_INDEX = {0, 1, 2, 3, 4, 5, 6, 7};
constexpr float FAR = std::numeric_limits<float>::infinity();

inline float edge_fade(const DrawInputs& in, float d) {
    const size_t i = fl::sat_cast<size_t>(d > 0.0f ? d * SUBSAMPLES : 0.0f);
    return i < in.edge_size ? in.edge_kernel[i] : 1.0f;
}

// Limited to 0..255 (NaN gives 0) and rounded half away from zero.
[[gnu::always_inline]] inline Int8 to_bytes(Float8 v) {
    const Int8 inside = (v > 0.0f) & (v < 255.0f);
    const Int8 whole = __builtin_convertvector(inside ? v : Float8{}, Int8);
    const Int8 up = v - __builtin_convertvector(whole, Float8) >= 0.5f;
    const Int8 rounded = whole - up;  // a true comparison is -1
    return inside ? rounded : (v >= 255.0f ? Int8{} + 255 : Int8{});
}

// The same for values known to lie above -1 and below 255.5, as blends of
// bytes by alphas from 0 to 1 do: truncation already gives 0 below 0 and 255
// from 255 on.
[[gnu::always_inline]] inline Int8 unit_to_bytes(Float8 v) {
    const Int8 whole = __builtin_convertvector(v, Int8);
    return whole - (v - __builtin_convertvector(whole, Float8) >= 0.5f);
}

// Glow then core, both source-over layers of the opaque colour, rounded once:
// one channel (at `shift` in the pixel words) of eight pixels side by side.
// With alphas from 0 to 1 a layer that is clear everywhere is left out: it
// would give back the value it is laid over.
template <bool UNIT>
[[gnu::always_inline]] inline Int8 blend_channel(Int8 words, int shift, float colour, Float8 glow,
                                                 Float8 core, bool with_glow, bool with_core) {
    const Float8 p = __builtin_convertvector((words >> shift) & 255, Float8);
    if constexpr (UNIT) {
        const Float8 p1 = with_glow ? (colour - p) * glow + p : p;
        return unit_to_bytes(with_core ? (colour - p1) * core + p1 : p1) << shift;
    } else {
        const Float8 p1 = (colour - p) * glow + p;
        return to_bytes((colour - p1) * core + p1) << shift;
    }
}

// The pixels of the rows set in `rows`, one word a lane (0 elsewhere).
[[gnu::always_inline]] inline Int8 load_column(const uint8_t* column, size_t stride,
                                               unsigned rows) {
    const auto word = [&](int r) {
        uint32_t w = 0;
        if (rows >> r & 1u) std::memcpy(&w, column + static_cast<size_t>(r) * stride, 4);
        return static_cast<int32_t>(w);
    };
    return Int8{word(0), word(1), word(2), word(3), word(4), word(5), word(6), word(7)};
}

// Each word taken from its lane, not through memory: a wide store read back
// a word at a time waits on it.
[[gnu::always_inline]] inline void store_column(uint8_t* column, size_t stride, unsigned rows,
                                                Int8 out) {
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

// Where one column stands, as step 1 finds it for the others: the segments
// and rows it spans, and what the trace's ends and crossing give it.
struct ColumnSpan {
    float xc;                    // the column's centre
    size_t lo, n;                // its window: segments lo to lo + n - 1
    int64_t first_row, end_row;  // the rows the window reaches, inside the clip
    float fade;                  // the glow's fade at the trace's ends
    float ends;                  // the core's coverage at the trace's ends
    bool crossed;                // a segment of the window lies under the centre,
    float yq;                    // and the trace passes it at this height

    // The row groups from the first row to the end.
    int64_t groups() const { return (end_row - first_row + ROW_GROUP - 1) / ROW_GROUP; }
};

// Step 1, the window: the segments whose end is not left of xc - reach and
// whose start is not right of xc + reach. The points are in order of x, so
// the window only moves forward from column to column. Its rows run from the
// floor of its lowest y_min to the ceiling of its highest y_max, cut to the
// clip. The segment under the centre is swept along the same way.
class Sweep {
public:
    // The window of the first column, found as walking to it from the first
    // point would find it.
    explicit Sweep(const DrawInputs& in)
        : pts_(in.points),
          count_(in.count),
          reach_(in.reach),
          x_first_(pts_[0].x),
          x_last_(pts_[in.count].x) {
        const float x0 = static_cast<float>(in.col_begin) + 0.5f;
        lo_ = first_not(0, count_, [&](size_t s) { return pts_[s + 1].x < x0 - reach_; });
        hi_ = first_not(0, count_, [&](size_t s) { return pts_[s].x <= x0 + reach_; });
        under_ = first_not(0, count_, [&](size_t s) { return pts_[s + 1].x < x0; });
    }

    // Moves to column `x`; false when it has no segments or no rows.
    [[gnu::always_inline]] bool column(const DrawInputs& in, int64_t x, ColumnSpan& col) {
        const float xc = static_cast<float>(x) + 0.5f;
        while (lo_ < count_ && pts_[lo_ + 1].x < xc - reach_) ++lo_;
        while (hi_ < count_ && pts_[hi_].x <= xc + reach_) ++hi_;
        if (lo_ >= hi_) return false;
        col.xc = xc;
        col.lo = lo_;
        col.n = hi_ - lo_;
        // The glow fades over the end-fade kernel, the core over one pixel.
        col.fade = edge_fade(in, xc - x_first_ + in.edge_extent) *
                   edge_fade(in, x_last_ - xc + in.edge_extent);
        col.ends = clamp01(xc - x_first_ + 0.5f) * clamp01(x_last_ - xc + 0.5f);
        if (!rows_reached(in, col)) return false;
        while (under_ < count_ && pts_[under_ + 1].x < xc) ++under_;
        col.crossed = under_ < count_ && pts_[under_].x <= xc && under_ >= lo_ && under_ < hi_;
        col.yq = 0.0f;
        if (col.crossed) {
            const Segment& seg = in.segments[under_];
            const float t = seg.dx > 0.0f ? clamp01((xc - pts_[under_].x) / seg.dx) : 0.0f;
            col.yq = pts_[under_].y + t * seg.dy;
        }
        return true;
    }

private:
    [[gnu::always_inline]] bool rows_reached(const DrawInputs& in, ColumnSpan& col) const {
        float y_min = FAR;
        float y_max = -FAR;
        for (size_t s = lo_; s < hi_; ++s) {
            y_min = std::min(y_min, in.segments[s].y_min);
            y_max = std::max(y_max, in.segments[s].y_max);
        }
        const double top = std::floor(y_min);
        const double bottom = std::ceil(y_max) + 1.0;
        col.first_row = top > in.row_begin ? fl::sat_cast<int64_t>(top) : in.row_begin;
        col.end_row = bottom < in.row_end ? fl::sat_cast<int64_t>(bottom) : in.row_end;
        return col.first_row < col.end_row;
    }

    const TracePoint* pts_;
    size_t count_;
    float reach_, x_first_, x_last_;
    size_t lo_, hi_, under_;
};

// Heights to rows, the floor, kept two rows beyond the column's rows first so
// that far heights stay countable in 32 bits.
struct RowLimits {
    float low, high;

    [[gnu::always_inline]] int32_t row(float y) const {
        return static_cast<int32_t>(std::floor(std::clamp(y, low, high)));
    }
    [[gnu::always_inline]] Int8 rows(Float8 y) const {
        y = y < low ? Float8{} + low : y;
        y = y > high ? Float8{} + high : y;
        const Int8 whole = __builtin_convertvector(y, Int8);
        return whole + (y < __builtin_convertvector(whole, Float8));  // a true comparison is -1
    }
};

// Eight entries of a segment list, from `at`.
template <class V, class T>
[[gnu::always_inline]] inline V lanes_at(const std::vector<T>& list, size_t at) {
    return fl::load_lanes<V>(list.data() + at);
}

// Step 1, culling: the rows each segment of the window is looked at for,
// eight segments at a time, counted from the column's first row. Those its y
// extent widened by the reach covers (`y_first` to `y_last`), cut to those
// near enough in this column that its distance may be drawn, with two rows to
// spare.
//
// Where the trace crosses the column, at (xc, yq), the segment under it is
// looked at for every row nearer than the reach to yq, so no row's nearest
// segment is further than the row is from yq. A segment whose box lies
// further from a row than that, with room to spare for rounding, is further
// than that one, or out of reach: it is not looked at there, and no row's
// nearest or its first among equals changes. Rows of the hole around yq are
// such rows for a segment far enough to the side; so are the rows past yq for
// a segment wholly above or below it.
template <class Lanes>
[[gnu::always_inline]] inline void cull_window(const DrawInputs& in, const ColumnSpan& col,
                                               WindowRows& window) {
    const RowLimits limits{static_cast<float>(col.first_row) - 2.0f,
                           static_cast<float>(col.end_row) + 2.0f};
    const auto first32 = static_cast<int32_t>(col.first_row);
    const auto last32 = static_cast<int32_t>(col.end_row - 1);
    const int32_t q = limits.row(col.yq);
    const SegmentBounds& bounds = *in.bounds;
    int32_t* const firsts = window.first.data();
    int32_t* const lasts = window.last.data();
    int32_t* const hole_firsts = window.hole_first.data();
    int32_t* const hole_lasts = window.hole_last.data();
    for (size_t at = 0; at < col.n; at += ROW_GROUP) {
        const size_t s = col.lo + at;
        const Float8 box_top = lanes_at<Float8>(bounds.y_min, s);
        const Float8 box_bottom = lanes_at<Float8>(bounds.y_max, s);
        // How far the box lies to the side, and so how far above and below
        // it a row may be and still be within reach.
        Float8 gx = lanes_at<Float8>(bounds.x_min, s) - col.xc;
        const Float8 right_of = col.xc - lanes_at<Float8>(bounds.x_max, s);
        gx = gx > right_of ? gx : right_of;
        gx = gx > 0.0f ? gx : Float8{};
        const Float8 room = lanes_at<Float8>(bounds.cull2, s) - gx * gx;
        const Int8 in_window = static_cast<int32_t>(at) + ROW_INDEX < static_cast<int32_t>(col.n);
        const Int8 reached = in_window & (room >= 0.0f);
        const Float8 h = Lanes::sqrt(reached ? room : Float8{});
        Int8 from = limits.rows(box_top - h) - 2;
        Int8 to = limits.rows(box_bottom + h) + 2;
        const Int8 y_first = lanes_at<Int8>(bounds.y_first, s);
        const Int8 y_last = lanes_at<Int8>(bounds.y_last, s);
        from = from > y_first ? from : y_first;
        from = from > first32 ? from : Int8{} + first32;
        to = to < y_last ? to : y_last;
        to = to < last32 ? to : Int8{} + last32;
        Int8 hole_first = Int8{} + 1, hole_last = Int8{};
        if (col.crossed) {
            to = box_bottom < col.yq - in.slack && to > q + 1 ? Int8{} + (q + 1) : to;
            from = box_top > col.yq + in.slack && from < q - 1 ? Int8{} + (q - 1) : from;
            const Float8 hole = gx - in.slack - 1.0f;
            const Int8 holed = hole > 0.0f;
            hole_first = holed ? limits.rows(col.yq - hole) + 1 - first32 : hole_first;
            hole_last = holed ? limits.rows(col.yq + hole) - 1 - first32 : hole_last;
        }
        const Int8 looked = reached & (from <= to);
        const Int8 first = looked ? from - first32 : Int8{} + 1;
        const Int8 last = looked ? to - first32 : Int8{};
        std::memcpy(firsts + at, &first, sizeof first);
        std::memcpy(lasts + at, &last, sizeof last);
        std::memcpy(hole_firsts + at, &hole_first, sizeof hole_first);
        std::memcpy(hole_lasts + at, &hole_last, sizeof hole_last);
    }
}

// One segment of the window as step 2 compares it with rows: its vector
// spread over the lanes, and the column's centre seen from its start.
struct SegmentLanes {
    Float8 dx, dy, inv_len2;
    float ox, along, py;  // xc - x0, (xc - x0) dx, y0
    DashSpan dash;
};

// Step 2, the nearest segment, for one segment and one group of rows: t is
// where the row's centre projects onto the segment, limited to 0..1; the
// squared distance is to the segment's point at t. A segment nearer than
// every earlier one replaces it, so each row keeps the first of its nearest,
// and with it where along the trace the nearest point lies. Rows of the
// group outside `skip_before` to `keep_to` do not see the segment.
template <class Lanes, bool DASHED>
[[gnu::always_inline]] inline void nearer(RowGroupNearest& b, const SegmentLanes& seg,
                                          int32_t skip_before, int32_t keep_to) {
    Float8 centres;
    std::memcpy(&centres, b.centre, sizeof centres);
    const Float8 oy = centres - seg.py;
    const Float8 t = Lanes::unit((seg.along + oy * seg.dy) * seg.inv_len2);
    const Float8 ex = seg.ox - t * seg.dx;
    const Float8 ey = oy - t * seg.dy;
    Float8 d2 = ex * ex + ey * ey;
    if (skip_before > 0 || keep_to < ROW_GROUP - 1)
        d2 = (ROW_INDEX >= skip_before) & (ROW_INDEX <= keep_to) ? d2 : Float8{} + FAR;
    Float8 so_far;
    std::memcpy(&so_far, b.d2, sizeof so_far);
    const auto is_nearer = d2 < so_far;
    so_far = is_nearer ? d2 : so_far;
    std::memcpy(b.d2, &so_far, sizeof so_far);
    if constexpr (DASHED) {
        Float8 arc;
        std::memcpy(&arc, b.arc, sizeof arc);
        arc = is_nearer ? seg.dash.start + t * seg.dash.length : arc;
        std::memcpy(b.arc, &arc, sizeof arc);
    }
}

// Step 2 for the column: each segment in order brings its distances to the
// rows step 1 left it, a group of rows at a time, skipping groups wholly in
// its hole. The column's groups of rows are the first of `nearest`.
template <class Lanes, bool DASHED>
[[gnu::always_inline]] inline void find_nearest(const DrawInputs& in, const ColumnSpan& col,
                                                const WindowRows& window,
                                                std::vector<RowGroupNearest>& nearest) {
    RowGroupNearest* const best = nearest.data();
    const int64_t groups = col.groups();
    const TracePoint* pts = in.points;
    for (int64_t g = 0; g < groups; ++g) {
        std::fill_n(best[g].d2, ROW_GROUP, FAR);
        const Float8 centres =
            (static_cast<float>(col.first_row + g * ROW_GROUP) + 0.5f) + ROW_OFFSETS;
        std::memcpy(best[g].centre, &centres, sizeof centres);
    }
    const int32_t* const firsts = window.first.data();
    const int32_t* const lasts = window.last.data();
    const int32_t* const hole_firsts = window.hole_first.data();
    const int32_t* const hole_lasts = window.hole_last.data();
    for (size_t w = 0; w < col.n; ++w) {
        const int32_t from = firsts[w];
        const int32_t to = lasts[w];
        if (from > to) continue;
        const size_t s = col.lo + w;
        // Copied out: the stores of `nearer` might otherwise be taken to
        // change them.
        const Segment at = in.segments[s];
        const float ox = col.xc - pts[s].x;
        const SegmentLanes seg{.dx = Float8{} + at.dx,
                               .dy = Float8{} + at.dy,
                               .inv_len2 = Float8{} + at.inv_len2,
                               .ox = ox,
                               .along = ox * at.dx,
                               .py = pts[s].y,
                               .dash = DASHED ? in.dash_spans[s] : DashSpan{}};
        const int32_t hole_first = hole_firsts[w], hole_last = hole_lasts[w];
        const int32_t last_group = to / ROW_GROUP;
        for (int32_t g = from / ROW_GROUP; g <= last_group; ++g) {
            const int32_t group_at = g * ROW_GROUP;
            if (group_at >= hole_first && group_at + ROW_GROUP - 1 <= hole_last) continue;
            nearer<Lanes, DASHED>(best[g], seg, from - group_at, to - group_at);
        }
    }
}

// Step 3, the dashes: the core of each drawn row, where it is not clear, is
// multiplied by its dash coverage. `a` is the nearest point's arc length
// modulo the period; e its distance inside the dash it falls in, or minus its
// distance to the nearest dash in a gap; the edge is one pixel wide.
[[gnu::always_inline]] inline void cover_dashes(const DrawInputs& in, Float8& core, Float8 arc,
                                                unsigned drawn_rows) {
    alignas(32) float cores[ROW_GROUP], arcs[ROW_GROUP];
    std::memcpy(cores, &core, sizeof cores);
    std::memcpy(arcs, &arc, sizeof arcs);
    for (unsigned m = drawn_rows; m != 0; m &= m - 1) {
        const int r = __builtin_ctz(m);
        if (cores[r] == 0.0f) continue;
        float a = std::fmod(arcs[r], in.period);
        if (a < 0.0f) a += in.period;
        const float e = a < in.dash_len ? std::min(a, in.dash_len - a)
                                        : -std::min(in.period - a, a - in.dash_len);
        cores[r] *= clamp01(e + 0.5f);
    }
    std::memcpy(&core, cores, sizeof cores);
}

// Step 3, the blend, for one group of rows: a row whose nearest distance is
// within the reach gets the glow of the profile at that distance, faded at the
// trace's ends, and the core: full within half the width, falling to clear
// over the next pixel, at the ends only partly, in dashes maybe. Both scaled
// by the opacity, then laid over the pixel glow first; rows left clear by
// both keep their bytes. The group's first row is `group`; `stride` is the
// pixmap's.
template <class Lanes, bool DASHED, bool UNIT>
[[gnu::always_inline]] inline void blend_group(const DrawInputs& in, const ColumnSpan& col,
                                               const RowGroupNearest& best, int64_t x,
                                               int64_t group, size_t stride, fl::Pixmap& pixmap) {
    const int64_t rows = std::min(ROW_GROUP, col.end_row - group);
    const Int8 in_rows = ROW_INDEX < static_cast<int32_t>(rows);
    Float8 best_d2, best_arc;
    std::memcpy(&best_d2, best.d2, sizeof best_d2);
    std::memcpy(&best_arc, best.arc, sizeof best_arc);
    const Int8 drawn = (best_d2 < in.reach2) & in_rows;
    const unsigned drawn_rows = Lanes::bits(drawn);
    if (drawn_rows == 0) return;
    const Float8 d = Lanes::sqrt(drawn ? best_d2 : Float8{});
    const Int8 indexes = __builtin_convertvector(d * SUBSAMPLES, Int8);
    Float8 core = Lanes::unit((in.half_width + 0.5f) - d) * col.ends * in.opacity;
    const Int8 in_profile = drawn & (indexes >= 0) & (indexes < static_cast<int32_t>(in.glow_size));
    const Float8 glow = Lanes::gather(in.glow_profile, indexes, in_profile) * col.fade * in.opacity;
    if constexpr (DASHED) cover_dashes(in, core, best_arc, drawn_rows);
    const Int8 cored = drawn & (core != 0.0f);
    const unsigned changed = Lanes::bits(cored | (drawn & (glow != 0.0f)));
    if (changed == 0) return;
    const bool with_glow = in.glow_size != 0;
    const bool with_core = Lanes::bits(cored) != 0;
    uint8_t* column = pixmap.pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(group));
    // Every row of the group inside the clip is read and written back, those
    // left alone as they were: no branch a row.
    const unsigned inside = (1u << rows) - 1u;
    // A whole group, the common case, without a test a row.
    const Int8 was = rows == ROW_GROUP ? load_column(column, stride, 0xffu)
                                       : load_column(column, stride, inside);
    const Int8 blended =
        blend_channel<UNIT>(was, 0, in.colour[0], glow, core, with_glow, with_core) |
        blend_channel<UNIT>(was, 8, in.colour[1], glow, core, with_glow, with_core) |
        blend_channel<UNIT>(was, 16, in.colour[2], glow, core, with_glow, with_core) |
        blend_channel<UNIT>(was, 24, in.colour[3], glow, core, with_glow, with_core);
    const Int8 keep = ((Int8{} + static_cast<int32_t>(changed)) >> ROW_INDEX & 1) == 0;
    if (rows == ROW_GROUP)
        store_column(column, stride, 0xffu, keep ? was : blended);
    else
        store_column(column, stride, inside, keep ? was : blended);
}

template <class Lanes, bool DASHED, bool UNIT>
void draw_columns(const DrawInputs& in, ColumnScratch& scratch, fl::Pixmap& pixmap) {
    const size_t stride = pixmap.stride();
    Sweep sweep(in);
    for (int64_t x = in.col_begin; x < in.col_end; ++x) {
        ColumnSpan col;
        if (!sweep.column(in, x, col)) continue;
        cull_window<Lanes>(in, col, scratch.window);
        find_nearest<Lanes, DASHED>(in, col, scratch.window, scratch.nearest);
        const RowGroupNearest* const nearest = scratch.nearest.data();
        const int64_t groups = col.groups();
        for (int64_t g = 0; g < groups; ++g)
            blend_group<Lanes, DASHED, UNIT>(in, col, nearest[g], x, col.first_row + g * ROW_GROUP,
                                             stride, pixmap);
    }
}

template <class Lanes>
void draw_columns(const DrawInputs& in, ColumnScratch& scratch, fl::Pixmap& pixmap) {
    if (in.dashed) {
        if (in.unit_alphas)
            draw_columns<Lanes, true, true>(in, scratch, pixmap);
        else
            draw_columns<Lanes, true, false>(in, scratch, pixmap);
    } else {
        if (in.unit_alphas)
            draw_columns<Lanes, false, true>(in, scratch, pixmap);
        else
            draw_columns<Lanes, false, false>(in, scratch, pixmap);
    }
}

}  // namespace
}  // namespace quillo::trace_detail
