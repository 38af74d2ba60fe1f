/*
 * GoogleTest checks of the stereo Delay at 48 kHz. They cover where the first echo lands in
 * milliseconds and in tempo-synced beats, how the time glides after a tempo change, the longest
 * time the line holds, decay by feedback, and ping-pong alternation. They also check that
 * switching on again clears old echoes, that the balance_gains colour law holds, and that the
 * block form matches per-sample processing. Most tests start from fresh() and wet(), a fully wet
 * 10 ms setting.
 */
#include "quillo-fx/delay.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frescoline-base/denormals.hpp"
#include "fx_test_support.hpp"

namespace quillo {
namespace {

constexpr float RATE = 48000.0f;

// Built and reset, as the chain does before its first settings.
Delay fresh() {
    Delay d(RATE);
    d.reset();
    return d;
}

// With mix 1, the output is the delayed signal alone, so echo heights can be read directly.
DelaySettings wet(float feedback) {
    DelaySettings s;
    s.on = true;
    s.sync = false;
    s.time_ms = 10.0f;
    s.feedback = feedback;
    s.mix = 1.0f;
    return s;
}

// Renders an impulse on the left (and optionally right) input.
std::vector<std::pair<float, float>> impulse_response(Delay& d, size_t n, bool right = true) {
    std::vector<std::pair<float, float>> out;
    for (size_t i = 0; i < n; ++i) {
        const float x = i == 0 ? 1.0f : 0.0f;
        out.push_back(d.process(x, right ? x : 0.0f));
    }
    return out;
}

size_t loudest(const std::vector<std::pair<float, float>>& y) {
    size_t best = 0;
    for (size_t i = 0; i < y.size(); ++i) {
        // The strict comparison keeps the earliest index when two samples tie.
        if (std::fabs(y[i].first) > std::fabs(y[best].first)) best = i;
    }
    return best;
}

TEST(Delay, FirstEchoLandsWhereTheTimeSays) {
    // A time of d samples delays by d + 1: the read comes before the write.
    struct Case {
        bool sync;
        float ms_or_beats;
        float tempo;
        size_t expected;
    };
    // Each expected index is the time in samples plus 1. For example, 375 ms × 48 = 18000, giving
    // 18001.
    const Case cases[] = {
        {false, 10.0f, 120.0f, 481}, {false, 375.0f, 120.0f, 18001},
        {true, 1.0f, 120.0f, 24001},  // 1/4 at 120 bpm: 0.5 s
        {true, 0.75f, 90.0f, 24001},  // 1/8. at 90 bpm: 0.5 s
        {true, 0.5f, 150.0f, 9601},   // 1/8 at 150 bpm: 0.2 s
    };
    for (const auto& c : cases) {
        Delay d(RATE);
        DelaySettings s = wet(0.0f);
        s.sync = c.sync;
        s.time_ms = c.ms_or_beats;
        s.sync_beats = c.ms_or_beats;
        d.reset();  // the next settings take the time without a glide
        d.set_tempo(c.tempo);
        d.set_params(s);
        // Ten extra samples let loudest see any later peak that would shift the result.
        const auto y = impulse_response(d, c.expected + 10);
        EXPECT_EQ(loudest(y), c.expected) << c.ms_or_beats;
        // With feedback 0 and mix 1, the single echo carries the impulse at close to unit gain on
        // both sides.
        EXPECT_NEAR(y[c.expected].first, 1.0f, 1e-4);
        EXPECT_EQ(y[c.expected].second, y[c.expected].first);
    }
}

TEST(Delay, TempoChangeGlidesToTheNewTime) {
    Delay d(RATE);
    DelaySettings s = wet(0.0f);
    s.sync = true;
    s.sync_beats = 1.0f;
    d.reset();
    d.set_params(s);
    // Without a set_tempo call, the test expects one beat to be 24000 samples, or 0.5 s.
    EXPECT_EQ(d.time().current, 24000.0f);
    d.set_tempo(60.0f);
    d.set_params(s);
    // At 60 bpm one beat is 1 s, or 48000 samples. Only the target moves, and current starts where
    // it was.
    EXPECT_EQ(d.time().target, 48000.0f);
    EXPECT_EQ(d.time().current, 24000.0f);
    for (int i = 0; i < 4800; ++i) d.process(0.0f, 0.0f);  // one 100 ms time constant
    // After one time constant, 24000 × e^-1 ≈ 8829 samples remain, so current is near 39171. The
    // tolerance is 50 samples.
    EXPECT_NEAR(d.time().current, 48000.0f - 24000.0f * std::exp(-1.0f), 50.0f);
}

TEST(Delay, LongestTimeFitsTheLine) {
    Delay d(RATE);
    DelaySettings s = wet(0.0f);
    s.time_ms = 4000.0f;
    d.set_params(s);
    // 4000 ms × 48 = 192000 samples, which fits under the line's 262144 frames.
    EXPECT_EQ(d.time().target, 192000.0f);
    EXPECT_EQ(d.max_time(), 262144.0f - 4.0f);
}

TEST(Delay, RepeatsFallByTheFeedback) {
    fl::DenormalGuard ftz;
    Delay d = fresh();
    d.set_params(wet(0.95f));
    const auto y = impulse_response(d, 481 * 8 + 10);
    for (size_t k = 1; k <= 8; ++k) {
        // Repeat k arrives 481 × k samples after the impulse, scaled by 0.95^(k-1). After 8
        // repeats that is about 0.698. The tolerance is 1 %.
        const float expected = std::pow(0.95f, static_cast<float>(k - 1));
        EXPECT_NEAR(y[481 * k].first, expected, 0.01 * expected) << "repeat " << k;
        EXPECT_NEAR(y[481 * k].second, expected, 0.01 * expected) << "repeat " << k;
    }
}

TEST(Delay, PingPongAlternatesChannels) {
    fl::DenormalGuard ftz;
    Delay d = fresh();
    DelaySettings s = wet(0.5f);
    s.ping_pong = true;
    d.set_params(s);
    // The impulse enters on the left only, so each echo should sound on one side while the other
    // stays near zero.
    const auto y = impulse_response(d, 481 * 4 + 10, false);
    for (size_t k = 1; k <= 4; ++k) {
        // Odd repeats come back on the right and even ones on the left, each half the height of
        // the one before.
        const bool right = k % 2 == 1;  // the first echo comes back on the other side
        const float loud = right ? y[481 * k].second : y[481 * k].first;
        const float quiet = right ? y[481 * k].first : y[481 * k].second;
        EXPECT_NEAR(loud, std::pow(0.5f, static_cast<float>(k - 1)), 0.01) << k;
        EXPECT_NEAR(quiet, 0.0f, 0.002) << k;
    }
}

TEST(Delay, SwitchingOnClearsOldEchoes) {
    Delay d = fresh();
    DelaySettings s = wet(0.9f);
    s.time_ms = 200.0f;
    d.set_params(s);
    d.process(1.0f, 1.0f);
    for (int i = 0; i < 100; ++i) d.process(0.0f, 0.0f);
    s.on = false;
    d.set_params(s);
    // 48000 samples is one second, long enough for the fade-out to finish.
    for (int i = 0; i < 48000; ++i)
        d.process(0.0f, 0.0f);  // the mix fades out, then the unit stops
    s.on = true;
    d.set_params(s);
    // The 200 ms line still held echoes at feedback 0.9 when the unit stopped, so exact silence
    // shows that switching on clears it.
    for (int i = 0; i < 48000; ++i) {
        const auto [l, r] = d.process(0.0f, 0.0f);
        ASSERT_EQ(l, 0.0f) << i;
        ASSERT_EQ(r, 0.0f) << i;
    }
}

TEST(Delay, ColourLaw) {
    // Exact comparisons: a negative colour keeps the first gain at 1 and lowers the second, and a
    // positive colour does the reverse.
    EXPECT_EQ(balance_gains(-1.0f), std::pair(1.0f, 0.25118864f));
    EXPECT_EQ(balance_gains(0.5f), std::pair(0.5011872f, 1.0f));
    EXPECT_EQ(balance_gains(0.0f), std::pair(1.0f, 1.0f));
    // A colour below -1 gives the same gains as -1.
    EXPECT_EQ(balance_gains(-7.0f), balance_gains(-1.0f));
}

// The block form against sample by sample: settled runs with and without
// colour and ping-pong, a gliding time, a fade-out and switching on again.
TEST(Delay, BlockMatchesSampleBySample) {
    fl::DenormalGuard ftz;
    // Two separate units get identical settings, so any difference comes only from block versus
    // per-sample processing.
    Delay one = fresh(), block = fresh();
    // A fixed seed makes the input the same on every run.
    testing::Noise noise(9);
    const struct {
        float time_ms, colour, mix;
        bool on, ping_pong;
        size_t samples;
    } steps[] = {{10, 0, 0.5f, true, false, 20000},
                 {10, -0.5f, 0.5f, true, true, 20000},
                 {30, 0.7f, 1, true, false, 12000},
                 {30, 0.7f, 1, false, false, 8000},
                 {20, 0, 0.25f, true, true, 8000}};
    for (const auto& step : steps) {
        DelaySettings s = wet(0.6f);
        s.time_ms = step.time_ms;
        s.colour = step.colour;
        s.mix = step.mix;
        s.on = step.on;
        s.ping_pong = step.ping_pong;
        one.set_params(s);
        block.set_params(s);
        testing::expect_blocks_match(
            step.samples,
            [&](size_t) {
                return std::pair{noise.next(), 0.5f * noise.next()};
            },
            [&](float* l, float* r, size_t n) { block.process(l, r, n); },
            [&](float l, float r) { return one.process(l, r); });
        // Stopping at the first fatal failure keeps later steps from running on units that have
        // already diverged.
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace quillo
