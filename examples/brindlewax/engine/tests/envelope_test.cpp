/*
 * Checks the ADSR envelope stage by stage. Each test builds settings, drives an Envelope through
 * trigger, step and release at the fixed control tick DT, and compares its value and stage with
 * closed-form curves. Linear stages move by dt over the stage time on each step. Exponential
 * stages close a fixed share of the gap to their target on each step, and that share depends on dt
 * and the stage time. Some tests set value and stage directly to start mid-envelope, since both
 * are public fields.
 */
#include "brindlewax-engine/envelope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace bw;

namespace {

// 64 samples per tick is about 1.333 ms, so a 0.1 s attack spans 75 ticks.
constexpr float DT = 64.0f / 48000.0f;  // one control tick at 48 kHz

// Brace order is attack, decay, sustain, release, law, matching the field order of
// EnvelopeSettings.
EnvelopeSettings settings(float a, float d, float s, float r, EnvShape law) {
    return {a, d, s, r, law};
}

// Steps until the stage changes (at most limit steps); returns the steps taken.
int steps_in_stage(Envelope& env, const EnvelopeSettings& s, int limit = 1000000) {
    // The stage is captured before stepping, and the count includes the step on which the stage
    // changed; if limit is reached first, limit is returned with the stage unchanged.
    const EnvStage stage = env.stage;
    int n = 0;
    while (env.stage == stage && n < limit) {
        env.step(s, DT);
        ++n;
    }
    return n;
}

}  // namespace

TEST(Envelope, LawsPerTick) {
    struct Case {
        std::string name;
        EnvShape law;
        float attack, decay, sustain, release;
    };
    const Case cases[] = {
        {"lin", EnvShape::Lin, 0.1f, 0.3f, 0.4f, 0.5f},
        {"exp", EnvShape::Exp, 0.1f, 0.3f, 0.4f, 0.5f},
        {"lin long", EnvShape::Lin, 1.7f, 2.0f, 0.75f, 3.0f},
        {"exp long", EnvShape::Exp, 1.7f, 2.0f, 0.75f, 3.0f},
    };
    // Each case runs one note through every stage on the same Envelope, so a stage that ends on
    // the wrong value shifts every later expectation.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const EnvelopeSettings s = settings(k.attack, k.decay, k.sustain, k.release, k.law);
        Envelope env;
        env.trigger();
        const bool lin = k.law == EnvShape::Lin;

        // Attack: straight to 1, or aiming at 1.2 with k = 1 - exp(-ln 6 dt / attack), which
        // crosses 1 after the attack time.
        const double ka = 1.0 - std::exp(-std::log(6.0) * DT / k.attack);
        // At n = attack / DT the exponential form gives 1.2 × (1 − 1/6) = 1, which is why it aims
        // at 1.2 with rate ln 6.
        for (int n = 1; n <= 20; ++n) {
            env.step(s, DT);
            const double expect = lin ? n * DT / k.attack : 1.2 * (1.0 - std::pow(1.0 - ka, n));
            ASSERT_NEAR(env.value, expect, 1e-5) << n;
        }
        // The 20 checked steps plus the rest of the stage should be about attack / DT, e.g. 0.1 /
        // DT = 75, within 1.5 steps for rounding at the crossing.
        const int attack_steps = 20 + steps_in_stage(env, s);
        EXPECT_NEAR(attack_steps, k.attack / DT, 1.5);
        // The changeover snaps the value to exactly 1 instead of keeping the exponential's
        // overshoot.
        EXPECT_EQ(env.value, 1.0f);
        EXPECT_EQ(env.stage, EnvStage::Decay);

        // Decay towards the sustain level.
        const double kd = 1.0 - std::exp(-5.0 * DT / k.decay);
        // Linear decay drops by DT / decay per step whatever the sustain level is; exponential
        // decay closes the share kd of the gap to sustain each step.
        for (int n = 1; n <= 20; ++n) {
            env.step(s, DT);
            const double expect = lin ? 1.0 - n * DT / k.decay
                                      : k.sustain + (1.0 - k.sustain) * std::pow(1.0 - kd, n);
            ASSERT_NEAR(env.value, expect, 1e-5) << n;
        }
        const int decay_steps = 20 + steps_in_stage(env, s);
        // The linear length is the distance over the slope, e.g. 0.6 × 0.3 / DT = 135 steps; the
        // exponential length assumes the stage ends once the gap falls below 0.0001, about 392
        // steps for decay 0.3 and sustain 0.4.
        const double decay_expect = lin ? (1.0 - k.sustain) * k.decay / DT
                                        : std::log(0.0001 / (1.0 - k.sustain)) / std::log(1.0 - kd);
        EXPECT_NEAR(decay_steps, decay_expect, 1.5);
        // Sustain is entered with the value snapped exactly to the level.
        EXPECT_EQ(env.value, k.sustain);
        EXPECT_EQ(env.stage, EnvStage::Sustain);

        // Sustain follows level changes at once.
        EnvelopeSettings moved = s;
        // In Sustain each step reads the level from the settings passed in, so a change shows on
        // the very next step, down or back up.
        moved.sustain = 0.2f;
        EXPECT_EQ(env.step(moved, DT), 0.2f);
        EXPECT_EQ(env.step(s, DT), k.sustain);

        // Release to 0.
        env.release();
        // Release starts from the current value and leaves exp(−5) of it after the release time,
        // as decay does for its gap.
        const double kr = 1.0 - std::exp(-5.0 * DT / k.release);
        for (int n = 1; n <= 20; ++n) {
            env.step(s, DT);
            const double expect =
                lin ? k.sustain - n * DT / k.release : k.sustain * std::pow(1.0 - kr, n);
            ASSERT_NEAR(env.value, expect, 1e-5) << n;
        }
        const int release_steps = 20 + steps_in_stage(env, s);
        // Linear release from 0.4 over 0.5 s takes 0.4 × 0.5 / DT = 150 steps; the exponential
        // case uses the same 0.0001 cutoff as decay.
        const double release_expect =
            lin ? k.sustain * k.release / DT : std::log(0.0001 / k.sustain) / std::log(1.0 - kr);
        EXPECT_NEAR(release_steps, release_expect, 1.5);
        EXPECT_EQ(env.value, 0.0f);
        EXPECT_EQ(env.stage, EnvStage::Idle);

        // Idle stays put, and a note off there does nothing.
        env.release();
        // A release in Idle keeps the stage Idle, and the next step still returns 0.
        EXPECT_EQ(env.stage, EnvStage::Idle);
        EXPECT_EQ(env.step(s, DT), 0.0f);
    }
}

