/*
 * Builds curves from two parameter sets and a morph, then evaluates them. build, build4 and build8
 * make one, four or eight curves by calling build_lanes. build8 runs one eight-wide pass or two
 * four-wide passes, depending on the usable instruction set. segment_at and value_at read a built
 * curve: they find the segment by its start phase and evaluate its cubic there.
 */
#include "brindlewax-engine/curve.hpp"

#include <algorithm>
#include <bit>

#include "curve_lanes.hpp"
#include "frescoline-base/isa.hpp"
#include "frescoline-base/numeric.hpp"

namespace bw {

CurveParams default_curve_params() {
    CurveParams p;
    p.weights.fill(1.0f);
    // Eight points evenly spaced from -1 to 1, a step of 2/7 apart.
    p.y = {-1.0f,       -5.0f / 7.0f, -3.0f / 7.0f, -1.0f / 7.0f,
           1.0f / 7.0f, 3.0f / 7.0f,  5.0f / 7.0f,  1.0f};
    p.shapes.fill(SegmentShape::Linear);
    return p;
}

void Curve::build(Curve& out, const CurveParams& a, const CurveParams& b, uint64_t points,
                  float morph, uint32_t min_width) {
    Curve* const target = &out;
    build_lanes<float>(&target, a, b, points, &morph, &min_width);
}

namespace {

void build8_sse2(Curve* const* out, const CurveParams& a, const CurveParams& b, uint64_t points,
                 const float* morph, const uint32_t* min_width) {
    // Two four-wide passes: lanes 0..3, then 4..7, each offsetting all three arrays by g.
    for (size_t g = 0; g < 8; g += 4) {
        build_lanes<Float4>(out + g, a, b, points, morph + g, min_width + g);
    }
}

}  // namespace

void Curve::build4(const std::array<Curve*, 4>& out, const CurveParams& a, const CurveParams& b,
                   uint64_t points, const std::array<float, 4>& morph,
                   const std::array<uint32_t, 4>& min_width) {
    build_lanes<Float4>(out.data(), a, b, points, morph.data(), min_width.data());
}

void Curve::build8(const std::array<Curve*, 8>& out, const CurveParams& a, const CurveParams& b,
                   uint64_t points, const std::array<float, 8>& morph,
                   const std::array<uint32_t, 8>& min_width, fl::Isa isa) {
    switch (fl::usable_isa(isa)) {
        // AVX-512 uses the same eight-wide AVX2 build.
        case fl::Isa::Avx512:
        case fl::Isa::Avx2:
            build8_avx2(out.data(), a, b, points, morph.data(), min_width.data());
            break;
        case fl::Isa::Sse2:
            build8_sse2(out.data(), a, b, points, morph.data(), min_width.data());
            break;
    }
}

uint64_t Curve::segment_at(uint32_t phase) const {
    // Index of the last stored segment, with count capped at MAX_SEGMENTS; a count of 0 gives
    // segment 0.
    const uint64_t last = count == 0 ? 0 : std::min<uint64_t>(count, MAX_SEGMENTS) - 1;
    for (uint64_t i = 0; i < last; ++i) {
        // Phases at or past the last start fall through to last.
        if (phase < starts[i + 1]) return i;
    }
    return last;
}

float Curve::value_at(uint32_t phase) const {
    const uint64_t last = count == 0 ? 0 : std::min<uint64_t>(count, MAX_SEGMENTS) - 1;
    const uint64_t s = segment_at(phase);
    // The last segment runs to 2^32, the end of the cycle; 64-bit arithmetic keeps that from
    // overflowing.
    const uint64_t end = s < last ? starts[s + 1] : (uint64_t{1} << 32);
    uint64_t width = end - starts[s];
    // A zero-width segment would divide by zero; with width 1, x is 0.
    if (width == 0) width = 1;
    // For example, phase 2^30 in a segment from 0 to 2^31 gives x = 0.5.
    const auto x =
        static_cast<float>(static_cast<double>(phase - starts[s]) / static_cast<double>(width));
    const auto& c = coefs[s];
    // Horner form of c0 + c1 x + c2 x^2 + c3 x^3.
    return ((c[3] * x + c[2]) * x + c[1]) * x + c[0];
}

}  // namespace bw
