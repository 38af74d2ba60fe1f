#include "quillo-fx/reverb.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "frescoline-base/denormals.hpp"
#include "fx_test_support.hpp"

namespace quillo {
namespace {

constexpr float RATE = 48000.0f;

// RT60 from the impulse response's energy decay curve (Schroeder backward
// integration), fitted between -5 and -35 dB and extrapolated to -60 dB.
double measured_rt60(float decay_s) {
    fl::DenormalGuard ftz;
    Reverb rv(RATE, fl::widest_isa());
    rv.reset();
    rv.set_params({true, 0.55f, decay_s, 0.0f, 1.0f});
    const size_t n = static_cast<size_t>(RATE * decay_s * 1.5f);
    std::vector<double> energy(n);
    for (size_t i = 0; i < n; ++i) {
        const float x = i == 0 ? 1.0f : 0.0f;
        const auto [l, r] = rv.process(x, x);
        energy[i] = double(l) * l + double(r) * r;
    }
    std::vector<double> edc(n + 1, 0.0);
    for (size_t i = n; i-- > 0;) edc[i] = edc[i + 1] + energy[i];
    // Least-squares line through the decay curve between -5 and -35 dB.
    double sx = 0, sy = 0, sxx = 0, sxy = 0, count = 0;
    for (size_t i = 0; i < n; ++i) {
        const double db = 10.0 * std::log10(edc[i] / edc[0]);
        if (db > -5.0 || db < -35.0) continue;
        const double t = i / static_cast<double>(RATE);
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        ++count;
    }
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);  // dB per second
    return -60.0 / slope;
}

TEST(Reverb, MeasuredDecayMatchesTheSetting) {
    for (float decay : {1.0f, 4.0f}) {
        const double rt60 = measured_rt60(decay);
        EXPECT_NEAR(rt60, decay, 0.25 * decay) << "decay " << decay;
    }
}

TEST(Reverb, MixZeroPassesTheInputExactlyWhileTheNetworkRuns) {
    Reverb rv(RATE, fl::widest_isa());
    rv.reset();
    rv.set_params({true, 0.55f, 2.4f, 0.5f, 0.0f});
    testing::Noise noise(5);
    for (int i = 0; i < 48000; ++i) {
        const float l = noise.next();
        const float r = noise.next();
        const auto [a, b] = rv.process(l, r);
        ASSERT_EQ(a, l) << i;
        ASSERT_EQ(b, r) << i;
    }
    // The network was fed: raising the mix brings its tail out at once.
    rv.set_params({true, 0.55f, 2.4f, 0.5f, 1.0f});
    float tail = 0.0f;
    for (int i = 0; i < 4800; ++i) tail = std::max(tail, std::fabs(rv.process(0.0f, 0.0f).first));
    EXPECT_GT(tail, 0.01f);
}

TEST(Reverb, DefaultsAndLimits) {
    Reverb rv(RATE, fl::widest_isa());
    EXPECT_FLOAT_EQ(rv.size_factor(), 1.19f);
    EXPECT_FLOAT_EQ(rv.damp_coef(), std::exp(-6.2831855f * 3162.2776f / RATE));
    // The largest size with full modulation still fits the buffer.
    EXPECT_GE(rv.max_delay(), 2.0f * rv.base_len()[7] + 2.0f);
    rv.set_params({true, 0.55f, 0.01f, 0.5f, 1.0f});
    const float shortest = rv.feedback();
    rv.set_params({true, 0.55f, 0.1f, 0.5f, 1.0f});
    EXPECT_EQ(rv.feedback(), shortest) << "decays below 0.1 s use 0.1 s";
    rv.set_params({true, 1.0f, 1e9f, 0.5f, 1.0f});
    EXPECT_EQ(rv.feedback(), 0.999f);
}

TEST(Reverb, OffAndFadedChangesNothing) {
    Reverb rv(RATE, fl::widest_isa());
    rv.reset();
    rv.set_params({false, 0.55f, 2.4f, 0.5f, 0.5f});
    for (int i = 0; i < 1000; ++i) {
        const auto [a, b] = rv.process(0.5f, -0.25f);
        ASSERT_EQ(a, 0.5f);
        ASSERT_EQ(b, -0.25f);
    }
    // Nothing entered the network while it was off.
    rv.set_params({true, 0.55f, 2.4f, 0.5f, 1.0f});
    for (int i = 0; i < 9600; ++i) ASSERT_EQ(rv.process(0.0f, 0.0f).first, 0.0f);
}

// Blocks on each instruction set against sample by sample on SSE2,
// through a size glide, a change of damping and a switch off that fades out
// in the middle of a block.
class ReverbIsa : public ::testing::TestWithParam<fl::Isa> {};

TEST_P(ReverbIsa, BlocksMatchSampleBySample) {
    if (GetParam() == fl::Isa::Avx2 && fl::widest_isa() < fl::Isa::Avx2)
        GTEST_SKIP() << "no AVX2 here";
    fl::DenormalGuard ftz;
    Reverb one(RATE, fl::Isa::Sse2), block(RATE, GetParam());
    testing::Noise noise(9);
    const ReverbSettings steps[] = {{true, 0.55f, 2.4f, 0.5f, 0.7f},
                                    {true, 1.0f, 6.0f, 0.1f, 1.0f},
                                    {true, 0.0f, 0.5f, 1.0f, 0.3f},
                                    {false, 0.0f, 0.5f, 1.0f, 0.3f}};
    for (const auto& settings : steps) {
        one.set_params(settings);
        block.set_params(settings);
        testing::expect_blocks_match(
            9000,
            [&](size_t) {
                const float l = noise.next();
                return std::pair{l, noise.next()};
            },
            [&](float* l, float* r, size_t n) { block.process(l, r, n); },
            [&](float l, float r) { return one.process(l, r); });
        if (HasFatalFailure()) return;
    }
}

// A second of noise with a gliding size, many times round every line: the
// output's bits against those recorded once, so a tap read wrongly across a
// line's wrap shows.
TEST_P(ReverbIsa, OutputBitsStayAsRecorded) {
    if (GetParam() == fl::Isa::Avx2 && fl::widest_isa() < fl::Isa::Avx2)
        GTEST_SKIP() << "no AVX2 here";
    fl::DenormalGuard ftz;
    Reverb rv(RATE, GetParam());
    rv.reset();
    rv.set_params({true, 0.2f, 3.0f, 0.3f, 1.0f});
    rv.set_params({true, 0.9f, 3.0f, 0.3f, 1.0f});
    testing::Noise noise(4);
    uint64_t hash = 14695981039346656037u;  // FNV-1a over the output words
    std::vector<float> l(480), r(480);
    for (int block = 0; block < 100; ++block) {
        for (size_t i = 0; i < l.size(); ++i) {
            l[i] = noise.next();
            r[i] = noise.next();
        }
        rv.process(l.data(), r.data(), l.size());
        for (size_t i = 0; i < l.size(); ++i)
            for (float v : {l[i], r[i]})
                hash = (hash ^ std::bit_cast<uint32_t>(v)) * 1099511628211u;
    }
    EXPECT_EQ(hash, 17266620432453105184u);
}

INSTANTIATE_TEST_SUITE_P(Isas, ReverbIsa, ::testing::Values(fl::Isa::Sse2, fl::Isa::Avx2));

}  // namespace
}  // namespace quillo
