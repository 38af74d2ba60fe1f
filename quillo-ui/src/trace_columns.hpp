#pragma once
// The renderer's inner loops over pixel columns, once for each instruction
// set, and the lists they read and write. Every build gives the same bytes:
// the lane operations are the scalar ones, in the same order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frescoline-core/pixmap.hpp"
#include "quillo-ui/trace.hpp"

namespace quillo::trace_detail {

// Rows are visited in groups this tall so that segments missing a group are
// skipped for all of its rows at once. The rows of a group are the lanes of
// one vector, and segments are culled as many at a time.
inline constexpr int64_t ROW_GROUP = 8;
// Profiles and kernels are sampled at 1/16 device pixel.
inline constexpr float SUBSAMPLES = 16.0f;

// NaN gives 0.
inline float clamp01(float v) {
    const float above = v > 0.0f ? v : 0.0f;
    return above < 1.0f ? above : 1.0f;
}

// The segment from a point of the trace to the next.
struct Segment {
    float dx, dy;
    float inv_len2;      // 1 / max(dx^2 + dy^2, 1e-12)
    float y_min, y_max;  // the segment's y extent widened by the reach
};

// Where a segment starts along the trace's length, and its length: dashes.
struct DashSpan {
    float start;
    float length;
};

// Each segment's box, the squared distance from it past which a pixel centre
// is sure to be out of reach however its distance rounds, and the rows that
// its y extent widened by the reach covers: side by side, with a row group's
// entries more than there are segments, as culling reads a group at a time.
struct SegmentBounds {
    std::vector<float> x_min, x_max, y_min, y_max, cull2;
    std::vector<int32_t> y_first, y_last;
};

// What culling leaves each segment of one column's window: the rows (counted
// from the column's first) it is looked at for, none where `first > last`,
// and a hole in them where it cannot be nearest. A row group's entries more
// than the window, as culling writes a group at a time.
struct WindowRows {
    std::vector<int32_t> first, last, hole_first, hole_last;
};

// The nearest squared distances the rows of one group have found so far in
// one column, where along the trace they lie, and the rows' centres.
struct RowGroupNearest {
    alignas(32) float d2[ROW_GROUP];
    alignas(32) float arc[ROW_GROUP];
    alignas(32) float centre[ROW_GROUP];
};

// The column loops' scratch: each column overwrites what the one before left.
struct ColumnScratch {
    WindowRows window;
    std::vector<RowGroupNearest> nearest;

    // Room for a window of every segment and the groups of every row.
    void fit(size_t segments, int64_t rows) {
        for (std::vector<int32_t>* v :
             {&window.first, &window.last, &window.hole_first, &window.hole_last})
            v->resize(segments + ROW_GROUP);
        nearest.resize(static_cast<size_t>(rows / ROW_GROUP + 2));
    }
};

// What a renderer keeps between draws: the segments of the last trace drawn,
// and the scratch.
struct RendererLists {
    std::vector<Segment> segments;
    std::vector<DashSpan> dash_spans;
    SegmentBounds bounds;
    ColumnScratch scratch;
};

// What the column loops read of one draw.
struct DrawInputs {
    const TracePoint* points;  // count + 1, the whole trace
    const Segment* segments;
    const SegmentBounds* bounds;
    const DashSpan* dash_spans;  // count
    size_t count;
    const float* glow_profile;
    size_t glow_size;
    const float* edge_kernel;
    size_t edge_size;
    float reach, reach2, half_width, edge_extent, opacity;
    // Far more than a computed distance strays from the true one.
    float slack;
    bool dashed;
    bool unit_alphas;  // both layers' alphas lie in 0..1
    float dash_len, period;
    std::array<float, 4> colour;  // red, green, blue, and 255 for alpha
    int64_t col_begin, col_end, row_begin, row_end;
};

// Draws into `pixmap`; `scratch` is fitted to the draw's segments and rows.
void draw_columns_sse2(const DrawInputs& in, ColumnScratch& scratch, fl::Pixmap& pixmap);
void draw_columns_avx2(const DrawInputs& in, ColumnScratch& scratch, fl::Pixmap& pixmap);

}  // namespace quillo::trace_detail
