/*
 * Provides the write helpers the random-patch recipes build on: index lookup through ParamKey,
 * stores through the parameter table's clamp, and setters that fill an envelope, morph, stack,
 * walk, LFO, layer or effect block in one call. Every store goes through write_param, so each
 * value passes its parameter's clamp whatever a caller hands in. The randomising setters take
 * draws from the caller's PatchRng in a fixed order and so share the calling recipe's draw
 * sequence. set_layering and randomise_effects sit on top and dispatch to the tuning, shape, walk
 * and effect helpers.
 */
#include "brindlewax/random_patch_setters.hpp"

#include <algorithm>
#include <cmath>

#include "brindlewax-engine/sync_divisions.hpp"
#include "brindlewax/random_patch_shapes.hpp"

namespace bw {

// Geometric interpolation: t = 0 gives lo, and t ≥ 1 returns hi exactly, avoiding pow's rounding.
// For example, lo 1.5, hi 7 and t 0.5 give 1.5 * sqrt(4.67) ≈ 3.24. lo must be non-zero because hi
// / lo divides by it.
float expo(float lo, float hi, float t) {
    if (t >= 1.0f) return hi;
    const float ratio = hi / lo;
    return lo * std::pow(ratio, t);
}

fl::ParamIndex global_index(GlobalParam p) {
    return ParamKey::global_param(static_cast<uint8_t>(p)).index();
}

fl::ParamIndex osc_index(uint64_t osc, OscParam p, uint8_t shape, uint64_t element) {
    return ParamKey::osc_param(osc, p, shape, element).index();
}

// Every store passes through the table entry's clamp, so callers may hand in values outside a
// parameter's range.
void write_param(PatchValues values, fl::ParamIndex index, float value) {
    values[index] = param_table()[index].clamp(value);
}

void set_amp_envelope(PatchValues values, float attack, float decay, float sustain, float release) {
    write_global(values, GlobalParam::AmpAttack, attack);
    write_global(values, GlobalParam::AmpDecay, decay);
    write_global(values, GlobalParam::AmpSustain, sustain);
    write_global(values, GlobalParam::AmpRelease, release);
}

void set_morph(PatchValues values, uint64_t osc, float morph, float env, float lfo1, float lfo2) {
    write_osc(values, osc, OscParam::Morph, morph);
    write_osc(values, osc, OscParam::MorphEnv, env);
    write_osc(values, osc, OscParam::MorphLfo1, lfo1);
    write_osc(values, osc, OscParam::MorphLfo2, lfo2);
}

// Stored as offsets: octave + 3 and semitone + 12. So -1 octave is stored as 2, and 7 semitones as
// 19.
void set_osc2_tuning(PatchValues values, int32_t octaves, int32_t semitones, float fine) {
    write_osc(values, OSC2, OscParam::Octave, static_cast<float>(octaves + 3));
    write_osc(values, OSC2, OscParam::Semi, static_cast<float>(semitones + 12));
    write_osc(values, OSC2, OscParam::Fine, fine);
}

// Width holds voices - 1, or 0 for zero or negative counts. Detune and pan are written only from
// two voices up, so a single voice keeps whatever those held before.
void set_stack(PatchValues values, int64_t voices, float detune, float pan) {
    write_global(values, GlobalParam::Width, voices > 0 ? static_cast<float>(voices - 1) : 0.0f);
    if (voices < 2) return;
    write_global(values, GlobalParam::StackDetune, detune);
    write_global(values, GlobalParam::StackPan, pan);
}

// Attack is fixed at 0.001 and release equals decay. Osc 1 morph is reset to 0 and its envelope
// depth set, which overwrites any earlier morph and depth.
void set_mod_envelope(PatchValues values, float depth, float decay, float sustain) {
    write_global(values, GlobalParam::ModEnvAttack, 0.001f);
    write_global(values, GlobalParam::ModEnvDecay, decay);
    write_global(values, GlobalParam::ModEnvSustain, sustain);
    write_global(values, GlobalParam::ModEnvRelease, decay);
    write_osc(values, OSC1, OscParam::Morph, 0.0f);
    write_osc(values, OSC1, OscParam::MorphEnv, depth);
}

void write_curve_params(PatchValues values, uint64_t osc, uint8_t shape, const CurveParams& p) {
    for (uint64_t i = 0; i < CURVE_SEGMENTS; ++i) {
        write_param(values, osc_index(osc, OscParam::SegWeight, shape, i), p.weights[i]);
        // Segment shape codes above 4 are stored as 4.
        const auto code = std::min<uint8_t>(static_cast<uint8_t>(p.shapes[i]), 4);
        write_param(values, osc_index(osc, OscParam::SegShape, shape, i), static_cast<float>(code));
    }
    for (uint64_t i = 0; i < CURVE_POINTS; ++i)
        write_param(values, osc_index(osc, OscParam::PointY, shape, i), p.y[i]);
}

// Linear search over SYNC_DIVISION_LABELS. A label not in the list yields 6.
float division_index(std::string_view label) {
    for (size_t i = 0; i < SYNC_DIVISION_LABELS.size(); ++i)
        if (SYNC_DIVISION_LABELS[i] == label) return static_cast<float>(i);
    return 6.0f;
}

void jitter_param(PatchValues values, PatchRng& rng, GlobalParam p, float base, float lo,
                  float hi) {
    // One j, then lerp over lo..hi at c01(base + j). The effect helpers pass their amount as base.
    const float j = rng.j();
    write_global(values, p, lerp(lo, hi, c01(base + j)));
}

void set_solo_legato(PatchValues values, PatchRng& rng, float legato_probability) {
    write_global(values, GlobalParam::Mode, 1.0f);
    // Always takes exactly one draw, and legato is on when it falls below legato_probability.
    write_global(values, GlobalParam::Legato, rng.u() < legato_probability ? 1.0f : 0.0f);
}

void set_walks(PatchValues values, PatchRng& rng, uint64_t osc, float point_amount,
               float segment_amount, float rate) {
    // Each segment and point walk of both shapes is scaled by its own 0.7..1.3 draw, segments
    // before points. A call therefore takes 2 * (CURVE_SEGMENTS + CURVE_POINTS) range draws, while
    // the rate is one value for the whole oscillator.
    for (uint8_t shape = 0; shape < 2; ++shape) {
        for (uint64_t i = 0; i < CURVE_SEGMENTS; ++i) {
            const float amount = rng.range(0.7f, 1.3f) * segment_amount;
            write_param(values, osc_index(osc, OscParam::SegWalk, shape, i), amount);
        }
        for (uint64_t i = 0; i < CURVE_POINTS; ++i) {
            const float amount = rng.range(0.7f, 1.3f) * point_amount;
            write_param(values, osc_index(osc, OscParam::PointWalk, shape, i), amount);
        }
    }
    write_osc(values, osc, OscParam::WalkRate, rate);
}

void randomise_lfo1(PatchValues values, PatchRng& rng, float pitch, float vibrato, float delay,
                    float fade) {
    // The rate is drawn first, in 4.5..6.5. Pitch, vibrato, delay and fade come from the caller,
    // and the free-run flag is drawn last.
    write_global(values, GlobalParam::Lfo1Shape, 0.0f);
    write_global(values, GlobalParam::Lfo1Rate, rng.range(4.5f, 6.5f));
    write_global(values, GlobalParam::Lfo1Pitch, pitch);
    write_global(values, GlobalParam::WheelVibrato, vibrato);
    write_global(values, GlobalParam::Lfo1Delay, delay);
    write_global(values, GlobalParam::Lfo1Fade, fade);
    write_global(values, GlobalParam::Lfo1Free, rng.u() < 0.5f ? 1.0f : 0.0f);
}

void randomise_lfo2(PatchValues values, PatchRng& rng, float lo_hz, float hi_hz) {
    // The shape is drawn first, then a and b, whose sum sets where in lo_hz..hi_hz the rate falls
    // on a geometric scale.
    const float shape = rng.pick<float>({{0.0f, 0.4f}, {1.0f, 0.5f}, {5.0f, 0.1f}});
    write_global(values, GlobalParam::Lfo2Shape, shape);
    const float a = rng.u();
    const float b = rng.j();
    // Not expo: at the top the rate is lo x ratio as rounded, not hi itself.
    write_global(values, GlobalParam::Lfo2Rate, lo_hz * std::pow(hi_hz / lo_hz, c01(a + b)));
}

namespace {

// Osc 2 as a detuned copy of Osc 1, the two spread apart.
void twin_layer(PatchValues values, PatchRng& rng) {
    // Detune is 3..9 with its sign taken from s. For example, a = 0.5 and s = 0.7 give -6.
    const float a = rng.u();
    const float s = rng.u();
    const float detune = 3.0f + 6.0f * a;
    set_osc2_tuning(values, 0, 0, s < 0.5f ? detune : -detune);
    // Osc 2 takes Osc 1's point count, closed flag and both shapes' curve params, so both
    // oscillators carry the same wave.
    write_osc(values, OSC2, OscParam::Points, osc_value(values, OSC1, OscParam::Points));
    write_osc(values, OSC2, OscParam::Closed, osc_value(values, OSC1, OscParam::Closed));
    for (uint8_t shape = 0; shape < 2; ++shape)
        write_curve_params(values, OSC2, shape,
                           curve_params_from_values(values, OSC1, shape).first);
    // The pans are mirrored: Osc 1 gets -pan and Osc 2 gets +pan.
    const float pan = rng.range(0.15f, 0.5f);
    write_osc(values, OSC1, OscParam::Pan, -pan);
    write_osc(values, OSC2, OscParam::Pan, pan);
}

}  // namespace

void set_layering(PatchValues values, PatchRng& rng, LayerKind kind, float level, float walk_base,
                  float rate_factor) {
    // Each pitched kind sets Osc 2's tuning and shape, then reaches the shared level and walk
    // writes after the switch.
    switch (kind) {
        case LayerKind::OctaveDown: {
            set_osc2_tuning(values, -1, 0, 0.0f);
            // One or three interior points, with harmonic-only tables on both shapes.
            const uint64_t n = rng.u() < 0.5f ? 1 : 3;
            random_shape_pair(values, rng, OSC2, n, ARCH_HARMONIC_ONLY, ARCH_HARMONIC_ONLY, 0.8f);
            break;
        }
        case LayerKind::Twin:
            twin_layer(values, rng);
            break;
        case LayerKind::OctaveUp: {
            set_osc2_tuning(values, 1, 0, rng.range(-4.0f, 4.0f));
            const uint64_t n = 1 + rng.below(3);
            random_shape_pair(values, rng, OSC2, n, ARCH_HARMONIC_ZIGZAG, ARCH_EDGY, 0.4f);
            break;
        }
        case LayerKind::Fifth: {
            const float a = rng.u();
            const float b = rng.u();
            // Seven semitones up, plus an extra octave when a < 0.5, with fine tuning of -3..3
            // from b.
            set_osc2_tuning(values, a < 0.5f ? 1 : 0, 7, -3.0f + 6.0f * b);
            const uint64_t n = 1 + rng.below(3);
            random_shape_pair(values, rng, OSC2, n, ARCH_HARMONIC_ZIGZAG, ARCH_HARMONIC_ZIGZAG,
                              0.5f);
            break;
        }
        case LayerKind::TwoOctavesUp: {
            set_osc2_tuning(values, 2, 0, rng.range(-3.0f, 3.0f));
            const uint64_t n = rng.u() < 0.5f ? 1 : 3;
            random_shape_pair(values, rng, OSC2, n, ARCH_HARMONIC_ONLY, ARCH_ZIGZAG_ONLY, 0.5f);
            break;
        }
        // None and unknown kinds silence Osc 2 and return before the walk writes, so this path
        // takes no draws.
        case LayerKind::None:
        default:
            write_osc(values, OSC2, OscParam::Level, 0.0f);
            return;
    }
    write_osc(values, OSC2, OscParam::Level, level);
    // The walk width is 0.08 times the c01 result, and the rate is 0.7..1.4 times rate_factor.
    const float w = c01(walk_base + rng.j()) * 0.08f;
    const float rate = rng.range(0.7f, 1.4f) * rate_factor;
    set_walks(values, rng, OSC2, w, 2.0f * w, rate);
}

namespace {

// These values serve as the weighted item ids and as the switch cases below.
enum Effect : uint8_t { REVERB = 0, DELAY = 1, PHASER = 2 };

void random_reverb(PatchValues values, PatchRng& rng, float amount) {
    write_global(values, GlobalParam::ReverbOn, 1.0f);
    jitter_param(values, rng, GlobalParam::ReverbSize, amount, 0.4f, 0.9f);
    const float j = rng.j();
    // The decay grows geometrically with amount across 1.5..7.
    write_global(values, GlobalParam::ReverbDecay, expo(1.5f, 7.0f, c01(amount + j)));
    write_global(values, GlobalParam::ReverbDamp, rng.range(0.3f, 0.7f));
    jitter_param(values, rng, GlobalParam::ReverbMix, amount, 0.12f, 0.4f);
}

void random_delay(PatchValues values, PatchRng& rng, float amount) {
    write_global(values, GlobalParam::DelayOn, 1.0f);
    // Tempo-synced when this draw is under 0.8; otherwise a free delay time of 180..600 is drawn.
    if (rng.u() < 0.8f) {
        write_global(values, GlobalParam::DelaySync, 1.0f);
        const std::string_view division = rng.pick<std::string_view>({{"1/4", 0.2f},
                                                                      {"1/4.", 0.15f},
                                                                      {"1/8", 0.2f},
                                                                      {"1/8.", 0.25f},
                                                                      {"1/8T", 0.1f},
                                                                      {"1/16", 0.1f}});
        write_global(values, GlobalParam::DelayDivision, division_index(division));
    } else {
        write_global(values, GlobalParam::DelaySync, 0.0f);
        write_global(values, GlobalParam::DelayTime, rng.range(180.0f, 600.0f));
    }
    jitter_param(values, rng, GlobalParam::DelayFeedback, amount, 0.2f, 0.5f);
    jitter_param(values, rng, GlobalParam::DelayMix, amount, 0.1f, 0.3f);
    write_global(values, GlobalParam::DelayPingPong, rng.u() < 0.4f ? 1.0f : 0.0f);
    write_global(values, GlobalParam::DelayColour, rng.range(-0.5f, 0.3f));
}

void random_phaser(PatchValues values, PatchRng& rng) {
    write_global(values, GlobalParam::PhaserOn, 1.0f);
    write_global(values, GlobalParam::PhaserRate, rng.range(0.08f, 0.8f));
    write_global(values, GlobalParam::PhaserDepth, rng.range(0.4f, 0.8f));
    write_global(values, GlobalParam::PhaserFeedback, rng.range(-0.5f, 0.6f));
    write_global(values, GlobalParam::PhaserMix, rng.range(0.3f, 0.5f));
}

}  // namespace

void randomise_effects(PatchValues values, PatchRng& rng, float amount, EffectWeights weights) {
    // Below 0.25 nothing is drawn or written. From 0.7 there are two rounds, which pick two
    // different effects.
    if (amount < 0.25f) return;
    const int rounds = amount >= 0.7f ? 2 : 1;
    for (int round = 0; round < rounds; ++round) {
        // Stops once every weight is 0 or less.
        if (weights.reverb <= 0.0f && weights.delay <= 0.0f && weights.phaser <= 0.0f) return;
        const fl::WeightedItem items[] = {
            {REVERB, weights.reverb}, {DELAY, weights.delay}, {PHASER, weights.phaser}};
        // The chosen effect's weight is zeroed before its helper runs, so the next round cannot
        // pick it again. For example, with weights {0.4, 0.6, 0.2} at amount 0.8, if delay comes
        // first, round two chooses between reverb at 0.4 and phaser at 0.2.
        switch (rng.weighted(items)) {
            case REVERB:
                weights.reverb = 0.0f;
                random_reverb(values, rng, amount);
                break;
            case DELAY:
                weights.delay = 0.0f;
                random_delay(values, rng, amount);
                break;
            // Ids other than REVERB and DELAY run the phaser.
            default:
                weights.phaser = 0.0f;
                random_phaser(values, rng);
                break;
        }
    }
}

}  // namespace bw
