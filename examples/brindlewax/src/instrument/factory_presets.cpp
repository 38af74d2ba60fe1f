/*
 * Builds the text of every factory preset from code. A Patch starts with each parameter at its
 * table default and is changed by name. A category helper sets a shared starting point, and each
 * Design's build function then overrides what it needs, with later calls replacing earlier values.
 * factory_text runs a design, clamps every value and writes one line per parameter under a short
 * header. factory_presets builds all texts once, keeps them alive and hands out a table of views
 * into them, which FACTORY_PRESETS fetches during static initialisation.
 */
#include "brindlewax/factory_presets.hpp"

#include <fmt/format.h>

#include <string>

#include "brindlewax-engine/param_table.hpp"
#include "frescoline-base/fatal.hpp"
#include "frescoline-base/lasting.hpp"
#include "frescoline/preset.hpp"

namespace bw {
namespace {

// Segment shapes by label index.
constexpr float STEP = 0, LINEAR = 1, SINE = 2, COSINE = 3, SMOOTH = 4;

// A drawn cycle of four segments (three interior points): the start value, three points and
// the end value, with each segment's shape and relative width.
struct Wave {
    // Start value, the three interior point values and the end value, in that order.
    float y[5];
    // Shape label index of each of the four segments.
    float shapes[4];
    // Relative segment widths, each taking its weight over the sum of the four. PULSE's 0.5, 1, 1,
    // 1.5 sum to 4 and put the nodes at 0, 0.125, 0.375, 0.625 and 1, so its first segment is an
    // eighth of the cycle. ORGAN's 1, 0.6, 1.4, 1 give 0, 0.25, 0.4, 0.75 and 1.
    float weights[4] = {1, 1, 1, 1};
};

// Rises to 1 at a quarter, returns to 0 at half, reaches -1 at three quarters and closes at 0,
// alternating sine and cosine segments.
constexpr Wave SINE_WAVE = {{0, 1, 0, -1, 0}, {SINE, COSINE, SINE, COSINE}};
constexpr Wave TRIANGLE = {{0, 1, 0, -1, 0}, {LINEAR, LINEAR, LINEAR, LINEAR}};
// A straight ramp from -1 to 1 in four equal quarters.
constexpr Wave SAW = {{-1, -0.5f, 0, 0.5f, 1}, {LINEAR, LINEAR, LINEAR, LINEAR}};
// Points at 1, 1, -1, -1 and 1 joined by step segments.
constexpr Wave SQUARE = {{1, 1, -1, -1, 1}, {STEP, STEP, STEP, STEP}};
// Rounded edges: most of the square's weight without its top harmonics.
constexpr Wave SOFT_SQUARE = {{1, 1, -1, -1, 1}, {SMOOTH, SMOOTH, SMOOTH, SMOOTH}};
// One eighth high, the rest low: thin and nasal.
constexpr Wave PULSE = {{1, -1, -1, -1, 1}, {STEP, STEP, STEP, STEP}, {0.5f, 1.0f, 1.0f, 1.5f}};
// A sine with a shelf in its fall: hollow, drawbar-like.
constexpr Wave ORGAN = {{0, 1, 0.3f, -1, 0}, {SINE, SMOOTH, SMOOTH, COSINE}, {1, 0.6f, 1.4f, 1}};
// A ramp whose quarters bulge: a saw with a buzz on top.
constexpr Wave BUZZ = {{-1, -0.5f, 0, 0.5f, 1}, {SINE, SINE, SINE, SINE}};

// Octave and Semi are label indices: "0" is index 3 and 12.
constexpr float octave(int n) {
    // octave(0) gives index 3 and octave(-1) gives index 2.
    return static_cast<float>(n + 3);
}
constexpr float semi(int n) {
    // semi(7) gives index 19.
    return static_cast<float>(n + 12);
}
// Width is the unison count, stored as its label index.
constexpr float voices(int n) {
    // A count of one maps to index 0, and voices(4) to index 3.
    return static_cast<float>(n - 1);
}
// Division label indices.
constexpr float DIV_1_4 = 6, DIV_1_4D = 7, DIV_1_8 = 9, DIV_1_8D = 10, DIV_1_16 = 12;
// LFO shapes.
constexpr float LFO_SINE = 0, LFO_TRI = 1, LFO_SQUARE = 4, LFO_RANDOM = 5;

// The values of one preset, starting from the table's defaults and set by parameter name.
class Patch {
public:
    // Every value starts at its default, so a design sets only what differs.
    Patch() {
        for (size_t i = 0; i < PARAM_COUNT; ++i) values_[i] = param_table()[i].default_value;
    }

