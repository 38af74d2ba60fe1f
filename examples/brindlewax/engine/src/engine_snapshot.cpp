/*
 * Packs what the display needs from the synth into a fixed array of 32-bit words, and gathers a
 * short list of meter readings. Every word is a float stored by its bit pattern, so a reader has
 * to bit-cast each word back to a float. fill writes the focused stack's active flag and note,
 * then one block per oscillator, starting at osc_word(osc, 0), with the morph, the segments, the
 * sampled curve, the spread outlines and the nodes. Both functions use focused_sounding_stack, so
 * a focused stack that has gone idle reads as no stack at all.
 */
#include "brindlewax-engine/engine_snapshot.hpp"

#include <cmath>

#include "brindlewax-engine/effects_chain.hpp"

namespace bw {

namespace {

// Equal to 2^-32, so a phase of 0x80000000 becomes 0.5 and 0x40000000 becomes 0.25.
constexpr float PHASE_UNIT = 0x1p-32f;  // one 32-bit phase unit as a share of the cycle

// The float's bits go into the word unchanged; there is no numeric conversion to an integer.
void put(std::array<uint32_t, EngineSnapshot::WORDS>& words, size_t word, float value) {
    words[word] = std::bit_cast<uint32_t>(value);
}

void put_curve(std::array<uint32_t, EngineSnapshot::WORDS>& words, size_t first,
               const Curve& curve) {
    for (size_t i = 0; i < EngineSnapshot::CURVE_SAMPLES; ++i) {
        // Sample i is read at phase i·2^24, so neighbouring samples are 1/256 of a cycle apart; i
        // = 64 reads the curve a quarter of the way through.
        put(words, first + i, curve.value_at(static_cast<uint32_t>(i) << 24));
    }
}

}  // namespace

const Stack* focused_sounding_stack(const Synth& synth) {
    const std::optional<size_t> focused = synth.focused_stack();
    if (!focused) return nullptr;
    const Stack& s = synth.stack(*focused);
    // A focused stack that is Idle is treated like no focus, so the snapshot and the meters show
    // zeros for it.
    return s.state == StackState::Idle ? nullptr : &s;
}

void EngineSnapshot::fill(const Synth& synth) {
    const Stack* focused = focused_sounding_stack(synth);
    put(words, ACTIVE, focused ? 1.0f : 0.0f);
    put(words, NOTE, focused ? static_cast<float>(focused->note) : 0.0f);
    for (size_t osc = 0; osc < 2; ++osc) {
        const OscDisplay& d = synth.display(osc);
        const size_t base = osc_word(osc, 0);
        put(words, base + MORPH, d.morph);
        put(words, base + SEGMENT_COUNT, static_cast<float>(d.current.count));
        for (size_t i = 0; i < Curve::MAX_SEGMENTS; ++i) {
            put(words, base + SEGMENT_STARTS + i,
                static_cast<float>(d.current.starts[i]) * PHASE_UNIT);
        }
        put_curve(words, base + CURVE, d.current);
        put(words, base + SPREAD_SHOWN, d.spread_shown ? 1.0f : 0.0f);
        // When the spread is hidden, the two outline blocks are not written and keep whatever the
        // array held before.
        if (d.spread_shown) {
            put_curve(words, base + SPREAD_LOW, d.spread_low);
            put_curve(words, base + SPREAD_HIGH, d.spread_high);
        }
        for (size_t i = 0; i < CURVE_POINTS; ++i) put(words, base + NODES + i, d.nodes[i]);
    }
}

std::array<float, ENGINE_METERS> take_engine_meters(const Synth& synth, Fx& fx) {
    const Stack* focused = focused_sounding_stack(synth);
    return {
        20.0f * std::log10(fx.take_limiter_min_gain()),
        static_cast<float>(synth.sounding_count()),
        focused ? focused->amp.value : 0.0f,
        focused ? focused->mod.value : 0.0f,
        focused ? focused->lfo1.outputs[0] : 0.0f,
        synth.lfo2_output(),
        synth.display(0).morph,
        synth.display(1).morph,
    };
}

}  // namespace bw
