/*
 * Fills a patch's parameter values with random but characterful settings, one recipe per flavour,
 * then caps and measures the result. run_recipe picks a recipe by the flavour's code. Each recipe
 * makes a fixed sequence of calls on the shared PatchRng and writes through the setter helpers, so
 * moving one draw changes every value drawn after it. limit_random_patch takes filled values, caps
 * levels, feedback and pitch swings, and stretches shapes with little swing to full scale.
 * estimate_patch_level reads values back and returns a loudness figure built from the RMS of the
 * oscillator curves.
 */
#include "brindlewax/random_patch_recipes.hpp"

#include <algorithm>
#include <cmath>

#include "brindlewax-engine/curve.hpp"
#include "brindlewax/random_patch_shapes.hpp"
#include "frescoline-base/numeric.hpp"

// Each step takes its draws in the order written; C++ leaves the order of argument
// evaluation open, so every draw is taken into a named value before it is used.

namespace bw {
namespace {

using G = GlobalParam;
using L = LayerKind;

// Shape tables chosen by a character draw.
struct TablePair {
    // Passed to random_shape_pair ahead of b; the constexpr pairs below fix both tables at once.
    ShapeArchetypeTable a;
    ShapeArchetypeTable b;
};

// n interior points from `first` + below(count), then mix, then the pair.
void shape_pair(PatchValues v, PatchRng& rng, uint64_t first, uint64_t count, float mix_lo,
                float mix_hi, TablePair tables) {
    // below returns uint64_t, so n is never less than first. recipe_fx passes first 0, which
    // allows n of 0, a case widen_wave handles by opening the shape.
    const uint64_t n = first + rng.below(count);
    const float mix = rng.range(mix_lo, mix_hi);
    random_shape_pair(v, rng, OSC1, n, tables.a, tables.b, mix);
}

TablePair tables_if(bool first, TablePair yes, TablePair no) {
    return first ? yes : no;
}

// The shared pairs: a harmonic-zigzag or mixed first table with an edgy second. Most recipes
// choose between them with a threshold on c1.
constexpr TablePair HZ_EDGY{ARCH_HARMONIC_ZIGZAG, ARCH_EDGY};
constexpr TablePair MIXED_EDGY{ARCH_MIXED, ARCH_EDGY};

// ja, jb, then the sustain draw.
void mod_envelope(PatchValues v, PatchRng& rng, float c1, float c2, float depth_lo, float depth_hi,
                  float decay_lo, float decay_hi, float sustain_lo, float sustain_hi) {
    // Both j draws come before anything is computed. Depth rises with c1 across
    // depth_lo..depth_hi. Decay uses 1 - c2, so a smaller c2 raises expo's argument and pushes the
    // decay toward decay_hi.
    const float ja = rng.j();
    const float jb = rng.j();
    const float depth = lerp(depth_lo, depth_hi, c01(c1 + ja));
    const float decay = expo(decay_lo, decay_hi, c01(1.0f - c2 + jb));
    // The sustain draw comes last. set_mod_envelope also uses decay as the release time.
    const float sustain = rng.range(sustain_lo, sustain_hi);
    set_mod_envelope(v, depth, decay, sustain);
}

// rate, one j, then the walks of Osc 1 at amount x c01(c3 + j).
float osc1_walks(PatchValues v, PatchRng& rng, float c3, float amount, float rate_lo,
                 float rate_hi) {
    // The rate is returned as drawn. Segment walks get twice the point amount w.
    const float rate = rng.range(rate_lo, rate_hi);
    const float w = amount * c01(c3 + rng.j());
    set_walks(v, rng, OSC1, w, 2.0f * w, rate);
    return rate;
}

// Stack detune and pan are drawn whatever the voice count.
void stack(PatchValues v, PatchRng& rng, int64_t voices, float detune_lo, float detune_hi,
           float pan_lo, float pan_hi) {
    // Both values are drawn even for one voice, so the number of draws is the same for every voice
    // count. set_stack ignores them below two voices.
    const float detune = rng.range(detune_lo, detune_hi);
    const float pan = rng.range(pan_lo, pan_hi);
    set_stack(v, voices, detune, pan);
}

void plain_lfo1(PatchValues v, PatchRng& rng) {
    // Only wheel vibrato is drawn here, and pitch depth, delay and fade stay 0. randomise_lfo1
    // still draws its own rate and free-run flag after this.
    const float vibrato = rng.range(10.0f, 30.0f);
    randomise_lfo1(v, rng, 0.0f, vibrato, 0.0f, 0.0f);
}

struct Bounds {
    float lo;
    float hi;
};

float draw(PatchRng& rng, Bounds b) {
    return rng.range(b.lo, b.hi);
}

// One j for a decay that is long when c2 is small, then sustain, release and attack.
void decaying_amp(PatchValues v, PatchRng& rng, float c2, Bounds decay, Bounds sustain,
                  Bounds release, Bounds attack) {
    // A smaller c2 raises expo's argument and so lengthens the decay. For example, decay {0.3,
    // 1.5} with an argument of 0.5 gives 0.3 * 5^0.5 ≈ 0.67 s.
    const float j = rng.j();
    const float decay_s = expo(decay.lo, decay.hi, c01(1.0f - c2 + j));
    const float sustain_level = draw(rng, sustain);
    const float release_s = draw(rng, release);
    const float attack_s = draw(rng, attack);
    set_amp_envelope(v, attack_s, decay_s, sustain_level, release_s);
}

// One j for an attack that is long when c2 is small, then sustain and release; 1 s decay.
void held_amp(PatchValues v, PatchRng& rng, float c2, Bounds attack, Bounds sustain,
              Bounds release) {
    // Uses the same inversion as decaying_amp, applied here to the attack: a smaller c2 gives a
    // slower attack.
    const float j = rng.j();
    const float attack_s = expo(attack.lo, attack.hi, c01(1.0f - c2 + j));
    const float sustain_level = draw(rng, sustain);
    const float release_s = draw(rng, release);
    set_amp_envelope(v, attack_s, 1.0f, sustain_level, release_s);
}

// Vibrato, drawn in the order pitch, wheel depth, delay, fade.
void vibrato_lfo1(PatchValues v, PatchRng& rng, Bounds pitch, Bounds vibrato, Bounds delay,
                  Bounds fade) {
    // randomise_lfo1 draws its rate and free-run flag after these four values.
    const float pitch_ct = draw(rng, pitch);
    const float vibrato_ct = draw(rng, vibrato);
    const float delay_s = draw(rng, delay);
    const float fade_s = draw(rng, fade);
    randomise_lfo1(v, rng, pitch_ct, vibrato_ct, delay_s, fade_s);
}

void recipe_bass(PatchValues v, PatchRng& rng, float c1, float c2, float c3, float c4) {
    // When this draw is under 0.7 the patch goes solo, and set_solo_legato takes one more draw.
    // Every later draw therefore shifts depending on this branch.
    if (rng.u() < 0.7f) set_solo_legato(v, rng, 0.5f);
    // 0.6 * c1 < 0.5 holds for c1 below about 0.833. For example, c1 = 0.8 gives 0.48 and the
    // harmonic-zigzag pair, while c1 = 0.9 gives 0.54 and the mixed pair.
    shape_pair(v, rng, 1, 4, 0.0f, 0.4f, tables_if(0.6f * c1 < 0.5f, HZ_EDGY, MIXED_EDGY));
    mod_envelope(v, rng, c1, c2, 0.4f, 0.95f, 0.08f, 0.6f, 0.0f, 0.3f);
    decaying_amp(v, rng, c2, {0.3f, 1.5f}, {0.5f, 0.9f}, {0.05f, 0.25f}, {0.001f, 0.008f});
    write_global(v, G::Velocity, rng.range(0.4f, 0.8f));
    osc1_walks(v, rng, c3, 0.05f, 0.3f, 1.5f);
    // The weights are 0.45, 0.4 and 0.15. A Twin copies Osc 1 and gets the louder 0.6..0.9 level,
    // while other kinds get 0.3..0.6. Only one range is drawn, whichever branch applies.
    const L kind = rng.pick<L>({{L::None, 0.45f}, {L::OctaveDown, 0.4f}, {L::Twin, 0.15f}});
    const float level = kind == L::Twin ? rng.range(0.6f, 0.9f) : rng.range(0.3f, 0.6f);
    // c3 is the walk base and 0.7 the rate factor for the Osc 2 walks that set_layering writes.
    set_layering(v, rng, kind, level, c3, 0.7f);
    const int64_t voices = rng.pick<int64_t>({{1, 0.6f}, {2, 0.3f}, {3, 0.1f}});
    stack(v, rng, voices, 3.0f, 10.0f, 0.0f, 0.4f);
    plain_lfo1(v, rng);
    // 0.6 * c4 must reach 0.25 for any effect, so c4 below about 0.417 leaves effects off. c4 = 1
    // gives 0.6, which is still under the 0.7 needed for a second effect.
    randomise_effects(v, rng, 0.6f * c4, {0.4f, 0.6f, 0.2f});
}

void recipe_keys(PatchValues v, PatchRng& rng, float c1, float c2, float c3, float c4) {
    shape_pair(v, rng, 1, 4, 0.0f, 0.5f, HZ_EDGY);
    mod_envelope(v, rng, c1, c2, 0.4f, 0.9f, 0.15f, 1.2f, 0.0f, 0.2f);
    // Neither helper writes a shape, so ModEnvShape is set here after mod_envelope and AmpShape
    // after decaying_amp.
    write_global(v, G::ModEnvShape, 1.0f);
    decaying_amp(v, rng, c2, {0.8f, 4.0f}, {0.0f, 0.4f}, {0.3f, 1.2f}, {0.001f, 0.005f});
    write_global(v, G::AmpShape, 1.0f);
    write_global(v, G::Velocity, rng.range(0.6f, 0.9f));
    osc1_walks(v, rng, c3, 0.04f, 0.3f, 1.0f);
    const L kind = rng.pick<L>(
        {{L::None, 0.35f}, {L::TwoOctavesUp, 0.3f}, {L::OctaveUp, 0.2f}, {L::Twin, 0.15f}});
    // TwoOctavesUp gets the quietest layer, 0.08..0.2. Only one range is drawn, whichever branch
    // applies.
    const float level = kind == L::Twin           ? rng.range(0.6f, 0.9f)
                        : kind == L::TwoOctavesUp ? rng.range(0.08f, 0.2f)
                                                  : rng.range(0.15f, 0.35f);
    set_layering(v, rng, kind, level, c3, 0.5f);
    // For the two octave-up kinds, Osc 2 morph is pinned at 0 and its envelope depth is drawn.
    // That extra draw happens only for these kinds.
    if (kind == L::OctaveUp || kind == L::TwoOctavesUp) {
        write_osc(v, OSC2, OscParam::Morph, 0.0f);
        write_osc(v, OSC2, OscParam::MorphEnv, rng.range(0.5f, 1.0f));
    }
    const int64_t voices = rng.pick<int64_t>({{1, 0.6f}, {2, 0.3f}, {3, 0.1f}});
    stack(v, rng, voices, 3.0f, 10.0f, 0.3f, 0.7f);
    plain_lfo1(v, rng);
    // 0.3 + 0.7 * c4 is at least 0.3 when c4 ≥ 0, so keys get at least one effect. They get two
    // once c4 reaches about 0.571 (0.3 + 0.7 * 0.571 ≈ 0.7).
    randomise_effects(v, rng, 0.3f + 0.7f * c4, {0.7f, 0.3f, 0.2f});
}

void recipe_pluck(PatchValues v, PatchRng& rng, float c1, float c2, float c3, float c4) {
    shape_pair(v, rng, 1, 4, 0.0f, 0.4f, tables_if(c1 < 0.5f, HZ_EDGY, MIXED_EDGY));
    {
        // Written inline rather than through mod_envelope because sustain is 0 and no sustain draw
        // is taken. Depth sits higher, at 0.6..1.0, and the decay is short, at 0.04..0.3.
        const float ja = rng.j();
        const float jb = rng.j();
        set_mod_envelope(v, lerp(0.6f, 1.0f, c01(c1 + ja)), expo(0.04f, 0.3f, c01(1.0f - c2 + jb)),
                         0.0f);
    }
    write_global(v, G::ModEnvShape, 1.0f);
    // Attack is fixed at 0.001 and sustain at 0, so the note ends within the drawn decay. The
    // decay takes its j before release is drawn.
    const float j = rng.j();
    const float decay = expo(0.15f, 0.8f, c01(1.0f - c2 + j));
    const float release = rng.range(0.1f, 0.4f);
    set_amp_envelope(v, 0.001f, decay, 0.0f, release);
    write_global(v, G::AmpShape, 1.0f);
    write_global(v, G::Velocity, rng.range(0.5f, 0.9f));
    osc1_walks(v, rng, c3, 0.05f, 0.5f, 2.0f);
    // Pitch envelope depth is written only when this draw is under 0.2, and its range draw exists
    // only then.
    if (rng.u() < 0.2f) write_global(v, G::ModEnvPitch, rng.range(1.0f, 5.0f));
    const L kind = rng.pick<L>({{L::None, 0.5f}, {L::OctaveUp, 0.3f}, {L::Fifth, 0.2f}});
    // The level draw is the only draw in the argument list, so it happens before set_layering's
    // own draws.
    set_layering(v, rng, kind, rng.range(0.2f, 0.4f), c3, 0.7f);
    const int64_t voices = rng.pick<int64_t>({{1, 0.5f}, {2, 0.35f}, {3, 0.15f}});
    stack(v, rng, voices, 4.0f, 12.0f, 0.3f, 0.9f);
    plain_lfo1(v, rng);
    randomise_effects(v, rng, 0.3f + 0.7f * c4, {0.3f, 0.7f, 0.15f});
}

void recipe_lead(PatchValues v, PatchRng& rng, float c1, float c2, float c3, float c4) {
    if (rng.u() < 0.7f) set_solo_legato(v, rng, 0.6f);
    // 0.7 * c1 + 0.3 < 0.5 holds only for c1 below about 0.286, so most leads get the mixed pair.
    shape_pair(v, rng, 1, 4, 0.0f, 0.5f, tables_if(0.7f * c1 + 0.3f < 0.5f, HZ_EDGY, MIXED_EDGY));
    // All three draws are taken before the branch, so both paths consume them. b and c become
    // offsets 0.24 * x - 0.12, which run from -0.12 at 0 to 0.12 at 1.
    const float a = rng.u();
    const float b = rng.u();
    const float c = rng.u();
    if (a < 0.5f) {
        const float depth = lerp(0.3f, 0.8f, c01(c1 + 0.24f * b - 0.12f));
        const float decay = expo(0.1f, 1.0f, c01(1.0f - c2 + 0.24f * c - 0.12f));
        set_mod_envelope(v, depth, decay, rng.range(0.2f, 0.6f));
    } else {
        // In place of an envelope, Osc 1 morph follows LFO 2 with a depth that rises with c3. LFO
        // 2 gets a rate between 0.08 and 0.8.
        set_morph(v, OSC1, 0.2f + 0.4f * b, 0.0f, 0.0f,
                  lerp(0.1f, 0.4f, c01(c3 + 0.24f * c - 0.12f)));
        randomise_lfo2(v, rng, 0.08f, 0.8f);
    }
    // A fast attack of 0.003..0.06 and a high sustain of 0.7..1.0.
    held_amp(v, rng, c2, {0.003f, 0.06f}, {0.7f, 1.0f}, {0.1f, 0.5f});
    write_global(v, G::Velocity, rng.range(0.2f, 0.6f));
    osc1_walks(v, rng, c3, 0.06f, 0.3f, 1.5f);
    // Takes the place of plain_lfo1 and gives pitch vibrato of 4..15 with a drawn delay and fade.
    vibrato_lfo1(v, rng, {4.0f, 15.0f}, {20.0f, 50.0f}, {0.2f, 0.6f}, {0.3f, 1.0f});
    const L kind =
        rng.pick<L>({{L::None, 0.3f}, {L::Twin, 0.3f}, {L::OctaveUp, 0.2f}, {L::Fifth, 0.2f}});
    const float level = kind == L::Twin ? rng.range(0.6f, 0.9f) : rng.range(0.2f, 0.45f);
    set_layering(v, rng, kind, level, c3, 0.7f);
    // Up to four voices; four has weight 0.05.
    const int64_t voices = rng.pick<int64_t>({{1, 0.5f}, {2, 0.3f}, {3, 0.15f}, {4, 0.05f}});
    stack(v, rng, voices, 4.0f, 14.0f, 0.2f, 0.7f);
    randomise_effects(v, rng, 0.25f + 0.75f * c4, {0.35f, 0.6f, 0.15f});
}

void recipe_pad(PatchValues v, PatchRng& rng, float c1, float c2, float c3, float c4) {
    // first 2 gives at least two interior points. Both tables are harmonic-zigzag when c1 < 0.5;
    // otherwise the second table is mixed.
    shape_pair(v, rng, 2, 4, 0.2f, 0.6f,
               tables_if(c1 < 0.5f, TablePair{ARCH_HARMONIC_ZIGZAG, ARCH_HARMONIC_ZIGZAG},
                         TablePair{ARCH_HARMONIC_ZIGZAG, ARCH_MIXED}));
    {
        // Osc 1 morph sits at 0.25..0.75 and is swept by LFO 2, with a depth of 0.15..0.5 that
        // rises with c3. m is drawn before j.
        const float m = rng.u();
        const float j = rng.j();
        set_morph(v, OSC1, 0.25f + 0.5f * m, 0.0f, 0.0f, lerp(0.15f, 0.5f, c01(c3 + j)));
    }
    randomise_lfo2(v, rng, 0.02f, 0.3f);
    {
        // Attack and release both lengthen as c2 falls, each with its own j. The s draw sits
        // between them, and decay is fixed at 2. With both expo arguments at 0, attack is 0.3 and
        // release 1.2.
        const float ja = rng.j();
        const float s = rng.u();
        const float jc = rng.j();
        set_amp_envelope(v, expo(0.3f, 3.0f, c01(1.0f - c2 + ja)), 2.0f, 0.7f + 0.3f * s,
                         expo(1.2f, 6.0f, c01(1.0f - c2 + jc)));
    }
    write_global(v, G::Velocity, rng.range(0.0f, 0.4f));
    {
        // The rate is drawn first. The width comes from lerp over 0.02..0.15 rather than from
        // osc1_walks' amount times c01.
        const float rate = rng.range(0.05f, 0.6f);
        const float w = lerp(0.02f, 0.15f, c01(c3 + rng.j()));
        set_walks(v, rng, OSC1, w, 2.0f * w, rate);
    }
    // Drift is 8 times the c01 result, so it grows with c3.
    write_global(v, G::Drift, 8.0f * c01(c3 + rng.j()));
    const L kind = rng.pick<L>({{L::None, 0.25f},
                                {L::Twin, 0.25f},
                                {L::OctaveUp, 0.2f},
                                {L::Fifth, 0.2f},
                                {L::OctaveDown, 0.1f}});
    const float level = kind == L::Twin ? rng.range(0.6f, 0.9f) : rng.range(0.2f, 0.45f);
    set_layering(v, rng, kind, level, c3, 0.3f);
    // Pitched layers get their own morph, swept by LFO 2 with negative depth, opposite to Osc 1's
    // positive sweep.
    if (kind == L::OctaveDown || kind == L::OctaveUp || kind == L::Fifth) {
        const float m = rng.u();
        const float j = rng.j();
        set_morph(v, OSC2, 0.3f + 0.4f * m, 0.0f, 0.0f, -lerp(0.1f, 0.4f, c01(c3 + j)));
    }
    // 2 plus below(5) means the pad stacks at least two voices.
    stack(v, rng, 2 + static_cast<int64_t>(rng.below(5)), 4.0f, 15.0f, 0.4f, 1.0f);
    // When this draw is under 0.5, Osc 1 gets a morph spread of 0.1..0.35.
    if (rng.u() < 0.5f) write_osc(v, OSC1, OscParam::MorphSpread, rng.range(0.1f, 0.35f));
    plain_lfo1(v, rng);
    randomise_effects(v, rng, 0.4f + 0.6f * c4, {0.8f, 0.2f, 0.3f});
}

void recipe_ensemble(PatchValues v, PatchRng& rng, float c1, float c2, float c3, float c4) {
    shape_pair(v, rng, 1, 4, 0.2f, 0.6f, tables_if(c1 < 0.5f, HZ_EDGY, MIXED_EDGY));
    {
        // Here Osc 1 morph is swept by LFO 1, the fourth argument, and its LFO 2 depth is 0.
        const float m = rng.u();
        const float j = rng.j();
        set_morph(v, OSC1, 0.2f + 0.4f * m, 0.0f, lerp(0.04f, 0.15f, c01(c3 + j)), 0.0f);
    }
    // When this draw is under 0.5, a full mod envelope is written. Osc 1's envelope depth then
    // replaces the 0 that set_morph just stored.
    if (rng.u() < 0.5f) {
        write_global(v, G::ModEnvAttack, rng.range(0.2f, 0.8f));
        write_global(v, G::ModEnvDecay, rng.range(0.5f, 2.0f));
        write_global(v, G::ModEnvSustain, rng.range(0.3f, 0.7f));
        write_global(v, G::ModEnvRelease, rng.range(0.5f, 1.5f));
        write_osc(v, OSC1, OscParam::MorphEnv, lerp(0.15f, 0.4f, c01(c1 + rng.j())));
    }
    // The attack is slower than the lead's (0.08..0.8), and the release runs 0.4..2.
    held_amp(v, rng, c2, {0.08f, 0.8f}, {0.8f, 1.0f}, {0.4f, 2.0f});
    write_global(v, G::Velocity, rng.range(0.2f, 0.6f));
    osc1_walks(v, rng, c3, 0.06f, 0.2f, 1.0f);
    vibrato_lfo1(v, rng, {4.0f, 12.0f}, {15.0f, 40.0f}, {0.1f, 0.5f}, {0.3f, 1.2f});
    // Overrides the free-run flag that randomise_lfo1 drew inside vibrato_lfo1. That draw has
    // still been taken.
    write_global(v, G::Lfo1Free, 1.0f);
    const L kind = rng.pick<L>({{L::None, 0.4f}, {L::OctaveUp, 0.35f}, {L::OctaveDown, 0.25f}});
    set_layering(v, rng, kind, rng.range(0.2f, 0.4f), c3, 0.5f);
    // Four or more voices, with a wide detune of 8..22.
    stack(v, rng, 4 + static_cast<int64_t>(rng.below(3)), 8.0f, 22.0f, 0.5f, 1.0f);
    if (rng.u() < 0.6f) write_osc(v, OSC1, OscParam::MorphSpread, rng.range(0.1f, 0.3f));
    randomise_effects(v, rng, 0.5f + 0.5f * c4, {0.85f, 0.15f, 0.2f});
}

void recipe_texture(PatchValues v, PatchRng& rng, float c1, float c2, float c3, float c4) {
    // 4 plus below(3) interior points. The first table becomes grainy once c1 reaches 0.4.
    shape_pair(v, rng, 4, 3, 0.0f, 0.4f,
               TablePair{c1 < 0.4f ? ShapeArchetypeTable(ARCH_HARMONIC_ZIGZAG)
                                   : ShapeArchetypeTable(ARCH_GRAINY),
                         ARCH_EDGY});
    {
        const float m = rng.u();
        const float j = rng.j();
        set_morph(v, OSC1, 0.3f + 0.4f * m, 0.0f, 0.0f, lerp(0.2f, 0.5f, c01(c3 + j)));
    }
    randomise_lfo2(v, rng, 0.01f, 0.1f);
    {
        const float ja = rng.j();
        const float jb = rng.j();
        // Sustain is fixed at 1 and decay at 2, so only attack and release vary, and both lengthen
        // as c2 falls.
        set_amp_envelope(v, expo(0.2f, 3.0f, c01(1.0f - c2 + ja)), 2.0f, 1.0f,
                         expo(2.0f, 8.0f, c01(1.0f - c2 + jb)));
    }
    write_global(v, G::Velocity, 0.2f);
    // Three draws come before any use. The rate comes from expo over 0.03..0.4 of b + jc,
    // independent of c3. It feeds both the layer and the Osc 2 walks below.
    const float ja = rng.j();
    const float b = rng.u();
    const float jc = rng.j();
    const float w = lerp(0.1f, 0.3f, c01(c3 + ja));
    const float rate = expo(0.03f, 0.4f, c01(b + jc));
    set_walks(v, rng, OSC1, w, 2.5f * w, rate);
    write_global(v, G::Drift, lerp(2.0f, 12.0f, c01(c3 + rng.j())));
    // There is no None weight, so a texture always layers Osc 2.
    const L kind = rng.pick<L>({{L::Fifth, 0.4f}, {L::OctaveUp, 0.3f}, {L::OctaveDown, 0.3f}});
    // rate serves as set_layering's rate factor. The set_walks call below then rewrites the Osc 2
    // walk amounts and rate that set_layering wrote.
    set_layering(v, rng, kind, rng.range(0.25f, 0.5f), c3, rate);
    {
        // The Osc 2 walk rate is the Osc 1 rate times 0.6 + 0.9 * b2: 0.6x at b2 = 0 and 1.5x at
        // b2 = 1.
        const float ja2 = rng.j();
        const float b2 = rng.u();
        const float w2 = lerp(0.05f, 0.2f, c01(c3 + ja2));
        set_walks(v, rng, OSC2, w2, 2.0f * w2, rate * (0.6f + 0.9f * b2));
    }
    {
        const float m = rng.u();
        const float j = rng.j();
        // Negative LFO 2 depth mirrors Osc 1's sweep.
        set_morph(v, OSC2, 0.3f + 0.4f * m, 0.0f, 0.0f, -lerp(0.2f, 0.5f, c01(c3 + j)));
    }
    // 1 plus below(4) voices.
    stack(v, rng, 1 + static_cast<int64_t>(rng.below(4)), 3.0f, 10.0f, 0.5f, 1.0f);
    plain_lfo1(v, rng);
    randomise_effects(v, rng, 0.6f + 0.4f * c4, {0.8f, 0.3f, 0.3f});
}

void recipe_rhythm(PatchValues v, PatchRng& rng, float c1, float c2, float c3, float c4) {
    shape_pair(v, rng, 2, 4, 0.0f, 0.3f,
               TablePair{c1 < 0.5f ? ShapeArchetypeTable(ARCH_HARMONIC_ZIGZAG)
                                   : ShapeArchetypeTable(ARCH_MIXED),
                         ARCH_RHYTHMIC});
    // The LFO 2 shape is picked from the values 4, 5, 3 and 2 and synced to tempo. The division
    // label is then looked up by division_index.
    write_global(v, G::Lfo2Shape,
                 rng.pick<float>({{4.0f, 0.3f}, {5.0f, 0.35f}, {3.0f, 0.2f}, {2.0f, 0.15f}}));
    write_global(v, G::Lfo2Sync, 1.0f);
    const std::string_view division = rng.pick<std::string_view>(
        {{"1/16", 0.35f}, {"1/8", 0.3f}, {"1/8T", 0.1f}, {"1/8.", 0.1f}, {"1/4", 0.15f}});
    write_global(v, G::Lfo2Division, division_index(division));
    // A fixed middle morph of 0.5, swept by LFO 2 at a depth of 0.3..0.5.
    set_morph(v, OSC1, 0.5f, 0.0f, 0.0f, lerp(0.3f, 0.5f, c01(c3 + rng.j())));
    held_amp(v, rng, c2, {0.002f, 0.03f}, {0.6f, 1.0f}, {0.1f, 0.8f});
    write_global(v, G::Velocity, rng.range(0.3f, 0.7f));
    osc1_walks(v, rng, c3, 0.04f, 0.3f, 1.0f);
    const L kind = rng.pick<L>({{L::None, 0.5f}, {L::OctaveDown, 0.3f}, {L::OctaveUp, 0.2f}});
    set_layering(v, rng, kind, rng.range(0.25f, 0.45f), c3, 0.5f);
    const int64_t voices = rng.pick<int64_t>({{1, 0.5f}, {2, 0.35f}, {3, 0.15f}});
    stack(v, rng, voices, 4.0f, 12.0f, 0.3f, 0.9f);
    plain_lfo1(v, rng);
    randomise_effects(v, rng, 0.3f + 0.7f * c4, {0.3f, 0.8f, 0.2f});
}

void recipe_fx(PatchValues v, PatchRng& rng, float c1, float c2, float c3, float c4) {
    (void)c1;
    // 0 plus below(7) allows n of 0. Any archetype can be used for both shapes.
    shape_pair(v, rng, 0, 7, 0.0f, 0.5f, TablePair{ARCH_ANY, ARCH_ANY});
    // Osc 1's shape is opened when this draw is under 0.25.
    if (rng.u() < 0.25f) write_osc(v, OSC1, OscParam::Closed, 0.0f);
    write_global(v, G::Lfo1Shape,
                 rng.pick<float>({{0.0f, 0.3f}, {1.0f, 0.2f}, {4.0f, 0.2f}, {5.0f, 0.3f}}));
    {
        const float a = rng.u();
        const float j = rng.j();
        // The LFO 1 rate spans 0.3..20 geometrically; a is drawn before j.
        write_global(v, G::Lfo1Rate, expo(0.3f, 20.0f, c01(a + j)));
    }
    write_global(v, G::Lfo1Free, 1.0f);
    write_global(
        v, G::Lfo2Shape,
        rng.pick<float>({{0.0f, 0.2f}, {1.0f, 0.2f}, {2.0f, 0.15f}, {3.0f, 0.15f}, {5.0f, 0.3f}}));
    {
        const float a = rng.u();
        const float j = rng.j();
        write_global(v, G::Lfo2Rate, expo(0.05f, 8.0f, c01(a + j)));
    }
    {
        // Four draws come before set_morph. The envelope depth 2e - 1 maps e = 0 to -1 and e = 1
        // to 1. Both LFO depths are 0.6 times the c01 result.
        const float m = rng.u();
        const float e = rng.u();
        const float ja = rng.j();
        const float jb = rng.j();
        set_morph(v, OSC1, m, 2.0f * e - 1.0f, 0.6f * c01(c3 + ja), 0.6f * c01(c3 + jb));
    }
    // The mod envelope is written directly with wide ranges, and sustain takes a bare u draw.
    write_global(v, G::ModEnvAttack, rng.range(0.001f, 2.0f));
    write_global(v, G::ModEnvDecay, rng.range(0.05f, 4.0f));
    write_global(v, G::ModEnvSustain, rng.u());
    // A pitch envelope of ±24 and an LFO 1 pitch of 20..100 are allowed here. limit_random_patch
    // clamps them only when is_fx is false.
    if (rng.u() < 0.5f) write_global(v, G::ModEnvPitch, rng.range(-24.0f, 24.0f));
    if (rng.u() < 0.3f) write_global(v, G::Lfo1Pitch, rng.range(20.0f, 100.0f));
    held_amp(v, rng, c2, {0.001f, 2.0f}, {0.3f, 1.0f}, {0.2f, 4.0f});
    const float ja = rng.j();
    const float b = rng.u();
    const float jc = rng.j();
    const float w = lerp(0.05f, 0.5f, c01(c3 + ja));
    const float rate = expo(0.1f, 10.0f, c01(b + jc));
    set_walks(v, rng, OSC1, w, 2.0f * w, rate);
    write_global(v, G::Drift, rng.range(0.0f, 50.0f));
    // Osc 2 is set up only when this draw is under 0.6. Otherwise this recipe writes nothing to
    // Osc 2.
    if (rng.u() < 0.6f) {
        const uint64_t points = rng.below(7);
        const float mix = rng.range(0.0f, 0.5f);
        random_shape_pair(v, rng, OSC2, points, ARCH_ANY, ARCH_ANY, mix);
        // Octaves start at -2 and semitones at -12. set_osc2_tuning adds 3 and 12, so -2 octaves
        // is stored as 1 and -12 semitones as 0.
        const auto octaves = static_cast<int32_t>(rng.below(5)) - 2;
        const auto semitones = static_cast<int32_t>(rng.below(25)) - 12;
        const float fine = rng.range(-50.0f, 50.0f);
        set_osc2_tuning(v, octaves, semitones, fine);
        write_osc(v, OSC2, OscParam::Level, rng.range(0.2f, 0.8f));
        const float ja2 = rng.j();
        const float b2 = rng.u();
        const float w2 = 0.4f * c01(c3 + ja2);
        // The Osc 2 walk rate is 0.5x to 2x the Osc 1 rate as b2 goes from 0 to 1.
        set_walks(v, rng, OSC2, w2, 2.0f * w2, rate * (0.5f + 1.5f * b2));
        const float morph = rng.u();
        const float env = 2.0f * rng.u() - 1.0f;
        const float lfo1 = rng.range(-0.6f, 0.6f);
        const float lfo2 = rng.range(-0.6f, 0.6f);
        set_morph(v, OSC2, morph, env, lfo1, lfo2);
    }
    if (rng.u() < 0.5f) set_solo_legato(v, rng, 0.5f);
    // 1 plus below(6) voices. Detune and pan are drawn whatever the count, but the morph spread
    // below is drawn only from two voices up.
    const int64_t voices = 1 + static_cast<int64_t>(rng.below(6));
    {
        const float detune = rng.range(0.0f, 50.0f);
        const float pan = rng.u();
        set_stack(v, voices, detune, pan);
    }
    if (voices >= 2) write_osc(v, OSC1, OscParam::MorphSpread, rng.range(0.0f, 0.5f));
    // c4 itself is the amount: below 0.25 gives no effects, and from 0.7 gives two.
    randomise_effects(v, rng, c4, {0.4f, 0.4f, 0.3f});
}

// The node list of one shape: start, points 1..n and, when open, the end.
struct NodeList {
    // Sized to CURVE_POINTS. point_count caps n at CURVE_POINTS - 2, so n + 1 points plus the end
    // node never overflow the array.
    std::array<fl::ParamIndex, CURVE_POINTS> index{};
    size_t count = 0;
};

// For example, n = 3 closed gives indices 0..3 and a count of 4. When open, index CURVE_POINTS - 1
// is added, giving a count of 5.
NodeList shape_nodes(uint64_t osc, uint8_t shape, uint64_t n, bool closed) {
    NodeList list;
    for (uint64_t i = 0; i <= n; ++i)
        list.index[list.count++] = osc_index(osc, OscParam::PointY, shape, i);
    if (!closed)
        list.index[list.count++] = osc_index(osc, OscParam::PointY, shape, CURVE_POINTS - 1);
    return list;
}

// Reads the stored Points value through fl::sat_cast and caps it at CURVE_POINTS - 2, which keeps
// NodeList in bounds.
uint64_t point_count(std::span<const float, PARAM_COUNT> v, uint64_t osc) {
    return std::min<uint64_t>(fl::sat_cast<uint64_t>(v[osc_index(osc, OscParam::Points)]),
                              CURVE_POINTS - 2);
}

// Shapes with too little swing are stretched to full scale; flat ones alternate.
void widen_wave(PatchValues v, uint64_t osc) {
    const uint64_t n = point_count(v, osc);
    // With no interior points, a closed shape would hold a single node, so the shape is forced
    // open to give start and end.
    if (n == 0) write_osc(v, osc, OscParam::Closed, 0.0f);
    // Written as !(x < 0.5), so a NaN Closed value counts as closed.
    const bool closed = !(osc_value(v, osc, OscParam::Closed) < 0.5f);
    for (uint8_t shape = 0; shape < 2; ++shape) {
        const NodeList nodes = shape_nodes(osc, shape, n, closed);
        float lo = v[nodes.index[0]], hi = lo;
        for (size_t i = 1; i < nodes.count; ++i) {
            lo = fl::fmin(lo, v[nodes.index[i]]);
            hi = fl::fmax(hi, v[nodes.index[i]]);
        }
        const float span = hi - lo;
        // Shapes with a span of 1.5 or more are left as they are.
        if (span >= 1.5f) continue;
        if (span > 0.001f) {
            // For example, lo = -0.2 and hi = 0.4 give a span of 0.6 and a mid of 0.1. Then 0.4
            // maps to 1, -0.2 to -1 and 0.1 to 0. The clamp catches rounding past ±1.
            const auto mid =
                static_cast<float>((static_cast<double>(lo) + static_cast<double>(hi)) / 2.0);
            for (size_t i = 0; i < nodes.count; ++i) {
                const float y = (v[nodes.index[i]] - mid) * 2.0f / span;
                write_param(v, nodes.index[i], fl::clamp_keep_nan(y, -1.0f, 1.0f));
            }
        } else {
            // Flat shapes alternate 1, -1, 1 by node position, starting with 1 on the first node.
            for (size_t i = 0; i < nodes.count; ++i)
                write_param(v, nodes.index[i], i % 2 == 0 ? 1.0f : -1.0f);
        }
    }
}

}  // namespace

// The table order must follow the Flavour codes: code 0 runs recipe_bass and code 8 runs
// recipe_fx.
void run_recipe(Flavour flavour, PatchValues values, PatchRng& rng, float c1, float c2, float c3,
                float c4) {
    using Recipe = void (*)(PatchValues, PatchRng&, float, float, float, float);
    constexpr Recipe RECIPES[FLAVOUR_COUNT] = {recipe_bass,    recipe_keys,   recipe_pluck,
                                               recipe_lead,    recipe_pad,    recipe_ensemble,
                                               recipe_texture, recipe_rhythm, recipe_fx};
    const auto code = static_cast<size_t>(flavour);
    // A code at or past FLAVOUR_COUNT runs nothing and leaves values and rng untouched.
    if (code < FLAVOUR_COUNT) RECIPES[code](values, rng, c1, c2, c3, c4);
}

void limit_random_patch(PatchValues v, bool is_fx) {
    write_global(v, G::Limiter, 1.0f);
    write_global(v, G::DynOn, 0.0f);
    // Whatever the flavour, Osc 1 level is raised to at least 0.5, HpCutoff is held at 150 or
    // below, and reverb mix at 0.5 or below.
    write_osc(v, OSC1, OscParam::Level, fl::fmax(osc_value(v, OSC1, OscParam::Level), 0.5f));
    write_global(v, G::HpCutoff, fl::fmin(global_value(v, G::HpCutoff), 150.0f));
    write_global(v, G::ReverbMix, fl::fmin(global_value(v, G::ReverbMix), 0.5f));
    // fx patches keep delay feedback up to 0.8 and skip the pitch and drift caps. Other patches
    // are held to 0.6, ±12, 25 and 12.
    if (is_fx) {
        write_global(v, G::DelayFeedback, fl::fmin(global_value(v, G::DelayFeedback), 0.8f));
    } else {
        write_global(v, G::DelayFeedback, fl::fmin(global_value(v, G::DelayFeedback), 0.6f));
        write_global(v, G::ModEnvPitch,
                     fl::clamp_keep_nan(global_value(v, G::ModEnvPitch), -12.0f, 12.0f));
        write_global(v, G::Lfo1Pitch, fl::fmin(global_value(v, G::Lfo1Pitch), 25.0f));
        write_global(v, G::Drift, fl::fmin(global_value(v, G::Drift), 12.0f));
    }
    // At most six unison voices per note in polyphonic play.
    if (global_value(v, G::Mode) < 0.5f)
        write_global(v, G::Width, fl::fmin(global_value(v, G::Width), 5.0f));
    // A sustain under 0.05 leaves the decay as the whole note, so the decay is held to at least
    // 0.12.
    if (global_value(v, G::AmpSustain) < 0.05f)
        write_global(v, G::AmpDecay, fl::fmax(global_value(v, G::AmpDecay), 0.12f));
    widen_wave(v, OSC1);
    // Osc 2 is widened only when its level is non-zero.
    if (osc_value(v, OSC2, OscParam::Level) != 0.0f) widen_wave(v, OSC2);
}

float estimate_patch_level(std::span<const float, PARAM_COUNT> values) {
    // Five morph positions spread across 0..1. An oscillator's loudness uses their mean RMS.
    constexpr float MORPHS[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    // Phases i << 23 for 512 samples step through 2^9 * 2^23 = 2^32, one full 32-bit phase cycle.
    constexpr uint32_t SAMPLES = 512;
    double total = 0.0;
    for (uint64_t osc : {OSC1, OSC2}) {
        const float level = values[osc_index(osc, OscParam::Level)];
        if (level == 0.0f) continue;
        // The point count n comes from shape 0 and is used for both curves.
        const auto [a, n] = curve_params_from_values(values, osc, 0);
        const auto b = curve_params_from_values(values, osc, 1).first;
        float rms_sum = 0.0f;
        for (float morph : MORPHS) {
            Curve curve;
            Curve::build(curve, a, b, n, morph, EDITOR_MIN_WIDTH);
            double sum = 0.0;
            for (uint32_t i = 0; i < SAMPLES; ++i) {
                // Measured from the curve's mean, so a constant offset adds nothing to the RMS.
                const double d =
                    static_cast<double>(curve.value_at(i << 23)) - static_cast<double>(curve.mean);
                sum += d * d;
            }
            rms_sum += static_cast<float>(std::sqrt(sum / SAMPLES));
        }
        // Level times mean RMS, with the oscillators added in quadrature. For example, Osc 1 at
        // level 1 with mean RMS 0.5 and Osc 2 at level 0.5 with mean RMS 0.4 give sqrt(0.25 +
        // 0.04) ≈ 0.54.
        const double level_k = static_cast<double>(level) * static_cast<double>(rms_sum / 5.0f);
        total += level_k * level_k;
    }
    return static_cast<float>(std::sqrt(total));
}

}  // namespace bw
