#pragma once
#include <array>
#include <cstdint>
#include <limits>

#include "brindlewax-engine/engine_params.hpp"

namespace bw {

// Generator seeds: the synth's LFO 2 and the LFO 1 instance of a stack slot's unison copy.
inline constexpr uint64_t LFO2_GENERATOR = 0x1F020000C0DE0003ULL;
constexpr uint64_t lfo1_generator(uint64_t slot, uint64_t copy) {
    return 0x53A0B9613CAC61BBULL + (8 * slot + copy) * 0x632BE5A6ULL;
}

// Phase at which a note restarts LFO 1; every shape but Square and S&H starts at the value 0.
float lfo_start_phase(LfoShape shape);

// Rate of a tick in Hz: the synced rate at the tempo when sync is on, else the free rate;
// limited to 0.001..40 Hz.
float lfo_rate(float rate, bool sync, uint64_t division, float tempo);

// One LFO instance, stepped once per control tick.
struct LfoState {
    uint64_t generator = 1;  // sample-and-hold generator
    float control_rate = 1.0f;
    float phase = 0.0f;  // 0 <= phase < 1
    float increment = 1.0f;
    float held = 0.0f;  // -1 <= held < 1

    LfoState() = default;
    LfoState(uint64_t generator_state, float control_rate_hz)
        : generator(generator_state),
          control_rate(control_rate_hz),
          increment(1.0f / control_rate_hz) {}

    // Advances one tick at rate_hz and returns the value of the shape at the new phase.
    float step(float rate_hz, LfoShape shape);
};

// The eight LFO 1 instances of one stack, one per unison copy, with their delay and fade-in.
struct StackLfo {
    static constexpr size_t COPIES = 8;

    std::array<LfoState, COPIES> states{};
    std::array<float, COPIES> outputs{};
    // Seconds since the stack's last start; a stack never started has the fade fully open.
    float time = std::numeric_limits<float>::max();

    StackLfo() = default;
    StackLfo(uint64_t slot, float control_rate_hz);

    // A note start or re-attack: the delay counts again; phases restart unless free-running.
    void restart(LfoShape shape, bool free_running);

    // One control tick of dt seconds: fade amount from time, delay and fade, then every copy.
    void tick(float rate_hz, LfoShape shape, float delay, float fade, float dt);
};

}  // namespace bw
