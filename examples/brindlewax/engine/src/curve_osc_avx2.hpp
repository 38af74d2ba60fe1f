#pragma once
// The eight-lane AVX2 types, included only by files built with AVX2 or wider; nothing here
// may run unless the processor has AVX2.
#include <immintrin.h>

#include "curve_osc_lanes.hpp"

namespace bw {
namespace {

// Eight copies side by side.
struct Avx2 : FloatSide<Float8> {
    static constexpr size_t L = 8;
    static constexpr bool CROSS_TOGETHER = true;

    // Eight 64-bit integers as two quadruples.
    struct Ints {
        __m256i lo, hi;

        Ints operator+(const Ints& o) const {
            return {_mm256_add_epi64(lo, o.lo), _mm256_add_epi64(hi, o.hi)};
        }
        Ints operator-(const Ints& o) const {
            return {_mm256_sub_epi64(lo, o.lo), _mm256_sub_epi64(hi, o.hi)};
        }
        // The segment positions are never negative, so the logical shift is the arithmetic
        // one.
        Ints shifted_16() const { return {_mm256_srli_epi64(lo, 16), _mm256_srli_epi64(hi, 16)}; }
        // Lane j replaced by x.
        Ints insert(size_t j, int64_t x) const {
            const __m256i v = _mm256_set1_epi64x(x);
            const __m256i at = _mm256_set1_epi32(static_cast<int32_t>(j));
            const __m256i in_lo = _mm256_cmpeq_epi32(_mm256_set_epi32(3, 3, 2, 2, 1, 1, 0, 0), at);
            const __m256i in_hi = _mm256_cmpeq_epi32(_mm256_set_epi32(7, 7, 6, 6, 5, 5, 4, 4), at);
            return {_mm256_blendv_epi8(lo, v, in_lo), _mm256_blendv_epi8(hi, v, in_hi)};
        }
        // x taken from the lanes whose bit is set in mask.
        Ints minus_where(int mask, int64_t x) const {
            const __m256i at = _mm256_set1_epi64x(mask);
            const __m256i lo_bits = _mm256_set_epi64x(8, 4, 2, 1);
            const __m256i hi_bits = _mm256_set_epi64x(128, 64, 32, 16);
            const __m256i xs = _mm256_set1_epi64x(x);
            auto part = [&](__m256i bits) {
                return _mm256_and_si256(_mm256_cmpeq_epi64(_mm256_and_si256(at, bits), bits), xs);
            };
            return {_mm256_sub_epi64(lo, part(lo_bits)), _mm256_sub_epi64(hi, part(hi_bits))};
        }
        // Bit j set where lane j is at least lane j of o, of the lanes set in among.
        int at_least(const Ints& o, int among) const { return (*this - o).not_negative() & among; }
        // Bit j set where lane j is at least 0.
        int not_negative() const {
            const int negative = _mm256_movemask_pd(_mm256_castsi256_pd(lo)) |
                                 _mm256_movemask_pd(_mm256_castsi256_pd(hi)) << 4;
            return ~negative & 0xFF;
        }
    };

    static Ints load(const int64_t* p) {
        return {_mm256_load_si256(reinterpret_cast<const __m256i*>(p)),
                _mm256_load_si256(reinterpret_cast<const __m256i*>(p + 4))};
    }
    static void store(int64_t* p, const Ints& x) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(p), x.lo);
        _mm256_store_si256(reinterpret_cast<__m256i*>(p + 4), x.hi);
    }
    using FloatSide<Float8>::load;
    using FloatSide<Float8>::store;

    // Rows become columns.
    static void transpose(Vec (&m)[8]) {
        __m256 r[8], t[8];
        std::memcpy(r, m, sizeof r);
        for (size_t i = 0; i < 8; i += 2) {
            t[i] = _mm256_unpacklo_ps(r[i], r[i + 1]);
            t[i + 1] = _mm256_unpackhi_ps(r[i], r[i + 1]);
        }
        for (size_t i = 0; i < 8; i += 4) {
            r[i] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(1, 0, 1, 0));
            r[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(3, 2, 3, 2));
            r[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(1, 0, 1, 0));
            r[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(3, 2, 3, 2));
        }
        for (size_t i = 0; i < 4; ++i) {
            t[i] = _mm256_permute2f128_ps(r[i], r[i + 4], 0x20);
            t[i + 4] = _mm256_permute2f128_ps(r[i], r[i + 4], 0x31);
        }
        std::memcpy(m, t, sizeof t);
    }

    // Exactly, for magnitudes below 2^51: the integer goes into the mantissa of 1.5 * 2^52.
    static __m256d to_double(__m256i x) {
        const __m256i magic_bits = _mm256_set1_epi64x(0x4338000000000000LL);
        return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(x, magic_bits)),
                             _mm256_set1_pd(0x1.8p52));
    }

    static Vec join(__m128 lo, __m128 hi) {
        const __m256 f = _mm256_set_m128(hi, lo);
        Vec v;
        std::memcpy(&v, &f, sizeof v);
        return v;
    }

    // As static_cast<float> of each lane's integer (one rounding, as the double is exact).
    static Vec to_float(const Ints& l) {
        return join(_mm256_cvtpd_ps(to_double(l.lo)), _mm256_cvtpd_ps(to_double(l.hi)));
    }

    // As static_cast<float>(d < 2 ? 1 : d) of each lane, which is max(d, 1).
    static Vec width_to_float(const Ints& l) {
        auto f = [](__m256i x) {
            return _mm256_cvtpd_ps(_mm256_max_pd(to_double(x), _mm256_set1_pd(1.0)));
        };
        return join(f(l.lo), f(l.hi));
    }
};

}  // namespace
}  // namespace bw
