#pragma once
// The renderer's inner loops over pixel columns, once for each instruction
// set. Every build gives the same bytes: the lane operations are the scalar
// ones, in the same order.
#include <array>
#include <cstddef>
#include <cstdint>

#include "frescoline-core/pixmap.hpp"
#include "quillo-ui/trace.hpp"

namespace quillo::trace_detail {

// Rows are visited in groups this tall so that segments missing a group are
// skipped for all of its rows at once.
inline constexpr int64_t ROW_GROUP = 8;
// Profiles and kernels are sampled at 1/16 device pixel.
inline constexpr float SUBSAMPLES = 16.0f;

// NaN gives 0.
inline float clamp01(float v) {
    const float above = v > 0.0f ? v : 0.0f;
    return above < 1.0f ? above : 1.0f;
}

// One draw, laid out for the column loops.
struct Columns {
    fl::Pixmap* pixmap;
    const TracePoint* points;  // count + 1, the whole trace
    const TraceSegment* segments;
    const TraceBounds* bounds;
    const TraceDashSpan* dash_spans;  // count
    // The rows (from a column's first) each segment of its window is looked
    // at for, and a hole in them where it cannot be nearest: count, scratch.
    int32_t *win_first, *win_last, *win_hole_first, *win_hole_last;
    TraceGroupBest* groups;  // a group of rows each, scratch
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

void draw_columns_sse2(const Columns& c);
void draw_columns_avx2(const Columns& c);

}  // namespace quillo::trace_detail