    // Takes the first exact name match and stores the value unclamped. A name with no match is
    // fatal, so a misspelt name stops preset building instead of being ignored.
    Patch& set(std::string_view name, float value) {
        for (size_t i = 0; i < PARAM_COUNT; ++i) {
            if (param_table()[i].name == name) {
                values_[i] = value;
                return *this;
            }
        }
        fl::fatalf("factory preset: no parameter \"{}\"", name);
    }
    Patch& osc(int k, std::string_view suffix, float value) {
        // Oscillators are numbered as given, 1 and 2 below, so osc(1, "Level", x) sets "Osc 1
        // Level".
        return set(fmt::format("Osc {} {}", k, suffix), value);
    }
    // Draws shape A or B of oscillator k; both shapes of an oscillator share its four segments.
    Patch& wave(int k, char shape, const Wave& w) {
        // Points and Closed belong to the oscillator, so drawing shape B sets them again to the
        // same values.
        osc(k, "Points", 3);
        osc(k, "Closed", 0);
        // The prefix carries its space, giving names such as "A Start Y", "A Point 2 Y" and "A Seg
        // 3 Weight".
        const std::string prefix = fmt::format("{} ", shape);
        osc(k, prefix + "Start Y", w.y[0]);
        for (int i = 1; i <= 3; ++i) osc(k, fmt::format("{}Point {} Y", prefix, i), w.y[i]);
        osc(k, prefix + "End Y", w.y[4]);
        for (int i = 0; i < 4; ++i) {
            osc(k, fmt::format("{}Seg {} Shape", prefix, i + 1), w.shapes[i]);
            osc(k, fmt::format("{}Seg {} Weight", prefix, i + 1), w.weights[i]);
        }
        return *this;
    }
    // Draws shape A and then shape B, returning the same Patch for chaining.
    Patch& waves(int k, const Wave& a, const Wave& b) { return wave(k, 'A', a).wave(k, 'B', b); }
    // The random walks of both shapes: segment widths and point values.
    Patch& walks(int k, float rate, float segments, float points) {
        osc(k, "Walk Rate", rate);
        for (char s : {'A', 'B'}) {
            for (int i = 1; i <= 7; ++i) osc(k, fmt::format("{} Seg {} Walk", s, i), segments);
            osc(k, fmt::format("{} Start Y Walk", s), points);
            for (int i = 1; i <= 6; ++i) osc(k, fmt::format("{} Point {} Y Walk", s, i), points);
            osc(k, fmt::format("{} End Y Walk", s), points);
        }
        return *this;
    }
    Patch& amp(float attack, float decay, float sustain, float release) {
        return set("Amp Attack", attack)
            .set("Amp Decay", decay)
            .set("Amp Sustain", sustain)
            .set("Amp Release", release);
    }
    Patch& mod_env(float attack, float decay, float sustain, float release) {
        return set("Mod Env Attack", attack)
            .set("Mod Env Decay", decay)
            .set("Mod Env Sustain", sustain)
            .set("Mod Env Release", release);
    }
    Patch& unison(int count, float detune_cents, float pan) {
        return set("Width", voices(count)).set("Stack Detune", detune_cents).set("Stack Pan", pan);
    }
    // The reverb is on only for a positive mix. bass passes a mix of 0, so it stays off until a
    // design such as Cellar Door gives its own mix.
    Patch& reverb(float size, float decay, float damp, float mix) {
        return set("Reverb On", mix > 0 ? 1 : 0)
            .set("Reverb Size", size)
            .set("Reverb Decay", decay)
            .set("Reverb Damp", damp)
            .set("Reverb Mix", mix);
    }
    // Also switches the delay on and locks it to tempo using a division label index.
    Patch& synced_delay(float division, float feedback, float mix, bool ping_pong) {
        return set("Delay On", 1)
            .set("Delay Sync", 1)
            .set("Delay Division", division)
            .set("Delay Feedback", feedback)
            .set("Delay Mix", mix)
            .set("Delay Ping-Pong", ping_pong ? 1 : 0);
    }
    // Also switches the dynamics stage on.
    Patch& dynamics(float threshold, float ratio, float drive, float makeup) {
        return set("Dyn On", 1)
            .set("Dyn Threshold", threshold)
            .set("Dyn Ratio", ratio)
            .set("Dyn Drive", drive)
            .set("Dyn Makeup", makeup);
    }
    // Also switches the phaser on.
    Patch& phaser(float rate, float depth, float feedback, float mix) {
        return set("Phaser On", 1)
            .set("Phaser Rate", rate)
            .set("Phaser Depth", depth)
            .set("Phaser Feedback", feedback)
            .set("Phaser Mix", mix);
    }
    // Oscillator k's level, pitch and pan, with its morph and the morph's modulation amounts.
    Patch& voice(int k, float level, int oct, int semitones, float fine, float pan) {
        // Octave and semitone go through the label-index helpers; fine and pan are stored as
        // given.
        return osc(k, "Level", level)
            .osc(k, "Octave", octave(oct))
            .osc(k, "Semi", semi(semitones))
            .osc(k, "Fine", fine)
            .osc(k, "Pan", pan);
    }
    Patch& morph(int k, float base, float env, float lfo1, float lfo2, float spread) {
        // The base morph followed by its amounts from the mod envelope, each LFO and the spread.
        return osc(k, "Morph", base)
            .osc(k, "Morph Env", env)
            .osc(k, "Morph LFO 1", lfo1)
            .osc(k, "Morph LFO 2", lfo2)
            .osc(k, "Morph Spread", spread);
    }
    // Mode 1, with legato on or off.
    Patch& solo(bool legato) { return set("Mode", 1).set("Legato", legato ? 1 : 0); }
    Patch& vibrato(float rate, float cents, float delay, float fade) {
        // Vibrato always uses LFO 1 with the sine shape.
        return set("LFO 1 Shape", LFO_SINE)
            .set("LFO 1 Rate", rate)
            .set("LFO 1 Pitch", cents)
            .set("LFO 1 Delay", delay)
            .set("LFO 1 Fade", fade);
    }
    Patch& lfo2(float shape, float rate) {
        return set("LFO 2 Shape", shape).set("LFO 2 Rate", rate);
    }

