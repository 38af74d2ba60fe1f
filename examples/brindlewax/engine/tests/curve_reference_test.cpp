// Building curves against a plain, one-segment-at-a-time reading of the algorithm: every
// build, alone or four or eight side by side with their own morphs and minimum widths, and
// eight in each instruction set this processor has, must give the same bits on random and
// degenerate shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "brindlewax-engine/curve.hpp"
#include "frescoline-base/numeric.hpp"

using namespace bw;

namespace {

// Coefficients of a segment's linear, quadratic and cubic terms for each shape number,
// interpolated by morph between the two shapes; shape numbers above 4 read entry 4.
const std::array<float, 5> E1 = {0.0f, 1.0f, std::bit_cast<float>(0x3FC90FDBu), 0.0f, 0.0f};
const std::array<float, 5> E2 = {0.0f, 0.0f, std::bit_cast<float>(0xBE10FDB0u),
                                 std::bit_cast<float>(0x3FB6F025u), 3.0f};
const std::array<float, 5> E3 = {0.0f, 0.0f, std::bit_cast<float>(0xBEDBC094u),
                                 std::bit_cast<float>(0xBEDBC094u), -2.0f};

// Builds points+1 segments, turns the morphed weights into widths and each segment into a cubic,
// then records the jumps in value, slope and curvature at every segment start, with each float
// operation written out in a fixed order so the result can be compared bit for bit.
Curve ref_build(const CurveParams& a, const CurveParams& b, uint64_t points, float morph,
                uint32_t min_width) {
    Curve out;
    // Points above 6 clamp, so 0 gives one segment and 9 gives seven.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(points, 6)) + 1;
    out.count = n;
    // fmax returns the non-NaN argument, so a NaN morph becomes 0 and plays curve a.
    const float m = std::fmin(std::fmax(morph, 0.0f), 1.0f);
    auto lerp = [m](float pa, float pb) { return pb * m + pa * (1.0f - m); };
    // The minimum width is a fraction of the 2^32-unit cycle: 1 << 24 gives 1/256, and any smaller
    // value, zero included, is raised to 0.0001.
    const float wmin =
        std::fmax(static_cast<float>(static_cast<double>(min_width) * 0x1p-32), 0.0001f);
    std::array<float, 7> w{};
    float sum = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        // A negative or NaN weight counts as zero width.
        w[i] = std::fmax(lerp(a.weights[i], b.weights[i]), 0.0f);
        sum = sum + w[i];
    }
    // When every weight is zero the widths fall back to 1/n each.
    for (size_t i = 0; i < n; ++i) w[i] = sum > 0.0f ? w[i] * (1.0f / sum) : 1.0f / n;
    std::array<float, 7> vs{}, ve{}, s0{}, s1{}, k0{}, k1{};
    float mean = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        // The last segment always ends on y[7] whatever the count, so the curve closes on the
        // final point.
        const size_t end = i + 1 == n ? 7 : i + 1;
        const float y0 = lerp(a.y[i], b.y[i]);
        const float d = lerp(a.y[end], b.y[end]) - y0;
        const size_t sa = std::min<size_t>(static_cast<size_t>(a.shapes[i]), 4);
        const size_t sb = std::min<size_t>(static_cast<size_t>(b.shapes[i]), 4);
        const float e1 = lerp(E1[sa], E1[sb]);
        const float e2 = lerp(E2[sa], E2[sb]);
        const float e3 = lerp(E3[sa], E3[sb]);
        const float mu = (e3 * 0.25f + (e2 / 3.0f + e1 * 0.5f)) * d + y0;
        // A segment narrower than the minimum becomes flat at its mean, keeping its area but
        // adding no slope or curvature. Otherwise r rescales derivatives from the segment's own
        // 0..1 position to the whole cycle.
        if (w[i] >= wmin) {
            const float r = 1.0f / w[i];
            out.coefs[i] = {y0, d * e1, d * e2, d * e3};
            vs[i] = y0;
            ve[i] = (e1 + e2 + e3) * d + y0;
            s0[i] = r * d * e1;
            k0[i] = r * d * e2 * r * 2.0f;
            const float q = r * d * e3 * r * r;
            // End slope and curvature come from the start ones: s0 + k0·w + 3q·w² equals (e1 + 2e2
            // + 3e3)·d/w.
            s1[i] = (w[i] * 3.0f * q + k0[i]) * w[i] + s0[i];
            k1[i] = q * w[i] * 6.0f + k0[i];
        } else {
            out.coefs[i] = {mu, 0.0f, 0.0f, 0.0f};
            vs[i] = ve[i] = mu;
        }
        // The mean weights each segment's average by its width, flattened segments included.
        mean = mean + mu * w[i];
    }
    float c = 0.0f;
    // starts[0] keeps its default; each later start is the running width sum scaled to 32-bit
    // phase.
    for (size_t i = 1; i < n; ++i) {
        c = c + w[i - 1];
        out.starts[i] = fl::sat_cast<uint32_t>(static_cast<double>(c) * 0x1p32);
    }
    // Each jump compares a segment's start with the previous segment's end, and segment 0 wraps to
    // the last one.
    for (size_t i = 0; i < n; ++i) {
        const size_t j = i == 0 ? n - 1 : i - 1;
        out.value_jumps[i] = vs[i] - ve[j];
        out.slope_jumps[i] = s0[i] - s1[j];
        out.curve_jumps[i] = k0[i] - k1[j];
    }
    out.mean = mean;
    // Slots past the segment count carry the NO_START marker.
    for (size_t i = n; i < 7; ++i) out.starts[i] = Curve::NO_START;
    return out;
}

