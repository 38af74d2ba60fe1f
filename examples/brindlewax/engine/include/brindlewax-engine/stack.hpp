#pragma once
#include <array>
#include <cstdint>

#include "brindlewax-engine/curve_osc.hpp"
#include "brindlewax-engine/envelope.hpp"
#include "brindlewax-engine/lfo.hpp"
#include "brindlewax-engine/voice_math.hpp"
#include "brindlewax-engine/walks.hpp"

namespace bw {

inline constexpr size_t STACKS = 20;
inline constexpr size_t MAX_SOUNDING = 16;
inline constexpr size_t UNISON = 8;

// Seed of oscillator 2's walks, derived from the one "Seed".
inline constexpr uint64_t OSC2_SEED_XOR = 0xA0761D6478BD642FULL;

enum class StackState : uint8_t {
    Idle = 0,      // silent and free
    Held = 1,      // key down, or held by the sustain pedal
    Released = 2,  // envelopes releasing
    Fading = 3,    // stolen: 5 ms ramp to silence, then Idle
};

// Gains that glide linearly across one control block.
struct GainGlide {
    float previous = 0.0f;
    float current = 0.0f;
};

struct PanGlide {
    float previous_left = 1.0f;
    float previous_right = 1.0f;
    float current_left = 1.0f;
    float current_right = 1.0f;
};

// One unison copy of one oscillator: whether it (re)starts at the next tick, and where.
struct UnisonEntry {
    bool start_pending = false;
    uint32_t start_phase = 0;  // 2^32 = one cycle
};

// Everything one oscillator of a stack owns.
struct StackOsc {
    std::array<UnisonEntry, UNISON> unison{};
    OscBank bank;
    std::array<uint32_t, UNISON> increments{};  // 2^32 = one cycle per sample
    WalkerSet walkers;
    DriftBank drift;
    std::array<PanGlide, UNISON> pans{};
    // Each copy's last pan position and its gains: the pan law only runs again when the
    // position's bits change. Bit j of pan_known: copy j has one.
    std::array<float, UNISON> pan_positions{};
    std::array<PanGain, UNISON> pan_gains{};
    uint32_t pan_known = 0;
    GainGlide gain;
};

// One voice: a key played by both oscillators with up to eight unison copies.
// Built once with the synth and rebuilt in place; never allocates.
struct Stack {
    std::array<StackOsc, 2> oscs;
    Envelope amp;
    Envelope mod;
    uint64_t start_order = 0;
    uint64_t fade_order = 0;
    uint64_t unison_count = 1;
    std::array<float, UNISON> spread{};  // -1 (first copy) .. +1 (last copy); 0 alone
    StackLfo lfo1;
    float velocity_gain = 1.0f;
    float unison_gain = 1.0f;  // 1/sqrt(unison count)
    float kill_gain = 1.0f;    // 1 unless fading
    StackState state = StackState::Idle;
    uint8_t note = 60;

    Stack() = default;
    // A fresh stack for a slot; its walkers restart when it first starts.
    Stack(uint64_t seed, uint64_t slot, float control_rate);

    bool sounding() const { return state == StackState::Held || state == StackState::Released; }
};

// Generator states of a slot's drift banks for a seed (oscillator 0 or 1).
uint64_t drift_generator(uint64_t seed, uint64_t slot, size_t osc);

}  // namespace bw
