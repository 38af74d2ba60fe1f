#include "brindlewax-engine/curve_osc.hpp"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "curve_osc_lanes.hpp"
#include "curve_osc_one.hpp"
#include "frescoline-base/numeric.hpp"

namespace bw {

CurveOsc CurveOsc::start(const Curve& curve, uint32_t start_phase) {
    CurveOsc osc;
    osc.segment = curve.segment_at(start_phase);
    osc.current = curve;
    osc.target = curve;
    for (size_t j = 0; j < Curve::MAX_SEGMENTS; ++j) {
        osc.bases[j] = static_cast<int64_t>(curve.starts[j]) * 65536;
    }
    osc.phase = start_phase;
    const float v = curve.value_at(start_phase) - curve.mean;
    osc.pipe = {v, v, 0.0f, 0.0f};
    return osc;
}

void CurveOsc::next_block(const Curve& curve, uint64_t len) {
    begin_block() = curve;
    commit_block(len);
}

void CurveOsc::commit_block(uint64_t len) {
    if (target.count != current.count) {
        current = target;
        segment = target.count == 0
                      ? 0
                      : std::min<uint64_t>({segment, target.count - 1, Curve::MAX_SEGMENTS - 1});
    }
    block_len = std::max<uint64_t>(len, 1);
    pos = 0;
    const auto divisor = static_cast<int64_t>(std::min<uint64_t>(block_len, INT64_MAX));
    // The synth's blocks are a power of two long: a shift that rounds toward zero as the
    // division does, without its cost.
    const bool power_of_two = (divisor & (divisor - 1)) == 0;
    const int shift = std::countr_zero(static_cast<uint64_t>(divisor));
    for (size_t j = 0; j < Curve::MAX_SEGMENTS; ++j) {
        const auto from = static_cast<int64_t>(current.starts[j]);
        const auto to = static_cast<int64_t>(target.starts[j]);
        bases[j] = from * 65536;
        const int64_t d = (to - from) * 65536;
        steps[j] = power_of_two ? (d + ((d >> 63) & (divisor - 1))) >> shift : d / divisor;
    }
}

namespace {

// Four copies side by side in SSE2, which every x86-64 processor has.
struct Sse2 : FloatSide<Float4> {
    static constexpr size_t L = 4;
    // With sixteen registers the lanes' state would not stay in them through a crossing.
    static constexpr bool CROSS_TOGETHER = false;

    // Four 64-bit integers as two pairs.
    struct Ints {
        __m128i lo, hi;

        Ints operator+(const Ints& o) const {
            return {_mm_add_epi64(lo, o.lo), _mm_add_epi64(hi, o.hi)};
        }
        Ints operator-(const Ints& o) const {
            return {_mm_sub_epi64(lo, o.lo), _mm_sub_epi64(hi, o.hi)};
        }
        // The segment positions are never negative, so the logical shift is the arithmetic
        // one.
        Ints shifted_16() const { return {_mm_srli_epi64(lo, 16), _mm_srli_epi64(hi, 16)}; }
        // Lane j replaced by x.
        Ints insert(size_t j, int64_t x) const {
            const __m128i v = _mm_set1_epi64x(x);
            const __m128i at = _mm_set1_epi32(static_cast<int32_t>(j));
            const __m128i in_lo = _mm_cmpeq_epi32(_mm_set_epi32(1, 1, 0, 0), at);
            const __m128i in_hi = _mm_cmpeq_epi32(_mm_set_epi32(3, 3, 2, 2), at);
            return {_mm_or_si128(_mm_andnot_si128(in_lo, lo), _mm_and_si128(in_lo, v)),
                    _mm_or_si128(_mm_andnot_si128(in_hi, hi), _mm_and_si128(in_hi, v))};
        }
        // Bit j set where lane j is at least lane j of o, of the lanes set in among.
        int at_least(const Ints& o, int among) const { return (*this - o).not_negative() & among; }
        // Bit j set where lane j is at least 0.
        int not_negative() const {
            const int negative =
                _mm_movemask_pd(_mm_castsi128_pd(lo)) | _mm_movemask_pd(_mm_castsi128_pd(hi)) << 2;
            return ~negative & 0xF;
        }
    };