TEST(Envelope, ZeroTimesTakeOneStep) {
    // Zero times make each stage finish on its first step under both laws: attack lands on 1,
    // decay on the 0.6 sustain and release on 0.
    for (const EnvShape law : {EnvShape::Lin, EnvShape::Exp}) {
        const EnvelopeSettings s = settings(0.0f, 0.0f, 0.6f, 0.0f, law);
        Envelope env;
        env.trigger();
        EXPECT_EQ(env.step(s, DT), 1.0f);
        EXPECT_EQ(env.stage, EnvStage::Decay);
        EXPECT_EQ(env.step(s, DT), 0.6f);
        EXPECT_EQ(env.stage, EnvStage::Sustain);
        env.release();
        EXPECT_EQ(env.step(s, DT), 0.0f);
        EXPECT_EQ(env.stage, EnvStage::Idle);
    }
}

TEST(Envelope, RetriggerDuringReleaseRisesFromTheCurrentValue) {
    for (const EnvShape law : {EnvShape::Lin, EnvShape::Exp}) {
        const EnvelopeSettings s = settings(0.5f, 0.2f, 0.7f, 1.0f, law);
        Envelope env;
        // Value and stage are set directly, to start in Sustain at 0.7 without running attack and
        // decay.
        env.value = 0.7f;
        env.stage = EnvStage::Sustain;
        env.release();
        for (int i = 0; i < 50; ++i) env.step(s, DT);
        const float from = env.value;
        ASSERT_GT(from, 0.1f);
        ASSERT_LT(from, 0.7f);
        // A retrigger keeps the current value instead of restarting from 0, so the first attack
        // step adds to from.
        env.trigger();
        const float next = env.step(s, DT);
        // 1.7917595 is ln 6 in float, the same attack coefficient as in LawsPerTick, here applied
        // to the gap from the current value to 1.2.
        const float expect =
            law == EnvShape::Lin
                ? from + DT / 0.5f
                : from + (1.2f - from) * (1.0f - std::exp(-1.7917595f * DT / 0.5f));
        EXPECT_FLOAT_EQ(next, expect);
        EXPECT_EQ(env.stage, EnvStage::Attack);
    }
}

TEST(Envelope, SustainRaisedDuringDecay) {
    // Exp moves up towards the new level; Lin takes it at the next step.
    Envelope exp_env{0.3f, EnvStage::Decay};
    // The envelope starts in Decay at 0.3, below the 0.9 sustain, so the exponential law moves up
    // towards the level and stays in Decay after one step.
    const EnvelopeSettings exp_s = settings(0.1f, 1.0f, 0.9f, 0.1f, EnvShape::Exp);
    const float up = exp_env.step(exp_s, DT);
    EXPECT_GT(up, 0.3f);
    EXPECT_LT(up, 0.9f);
    EXPECT_EQ(exp_env.stage, EnvStage::Decay);

    Envelope lin_env{0.3f, EnvStage::Decay};
    // The linear law instead lands on 0.9 at once and enters Sustain.
    EXPECT_EQ(lin_env.step(settings(0.1f, 1.0f, 0.9f, 0.1f, EnvShape::Lin), DT), 0.9f);
    EXPECT_EQ(lin_env.stage, EnvStage::Sustain);
}

TEST(Envelope, SustainIsLimitedToTheUnitRange) {
    // Sustain is clamped to 0..1 under either law: 1.5 reads as 1 and −0.5 as 0.
    Envelope env{0.5f, EnvStage::Sustain};
    EXPECT_EQ(env.step(settings(0, 0, 1.5f, 0, EnvShape::Lin), DT), 1.0f);
    EXPECT_EQ(env.step(settings(0, 0, -0.5f, 0, EnvShape::Exp), DT), 0.0f);
}
