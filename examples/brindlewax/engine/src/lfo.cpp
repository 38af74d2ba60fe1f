#include "brindlewax-engine/lfo.hpp"

#include <bit>
#include <cmath>

#include "brindlewax-engine/sync_divisions.hpp"
#include "frescoline-base/numeric.hpp"

namespace bw {
namespace {

// Plain xorshift64 (13, 7, 17): the sample-and-hold generator advances at every wrap.
float next_held(uint64_t& x) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return static_cast<float>(static_cast<int64_t>(x)) * 0x1p-63f;
}

float shape_value(LfoShape shape, float p, float held) {
    switch (shape) {
        case LfoShape::Sine: {
            // Parabolic sine: 0 at 0, 1 at 0.25, -1 at 0.75.
            const float c = p - 0.5f;
            const float m = (std::fabs(c) - 0.5f) * c * 16.0f;
            return (std::fabs(m) - 1.0f) * 0.225f * m + m;
        }
        case LfoShape::Tri:
            return 1.0f - 4.0f * std::fabs(p - 0.5f);
        case LfoShape::SawUp:
            return 2.0f * p - 1.0f;
        case LfoShape::SawDown:
            return 1.0f - 2.0f * p;
        case LfoShape::Square:
            return p < 0.5f ? 1.0f : -1.0f;
        case LfoShape::SampleHold:
            return held;
    }
    return 0.0f;
}

}  // namespace

float lfo_start_phase(LfoShape shape) {
    switch (shape) {
        case LfoShape::Tri:
            return 0.25f;
        case LfoShape::SawUp:
        case LfoShape::SawDown:
            return 0.5f;
        default:
            return 0.0f;
    }
}

float lfo_rate(float rate, bool sync, uint64_t division, float tempo) {
    const float hz = sync ? synced_rate_hz(division, tempo) : rate;
    return fl::clamp_keep_nan(hz, 0.001f, 40.0f);
}

namespace {

// The phase part of a step, with the increment already worked out.
void advance(LfoState& s, float increment) {
    s.increment = increment;
    s.phase = s.phase + increment;
    if (s.phase >= 1.0f) {
        s.held = next_held(s.generator);
        // The fractional part, so that increments above one cycle per tick stay in [0, 1).
        s.phase = s.phase - std::floor(s.phase);
    }
}

}  // namespace

float LfoState::step(float rate_hz, LfoShape shape) {
    advance(*this, rate_hz / control_rate);
    return shape_value(shape, phase, held);
}

StackLfo::StackLfo(uint64_t slot, float control_rate_hz) {
    for (size_t j = 0; j < COPIES; ++j)
        states[j] = LfoState(lfo1_generator(slot, j), control_rate_hz);
}

void StackLfo::restart(LfoShape shape, bool free_running) {
    time = 0.0f;
    if (free_running) return;
    const float start = lfo_start_phase(shape);
    for (LfoState& s : states) s.phase = start;
}

void StackLfo::tick(float rate_hz, LfoShape shape, float delay, float fade, float dt) {
    float amount;
    if (delay > time) {
        amount = 0.0f;
    } else if (fade <= 0.0f) {
        amount = 1.0f;
    } else {
        amount = fl::fmin((time - delay) / fade, 1.0f);
    }
    // The copies share their control rate, so one division usually serves all of them.
    float increment = 0.0f;
    for (size_t j = 0; j < COPIES; ++j) {
        const float rate = states[j].control_rate;
        if (j == 0 ||
            std::bit_cast<uint32_t>(rate) != std::bit_cast<uint32_t>(states[j - 1].control_rate)) {
            increment = rate_hz / rate;
        }
        advance(states[j], increment);
    }
    // One loop per shape, so the shape is chosen once and the copies run side by side.
    const auto shaped = [&]<LfoShape S>() {
        std::array<float, COPIES> phases, helds;
        for (size_t j = 0; j < COPIES; ++j) phases[j] = states[j].phase;
        for (size_t j = 0; j < COPIES; ++j) helds[j] = states[j].held;
        for (size_t j = 0; j < COPIES; ++j) {
            outputs[j] = shape_value(S, phases[j], helds[j]) * amount;
        }
    };
    // The shape made a template argument; one outside the list plays silence.
    const bool known = [&]<LfoShape... S>() {
        return ((shape == S && (shaped.template operator()<S>(), true)) || ...);
    }
    .template operator()<LfoShape::Sine, LfoShape::Tri, LfoShape::SawUp, LfoShape::SawDown,
                         LfoShape::Square, LfoShape::SampleHold>();
    if (!known) outputs.fill(0.0f * amount);
    const float end = delay + fade;
    // fmin takes the end when the sum is NaN.
    if (time < end) time = fl::fmin(time + dt, end);
}

}  // namespace bw