// Compares every byte, so unused slots must match as well.
bool same_bits(const Curve& x, const Curve& y) {
    return std::memcmp(&x, &y, sizeof(Curve)) == 0;
}

}  // namespace

TEST(Curve, BuildsMatchThePlainAlgorithmBitForBit) {
    // The eight-wide builder's paths; AVX-512 takes the AVX2 one.
    std::vector<fl::Isa> paths = {fl::Isa::Sse2};
    if (fl::widest_isa() >= fl::Isa::Avx2) paths.push_back(fl::Isa::Avx2);
    // A fixed seed makes any failing trial reproducible.
    std::mt19937_64 rng(0xC0FFEE);
    auto uniform = [&](float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(rng);
    };
    auto below = [&](uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng); };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN, negative zero, negative and above-one values reach the clamps and fallbacks.
    const float specials[] = {nan, -0.0f, 0.0f, 1.0f, -3.0f, 7.0f, 1e-30f};
    auto shape = [&](int kind) {
        CurveParams p;
        for (float& w : p.weights) {
            w = kind == 0 ? 0.0f : (below(4) == 0 ? specials[below(7)] : uniform(-0.2f, 1.0f));
        }
        for (float& y : p.y) y = below(16) == 0 ? specials[below(7)] : uniform(-1.0f, 1.0f);
        for (SegmentShape& s : p.shapes) s = static_cast<SegmentShape>(below(7));
        return p;
    };
    for (int trial = 0; trial < 20000; ++trial) {
        SCOPED_TRACE(trial);
        // Kind 0: every weight zero, so the widths fall back to even.
        const CurveParams a = shape(below(8) == 0 ? 0 : 1);
        const CurveParams b = shape(below(8) == 0 ? 0 : 1);
        // Values 7 to 9 test the clamp to six points.
        const uint64_t points = below(10);
        std::array<float, 8> morphs;
        std::array<uint32_t, 8> widths;
        for (size_t j = 0; j < 8; ++j) {
            morphs[j] = below(8) == 0 ? specials[below(7)] : uniform(-0.3f, 1.3f);
            // A quarter of widths range over the whole 32-bit cycle and often flatten segments;
            // the rest stay below 1/256 of a cycle.
            widths[j] = below(4) == 0 ? static_cast<uint32_t>(below(uint64_t{1} << 32))
                                      : static_cast<uint32_t>(below(1u << 24));
        }
        std::array<Curve, 4> four;
        Curve::build4({&four[0], &four[1], &four[2], &four[3]}, a, b, points,
                      {morphs[0], morphs[1], morphs[2], morphs[3]},
                      {widths[0], widths[1], widths[2], widths[3]});
        std::array<std::array<Curve, 8>, 2> eights;
        for (const fl::Isa path : paths) {
            std::array<Curve, 8>& eight = eights[static_cast<size_t>(path)];
            Curve::build8({&eight[0], &eight[1], &eight[2], &eight[3], &eight[4], &eight[5],
                           &eight[6], &eight[7]},
                          a, b, points, morphs, widths, path);
        }
        // build4 covers only lanes 0 to 3, so the four-wide check is skipped for the others.
        for (size_t j = 0; j < 8; ++j) {
            const Curve want = ref_build(a, b, points, morphs[j], widths[j]);
            Curve one;
            Curve::build(one, a, b, points, morphs[j], widths[j]);
            ASSERT_TRUE(same_bits(one, want)) << "alone, lane " << j;
            if (j < 4) {
                ASSERT_TRUE(same_bits(four[j], want)) << "four side by side, lane " << j;
            }
            for (const fl::Isa path : paths) {
                ASSERT_TRUE(same_bits(eights[static_cast<size_t>(path)][j], want))
                    << "eight side by side, path " << static_cast<int>(path) << ", lane " << j;
            }
        }
    }
}
