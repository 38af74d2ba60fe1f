/*
 * Checks the voice math helpers against hand-worked values: the pan law at both edges and the
 * centre, velocity gain for each curve and amount with out-of-range and NaN input, and the 32-bit
 * oscillator phase increment. The batched phase_increments must match the scalar function bit for
 * bit.
 */
#include "brindlewax-engine/voice_math.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace bw;

TEST(VoiceMath, PanLaw) {
    const PanGain hard_left = pan_law(-1.0f);
    // The centre's 1 and 1 and the edges' √2 and 0 carry equal power: 1² + 1² = (√2)² + 0².
    EXPECT_FLOAT_EQ(hard_left.left, std::sqrt(2.0f));
    EXPECT_EQ(hard_left.right, 0.0f);
    const PanGain centre = pan_law(0.0f);
    EXPECT_EQ(centre.left, 1.0f);
    EXPECT_EQ(centre.right, 1.0f);
    const PanGain hard_right = pan_law(1.0f);
    EXPECT_EQ(hard_right.left, 0.0f);
    EXPECT_FLOAT_EQ(hard_right.right, std::sqrt(2.0f));
}

TEST(VoiceMath, VelocityGainTable) {
    struct Case {
        float velocity, amount;
        VelocityCurve law;
        float gain;
    };
    // Gain blends 1 with the curve by amount, so velocity 0.5 at amount 0.5 gives 0.5 + 0.5 × 0.5
    // = 0.75 linear and 0.5 + 0.5 × 0.25 = 0.625 exponential. Velocity is limited to 0..1, NaN
    // gives 0, and amount 3 gives the same gain as amount 1.
    const Case cases[] = {
        {0.5f, 1.0f, VelocityCurve::Lin, 0.5f},  {0.5f, 1.0f, VelocityCurve::Exp, 0.25f},
        {0.5f, 0.5f, VelocityCurve::Lin, 0.75f}, {0.5f, 0.5f, VelocityCurve::Exp, 0.625f},
        {0.1f, 0.0f, VelocityCurve::Exp, 1.0f},  {2.0f, 1.0f, VelocityCurve::Lin, 1.0f},
        {-1.0f, 1.0f, VelocityCurve::Lin, 0.0f}, {NAN, 1.0f, VelocityCurve::Lin, 0.0f},
        {0.5f, 3.0f, VelocityCurve::Lin, 0.5f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(velocity_gain(c.velocity, c.amount, c.law), c.gain)
            << c.velocity << " " << c.amount << " " << int(c.law);
    }
}

TEST(VoiceMath, PhaseIncrementTable) {
    struct Case {
        float cents, rate;
        uint32_t inc;
    };
    // The increment is 440 × 2^(cents/1200) / rate × 2^32, truncated; at 44100 this is 440 / 44100
    // × 2^32 ≈ 42852281.6, which gives 42852281.
    const Case cases[] = {
        {0.0f, 48000.0f, 39370533u},      // A 440, truncated from 39370533.5
        {1200.0f, 48000.0f, 78741067u},   // an octave up doubles (before truncation)
        {-1200.0f, 48000.0f, 19685266u},  // an octave down
        {0.0f, 44100.0f, 42852281u},
        {12000.0f, 48000.0f, 2147483648u},  // far above Nyquist: held at half a cycle
        {-1e9f, 48000.0f, 0u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(phase_increment(c.cents, c.rate), c.inc) << c.cents << " @ " << c.rate;
    }
}

TEST(VoiceMath, PhaseIncrementsMatchOneAtATime) {
    // Eleven entries: one full batch of eight and a partial one, with the edge values.
    const std::array<float, 11> cents = {0.0f,      -0.0f,    1200.0f, -1e9f,    12000.0f, NAN,
                                         -INFINITY, INFINITY, 37.25f,  -4321.5f, 5.0e-7f};
    // Rate 0 and a NaN rate also go through both paths, so the batch must reproduce whatever the
    // scalar function returns for them.
    for (const float rate : {48000.0f, 44100.0f, 0.0f, NAN}) {
        std::array<uint32_t, 11> out{};
        phase_increments(cents, rate, out, fl::widest_isa());
        for (size_t j = 0; j < cents.size(); ++j) {
            EXPECT_EQ(out[j], phase_increment(cents[j], rate)) << cents[j] << " @ " << rate;
        }
    }
}
