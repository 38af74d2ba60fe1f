// Built with -mavx2: nothing here may run unless the processor has AVX2.
#include <immintrin.h>

#include "trace_columns_impl.hpp"

namespace quillo::trace_detail {
namespace {

struct Avx2Lanes {
    static Float8 sqrt(Float8 v) { return _mm256_sqrt_ps(v); }
    static Float8 gather(const float* profile, Int8 index, Int8 take) {
        return _mm256_mask_i32gather_ps(_mm256_setzero_ps(), profile, __m256i(index),
                                        _mm256_castsi256_ps(__m256i(take)), 4);
    }
    // Limited to 0..1, NaN giving 0: the second operand is taken unless the
    // first is larger (smaller).
    static Float8 unit(Float8 v) {
        return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
    }
    static unsigned bits(Int8 m) {
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(__m256i(m))));
    }
};

}  // namespace

void draw_columns_avx2(const DrawInputs& in, ColumnScratch& scratch, fl::Pixmap& pixmap) {
    draw_columns<Avx2Lanes>(in, scratch, pixmap);
}

}  // namespace quillo::trace_detail
