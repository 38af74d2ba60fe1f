/*
 * Checks MeterBallistics, which turns per-channel amplitudes into dB levels with a timed release,
 * a peak hold and a peak fall. Also checks find_scope_trigger, which looks for a rising crossing
 * at or before the start of a buffer's last window.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frescoline/editor/meter_ballistics.hpp"

namespace fl {
namespace {

// Converts dB to amplitude as 10^(dB/20), so inputs can be written in dB.
float linear(float db) {
    return std::pow(10.0f, db / 20.0f);
}

TEST(EditorMeterBallistics, FirstUpdateJumpsWithoutDecay) {
    MeterBallistics m;
    // The 5000 ms time has no earlier update to decay from, so level and peak take the input
    // directly.
    EXPECT_TRUE(m.update(1, {linear(-10.0f), 0}, 5000.0, MeterStyle{}));
    EXPECT_NEAR(m.level[0], -10.0f, 1e-4);
    EXPECT_NEAR(m.peak[0], -10.0f, 1e-4);
    EXPECT_EQ(m.channels, 1u);
}

TEST(EditorMeterBallistics, ReleaseHoldAndFallAfterSilence) {
    const MeterStyle style;
    MeterBallistics m;
    m.update(1, {linear(-10.0f), 0}, 0.0, style);
    m.update(1, {0, 0}, 1000.0, style);
    EXPECT_NEAR(m.level[0], -34.0f, 1e-3);  // 24 dB per second
    EXPECT_NEAR(m.peak[0], -10.0f, 1e-4);   // still held
    // At 1600 ms the level has fallen 600 ms more at 24 dB/s, so -34 - 14.4 = -48.4. The peak's
    // fall shows that its hold ended at 1500 ms.
    m.update(1, {0, 0}, 1600.0, style);
    EXPECT_NEAR(m.level[0], -48.4f, 1e-3);
    // Only the 100 ms after the hold count for the fall.
    EXPECT_NEAR(m.peak[0], -10.0f - 0.1f * 24.0f, 1e-3);
    m.update(1, {0, 0}, 1650.0, style);
    EXPECT_EQ(m.level[0], METER_SILENT);  // below floor - 1
}

TEST(EditorMeterBallistics, PeakFallLimitedByTickAndNeverBelowLevel) {
    const MeterStyle style;
    MeterBallistics m;
    m.update(1, {linear(-10.0f), 0}, 0.0, style);
    // Only 16 ms pass before the next update, so the peak can fall at most 16 ms × 24 dB/s = 0.384
    // dB there.
    m.update(1, {linear(-11.0f), 0}, 1984.0, style);
    m.update(1, {linear(-11.0f), 0}, 2000.0, style);
    // Level is max(-11, decayed) = -11; the peak falls by dt x 24 but not below the level.
    EXPECT_NEAR(m.level[0], -11.0f, 1e-4);
    EXPECT_GE(m.peak[0], m.level[0]);
}

TEST(EditorMeterBallistics, ChangeThresholdAndChannelGrowth) {
    const MeterStyle style;
    MeterBallistics m;
    m.update(1, {linear(-20.0f), 0}, 0.0, style);
    // A 0.04 dB change reports nothing, while a 0.10 dB change reports a change.
    EXPECT_FALSE(m.update(1, {linear(-19.96f), 0}, 0.0, style));
    EXPECT_TRUE(m.update(1, {linear(-19.90f), 0}, 0.0, style));
    EXPECT_TRUE(m.update(2, {linear(-19.90f), linear(-60.0f)}, 0.0, style));
    // Once stereo was seen, two channels are processed even when fewer come.
    EXPECT_TRUE(m.update(1, {linear(-19.9f), linear(-6.0f)}, 0.0, style));
    EXPECT_EQ(m.channels, 2u);
    EXPECT_NEAR(m.level[1], -6.0f, 1e-4);
    MeterBallistics silent;
    EXPECT_FALSE(silent.update(0, {1, 1}, 0.0, style));
}

TEST(EditorScopeTrigger, SilenceSineAndHysteresis) {
    std::vector<float> silence(4096, 0.0f);
    // With no crossing, the result is 4096 - 1024 = 3072, the start of the last window. The sine's
    // 100-sample period bounds how far before that point a crossing can lie.
    EXPECT_EQ(find_scope_trigger(silence, 1024, 0.01f), 3072u);

    std::vector<float> sine(4096);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = std::sin(2.0 * M_PI * (double(i) + 0.5) / 100.0);
    const size_t t = find_scope_trigger(sine, 1024, 0.01f);
    EXPECT_LE(t, 3072u);
    EXPECT_GT(t, 3072u - 100u);
    EXPECT_LT(sine[t - 1], 0.0f);
    EXPECT_GE(sine[t], 0.0f);

    std::vector<float> shallow(4096);
    // The negative samples stay within the 0.01 hysteresis, so no crossing counts. A buffer no
    // longer than the window gives 0.
    for (size_t i = 0; i < shallow.size(); ++i) shallow[i] = (i % 2) ? 0.5f : -0.005f;
    EXPECT_EQ(find_scope_trigger(shallow, 1024, 0.01f), 3072u);
    EXPECT_EQ(find_scope_trigger(std::vector<float>(1024, 0.0f), 1024, 0.01f), 0u);
}

}  // namespace
}  // namespace fl