    // Read by factory_text after the design has run.
    const std::array<float, PARAM_COUNT>& values() const { return values_; }

private:
    std::array<float, PARAM_COUNT> values_{};
};

// Shared starting points of the categories.

void bass(Patch& p) {
    // Each design calls one of these starting points first and then overrides single values.
    p.amp(0.003f, 0.5f, 0.75f, 0.12f)
        .mod_env(0.001f, 0.3f, 0.0f, 0.2f)
        .walks(1, 0.3f, 0.02f, 0.005f)
        .walks(2, 0.3f, 0.02f, 0.005f)
        .reverb(0.3f, 1.0f, 0.6f, 0.0f)
        .set("HP Cutoff", 28)
        .set("Limiter", 1)  // chords played low add up fast
        .set("Volume", -14);
}

void keys(Patch& p) {
    p.amp(0.002f, 2.5f, 0.0f, 0.6f)
        .mod_env(0.001f, 0.8f, 0.0f, 0.5f)
        .walks(1, 0.4f, 0.04f, 0.01f)
        .walks(2, 0.4f, 0.04f, 0.01f)
        .reverb(0.55f, 2.4f, 0.5f, 0.22f)
        .set("HP Cutoff", 60)
        .set("Volume", -15);
}

void lead(Patch& p) {
    p.solo(true)
        .amp(0.005f, 0.8f, 0.85f, 0.2f)
        .mod_env(0.001f, 0.5f, 0.3f, 0.3f)
        .vibrato(5.5f, 14, 0.35f, 0.6f)
        .walks(1, 0.5f, 0.03f, 0.01f)
        .walks(2, 0.5f, 0.03f, 0.01f)
        .synced_delay(DIV_1_8D, 0.35f, 0.18f, true)
        .reverb(0.5f, 2.0f, 0.5f, 0.15f)
        .set("HP Cutoff", 90)
        .set("Volume", -15);
}

// Pads start with four unison voices and a slow sine on LFO 2.
void pad(Patch& p) {
    p.amp(1.2f, 2.0f, 0.85f, 2.5f)
        .mod_env(1.5f, 3.0f, 0.5f, 2.5f)
        .unison(4, 14, 0.7f)
        .lfo2(LFO_SINE, 0.12f)
        .walks(1, 0.4f, 0.12f, 0.04f)
        .walks(2, 0.4f, 0.12f, 0.04f)
        .reverb(0.8f, 5.0f, 0.45f, 0.38f)
        .set("Drift", 4)
        .set("HP Cutoff", 70)
        .set("Volume", -18);
}

void texture(Patch& p) {
    p.amp(0.4f, 2.0f, 0.8f, 2.0f)
        .mod_env(0.8f, 2.0f, 0.5f, 1.5f)
        .unison(3, 10, 0.8f)
        .reverb(0.85f, 6.0f, 0.4f, 0.4f)
        .set("HP Cutoff", 80)
        .set("Volume", -18);
}

// build is a plain function pointer; the captureless lambdas in DESIGNS convert to it.
struct Design {
    std::string_view category;
    std::string_view name;
    std::string_view comment;
    void (*build)(Patch&);
};

// The Init design leaves every parameter at its table default, clamped when written.
constexpr std::string_view INIT_COMMENT = "The init patch, generated from the engine's table.";

// An index into DESIGNS is the preset's index in the returned table.
const Design DESIGNS[FACTORY_PRESET_COUNT] = {
    {"Bass", "Cellar Door", "Round and dark: a sine that opens towards a triangle on each note.",
     [](Patch& p) {
         bass(p);
         // Oscillator 2 plays an octave down at 0.45 level with no morph.
         p.waves(1, SINE_WAVE, TRIANGLE).voice(1, 1.0f, 0, 0, 0, 0).morph(1, 0.15f, 0.5f, 0, 0, 0);
         p.waves(2, SINE_WAVE, SINE_WAVE).voice(2, 0.45f, -1, 0, 0, 0).morph(2, 0, 0, 0, 0, 0);
         // Replaces the reverb values from bass, whose zero mix had left it off.
         p.reverb(0.3f, 0.8f, 0.7f, 0.06f);
         p.set("Volume", 1.5f);
     }},
    {"Bass", "Gristle", "Saw and square through a hot drive stage; chewy and forward.",
     [](Patch& p) {
         bass(p);
         p.waves(1, SAW, SQUARE).voice(1, 1.0f, 0, 0, 0, 0).morph(1, 0.35f, 0.3f, 0, 0, 0);
         p.waves(2, SQUARE, SQUARE).voice(2, 0.4f, -1, 0, 0, 0).morph(2, 0, 0, 0, 0, 0);
         // Dyn Mix is set by name because dynamics does not set it.
         p.unison(2, 8, 0.2f).dynamics(-20, 4, 14, 2).set("Dyn Mix", 0.85f);
         p.mod_env(0.001f, 0.25f, 0.2f, 0.2f);
         p.set("Volume", -6.5f);
     }},
    {"Bass", "Iron Lung", "A pulse that breathes into a square, with a slow phaser for air.",
     [](Patch& p) {
         bass(p);
         // Only the LFO 2 amount moves this morph, and LFO 2 is set to a triangle below.
         p.waves(1, PULSE, SQUARE).voice(1, 1.0f, 0, 0, 0, 0).morph(1, 0.5f, 0, 0, 0.45f, 0);
         p.waves(2, SAW, SAW).voice(2, 0.35f, 0, 0, 7, 0).morph(2, 0, 0, 0, 0, 0);
         p.lfo2(LFO_TRI, 0.3f).phaser(0.2f, 0.7f, 0.5f, 0.35f);
         p.set("Volume", -0.5f);
     }},
    {"Bass", "Knuckle", "A short punch: a pitch drop and a square snap that fall back to a sine.",
     [](Patch& p) {
         bass(p);
         p.amp(0.001f, 0.28f, 0.35f, 0.08f).mod_env(0.001f, 0.12f, 0.0f, 0.1f);
         // Set by name because no helper covers the mod envelope's pitch amount.
         p.set("Mod Env Pitch", 3.0f);
         p.waves(1, SINE_WAVE, SQUARE).voice(1, 1.0f, 0, 0, 0, 0).morph(1, 0.0f, 0.8f, 0, 0, 0);
         p.waves(2, SINE_WAVE, SINE_WAVE).voice(2, 0.5f, -1, 0, 0, 0).morph(2, 0, 0, 0, 0, 0);
         p.dynamics(-18, 6, 4, 3);
         p.set("Volume", -2.0f);
     }},
    {"Bass", "Low Hum", "A steady, soft low end: sine over a triangle an octave down.",
     [](Patch& p) {
         bass(p);
         p.amp(0.02f, 1.0f, 1.0f, 0.3f).set("Drift", 3);
         p.waves(1, SINE_WAVE, SINE_WAVE).voice(1, 1.0f, 0, 0, 0, 0).morph(1, 0, 0, 0, 0, 0);
         p.waves(2, TRIANGLE, TRIANGLE).voice(2, 0.3f, -1, 0, 0, 0).morph(2, 0, 0, 0, 0, 0);
         p.set("Volume", 0.0f);
     }},
    {"Bass", "Pocket Sub", "A pure sub sine for one note at a time; sits under anything.",
     [](Patch& p) {
         bass(p);
         p.solo(true).amp(0.004f, 0.5f, 0.9f, 0.1f).set("Limiter", 1);
         p.waves(1, SINE_WAVE, SINE_WAVE).voice(1, 1.0f, 0, 0, 0, 0).morph(1, 0, 0, 0, 0, 0);
         // Oscillator 2 gets level 0 and no waves, so its shapes keep the table defaults.
         p.voice(2, 0.0f, 0, 0, 0, 0).morph(2, 0, 0, 0, 0, 0);
         p.set("Volume", 5.0f);
     }},
    {"Bass", "Rubber Floor", "Bouncy and rounded: a soft square that springs open on each note.",
     [](Patch& p) {
         bass(p);
         p.solo(true).amp(0.002f, 0.4f, 0.6f, 0.1f).mod_env(0.001f, 0.3f, 0.2f, 0.15f);
         p.waves(1, SINE_WAVE, SOFT_SQUARE)
             .voice(1, 1.0f, 0, 0, 0, 0)
             .morph(1, 0.1f, 0.7f, 0, 0, 0);
         p.waves(2, TRIANGLE, TRIANGLE).voice(2, 0.3f, 0, 0, -5, 0).morph(2, 0, 0, 0, 0, 0);
         // A synced delay with ping-pong off.
         p.synced_delay(DIV_1_8D, 0.2f, 0.08f, false);
         p.set("Volume", 3.5f);
     }},
    {"Bass", "Tar Ribbon", "Thick unison saws over a square sub, lightly driven.",
     [](Patch& p) {
         bass(p);
         p.unison(4, 14, 0.3f).dynamics(-16, 3, 6, 1);
         // Morph amounts may be negative, as the envelope amount is here.
         p.waves(1, SAW, TRIANGLE).voice(1, 0.8f, 0, 0, 0, 0).morph(1, 0.4f, -0.3f, 0, 0, 0.2f);
         p.waves(2, SQUARE, SQUARE).voice(2, 0.45f, -1, 0, 0, 0).morph(2, 0, 0, 0, 0, 0);
         p.set("Volume", -1.0f);
     }},
    {"Init", "Init", INIT_COMMENT, [](Patch&) {}},
    {"Keys", "Brass Tack", "A brassy stab: the saw swells in, then settles to a rounded square.",
     [](Patch& p) {
         keys(p);
         p.amp(0.01f, 0.9f, 0.6f, 0.3f).mod_env(0.03f, 0.6f, 0.3f, 0.3f).unison(2, 6, 0.4f);
         // Morph starts at its top, 1.0, with a negative envelope amount.
         p.waves(1, SAW, SOFT_SQUARE).voice(1, 1.0f, 0, 0, 0, 0).morph(1, 1.0f, -0.8f, 0, 0, 0);
         p.waves(2, SAW, SAW).voice(2, 0.3f, 0, 0, 6, 0).morph(2, 0, 0, 0, 0, 0);
         p.set("Volume", -2.5f);
     }},
    {"Keys", "Felt Mallet",
     "Soft hammers: a triangle strike that fades to a sine, with a bell above.",
     [](Patch& p) {
         keys(p);
         p.amp(0.002f, 1.8f, 0.0f, 1.2f).mod_env(0.001f, 0.25f, 0.0f, 0.2f);
         p.waves(1, SINE_WAVE, TRIANGLE).voice(1, 1.0f, 0, 0, 0, 0).morph(1, 0.0f, 0.6f, 0, 0, 0);
         // Oscillator 2 sits two octaves up at a low level, with fine set to 2.
         p.waves(2, SINE_WAVE, SINE_WAVE).voice(2, 0.15f, 2, 0, 2, 0).morph(2, 0, 0, 0, 0, 0);
         p.reverb(0.6f, 2.6f, 0.55f, 0.25f);
         p.set("Volume", -7.0f);
     }},
    {"Keys", "Night Piano", "A dim upright: bright at the hammer, long and mellow in the decay.",
     [](Patch& p) {
         keys(p);
         // Drift has no helper and is set by name.
         p.amp(0.001f, 3.5f, 0.0f, 0.6f).mod_env(0.001f, 1.2f, 0.0f, 0.5f).set("Drift", 2);
         p.waves(1, SINE_WAVE, SAW).voice(1, 1.0f, 0, 0, 0, 0).morph(1, 0.05f, 0.7f, 0, 0, 0);
         p.waves(2, TRIANGLE, TRIANGLE).voice(2, 0.2f, 1, 0, 3, 0).morph(2, 0, 0, 0, 0, 0);
         p.reverb(0.65f, 3.2f, 0.55f, 0.3f);
         p.set("Volume", -0.5f);
     }},
    {"Keys", "Sprocket", "A clipped, percussive key: pulse and square with a quick phaser wobble.",
     [](Patch& p) {
         keys(p);
         p.amp(0.001f, 0.4f, 0.1f, 0.15f).mod_env(0.001f, 0.15f, 0.0f, 0.1f);
         p.waves(1, SQUARE, PULSE).voice(1, 1.0f, 0, 0, 0, 0).morph(1, 0.2f, 0.7f, 0, 0, 0);
         p.waves(2, PULSE, PULSE).voice(2, 0.25f, 1, 0, 0, 0).morph(2, 0, 0, 0, 0, 0);
         p.phaser(0.8f, 0.6f, 0.4f, 0.4f).reverb(0.4f, 1.2f, 0.5f, 0.12f);
         p.set("Volume", -7.0f);
     }},
    {"Keys", "Toy Organ",
     "Drawbars in a small box: an organ wave with a fifth-free octave and vibrato.",
     [](Patch& p) {
         keys(p);
         // Vibrato replaces nothing from keys, which leaves LFO 1 at its defaults.
         p.amp(0.005f, 0.2f, 1.0f, 0.08f).vibrato(6.0f, 8, 0.3f, 0.4f);
         p.waves(1, ORGAN, SOFT_SQUARE).voice(1, 1.0f, 0, 0, 0, 0).morph(1, 0.2f, 0, 0, 0, 0);
         p.waves(2, SINE_WAVE, SINE_WAVE).voice(2, 0.5f, 1, 0, 0, 0).morph(2, 0, 0, 0, 0, 0);
         p.reverb(0.45f, 1.6f, 0.5f, 0.2f);
         p.set("Volume", -6.5f);
     }},
    {"Lead", "Copper Wire",
     "A bright saw lead, two voices wide, with a little bite from the drive.",
     [](Patch& p) {
         lead(p);
         // Two unison voices plus the drive stage on top of the lead settings.
         p.unison(2, 7, 0.3f).dynamics(-18, 3, 8, 1);
         p.waves(1, SAW, BUZZ).voice(1, 1.0f, 0, 0, 0, 0).morph(1, 0.2f, 0.3f, 0, 0, 0);
         p.waves(2, SAW, SAW).voice(2, 0.35f, 1, 0, -4, 0).morph(2, 0, 0, 0, 0, 0);
         p.set("Volume", -4.0f);
     }},
    {"Lead", "Glass Whistle", "A pure, high whistle: sine and triangle with a singing vibrato.",
     [](Patch& p) {
         lead(p);
         // Overrides both the vibrato and the reverb set by lead.
         p.vibrato(5.0f, 18, 0.25f, 0.5f).reverb(0.6f, 2.8f, 0.4f, 0.3f);
         p.waves(1, SINE_WAVE, TRIANGLE).voice(1, 1.0f, 1, 0, 0, 0).morph(1, 0.2f, 0.2f, 0, 0, 0);
         p.waves(2, SINE_WAVE, SINE_WAVE).voice(2, 0.25f, 2, 0, 0, 0).morph(2, 0, 0, 0, 0, 0);
         p.set("Volume", -2.0f);
     }},
    {"Lead", "Moth Wing", "Soft and fluttering: a rounded square that beats its wings at 4 Hz.",
     [](Patch& p) {
         lead(p);
         p.lfo2(LFO_TRI, 4.0f).phaser(0.3f, 0.5f, 0.3f, 0.3f);
         p.waves(1, SOFT_SQUARE, SINE_WAVE)
             .voice(1, 1.0f, 0, 0, 0, 0)
             .morph(1, 0.5f, 0, 0, 0.35f, 0);
         p.waves(2, TRIANGLE, TRIANGLE).voice(2, 0.3f, 1, 0, 5, 0).morph(2, 0, 0, 0, 0, 0);
         p.set("Volume", -1.5f);
     }},
    {"Lead", "Sprung", "Every note jumps in from an octave above with a springy bwoing.",
     [](Patch& p) {
         lead(p);
         // A large pitch amount on a very short mod envelope.
         p.mod_env(0.001f, 0.09f, 0.0f, 0.1f).set("Mod Env Pitch", 12.0f);
         p.waves(1, SQUARE, SOFT_SQUARE).voice(1, 1.0f, 0, 0, 0, 0).morph(1, 0.6f, -0.4f, 0, 0, 0);
         p.waves(2, SAW, SAW).voice(2, 0.3f, -1, 0, 0, 0).morph(2, 0, 0, 0, 0, 0);
         p.set("Volume", -2.0f);
     }},
    {"Lead", "Squarehead",
     "A hollow square lead whose width swings slowly between pulse and square.",
     [](Patch& p) {
         lead(p);
         p.lfo2(LFO_SINE, 0.6f);
         p.waves(1, PULSE, SQUARE).voice(1, 1.0f, 0, 0, 0, 0).morph(1, 0.5f, 0, 0, 0.5f, 0);
         p.waves(2, SQUARE, SQUARE).voice(2, 0.25f, -1, 0, 3, 0).morph(2, 0, 0, 0, 0, 0);
         p.set("Volume", -4.0f);
     }},
    {"Lead", "Twin Engine", "Two saws a few cents apart through the drive: wide, growling, loud.",
     [](Patch& p) {
         lead(p);
         p.unison(2, 10, 0.5f).dynamics(-20, 4, 10, 2);
         // The two oscillators take opposite fine and pan values.
         p.waves(1, SAW, SAW).voice(1, 1.0f, 0, 0, -6, -0.2f).morph(1, 0, 0, 0, 0, 0);
         p.waves(2, SAW, BUZZ).voice(2, 0.9f, 0, 0, 6, 0.2f).morph(2, 0.3f, 0, 0, 0, 0);
         p.set("Volume", -6.0f);
     }},
    {"Pad", "Amber Glass", "Warm triangles that glow into sines and back over ten seconds.",
     [](Patch& p) {
         pad(p);
         p.lfo2(LFO_SINE, 0.1f);
         p.waves(1, TRIANGLE, SINE_WAVE)
             .voice(1, 1.0f, 0, 0, 0, 0)
             .morph(1, 0.5f, 0, 0, 0.35f, 0.2f);
         p.waves(2, SINE_WAVE, SINE_WAVE).voice(2, 0.3f, 1, 0, 4, 0).morph(2, 0, 0, 0, 0, 0);
         p.set("Volume", -7.0f);
     }},
    {"Pad", "Frost Choir", "Six airy voices of a hollow organ wave, spread wide in a big room.",
     [](Patch& p) {
         pad(p);
         p.unison(6, 16, 0.9f).reverb(0.9f, 6.5f, 0.35f, 0.45f);
         p.waves(1, ORGAN, SINE_WAVE)
             .voice(1, 1.0f, 0, 0, 0, 0)
             .morph(1, 0.4f, 0.2f, 0, 0.25f, 0.3f);
         p.waves(2, SOFT_SQUARE, SINE_WAVE).voice(2, 0.25f, 1, 0, 0, 0).morph(2, 0.6f, 0, 0, 0, 0);
         p.set("Volume", -9.5f);
     }},
    {"Pad", "Long Exposure", "Very slow to arrive and slower to leave, brightening as it holds.",
     [](Patch& p) {
         pad(p);
         p.amp(3.0f, 4.0f, 0.9f, 6.0f).mod_env(4.0f, 6.0f, 0.8f, 5.0f);
         p.reverb(0.9f, 8.0f, 0.5f, 0.5f).synced_delay(DIV_1_4D, 0.55f, 0.2f, true);
         p.waves(1, SINE_WAVE, SAW).voice(1, 1.0f, 0, 0, 0, 0).morph(1, 0.0f, 0.6f, 0, 0, 0.2f);
         p.waves(2, TRIANGLE, TRIANGLE).voice(2, 0.3f, -1, 0, 0, 0).morph(2, 0, 0, 0, 0, 0);
         p.set("Volume", -5.5f);
     }},
    {"Pad", "Paper Lantern", "Light and thin: sines with a soft octave and a slow phaser.",
     [](Patch& p) {
         pad(p);
         p.amp(0.6f, 2.0f, 0.8f, 2.0f).phaser(0.1f, 0.6f, 0.3f, 0.35f);
         p.waves(1, SINE_WAVE, TRIANGLE).voice(1, 1.0f, 0, 0, 0, 0).morph(1, 0.2f, 0, 0, 0.2f, 0);
         p.waves(2, TRIANGLE, SINE_WAVE).voice(2, 0.25f, 1, 0, 3, 0).morph(2, 0.5f, 0, 0, 0, 0);
         p.set("Volume", -3.5f);
     }},
    {"Pad", "Slow Tide", "A swell that rolls in and out, drifting between the speakers.",
     [](Patch& p) {
         pad(p);
         p.amp(2.0f, 3.0f, 0.9f, 3.5f).lfo2(LFO_SINE, 0.07f).unison(5, 12, 0.9f);
         p.synced_delay(DIV_1_4, 0.5f, 0.15f, true);
         p.waves(1, SOFT_SQUARE, SINE_WAVE)
             .voice(1, 1.0f, 0, 0, 0, 0)
             .morph(1, 0.5f, 0, 0, 0.5f, 0.2f);
         p.waves(2, SAW, SINE_WAVE).voice(2, 0.2f, 0, 0, 7, 0).morph(2, 0.7f, 0, 0, 0.3f, 0);
         p.set("Volume", -5.5f);
     }},
    {"Pad", "Undertow", "A dark, low pad with a heavy, damped tail; felt more than heard.",
     [](Patch& p) {
         pad(p);
         p.set("HP Cutoff", 35).reverb(0.85f, 6.0f, 0.75f, 0.35f);
         p.waves(1, SOFT_SQUARE, SINE_WAVE)
             .voice(1, 1.0f, -1, 0, 0, 0)
             .morph(1, 0.6f, -0.3f, 0, 0.2f, 0);
         p.waves(2, TRIANGLE, TRIANGLE).voice(2, 0.4f, -2, 0, 0, 0).morph(2, 0, 0, 0, 0, 0);
         p.set("Volume", -8.0f);
     }},
    {"Pad", "Velvet Rope", "Lush detuned saws softened towards triangles, with a gentle phaser.",
     [](Patch& p) {
         pad(p);
         p.unison(5, 18, 0.8f).phaser(0.15f, 0.5f, 0.2f, 0.3f);
         p.waves(1, SAW, TRIANGLE).voice(1, 0.9f, 0, 0, 0, 0).morph(1, 0.5f, -0.2f, 0, 0.15f, 0.3f);
         p.waves(2, SAW, SAW).voice(2, 0.3f, 1, 0, 5, 0).morph(2, 0, 0, 0, 0, 0);
         p.set("Volume", -2.0f);
     }},
    {"Pad", "Weathervane",
     "Turns with the wind: its drawn points wander and its shape steps at random.",
     [](Patch& p) {
         pad(p);
         // These walks replace the ones pad set for both oscillators.
         p.lfo2(LFO_RANDOM, 0.4f).walks(1, 1.2f, 0.35f, 0.15f).walks(2, 0.9f, 0.3f, 0.1f);
         p.waves(1, TRIANGLE, SOFT_SQUARE)
             .voice(1, 1.0f, 0, 0, 0, 0)
             .morph(1, 0.4f, 0, 0, 0.3f, 0.2f);
         p.waves(2, SINE_WAVE, SAW).voice(2, 0.25f, 1, 0, 0, 0).morph(2, 0.3f, 0, 0, 0.3f, 0);
         p.set("Volume", -7.5f);
     }},
    {"Texture", "Clockwork", "Ticks in time: a synced square LFO flips the shape every sixteenth.",
     [](Patch& p) {
         texture(p);
         // LFO 2 is locked to tempo at a sixteenth, and lfo2 below still sets its shape and rate.
         p.amp(0.01f, 1.0f, 0.8f, 0.8f).set("LFO 2 Sync", 1).set("LFO 2 Division", DIV_1_16);
         p.lfo2(LFO_SQUARE, 4.0f).synced_delay(DIV_1_8, 0.4f, 0.25f, true);
         p.waves(1, PULSE, SINE_WAVE).voice(1, 1.0f, 0, 0, 0, 0).morph(1, 0.5f, 0, 0, 0.5f, 0);
         p.waves(2, SINE_WAVE, SINE_WAVE).voice(2, 0.2f, 2, 0, 0, 0).morph(2, 0, 0, 0, 0, 0);
         p.set("Volume", -8.5f);
     }},
    {"Texture", "Ghost Engine",
     "An engine heard through fog: restless points, drift and a wide room.",
     [](Patch& p) {
         texture(p);
         p.walks(1, 3.0f, 0.6f, 0.3f).walks(2, 2.0f, 0.5f, 0.25f).set("Drift", 20);
         p.phaser(0.12f, 0.7f, 0.6f, 0.4f);
         p.waves(1, SAW, ORGAN).voice(1, 1.0f, 0, 0, 0, 0).morph(1, 0.5f, 0, 0, 0, 0.4f);
         p.waves(2, TRIANGLE, SQUARE).voice(2, 0.3f, -1, 0, 0, 0).morph(2, 0.3f, 0, 0, 0, 0);
         p.set("Volume", -3.0f);
     }},
    {"Texture", "Mercury", "Liquid and quick: every voice morphs on its own fast LFO.",
     [](Patch& p) {
         texture(p);
         // LFO 1 Free is set by name, and the morph's LFO 1 amount below uses it.
         p.unison(4, 8, 0.9f).set("LFO 1 Rate", 3.0f).set("LFO 1 Free", 1);
         p.waves(1, SINE_WAVE, SOFT_SQUARE)
             .voice(1, 1.0f, 0, 0, 0, 0)
             .morph(1, 0.4f, 0, 0.45f, 0, 0.5f);
         p.waves(2, TRIANGLE, SINE_WAVE).voice(2, 0.25f, 1, 0, 0, 0).morph(2, 0.5f, 0, 0.3f, 0, 0);
         p.set("Volume", -4.5f);
     }},
    {"Texture", "Signal Lost", "A broken transmission: random shape jumps and a dark, long echo.",
     [](Patch& p) {
         texture(p);
         p.lfo2(LFO_RANDOM, 6.0f)
             .synced_delay(DIV_1_8D, 0.7f, 0.35f, true)
             .set("Delay Colour", -0.5f);
         p.waves(1, SQUARE, SINE_WAVE).voice(1, 1.0f, 0, 0, 0, 0).morph(1, 0.5f, 0, 0, 0.6f, 0);
         p.waves(2, PULSE, PULSE).voice(2, 0.2f, 2, 0, -30, 0).morph(2, 0, 0, 0, 0, 0);
         p.set("Volume", -7.5f);
     }},
    {"Texture", "Static Garden",
     "A bed of crackle: fast, deep walks turn the drawn saw into grain.",
     [](Patch& p) {
         texture(p);
         p.walks(1, 10.0f, 0.9f, 0.5f).walks(2, 7.0f, 0.8f, 0.5f).unison(5, 20, 1.0f);
         p.waves(1, SAW, BUZZ).voice(1, 1.0f, 0, 0, 0, 0).morph(1, 0.5f, 0, 0, 0, 0.5f);
         p.waves(2, SQUARE, TRIANGLE).voice(2, 0.3f, 1, 0, 0, 0).morph(2, 0.5f, 0, 0, 0, 0);
         p.set("Volume", -5.5f);
     }},
    {"Texture", "Tin Rain",
     "Metal drops: the shape jumps at random many times a second into a ping-pong echo.",
     [](Patch& p) {
         texture(p);
         p.amp(0.002f, 0.6f, 0.45f, 1.0f).lfo2(LFO_RANDOM, 9.0f).unison(2, 6, 1.0f);
         p.synced_delay(DIV_1_16, 0.6f, 0.35f, true).reverb(0.7f, 4.0f, 0.3f, 0.35f);
         p.waves(1, SINE_WAVE, PULSE).voice(1, 1.0f, 1, 0, 0, 0).morph(1, 0.45f, 0, 0, 0.55f, 0);
         // Oscillator 2 is raised seven semitones and two octaves.
         p.waves(2, SINE_WAVE, SINE_WAVE).voice(2, 0.3f, 2, 7, 0, 0).morph(2, 0, 0, 0, 0, 0);
         p.set("Volume", -2.0f);
     }},
};

// Writes header lines, then one "p<id> = <value>  # <name>" line per parameter in table order, so
// every preset lists every parameter.
std::string factory_text(const Design& d) {
    Patch patch;
    d.build(patch);
    std::string text = fmt::format(
        "# frescoline preset\nformat = 1\nname = {}\ncategory = {}\nauthor = Quillo Labs\n"
        "comment = {}\n",
        d.name, d.category, d.comment);
    for (size_t i = 0; i < PARAM_COUNT; ++i) {
        const fl::ParamSpec& spec = param_table()[i];
        // Values of stepped parameters are label indices; keep them whole.
        const float v = spec.clamp(patch.values()[i]);
        fmt::format_to(std::back_inserter(text), "p{} = {}  # {}\n", spec.id,
                       fl::preset_number_text(v), spec.name);
    }
    return text;
}

}  // namespace

// The texts are built on the first call and the table right after them, so its views point into
// strings that already exist.
const FactoryPresetTable& factory_presets() {
    // Never destroyed: the table points into them, and a host may create a
    // plug-in from its own exit-time destructor.
    static const fl::Lasting<std::array<std::string, FACTORY_PRESET_COUNT>> texts([] {
        std::array<std::string, FACTORY_PRESET_COUNT> out;
        for (size_t i = 0; i < FACTORY_PRESET_COUNT; ++i) out[i] = factory_text(DESIGNS[i]);
        return out;
    }());
    static const FactoryPresetTable table = [] {
        FactoryPresetTable out{};
        for (size_t i = 0; i < FACTORY_PRESET_COUNT; ++i)
            out[i] = {DESIGNS[i].category, DESIGNS[i].name, (*texts)[i]};
        return out;
    }();
    return table;
}

// Fetched during static initialisation, so every preset is built, and any unknown parameter name
// reported, as the program loads.
const FactoryPresetTable& FACTORY_PRESETS = factory_presets();

}  // namespace bw
