/*
 * Moves an envelope one time step through Attack, Decay, Sustain, Release and Idle, under either
 * an exponential or a linear law. step clamps sustain into [0, 1], keeping NaN, and passes it to
 * the chosen stepper. Each stepper changes stage when its value crosses a threshold, and at that
 * point it snaps the value exactly onto the target. Entry into Attack and Release happens outside
 * these functions.
 */
#include "brindlewax-engine/envelope.hpp"

#include <cmath>

#include "frescoline-base/numeric.hpp"

namespace bw {
namespace {

// ln 6, so that an attack aiming at 1.2 from 0 crosses 1 after exactly the attack time.
constexpr float NEG_LN6 = -1.7917595f;
// With rate -5, a decay or release that runs for its full set time leaves e^-5, about 0.7%, of the
// starting distance.
constexpr float EXP_RATE = -5.0f;
// Exponential stages never reach their target exactly, so within this distance the value is
// snapped and the stage ends.
constexpr float SETTLE = 0.0001f;

// Fraction of the remaining distance covered in dt.
float approach(float rate, float dt, float time) {
    // A zero or negative time gives 1, which covers the whole distance in one step. When dt equals
    // time at rate -5, the result is 1 - e^-5 ≈ 0.993.
    return time > 0.0f ? 1.0f - std::exp(rate * dt / time) : 1.0f;
}

// Fraction of the full range covered in dt along a straight line.
float line(float dt, float time) {
    return time <= 0.0f ? 1.0f : fl::fmin(dt / time, 1.0f);
}

void step_exp(Envelope& env, const EnvelopeSettings& s, float sustain, float dt) {
    switch (env.stage) {
        case EnvStage::Attack:
            // With a zero attack time the value jumps to 1.2, and the check below clamps it to 1
            // and moves to Decay within the same step.
            env.value = env.value + (1.2f - env.value) * approach(NEG_LN6, dt, s.attack);
            if (env.value >= 1.0f) {
                env.value = 1.0f;
                env.stage = EnvStage::Decay;
            }
            break;
        case EnvStage::Decay:
            env.value = env.value + (sustain - env.value) * approach(EXP_RATE, dt, s.decay);
            // The distance is compared both ways, so the stage ends as soon as the value is within
            // SETTLE of sustain.
            if (std::fabs(env.value - sustain) <= SETTLE) {
                env.value = sustain;
                env.stage = EnvStage::Sustain;
            }
            break;
        case EnvStage::Sustain:
            env.value = sustain;
            break;
        case EnvStage::Release:
            // Release scales the current level down by a fixed fraction each step, so it follows
            // the same curve from any starting level.
            env.value = env.value - approach(EXP_RATE, dt, s.release) * env.value;
            if (env.value <= SETTLE) {
                env.value = 0.0f;
                env.stage = EnvStage::Idle;
            }
            break;
        case EnvStage::Idle:
            break;
    }
}

void step_lin(Envelope& env, const EnvelopeSettings& s, float sustain, float dt) {
    switch (env.stage) {
        case EnvStage::Attack:
            env.value = env.value + line(dt, s.attack);
            if (env.value >= 1.0f) {
                env.value = 1.0f;
                env.stage = EnvStage::Decay;
            }
            break;
        case EnvStage::Decay:
            // Each step falls by dt/decay of the full range, not of the distance to sustain. With
            // a sustain of 0.8, Decay therefore lasts only 0.2 of the decay time.
            env.value = env.value - line(dt, s.decay);
            if (env.value <= sustain) {
                env.value = sustain;
                env.stage = EnvStage::Sustain;
            }
            break;
        case EnvStage::Sustain:
            env.value = sustain;
            break;
        case EnvStage::Release:
            env.value = env.value - line(dt, s.release);
            if (env.value <= 0.0f) {
                env.value = 0.0f;
                env.stage = EnvStage::Idle;
            }
            break;
        case EnvStage::Idle:
            break;
    }
}

}  // namespace

float Envelope::step(const EnvelopeSettings& settings, float dt) {
    const float sustain = fl::clamp_keep_nan(settings.sustain, 0.0f, 1.0f);
    if (settings.law == EnvShape::Exp) {
        step_exp(*this, settings, sustain, dt);
    } else {
        step_lin(*this, settings, sustain, dt);
    }
    return value;
}

}  // namespace bw
