/*
 * Checks a stereo phaser in which each channel has four allpass stages. Each stage's coefficient
 * comes from a per-channel ratio times an LFO-driven sweep frequency. The tests pin the stage
 * ratios to exact bits and check that the wet output keeps the input's energy with no feedback.
 * They also check that strong feedback stays finite and bounded, that depth and spread set the
 * sweep, and that advance_lfo leaves the same state as processing the same number of samples.
 */
#include "quillo-fx/phaser.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "frescoline-base/denormals.hpp"
#include "fx_test_support.hpp"

namespace quillo {
namespace {

constexpr float RATE = 48000.0f;

PhaserSettings wet_only(float depth, float feedback) {
    PhaserSettings s;
    s.on = true;
    s.mix = 1.0f;
    s.depth = depth;
    s.feedback = feedback;
    s.rate_hz = 0.4f;
    return s;
}

TEST(Phaser, StageRatiosAreTheTunedBitPatterns) {
    // The ratios are compared as raw float bits, so even a one-ulp change to any tuned ratio
    // fails.
    const uint32_t bits[2][4] = {{0x3F7FADA9, 0x3F82DCBE, 0x3F834BB9, 0x3F807FF0},
                                 {0x3F7A9A70, 0x3F7DCFD9, 0x3F7A1968, 0x3F7D077E}};
    const Phaser ph(RATE);
    for (int ch = 0; ch < 2; ++ch) {
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(std::bit_cast<uint32_t>(ph.channel(ch).ratios[k]), bits[ch][k]) << ch << k;
    }
}

TEST(Phaser, AllpassChainPreservesEnergyAtFullMixWithoutFeedback) {
    fl::DenormalGuard ftz;
    for (float depth : {0.0f, 1.0f}) {
        Phaser ph(RATE);
        ph.set_params(wet_only(depth, 0.0f));
        testing::Noise noise(3);
        double in_energy = 0.0, out_energy[2] = {0.0, 0.0};
        for (int i = 0; i < 10 * 48000; ++i) {
            const float l = noise.next();
            const float r = noise.next();
            const auto [a, b] = ph.process(l, r);
            // The first 4800 samples, 0.1 s, are left out so the chain's start-up transient does
            // not count.
            if (i < 4800) continue;
            // Input energy is the mean of both channels, so each output channel's ratio should
            // come out near 1.
            in_energy += 0.5 * (double(l) * l + double(r) * r);
            out_energy[0] += double(a) * a;
            out_energy[1] += double(b) * b;
        }
        // A static chain is exactly allpass; a swept one is only close.
        const double tol = depth == 0.0f ? 0.002 : 0.02;
        EXPECT_NEAR(out_energy[0] / in_energy, 1.0, tol) << "depth " << depth;
        EXPECT_NEAR(out_energy[1] / in_energy, 1.0, tol) << "depth " << depth;
    }
}

TEST(Phaser, StrongFeedbackOnFullScaleNoiseStaysBounded) {
    fl::DenormalGuard ftz;
    for (float fb : {-0.9f, 0.9f}) {
        Phaser ph(RATE);
        PhaserSettings s = wet_only(1.0f, fb);
        s.rate_hz = 10.0f;
        ph.set_params(s);
        testing::Noise noise(11);
        float peak = 0.0f;
        for (int i = 0; i < 10 * 48000; ++i) {
            const float x = noise.next() < 0.0f ? -1.0f : 1.0f;  // full-scale square noise
            const auto [a, b] = ph.process(x, -x);
            ASSERT_TRUE(std::isfinite(a) && std::isfinite(b)) << i;
            peak = std::max({peak, std::fabs(a), std::fabs(b)});
        }
        // Input 1 plus a tanh-limited feedback of at most 1 through an allpass chain.
        EXPECT_LT(peak, 8.0f) << "feedback " << fb;
    }
}

TEST(Phaser, SweepFrequenciesFollowDepthAndSpread) {
    // Depth 0 holds both sweeps at 600 Hz; spread 0 gives both channels the
    // same sweep frequency, spread 1 puts the right half a cycle away.
    struct Case {
        float depth, spread;
    };
    for (const Case c : {Case{0.0f, 1.0f}, Case{1.0f, 0.0f}, Case{1.0f, 1.0f}}) {
        Phaser ph(RATE);
        PhaserSettings s = wet_only(c.depth, 0.0f);
        s.spread = c.spread;
        ph.set_params(s);
        // Samples 1, 17, ... start a glide; the one started at 12001 lands at 12016.
        ph.advance_lfo(12016);
        // The phase advances 0.4 / RATE per sample, and the glide started at 12001 is 15 samples
        // behind 12016. Subtracting 15 steps gives the phase that glide aimed at.
        const float aimed_at = ph.phase() - 15.0f * 0.4f / RATE;
        const float tri_l = phaser_triangle(aimed_at);
        const float tri_r = phaser_triangle(aimed_at + 0.5f * c.spread);
        for (int ch = 0; ch < 2; ++ch) {
            // The triangle spans -1..1, so depth 1 sweeps from 600 x 2^-2 = 150 Hz to 600 x 2^2 =
            // 2400 Hz. Depth 0 stays at 600 Hz.
            const float f = 600.0f * std::exp2(2.0f * c.depth * (ch == 0 ? tri_l : tri_r));
            const auto& chan = ph.channel(ch);
            for (int k = 0; k < 4; ++k) {
                EXPECT_NEAR(chan.stages[k].coef, allpass_coef(chan.ratios[k] * f, RATE), 2e-6);
                if (c.depth == 0.0f) {
                    EXPECT_NEAR(chan.stages[k].coef, allpass_coef(chan.ratios[k] * 600.0f, RATE),
                                1e-6);
                }
            }
        }
    }
    // The triangle rises from -1 at phase 0 through 0 at 0.25 to 1 at 0.5.
    EXPECT_FLOAT_EQ(phaser_triangle(0.0f), -1.0f);
    EXPECT_FLOAT_EQ(phaser_triangle(0.25f), 0.0f);
    EXPECT_FLOAT_EQ(phaser_triangle(0.5f), 1.0f);
}

TEST(Phaser, SkippedSamplesAdvanceTheLfoLikeProcessedOnes) {
    Phaser a(RATE), b(RATE);
    PhaserSettings s = wet_only(0.7f, 0.0f);
    s.rate_hz = 3.0f;
    a.set_params(s);
    b.set_params(s);
    for (int i = 0; i < 100000; ++i) a.process(0.0f, 0.0f);
    b.advance_lfo(100000);
    EXPECT_EQ(a.phase(), b.phase());
    for (int ch = 0; ch < 2; ++ch) {
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(a.channel(ch).stages[k].coef, b.channel(ch).stages[k].coef);
    }
    // 100000 samples at 3 Hz make 100000 x 3 / 48000 = 6.25 cycles, so the phase lands near 0.25.
    // The tolerance allows for drift from summing f32 steps.
    EXPECT_NEAR(b.phase(), 0.25f, 2e-3);  // 6.25 cycles at 3 Hz, in f32 steps
    EXPECT_TRUE(b.is_idle());
    // From here on both render the same.
    for (int i = 0; i < 1000; ++i) {
        const float x = std::sin(0.01f * i);
        EXPECT_EQ(a.process(x, -x), b.process(x, -x)) << i;
    }
}

}  // namespace
}  // namespace quillo
