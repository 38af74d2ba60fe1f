/*
 * Checks the look-ahead limiter built at a given sample rate. Its buffer sizes and delay follow
 * from the rate. Material under the ceiling comes out as a delayed exact copy. Output stays within
 * full scale under fuzzed and non-finite input, and a NaN on one channel does not hide the other
 * channel's peak. A lone peak is caught before it leaves, and reading the meter restarts it. The
 * block form matches sample-by-sample calls. Each test builds its own Limiter.
 */
#include "quillo-fx/limiter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "fx_test_support.hpp"

namespace quillo {
namespace {

TEST(Limiter, SizesFollowTheSampleRate) {
    struct Case {
        float rate;
        uint64_t lookahead, frames, window;
    };
    // The expected look-ahead equals 0.002 x rate rounded down: 96 at 48 kHz, 88.2 → 88 at 44.1
    // kHz, 0.8 → 0 at 400 Hz. The window is one longer in every case, and the ring and peak
    // buffers share one size.
    for (const Case c : {Case{48000, 96, 4096, 97}, Case{44100, 88, 4096, 89},
                         Case{96000, 192, 8192, 193}, Case{400, 0, 32, 1}}) {
        Limiter lim(c.rate);
        EXPECT_EQ(lim.lookahead(), c.lookahead) << c.rate;
        EXPECT_EQ(lim.ring_frames(), c.frames) << c.rate;
        EXPECT_EQ(lim.peak_frames(), c.frames) << c.rate;
        EXPECT_EQ(lim.window_len(), c.window) << c.rate;
        // The 400 Hz case has a look-ahead of 0, but its delay must still be 1.
        EXPECT_EQ(lim.delay(), std::max<uint64_t>(1, c.lookahead)) << c.rate;
    }
}

TEST(Limiter, SineBelowTheCeilingPassesAsADelayedExactCopy) {
    Limiter lim(48000.0f);
    std::vector<float> in;
    // The 0.93 amplitude never reaches the ceiling, so the output must equal the input exactly, 96
    // samples late. The first 96 outputs must be 0.
    for (size_t i = 0; i < 48000; ++i) {
        in.push_back(testing::sine(997, 48000, i, 0.93));
        const auto [l, r] = lim.process(in[i], -in[i]);
        const float expected = i >= 96 ? in[i - 96] : 0.0f;
        ASSERT_EQ(l, expected) << i;
        ASSERT_EQ(r, -expected) << i;
    }
    EXPECT_EQ(lim.take_min_gain(), 1.0f);  // the meter reads 0 dB
}

TEST(Limiter, OutputNeverExceedsFullScaleOnFuzzedInput) {
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              1e30f,
                              -1e30f,
                              0.0f};
    testing::Noise noise(17);
    Limiter lim(48000.0f);
    for (int i = 0; i < 500000; ++i) {
        const float scale = std::exp2(8.0f * noise.next());  // -48 .. +48 dB
        float l = scale * noise.next();
        float r = scale * noise.next();
        const float pick = noise.next();
        // With pick uniform in [-1, 1), about 1% of left samples and 0.25% of right samples are
        // replaced. The two conditions exclude each other, so at most one channel is special at a
        // time.
        if (pick > 0.98f) l = specials[i % 6];  // NaN and friends on one channel
        if (pick < -0.995f) r = specials[(i / 7) % 6];
        const auto [a, b] = lim.process(l, r);
        // The bound must hold even on the sample where a NaN or infinity enters.
        ASSERT_LE(std::fabs(a), 1.0f) << i;
        ASSERT_LE(std::fabs(b), 1.0f) << i;
    }
}

TEST(Limiter, NanOnOneChannelTakesThePeakFromTheOther) {
    Limiter lim(48000.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < 200; ++i) lim.process(nan, 0.5f);
    EXPECT_EQ(lim.gain(), 1.0f);  // 0.5 is below the ceiling
    for (int i = 0; i < 200; ++i) lim.process(nan, 2.0f);
    // A peak of 2.0 needs a gain of 0.5 to reach full scale, so anything under 0.6 shows the right
    // channel was measured.
    EXPECT_LT(lim.gain(), 0.6f);                     // the right channel's peak drives the gain
    EXPECT_EQ(lim.process(0.0f, 0.0f).first, 0.0f);  // the NaN leaves as silence
}

TEST(Limiter, SinglePeakIsCaughtBeforeItLeaves) {
    Limiter lim(48000.0f);
    float peak_out = 0.0f;
    for (int i = 0; i < 48000; ++i) {
        const auto [l, r] = lim.process(i == 100 ? 1.0f : 0.0f, 0.0f);
        peak_out = std::max(peak_out, std::fabs(l));
        if (i == 100 + 96) {
            // The impulse at sample 100 leaves at 196 after the 96-sample delay. It must be pulled
            // below 1 but only a little.
            EXPECT_GT(l, 0.931f);  // the gain moves with a time constant of the look-ahead
            EXPECT_LT(l, 0.96f);
        }
    }
    EXPECT_LE(peak_out, 1.0f);
    EXPECT_LT(lim.take_min_gain(), 0.96f);
    EXPECT_EQ(lim.take_min_gain(), 1.0f);  // the read restarts the meter
    EXPECT_NEAR(lim.gain(), 1.0f, 1e-3);   // released after a second
}

// The block form against sample by sample at several rates, through loud
// noise, held peaks, silence and stretches where both channels are NaN, and
// with sample-by-sample calls on the block twin in between.
TEST(Limiter, BlockMatchesSampleBySample) {
    // Rates of 400 and 40 Hz give no look-ahead samples, which exercises the smallest sizes.
    for (const float rate : {48000.0f, 96000.0f, 400.0f, 40.0f}) {
        Limiter one(rate), block(rate);
        one.reset();
        block.reset();
        testing::Noise noise(11);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        size_t k = 0;
        const auto input = [&](size_t) -> std::pair<float, float> {
            const size_t at = k++;
            const float a = noise.next();
            const float b = noise.next();
            // Five input patterns take turns in 900-sample stretches: loud noise, short held
            // peaks, silence, NaN stretches and moderate noise.
            switch (at / 900 % 5) {
                case 0:
                    return {3.0f * a, 2.0f * b};
                case 1:
                    return {at % 200 < 3 ? 4.0f : 0.1f * a, 0.1f * b};
                case 2:
                    return {0.0f, 0.0f};
                case 3:
                    // Every seventh sample puts NaN on both channels; the rest have NaN only on
                    // the right.
                    return at % 7 == 0 ? std::pair{nan, nan} : std::pair{2.0f * a, nan};
                default:
                    return {0.5f * a, 1.5f * b};
            }
        };
        for (int round = 0; round < 4; ++round) {
            testing::expect_blocks_match(
                5000, input, [&](float* l, float* r, size_t n) { block.process(l, r, n); },
                [&](float l, float r) { return one.process(l, r); });
            if (HasFatalFailure()) return;
            // Single-sample calls on both twins after each block run check that the block form
            // leaves its state in step. The min_gain comparison then checks the meter as well.
            for (int i = 0; i < 150; ++i) {
                const auto [l, r] = input(0);
                ASSERT_EQ(one.process(l, r), block.process(l, r)) << rate;
            }
            EXPECT_EQ(one.min_gain(), block.min_gain()) << rate;
        }
    }
}

}  // namespace
}  // namespace quillo
