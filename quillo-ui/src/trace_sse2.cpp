// The column loops in SSE2, which every x86-64 processor has: each eight-lane
// operation is two four-lane ones.
#include <emmintrin.h>

#include <cstring>

#include "trace_columns_impl.hpp"

namespace quillo::trace_detail {
namespace {
struct Sse2Lanes {
    [[gnu::always_inline]] static Float8 sqrt(Float8 v) {
        __m128 half[2];
        std::memcpy(half, &v, sizeof v);
        half[0] = _mm_sqrt_ps(half[0]);
        half[1] = _mm_sqrt_ps(half[1]);
        std::memcpy(&v, half, sizeof v);
        return v;
    }
    // The profile's entries at the lanes' indexes where `take` is set, else 0.
    [[gnu::always_inline]] static Float8 gather(const float* profile, Int8 index, Int8 take) {
        Float8 v = {};
        for (int r = 0; r < ROW_GROUP; ++r)
            if (take[r]) v[r] = profile[index[r]];
        return v;
    }
    // Limited to 0..1, NaN giving 0: the second operand is taken unless the
    // first is larger (smaller).
    [[gnu::always_inline]] static Float8 unit(Float8 v) {
        __m128 half[2];
        std::memcpy(half, &v, sizeof v);
        for (__m128& h : half) h = _mm_min_ps(_mm_max_ps(h, _mm_setzero_ps()), _mm_set1_ps(1.0f));
        std::memcpy(&v, half, sizeof v);
        return v;
    }
    // One bit a row, set where the lane is true.
    [[gnu::always_inline]] static unsigned bits(Int8 m) {
        __m128 half[2];
        std::memcpy(half, &m, sizeof m);
        return static_cast<unsigned>(_mm_movemask_ps(half[0]) | (_mm_movemask_ps(half[1]) << 4));
    }
};
}  // namespace

void draw_columns_sse2(const DrawInputs& in, ColumnScratch& scratch, fl::Pixmap& pixmap) {
    draw_columns<Sse2Lanes>(in, scratch, pixmap);
}
}  // namespace quillo::trace_detail
