/*
 * Tests the LFO. A single LfoState advances a phase in [0, 1) by rate / control rate per tick and
 * maps it to a shape value. lfo_rate turns free or tempo-synced settings into Hz, and StackLfo
 * steps an array of LfoState copies under a shared delay and fade-in timer. Sample-and-hold takes
 * a new held value from each copy's generator when its phase wraps. Restart either sets phases to
 * a per-shape start phase or keeps them running, and the free-running case still zeroes the timer.
 */
#include "brindlewax-engine/lfo.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace bw;

namespace {

// 48 kHz with 64-sample blocks gives 750 control ticks per second, and DT is 1/750 s.
constexpr float CONTROL_RATE = 48000.0f / 64.0f;
constexpr float DT = 64.0f / 48000.0f;

float value_at(LfoShape shape, float phase) {
    // A fresh state per call keeps earlier draws out of the sample-and-hold case, whose held value
    // starts at 0.
    LfoState s(LFO2_GENERATOR, CONTROL_RATE);
    s.phase = phase;
    return s.step(0.0f, shape);  // no movement: the value at that phase
}

}  // namespace

TEST(Lfo, ShapesAtFixedPhases) {
    struct Case {
        LfoShape shape;
        float phase, value;
    };
    // At phase 0, Tri and SawUp start at −1 and SawDown at +1; Square is +1 below phase 0.5 and −1
    // from 0.5; SampleHold returns its held value whatever the phase.
    const Case cases[] = {
        {LfoShape::Sine, 0.0f, 0.0f},         {LfoShape::Sine, 0.25f, 1.0f},
        {LfoShape::Sine, 0.5f, 0.0f},         {LfoShape::Sine, 0.75f, -1.0f},
        {LfoShape::Sine, 0.125f, 0.7078125f},  // parabolic, close to sin 45 degrees
        {LfoShape::Tri, 0.0f, -1.0f},         {LfoShape::Tri, 0.25f, 0.0f},
        {LfoShape::Tri, 0.5f, 1.0f},          {LfoShape::Tri, 0.75f, 0.0f},
        {LfoShape::SawUp, 0.0f, -1.0f},       {LfoShape::SawUp, 0.5f, 0.0f},
        {LfoShape::SawUp, 0.75f, 0.5f},       {LfoShape::SawDown, 0.0f, 1.0f},
        {LfoShape::SawDown, 0.75f, -0.5f},    {LfoShape::Square, 0.0f, 1.0f},
        {LfoShape::Square, 0.49f, 1.0f},      {LfoShape::Square, 0.5f, -1.0f},
        {LfoShape::SampleHold, 0.3f, 0.0f},  // nothing drawn yet
    };
    for (const Case& k : cases) {
        EXPECT_FLOAT_EQ(value_at(k.shape, k.phase), k.value)
            << static_cast<int>(k.shape) << " at " << k.phase;
    }
    // A note restart starts every shape but Square and S&H at the value 0.
    for (LfoShape s : {LfoShape::Sine, LfoShape::Tri, LfoShape::SawUp, LfoShape::SawDown}) {
        // lfo_start_phase picks a phase where the shape reads 0; for Tri, which is −1 at phase 0,
        // that is 0.25.
        EXPECT_EQ(value_at(s, lfo_start_phase(s)), 0.0f);
    }
    // Square and S&H restart at phase 0.
    EXPECT_EQ(lfo_start_phase(LfoShape::Square), 0.0f);
    EXPECT_EQ(lfo_start_phase(LfoShape::SampleHold), 0.0f);
}

