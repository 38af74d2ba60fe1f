#pragma once
#include <array>
#include <bit>
#include <cstdint>

#include "brindlewax-engine/synth.hpp"

namespace bw {

class Fx;

// The frame of engine state the editor draws from: the focused voice and, per
// oscillator, the curve it plays right now. Words hold f32 bit patterns, the form in
// which they cross to the editor.
struct EngineSnapshot {
    static constexpr size_t WORDS = 1574;
    static constexpr size_t ACTIVE = 0;  // 1.0 while a focused stack sounds
    static constexpr size_t NOTE = 1;
    static constexpr size_t CURVE_SAMPLES = 256;

    // Word offsets inside one oscillator's block.
    static constexpr size_t OSC_FIRST = 2;
    static constexpr size_t OSC_WORDS = 786;
    static constexpr size_t MORPH = 0;
    static constexpr size_t SEGMENT_COUNT = 1;
    static constexpr size_t SEGMENT_STARTS = 2;  // seven phases, 0..1
    static constexpr size_t CURVE = 9;
    static constexpr size_t SPREAD_SHOWN = 265;
    static constexpr size_t SPREAD_LOW = 266;
    static constexpr size_t SPREAD_HIGH = 522;
    static constexpr size_t NODES = 778;
    static_assert(NODES + CURVE_POINTS == OSC_WORDS);
    static_assert(OSC_FIRST + 2 * OSC_WORDS == WORDS);

    static constexpr size_t osc_word(size_t osc, size_t offset) {
        return OSC_FIRST + osc * OSC_WORDS + offset;
    }

    std::array<uint32_t, WORDS> words{};

    // Refills the frame from the synth's display state. The spread-edge words keep
    // what an earlier frame left there while the spread is not shown.
    void fill(const Synth& synth);

    float at(size_t word) const { return std::bit_cast<float>(words[word]); }
};

// The eight meter values, by meter index.
enum class EngineMeter : uint64_t {
    LimiterReduction = 0,  // dB, 0 or below, since the previous read
    Voices = 1,            // sounding stacks
    AmpEnvelope = 2,       // focused stack
    ModEnvelope = 3,       // focused stack
    Lfo1 = 4,              // focused stack, unison copy 0
    Lfo2 = 5,
    Osc1Morph = 6,
    Osc2Morph = 7,
};
inline constexpr size_t ENGINE_METERS = 8;

// Reads the meters; the limiter's smallest gain starts again from 1.
std::array<float, ENGINE_METERS> take_engine_meters(const Synth& synth, Fx& fx);

// The focused stack when there is one that is not Idle.
const Stack* focused_sounding_stack(const Synth& synth);

}  // namespace bw
