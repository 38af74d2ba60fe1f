// Built with -mavx2: nothing here may run unless the processor has AVX2.
#include "curve_osc_avx2.hpp"

#include "curve_osc_one.hpp"

namespace bw {
namespace {

// One copy eight samples at a time.
struct Avx2One : Avx2 {
    static Ints splat(int64_t a) { return {_mm256_set1_epi64x(a), _mm256_set1_epi64x(a)}; }
    static Ints ramp(int64_t a) {
        const __m256i lo = _mm256_set_epi64x(3 * a, 2 * a, a, 0);
        return {lo, _mm256_add_epi64(lo, _mm256_set1_epi64x(4 * a))};
    }
};

}  // namespace

void render_one_avx2(CurveOsc& osc, uint32_t inc, std::span<float> out) {
    render_one<Avx2One>(osc, inc, out);
}

void render_bank_avx2(OscBank& bank, const std::array<uint32_t, OscBank::COPIES>& incs,
                      uint32_t active, float* out, size_t count) {
    render_bank<Avx2>(bank, incs, active, out, count);
}

}  // namespace bw
