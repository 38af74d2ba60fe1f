#pragma once
// The vocabulary the random patch recipes are written in: each setter writes one
// group of related parameters into the working value list, some with draws of their
// own. Every write goes through the parameter's clamp. [main-thread]
#include <cstdint>
#include <span>
#include <string_view>

#include "brindlewax-engine/engine_params.hpp"
#include "brindlewax-engine/param_key.hpp"
#include "brindlewax-engine/param_table.hpp"
#include "brindlewax/random_patch_draws.hpp"

namespace bw {

// The 238 plain values of a patch being built, by ParamIndex.
using PatchValues = std::span<float, PARAM_COUNT>;

// Oscillator numbers as ParamKey counts them.
inline constexpr uint64_t OSC1 = 0;
inline constexpr uint64_t OSC2 = 1;

fl::ParamIndex global_index(GlobalParam p);
fl::ParamIndex osc_index(uint64_t osc, OscParam p, uint8_t shape = 0, uint64_t element = 0);

// Stores the value after the parameter's clamp (range, and whole numbers where stepped).
void write_param(PatchValues values, fl::ParamIndex index, float value);
inline void write_global(PatchValues values, GlobalParam p, float value) {
    write_param(values, global_index(p), value);
}
inline void write_osc(PatchValues values, uint64_t osc, OscParam p, float value) {
    write_param(values, osc_index(osc, p), value);
}
inline float global_value(PatchValues values, GlobalParam p) {
    return values[global_index(p)];
}
inline float osc_value(PatchValues values, uint64_t osc, OscParam p) {
    return values[osc_index(osc, p)];
}

// What the second oscillator adds to a patch.
enum class LayerKind : uint8_t { None, OctaveDown, Twin, OctaveUp, Fifth, TwoOctavesUp };

// How likely each effect is chosen by randomise_effects.
struct EffectWeights {
    float reverb;
    float delay;
    float phaser;
};

// Setters without draws.
void set_amp_envelope(PatchValues values, float attack, float decay, float sustain, float release);
void set_morph(PatchValues values, uint64_t osc, float morph, float env, float lfo1, float lfo2);
void set_osc2_tuning(PatchValues values, int32_t octaves, int32_t semitones, float fine);
void set_stack(PatchValues values, int64_t voices, float detune, float pan);
void set_mod_envelope(PatchValues values, float depth, float decay, float sustain);
void write_curve_params(PatchValues values, uint64_t osc, uint8_t shape, const CurveParams& p);
// The position of a division label; 6 ("1/4") for a label it does not know.
float division_index(std::string_view label);

// Setters with draws, in the order documented beside each.
// One j.
void jitter_param(PatchValues values, PatchRng& rng, GlobalParam p, float base, float lo, float hi);
// Mode Solo; one u for Legato.
void set_solo_legato(PatchValues values, PatchRng& rng, float legato_probability);
// 30 draws: per shape the seven segment walks, then the eight node walks.
void set_walks(PatchValues values, PatchRng& rng, uint64_t osc, float point_amount,
               float segment_amount, float rate);
// Two draws: Rate, then Free.
void randomise_lfo1(PatchValues values, PatchRng& rng, float pitch, float vibrato, float delay,
                    float fade);
// Three draws: Shape, then two for Rate.
void randomise_lfo2(PatchValues values, PatchRng& rng, float lo_hz, float hi_hz);
void set_layering(PatchValues values, PatchRng& rng, LayerKind kind, float level, float walk_base,
                  float rate_factor);
// Nothing below 0.25; one effect, or two from 0.7 on.
void randomise_effects(PatchValues values, PatchRng& rng, float amount, EffectWeights weights);

}  // namespace bw