    static Ints load(const int64_t* p) {
        return {_mm_load_si128(reinterpret_cast<const __m128i*>(p)),
                _mm_load_si128(reinterpret_cast<const __m128i*>(p + 2))};
    }
    static void store(int64_t* p, const Ints& x) {
        _mm_store_si128(reinterpret_cast<__m128i*>(p), x.lo);
        _mm_store_si128(reinterpret_cast<__m128i*>(p + 2), x.hi);
    }
    using FloatSide<Float4>::load;
    using FloatSide<Float4>::store;

    // Rows become columns.
    static void transpose(Vec (&m)[4]) {
        __m128 r[4];
        std::memcpy(r, m, sizeof r);
        _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
        std::memcpy(m, r, sizeof r);
    }

    // Exactly, for magnitudes below 2^51: the integer goes into the mantissa of 1.5 * 2^52.
    static __m128d to_double(__m128i x) {
        const __m128i magic_bits = _mm_set1_epi64x(0x4338000000000000LL);
        return _mm_sub_pd(_mm_castsi128_pd(_mm_add_epi64(x, magic_bits)), _mm_set1_pd(0x1.8p52));
    }

    // As static_cast<float> of each lane's integer (one rounding, as the double is exact).
    static Vec to_float(const Ints& l) {
        const __m128 f =
            _mm_movelh_ps(_mm_cvtpd_ps(to_double(l.lo)), _mm_cvtpd_ps(to_double(l.hi)));
        Vec v;
        std::memcpy(&v, &f, sizeof v);
        return v;
    }

    // As static_cast<float>(d < 2 ? 1 : d) of each lane, which is max(d, 1).
    static Vec width_to_float(const Ints& l) {
        auto f = [](__m128i x) { return _mm_cvtpd_ps(_mm_max_pd(to_double(x), _mm_set1_pd(1.0))); };
        const __m128 w = _mm_movelh_ps(f(l.lo), f(l.hi));
        Vec v;
        std::memcpy(&v, &w, sizeof v);
        return v;
    }
};

// One copy four samples at a time in SSE2.
struct Sse2One : Sse2 {
    static Ints splat(int64_t a) { return {_mm_set1_epi64x(a), _mm_set1_epi64x(a)}; }
    static Ints ramp(int64_t a) { return {_mm_set_epi64x(a, 0), _mm_set_epi64x(3 * a, 2 * a)}; }
};

}  // namespace

void CurveOsc::render(uint32_t inc, std::span<float> out, fl::Isa isa) {
    switch (fl::usable_isa(isa)) {
        case fl::Isa::Avx512:
            render_one_avx512(*this, inc, out);
            break;
        case fl::Isa::Avx2:
            render_one_avx2(*this, inc, out);
            break;
        case fl::Isa::Sse2:
            render_one<Sse2One>(*this, inc, out);
            break;
    }
}

void OscBank::render(const std::array<uint32_t, COPIES>& incs, uint32_t active,
                     std::span<float> out, size_t count, fl::Isa isa) {
    active &= (1u << COPIES) - 1;
    if (active == 0) return;
    const CurveOsc& lead = oscs[std::countr_zero(active)];
    bool aligned = true;
    for (size_t j = 0; j < COPIES; ++j) {
        if (active >> j & 1) {
            aligned = aligned && oscs[j].pos == lead.pos && oscs[j].block_len == lead.block_len;
        }
    }
    if (!aligned) {
        // Copies on different block positions play one by one.
        for (size_t j = 0; j < COPIES; ++j) {
            if (!(active >> j & 1)) continue;
            const std::span<float> row = out.subspan(j * count, count);
            std::fill(row.begin(), row.end(), 0.0f);
            oscs[j].render(incs[j], row, isa);
        }
        return;
    }
    switch (fl::usable_isa(isa)) {
        case fl::Isa::Avx512:
            render_bank_avx512(*this, incs, active, out.data(), count);
            break;
        case fl::Isa::Avx2:
            render_bank_avx2(*this, incs, active, out.data(), count);
            break;
        case fl::Isa::Sse2:
            render_bank<Sse2>(*this, incs, active, out.data(), count);
            break;
    }
}

}  // namespace bw
