// Built with AVX-512 F, VL and DQ: nothing here may run unless the processor has them.
#include "curve_osc_avx2.hpp"

namespace bw {
namespace {

// Eight copies side by side, their integers in one register each; the lane masks make a
// crossing lane's reload one instruction per register, and the 32 registers hold the loop.
struct Avx512 : FloatLanes<Vec8> {
    static constexpr size_t L = 8;

    struct Ints {
        __m512i v;

        Ints operator+(const Ints& o) const { return {_mm512_add_epi64(v, o.v)}; }
        Ints operator-(const Ints& o) const { return {_mm512_sub_epi64(v, o.v)}; }
        // The segment positions are never negative, so the logical shift is the arithmetic
        // one. The zero-masked form keeps GCC from warning of the plain one's undefined base.
        Ints shifted_16() const { return {_mm512_maskz_srli_epi64(0xFF, v, 16)}; }
        Ints insert(size_t j, int64_t x) const {
            return {_mm512_mask_set1_epi64(v, static_cast<__mmask8>(1u << j), x)};
        }
        // Bit j set where lane j is at least 0.
        int not_negative() const { return ~_mm512_movepi64_mask(v) & 0xFF; }
    };

    static Ints load(const int64_t* p) { return {_mm512_loadu_si512(p)}; }
    static void store(int64_t* p, const Ints& x) { _mm512_storeu_si512(p, x.v); }
    using FloatLanes<Vec8>::load;
    using FloatLanes<Vec8>::store;
    static Vec insert(Vec v, size_t j, float x) {
        __m256 m;
        std::memcpy(&m, &v, sizeof m);
        m = _mm256_mask_broadcastss_ps(m, static_cast<__mmask8>(1u << j), _mm_set_ss(x));
        std::memcpy(&v, &m, sizeof v);
        return v;
    }
    static void transpose(Vec (&m)[8]) { Avx2::transpose(m); }

    static Vec cast(__m256 f) {
        Vec v;
        std::memcpy(&v, &f, sizeof v);
        return v;
    }
    // Correctly rounded, as static_cast<float> of each lane's integer.
    static Vec to_float(const Ints& l) { return cast(_mm512_cvtepi64_ps(l.v)); }
    // As static_cast<float>(d < 2 ? 1 : d) of each lane.
    static Vec width_to_float(const Ints& l) {
        const __mmask8 small = _mm512_cmplt_epi64_mask(l.v, _mm512_set1_epi64(2));
        return cast(_mm512_cvtepi64_ps(_mm512_mask_set1_epi64(l.v, small, 1)));
    }
};

}  // namespace

void render_bank_avx512(OscBank& bank, const std::array<uint32_t, OscBank::COPIES>& incs,
                        uint32_t active, float* out, size_t count) {
    render_bank<Avx512>(bank, incs, active, out, count);
}

}  // namespace bw