TEST(Lfo, RatesSyncAndLimits) {
    // Unsynced rates pass through unchanged, while synced ones ignore the free rate. At 120 BPM a
    // beat is 0.5 s, so 1/4 gives 2 Hz, 1/1 lasts 2 s for 0.5 Hz, and the 1/8 triplet lasts 1/6 s
    // for 6 Hz.
    EXPECT_EQ(lfo_rate(5.0f, false, 6, 120.0f), 5.0f);
    EXPECT_EQ(lfo_rate(5.0f, true, 6, 120.0f), 2.0f);         // 1/4 at 120
    EXPECT_FLOAT_EQ(lfo_rate(5.0f, true, 11, 120.0f), 6.0f);  // 1/8T
    EXPECT_EQ(lfo_rate(5.0f, true, 0, 120.0f), 0.5f);         // 1/1
    // Division 99 gives the same rate as 17, the last division, so higher divisions are clamped to
    // the end of the list.
    EXPECT_EQ(lfo_rate(5.0f, true, 99, 60.0f), lfo_rate(5.0f, true, 17, 60.0f));
    // 1/32T at 999 BPM would be about 199.8 Hz, and the result is capped at 40 Hz.
    EXPECT_EQ(lfo_rate(5.0f, true, 17, 999.0f), 40.0f);  // 1/32T very fast
    EXPECT_EQ(lfo_rate(0.01f, false, 0, 120.0f), 0.01f);
    // Free rates below 0.001 Hz are raised to 0.001, while 0.01 is kept.
    EXPECT_EQ(lfo_rate(0.0001f, false, 0, 120.0f), 0.001f);

    LfoState s(LFO2_GENERATOR, CONTROL_RATE);
    // step stores the increment it used, so the synced rate can be checked after a single tick.
    s.step(lfo_rate(0.0f, true, 6, 120.0f), LfoShape::Sine);
    EXPECT_EQ(s.increment, 2.0f / 750.0f);  // 1/375 per tick
}

TEST(Lfo, WrapsDrawSampleAndHoldOncePerCycle) {
    for (LfoShape shape : {LfoShape::SampleHold, LfoShape::Sine}) {
        LfoState s(LFO2_GENERATOR, CONTROL_RATE);
        // 75 Hz at 750 ticks per second is 0.1 cycle per tick; float sums of 0.1 can shift a wrap
        // by a tick, so 9 or 10 wraps in 100 ticks are allowed.
        const float rate = CONTROL_RATE / 10.0f;  // a cycle every 10 ticks
        std::set<float> held;
        int wraps = 0;
        float last_phase = s.phase;
        uint64_t last_gen = s.generator;
        for (int t = 0; t < 100; ++t) {
            const float v = s.step(rate, shape);
            // A wrap shows as the phase falling, and the generator must advance on exactly those
            // ticks, for Sine as well as for S&H.
            const bool wrapped = s.phase < last_phase;
            EXPECT_EQ(wrapped, s.generator != last_gen) << t;
            if (wrapped) {
                ++wraps;
                // Each held value is new and in [−1, 1), so the set ends up with one entry per
                // wrap.
                held.insert(s.held);
                EXPECT_GE(s.held, -1.0f);
                EXPECT_LT(s.held, 1.0f);
            }
            if (shape == LfoShape::SampleHold) {
                EXPECT_EQ(v, s.held);
            }
            last_phase = s.phase;
            last_gen = s.generator;
        }
        EXPECT_GE(wraps, 9);
        EXPECT_LE(wraps, 10);
        EXPECT_EQ(held.size(), static_cast<size_t>(wraps));
    }
}

TEST(Lfo, IncrementsAboveOneCycleStayInRange) {
    // At a 10 Hz control rate, 37.5 Hz is 3.75 cycles per tick, so whole cycles must be dropped to
    // keep the phase in [0, 1).
    LfoState s(LFO2_GENERATOR, 10.0f);  // a very low control rate
    for (int t = 0; t < 20; ++t) {
        s.step(37.5f, LfoShape::SawUp);  // 3.75 cycles per tick
        ASSERT_GE(s.phase, 0.0f);
        ASSERT_LT(s.phase, 1.0f);
    }
    // Multiples of 0.25 are exact in float, so the phase comes back to exactly 0.
    EXPECT_FLOAT_EQ(s.phase, 0.0f);  // 20 x 3.75 = 75 cycles
}

