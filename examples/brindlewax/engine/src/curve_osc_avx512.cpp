// Built with AVX-512 F, VL and DQ: nothing here may run unless the processor has them.
#include "curve_osc_avx2.hpp"
#include "curve_osc_one.hpp"

namespace bw {
namespace {

using fl::Float16;

// Step s of the side-by-side correction polynomials: value, slope, curvature, zero.
constexpr auto SIDE_BY_SIDE_STEPS = [] {
    struct Steps {
        alignas(64) float at[7][16];
    } steps{};
    for (size_t s = 0; s < 7; ++s) {
        for (size_t i = 0; i < 4; ++i) {
            steps.at[s][i] = s < 2 ? 0.0f : VALUE_POLY[6 - s][i];
            steps.at[s][4 + i] = s < 1 ? 0.0f : SLOPE_POLY[6 - s][i];
            steps.at[s][8 + i] = CURVATURE_POLY[6 - s][i];
        }
    }
    return steps;
}();
constexpr const float (&SIDE_BY_SIDE)[7][16] = SIDE_BY_SIDE_STEPS.at;

// Eight copies side by side, their integers in one register each; the lane masks make a
// crossing lane's reload one instruction per register, and the 32 registers hold the loop.
struct Avx512 : FloatSide<Float8> {
    static constexpr size_t L = 8;
    static constexpr bool CROSS_TOGETHER = true;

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
        // x taken from the lanes whose bit is set in mask.
        Ints minus_where(int mask, int64_t x) const {
            return {_mm512_mask_sub_epi64(v, static_cast<__mmask8>(mask), v, _mm512_set1_epi64(x))};
        }
        // Bit j set where lane j is at least lane j of o, of the lanes set in among: the
        // same as their difference not being negative, as positions are far from overflowing.
        int at_least(const Ints& o, int among) const {
            return _mm512_mask_cmpge_epi64_mask(static_cast<__mmask8>(among), v, o.v);
        }
    };

    static Ints load(const int64_t* p) { return {_mm512_loadu_si512(p)}; }
    static void store(int64_t* p, const Ints& x) { _mm512_storeu_si512(p, x.v); }
    using FloatSide<Float8>::load;
    using FloatSide<Float8>::store;
    static Vec insert(Vec v, size_t j, float x) {
        __m256 m;
        std::memcpy(&m, &v, sizeof m);
        m = _mm256_mask_broadcastss_ps(m, static_cast<__mmask8>(1u << j), _mm_set_ss(x));
        std::memcpy(&v, &m, sizeof v);
        return v;
    }
    // The three correction polynomials side by side, a quarter each, the last quarter
    // zero. The shorter ones start with zero steps: f is never negative, so 0 * f + 0 stays
    // +0 and their first real step gives their top coefficient exactly, as their own Horner
    // does.
    static Corrections corrections(Vec f, size_t j, float dv, float sh, float chh) {
        __m256 x;
        std::memcpy(&x, &f, sizeof x);
        const float fj =
            _mm256_cvtss_f32(_mm256_permutexvar_ps(_mm256_set1_epi32(static_cast<int>(j)), x));
        // Read from memory at each use: held in registers, the steps would push the lanes'
        // state out of them.
        const float* steps = &SIDE_BY_SIDE[0][0];
        asm("" : "+r"(steps));
        Float16 acc;
        std::memcpy(&acc, steps, sizeof acc);
        for (size_t s = 1; s < 7; ++s) {
            Float16 k;
            std::memcpy(&k, steps + 16 * s, sizeof k);
            acc = acc * fj + k;
        }
        Corrections c;
        std::memcpy(&c.value, &acc[0], sizeof c.value);
        std::memcpy(&c.slope, &acc[4], sizeof c.slope);
        std::memcpy(&c.curvature, &acc[8], sizeof c.curvature);
        c.value = splat(dv) * c.value;
        c.slope = splat(sh) * c.slope;
        c.curvature = splat(chh) * c.curvature;
        return c;
    }
    static Float4 pipe_lane(Vec p0, Vec p1, Vec p2, Vec p3, size_t j) {
        __m256 a, b, c, d;
        std::memcpy(&a, &p0, sizeof a);
        std::memcpy(&b, &p1, sizeof b);
        std::memcpy(&c, &p2, sizeof c);
        std::memcpy(&d, &p3, sizeof d);
        const __m256i at = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(j)),
                                            _mm256_set_epi32(0, 0, 0, 0, 0, 0, 8, 0));
        const __m128 lo = _mm256_castps256_ps128(_mm256_permutex2var_ps(a, at, b));
        const __m128 hi = _mm256_castps256_ps128(_mm256_permutex2var_ps(c, at, d));
        const __m128 w = _mm_movelh_ps(lo, hi);
        Float4 r;
        std::memcpy(&r, &w, sizeof r);
        return r;
    }
    static void set_lanes(Vec& v0, Vec& v1, Vec& v2, Vec& v3, size_t j, Float4 x) {
        __m128 w;
        std::memcpy(&w, &x, sizeof w);
        const __m256 from = _mm256_set_m128(w, w);
        const auto k = static_cast<__mmask8>(1u << j);
        auto put = [&](Vec& v, int i) {
            __m256 y;
            std::memcpy(&y, &v, sizeof y);
            v = cast(_mm256_mask_permutexvar_ps(y, k, _mm256_set1_epi32(i), from));
        };
        put(v0, 0);
        put(v1, 1);
        put(v2, 2);
        put(v3, 3);
    }
    static void transpose(Vec (&m)[8]) { Avx2::transpose(m); }

    static Vec cast(__m256 f) {
        Vec v;
        std::memcpy(&v, &f, sizeof v);
        return v;
    }
    // Correctly rounded, as static_cast<float> of each lane's integer.
    static Vec to_float(const Ints& l) { return cast(_mm512_cvtepi64_ps(l.v)); }
    // As static_cast<float>(d < 2 ? 1 : d) of each lane, which is max(d, 1).
    static Vec width_to_float(const Ints& l) {
        return cast(_mm512_cvtepi64_ps(_mm512_maskz_max_epi64(0xFF, l.v, _mm512_set1_epi64(1))));
    }
};

// One copy eight samples at a time.
struct Avx512One : Avx512 {
    static Ints splat(int64_t a) { return {_mm512_set1_epi64(a)}; }
    static Ints ramp(int64_t a) {
        return {_mm512_mullo_epi64(_mm512_set1_epi64(a), _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0))};
    }
};

}  // namespace

void render_one_avx512(CurveOsc& osc, uint32_t inc, std::span<float> out) {
    render_one<Avx512One>(osc, inc, out);
}

void render_bank_avx512(OscBank& bank, const std::array<uint32_t, OscBank::COPIES>& incs,
                        uint32_t active, float* out, size_t count) {
    render_bank<Avx512>(bank, incs, active, out, count);
}

}  // namespace bw
