// Built with -mavx2: nothing here may run unless the processor has AVX2.
#include <immintrin.h>

#include "trace_columns_impl.hpp"

namespace quillo::trace_detail {
namespace {

struct Avx2Lanes {
    static Rows sqrt(Rows v) { return _mm256_sqrt_ps(v); }
    static Rows gather(const float* profile, RowInts index, RowInts take) {
        return _mm256_mask_i32gather_ps(_mm256_setzero_ps(), profile, __m256i(index),
                                        _mm256_castsi256_ps(__m256i(take)), 4);
    }
    // Limited to 0..1, NaN giving 0: the second operand is taken unless the
    // first is larger (smaller).
    static Rows unit(Rows v) {
        return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
    }
    static unsigned bits(RowInts m) {
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(__m256i(m))));
    }
};

}  // namespace

void draw_columns_avx2(const DrawInputs& in, ColumnScratch& scratch, fl::Pixmap& pixmap) {
    draw_columns<Avx2Lanes>(in, scratch, pixmap);
}

}  // namespace quillo::trace_detail