TEST(Lfo, DelayAndFadeIn) {
    // Square at a slow rate stays at +1, so the outputs are the fade amount.
    const float slow = 0.01f;
    {
        StackLfo lfo(0, CONTROL_RATE);
        // tick takes rate, shape, delay, fade and dt; a StackLfo that was never restarted applies
        // no delay or fade.
        lfo.tick(slow, LfoShape::Square, 1.0f, 0.0f, DT);
        EXPECT_EQ(lfo.outputs[0], 1.0f);  // never started: fully open
    }
    {
        StackLfo lfo(0, CONTROL_RATE);
        // After restart with a 1 s delay and no fade, the outputs stay 0 for about 750 ticks and
        // then open fully.
        lfo.restart(LfoShape::Square, false);
        int silent = 0;
        for (int t = 0; t < 1500; ++t) {
            lfo.tick(slow, LfoShape::Square, 1.0f, 0.0f, DT);
            if (t < 740) {
                EXPECT_EQ(lfo.outputs[3], 0.0f) << t;
            }
            if (lfo.outputs[3] == 0.0f) ++silent;
        }
        EXPECT_NEAR(silent, 750, 1);  // one second of control ticks
        EXPECT_EQ(lfo.outputs[3], 1.0f);
        // The timer stops advancing at delay + fade, here 1 s, instead of counting on.
        EXPECT_EQ(lfo.time, 1.0f);  // held at delay + fade
    }
    {
        StackLfo lfo(0, CONTROL_RATE);
        lfo.restart(LfoShape::Square, false);
        for (int t = 0; t < 2000; ++t) {
            // With no delay and a 2 s fade the output follows the ramp t × DT / 2, starting from 0
            // on the first tick and reaching 1 after 1500 ticks.
            lfo.tick(slow, LfoShape::Square, 0.0f, 2.0f, DT);
            ASSERT_NEAR(lfo.outputs[7], std::fmin(t * DT / 2.0f, 1.0f), 1e-4f) << t;
        }
    }
}

TEST(Lfo, FreeRunningKeepsThePhase) {
    StackLfo lfo(2, CONTROL_RATE);
    for (int t = 0; t < 37; ++t) lfo.tick(3.0f, LfoShape::Tri, 0.0f, 0.0f, DT);
    // After 37 ticks at 3 Hz the phase has moved away from the start, so keeping it is observable.
    const float running = lfo.states[0].phase;
    lfo.restart(LfoShape::Tri, true);
    EXPECT_EQ(lfo.states[0].phase, running);
    // A free-running restart keeps the phase but still zeroes the delay timer.
    EXPECT_EQ(lfo.time, 0.0f);
    lfo.restart(LfoShape::Tri, false);
    // A non-free restart puts every copy at Tri's start phase, 0.25.
    for (const LfoState& s : lfo.states) EXPECT_EQ(s.phase, 0.25f);
    // Each copy of a stack has its own sample-and-hold generator.
    std::set<uint64_t> gens;
    for (const LfoState& s : lfo.states) gens.insert(s.generator);
    EXPECT_EQ(gens.size(), StackLfo::COPIES);
    // The seed is a fixed base plus a fixed step times a factor, and for stack 2, copy 5 the code
    // takes 8 × 2 + 5 = 21.
    EXPECT_EQ(lfo.states[5].generator, 0x53A0B9613CAC61BBULL + (8 * 2 + 5) * 0x632BE5A6ULL);
}

TEST(Lfo, StackCopiesMatchSingleLfosInEveryShape) {
    for (const LfoShape shape : {LfoShape::Sine, LfoShape::Tri, LfoShape::SawUp, LfoShape::SawDown,
                                 LfoShape::Square, LfoShape::SampleHold}) {
        StackLfo lfo(3, CONTROL_RATE);
        lfo.restart(shape, false);
        // The states are copied after restart, so each single LfoState starts from the same phase,
        // held value and generator as its copy in the stack.
        std::array<LfoState, StackLfo::COPIES> single = lfo.states;
        for (int t = 0; t < 300; ++t) {
            // With zero delay and fade the stack outputs are the raw shape values, so they must
            // equal independent single steps exactly, S&H draws included.
            lfo.tick(7.3f, shape, 0.0f, 0.0f, DT);
            for (size_t j = 0; j < StackLfo::COPIES; ++j) {
                ASSERT_EQ(lfo.outputs[j], single[j].step(7.3f, shape)) << t << " " << j;
            }
        }
    }
}
