#include "quillo-dsp/oversampling.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace quillo {
namespace {

// |H| in dB at f cycles per oversampled sample, in double precision.
double response_db(double f) {
    std::complex<double> h = 0.0;
    for (size_t k = 0; k < OVERSAMPLING_TAPS.size(); ++k) {
        h += static_cast<double>(OVERSAMPLING_TAPS[k]) *
             std::polar(1.0, -2.0 * std::numbers::pi * f * static_cast<double>(k));
    }
    return 20.0 * std::log10(std::abs(h));
}

// Largest |dB| (or largest dB) over [lo, hi] x the base rate on a dense grid.
double worst_db(double lo, double hi, bool magnitude) {
    double worst = -1e9;
    for (int i = 0; i <= 4000; ++i) {
        const double x = lo + (hi - lo) * i / 4000.0;
        const double db = response_db(x / 2.0);
        worst = std::max(worst, magnitude ? std::fabs(db) : db);
    }
    return worst;
}

// Amplitude of a sinusoid of frequency f (cycles per sample) in x, by projection.
double amplitude(const std::vector<float>& x, size_t from, double f) {
    std::complex<double> acc = 0.0;
    const size_t n = x.size() - from;
    for (size_t i = from; i < x.size(); ++i) {
        // Hann window so that leakage from other components stays far below -100 dB.
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (i - from) / n);
        acc += w * x[i] * std::polar(1.0, -2.0 * std::numbers::pi * f * static_cast<double>(i));
    }
    return 2.0 * std::abs(acc) / (0.5 * n);
}

TEST(OversamplingTaps, FixedTapsAreExactAndDcGainIsOne) {
    const std::pair<size_t, float> fixed[] = {
        {0, 0.0020858822f},  {1, 0.016102066f},   {2, 0.062333167f},  {3, 0.15652323f},
        {4, 0.2764768f},     {5, 0.34575793f},    {6, 0.2801995f},    {7, 0.08125621f},
        {8, -0.12398349f},   {9, -0.17792898f},   {10, -0.05381627f}, {11, 0.1008816f},
        {83, -7.745408e-7f}, {84, 8.9122025e-8f},
    };
    for (const auto& [i, v] : fixed) EXPECT_EQ(OVERSAMPLING_TAPS[i], v) << "tap " << i;
    double sum = 0.0;
    for (float h : OVERSAMPLING_TAPS) sum += h;
    EXPECT_NEAR(sum, 1.0, 1e-6);
}

TEST(OversamplingTaps, MeetTheResponse) {
    // Frequencies as fractions of the base sample rate.
    EXPECT_LE(worst_db(0.0, 0.3, true), 0.001) << "passband not flat";
    EXPECT_LE(worst_db(0.5, 1.0, false), -89.0) << "stopband too high";
    EXPECT_LE(worst_db(0.3, 0.5, false), 0.01) << "transition band peaks";
    EXPECT_LT(response_db(0.45 / 2.0), -3.0);  // the band edge lies below 0.45 x
}

TEST(Upsampler2x, ImpulseGivesTheDoubledTapsInTimeOrder) {
    Upsampler2x up(fl::widest_isa());
    std::vector<float> out;
    for (size_t n = 0; n < 43; ++n) {
        const auto [a, b] = up.process(n == 0 ? 1.0f : 0.0f);
        out.push_back(a);
        out.push_back(b);
    }
    for (size_t k = 0; k < 85; ++k) EXPECT_EQ(out[k], 2.0f * OVERSAMPLING_TAPS[k]) << k;
    EXPECT_EQ(out[85], 0.0f);
}

TEST(Downsampler2x, ImpulseGivesEvenOrOddTaps) {
    for (int phase = 0; phase < 2; ++phase) {
        Downsampler2x down(fl::widest_isa());
        for (size_t n = 0; n < 43; ++n) {
            const float a = (n == 0 && phase == 1) ? 1.0f : 0.0f;  // earlier sample
            const float b = (n == 0 && phase == 0) ? 1.0f : 0.0f;  // later sample
            const size_t k = 2 * n + static_cast<size_t>(phase);
            EXPECT_EQ(down.process(a, b), k < 85 ? OVERSAMPLING_TAPS[k] : 0.0f) << k;
        }
    }
}

TEST(Oversampling, RoundTripKeepsTheBandAndRejectsImages) {
    // A tone at 0.2 x the base rate: up, then down, keeps its level; the
    // upsampled signal holds its image at 0.8 x at least 89 dB down.
    constexpr size_t N = 8192;
    constexpr double F = 0.2;
    Upsampler2x up(fl::widest_isa());
    Downsampler2x down(fl::widest_isa());
    std::vector<float> upsampled, back;
    for (size_t n = 0; n < N; ++n) {
        const auto x = static_cast<float>(std::sin(2.0 * std::numbers::pi * F * n));
        const auto [a, b] = up.process(x);
        upsampled.push_back(a);
        upsampled.push_back(b);
        back.push_back(down.process(a, b));
    }
    EXPECT_NEAR(amplitude(upsampled, 512, F / 2.0), 1.0, 2e-4);
    EXPECT_LT(20.0 * std::log10(amplitude(upsampled, 512, (1.0 - F) / 2.0)), -89.0);
    EXPECT_NEAR(amplitude(back, 256, F), 1.0, 2e-4);
}

TEST(Downsampler2x, RejectsContentAboveTheBaseNyquist) {
    // 0.7 x the base rate would fold to 0.3 x; it must arrive at least 89 dB down.
    constexpr size_t N = 8192;
    Downsampler2x down(fl::widest_isa());
    std::vector<float> out;
    for (size_t n = 0; n < N; ++n) {
        const auto s = [](size_t i) {
            return static_cast<float>(std::sin(2.0 * std::numbers::pi * 0.35 * i));
        };
        out.push_back(down.process(s(2 * n), s(2 * n + 1)));
    }
    EXPECT_LT(20.0 * std::log10(amplitude(out, 256, 0.3)), -89.0);
}

// Block lengths that cross the history's move back to the top at odd places.
constexpr size_t BLOCK_LENGTHS[] = {1, 7, 256, 3, 255, 64, 1, 200, 129, 256, 256, 5};

// Block forms on each instruction set against sample by sample on SSE2.
class OversamplingIsa : public testing::TestWithParam<fl::Isa> {};

TEST_P(OversamplingIsa, BlockFormsMatchSampleBySample) {
    if (GetParam() == fl::Isa::Avx2 && fl::widest_isa() < fl::Isa::Avx2)
        GTEST_SKIP() << "no AVX2 here";
    Upsampler2x up_one(fl::Isa::Sse2), up_block(GetParam());
    Downsampler2x down_one(fl::Isa::Sse2), down_block(GetParam());
    uint32_t seed = 1;
    const auto noise = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    };
    for (int round = 0; round < 3; ++round) {
        for (const size_t n : BLOCK_LENGTHS) {
            std::vector<float> x(n), up(2 * n), down(n);
            for (float& v : x) v = noise();
            up_block.process(x.data(), up.data(), n);
            down_block.process(up.data(), down.data(), n);
            for (size_t j = 0; j < n; ++j) {
                const auto [a, b] = up_one.process(x[j]);
                ASSERT_EQ(a, up[2 * j]) << n << " " << j;
                ASSERT_EQ(b, up[2 * j + 1]) << n << " " << j;
                ASSERT_EQ(down_one.process(a, b), down[j]) << n << " " << j;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Isas, OversamplingIsa, testing::Values(fl::Isa::Sse2, fl::Isa::Avx2));

}  // namespace
}  // namespace quillo
