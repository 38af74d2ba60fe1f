// The setters the recipes are written in: what each writes, what it leaves alone and
// how many draws it takes.
#include <gtest/gtest.h>

#include <cmath>

#include "brindlewax/random_patch_shapes.hpp"
#include "random_patch_test_support.hpp"

namespace bw {
namespace {

using testing::advanced;
using testing::WorkingValues;
using G = GlobalParam;

// Indices whose values differ between two lists.
std::vector<fl::ParamIndex> changed(const std::vector<float>& a, const std::vector<float>& b) {
    // Compares bit patterns, so a change between 0 and -0 counts, and a NaN with identical bits
    // does not.
    std::vector<fl::ParamIndex> out;
    for (fl::ParamIndex i = 0; i < PARAM_COUNT; ++i)
        if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i])) out.push_back(i);
    return out;
}

// Pairs whose top end f32 arithmetic misses by an ulp: a clamped t of 1 must give hi.
TEST(RandomPatchDraws, LerpAndExpoReachTheirUpperEndExactly) {
    EXPECT_EQ(lerp(0.4f, 0.95f, 1.0f), 0.95f);
    EXPECT_EQ(lerp(0.4f, 0.95f, 0.0f), 0.4f);
    for (const auto& [lo, hi] : {std::pair{0.003f, 0.06f}, {0.08f, 0.8f}, {0.01f, 0.1f}}) {
        EXPECT_EQ(expo(lo, hi, 1.0f), hi) << lo;
        EXPECT_EQ(expo(lo, hi, 0.0f), lo) << lo;
    }
}

// In these cases width is the voice count minus one, up to 7: 2 gives 1, 6 gives 5 and 12 gives 7.
// With 0 or 1 voice, width is 0 and detune and pan keep their table defaults instead of taking 33
// and 0.9.
TEST(RandomPatchSetters, StackWritesDetuneAndPanOnlyForTwoVoicesOrMore) {
    struct Case {
        int64_t voices;
        float width;
        bool spread;
    };
    for (const Case c : {Case{0, 0, false}, Case{1, 0, false}, Case{2, 1, true}, Case{6, 5, true},
                         Case{12, 7, true}}) {
        WorkingValues w;
        set_stack(w.view(), c.voices, 33.0f, 0.9f);
        EXPECT_EQ(w.global(G::Width), c.width) << c.voices;
        EXPECT_EQ(w.global(G::StackDetune),
                  c.spread ? 33.0f : param_table()[global_index(G::StackDetune)].default_value);
        EXPECT_EQ(w.global(G::StackPan),
                  c.spread ? 0.9f : param_table()[global_index(G::StackPan)].default_value);
    }
}

// The attack is fixed at 0.001 s whatever is passed. Release copies the decay of 0.45 and sustain
// takes 0.2. The first argument, 0.7, becomes Osc 1's envelope morph depth, while static morph is
// set to 0.
TEST(RandomPatchSetters, ModEnvelopeReleasesAsItDecaysAndDrivesOsc1Morph) {
    WorkingValues w;
    set_mod_envelope(w.view(), 0.7f, 0.45f, 0.2f);
    EXPECT_EQ(w.global(G::ModEnvAttack), 0.001f);
    EXPECT_EQ(w.global(G::ModEnvDecay), 0.45f);
    EXPECT_EQ(w.global(G::ModEnvRelease), 0.45f);
    EXPECT_EQ(w.global(G::ModEnvSustain), 0.2f);
    EXPECT_EQ(w.osc(OSC1, OscParam::Morph), 0.0f);
    EXPECT_EQ(w.osc(OSC1, OscParam::MorphEnv), 0.7f);
}

// Octave and semitone arguments are offsets stored with +3 and +12. Octave 5 would be 8 and is
// clamped to 6, semitone -20 would be -8 and is clamped to 0, and fine 80 is clamped to 50. The
// second call's -1 and 7 store 2 and 19.
TEST(RandomPatchSetters, TuningAndCurveWritesGoThroughTheClamp) {
    WorkingValues w;
    set_osc2_tuning(w.view(), 5, -20, 80.0f);
    EXPECT_EQ(w.osc(OSC2, OscParam::Octave), 6.0f);
    EXPECT_EQ(w.osc(OSC2, OscParam::Semi), 0.0f);
    EXPECT_EQ(w.osc(OSC2, OscParam::Fine), 50.0f);
    set_osc2_tuning(w.view(), -1, 7, -2.5f);
    EXPECT_EQ(w.osc(OSC2, OscParam::Octave), 2.0f);
    EXPECT_EQ(w.osc(OSC2, OscParam::Semi), 19.0f);

    // Out-of-range curve values are clamped on write: weights of 1.5 become 1, node values of -3
    // become -1 and shape code 7 becomes 4.
    CurveParams c{};
    c.weights.fill(1.5f);
    c.y.fill(-3.0f);
    c.shapes.fill(static_cast<SegmentShape>(7));
    write_curve_params(w.view(), OSC2, 1, c);
    for (uint64_t i = 0; i < CURVE_SEGMENTS; ++i) {
        EXPECT_EQ(w[osc_index(OSC2, OscParam::SegWeight, 1, i)], 1.0f);
        EXPECT_EQ(w[osc_index(OSC2, OscParam::SegShape, 1, i)], 4.0f);
    }
    for (uint64_t i = 0; i < CURVE_POINTS; ++i)
        EXPECT_EQ(w[osc_index(OSC2, OscParam::PointY, 1, i)], -1.0f);
}

// Labels map to their index among the sync divisions. The unlisted "2/3" and the empty label both
// give 6, the same index as "1/4".
TEST(RandomPatchSetters, DivisionIndexFollowsTheSyncDivisions) {
    const std::pair<std::string_view, float> cases[] = {
        {"1/1", 0}, {"1/4", 6}, {"1/8.", 10}, {"1/8T", 11}, {"1/32T", 17}, {"2/3", 6}, {"", 6}};
    for (const auto& [label, index] : cases) EXPECT_EQ(division_index(label), index) << label;
}

// Each setter's draws, counted from a fixed state.
TEST(RandomPatchSetters, DrawCounts) {
    struct Case {
        const char* what;
        void (*run)(PatchValues, PatchRng&);
        uint64_t draws;
    };
    // The counts depend on the arguments. Walks take 30, which is 2 × (7 + 8). No layer takes
    // none. Effects at amount 0.2 turn nothing on and also take none, while the phaser alone at
    // 0.5 takes 1 + 4.
    const Case cases[] = {
        {"jitter", [](PatchValues v, PatchRng& r) { jitter_param(v, r, G::DelayMix, 0.5f, 0, 1); },
         1},
        {"solo", [](PatchValues v, PatchRng& r) { set_solo_legato(v, r, 0.5f); }, 1},
        {"walks", [](PatchValues v, PatchRng& r) { set_walks(v, r, OSC2, 0.1f, 0.2f, 1.0f); }, 30},
        {"lfo1", [](PatchValues v, PatchRng& r) { randomise_lfo1(v, r, 0, 0, 0, 0); }, 2},
        {"lfo2", [](PatchValues v, PatchRng& r) { randomise_lfo2(v, r, 0.1f, 1.0f); }, 3},
        {"no layer",
         [](PatchValues v, PatchRng& r) { set_layering(v, r, LayerKind::None, 1, 1, 1); }, 0},
        {"quiet effects",
         [](PatchValues v, PatchRng& r) {
             randomise_effects(v, r, 0.2f, {1, 1, 1});
         },
         0},
        {"phaser only",
         [](PatchValues v, PatchRng& r) {
             randomise_effects(v, r, 0.5f, {0, 0, 1});
         },
         1 + 4},
    };
    for (const Case& c : cases) {
        WorkingValues w;
        // PatchRng advances the variable it is built on, so after the run state is compared with
        // start moved on by the expected number of draws.
        const uint64_t start = fl::splitmix64(11);
        uint64_t state = start;
        PatchRng rng(state);
        c.run(w.view(), rng);
        EXPECT_EQ(state, advanced(start, c.draws)) << c.what;
    }
}

// With both amounts at 1.0, every segment walk lands in 0.7..1.0 and every point walk at 0.5. The
// last argument, 0.8, is written unchanged as the walk rate.
TEST(RandomPatchSetters, WalksScaleTheirAmountsAndStopAtTheParameterLimits) {
    for (uint64_t seed = 1; seed <= 50; ++seed) {
        WorkingValues w;
        uint64_t state = fl::splitmix64(seed);
        PatchRng rng(state);
        set_walks(w.view(), rng, OSC1, 1.0f, 1.0f, 0.8f);
        for (uint8_t shape = 0; shape < 2; ++shape) {
            for (uint64_t i = 0; i < CURVE_SEGMENTS; ++i) {
                const float s = w[osc_index(OSC1, OscParam::SegWalk, shape, i)];
                EXPECT_TRUE(s >= 0.7f && s <= 1.0f) << s;
            }
            for (uint64_t i = 0; i < CURVE_POINTS; ++i)
                EXPECT_EQ(w[osc_index(OSC1, OscParam::PointWalk, shape, i)], 0.5f);
        }
        EXPECT_EQ(w.osc(OSC1, OscParam::WalkRate), 0.8f);
    }
}

TEST(RandomPatchSetters, NoLayerWritesOnlyASilentOsc2) {
    WorkingValues w;
    // A copy of the list taken first, so every written index can be found. Only Osc 2's level
    // changes, and it goes to 0 even though level 0.9 was passed.
    const std::vector<float> before = w.list;
    uint64_t state = 5;
    PatchRng rng(state);
    set_layering(w.view(), rng, LayerKind::None, 0.9f, 0.5f, 1.0f);
    EXPECT_EQ(changed(before, w.list),
              std::vector<fl::ParamIndex>{osc_index(OSC2, OscParam::Level)});
    EXPECT_EQ(w.osc(OSC2, OscParam::Level), 0.0f);
}

TEST(RandomPatchSetters, TwinCopiesOsc1AndSpreadsThePair) {
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        WorkingValues w;
        uint64_t state = fl::splitmix64(seed);
        PatchRng rng(state);
        // The shape pair is drawn first so the twin has curves to copy.
        random_shape_pair(w.view(), rng, OSC1, seed % 7, ARCH_ANY, ARCH_ANY, 0.3f);
        set_layering(w.view(), rng, LayerKind::Twin, 0.7f, 0.5f, 1.0f);
        for (OscParam p : {OscParam::Points, OscParam::Closed})
            EXPECT_EQ(w.osc(OSC2, p), w.osc(OSC1, p));
        for (uint8_t shape = 0; shape < 2; ++shape)
            EXPECT_EQ(curve_params_from_values(w.view(), OSC2, shape),
                      curve_params_from_values(w.view(), OSC1, shape));
        // Octave 3 and semitone 12 are zero offsets, so the twin stays at Osc 1's pitch and
        // differs only by 3 to 9 cents in either direction. Its pan mirrors Osc 1's and is at
        // least 0.15, and it takes the level passed, 0.7.
        EXPECT_EQ(w.osc(OSC2, OscParam::Octave), 3.0f);
        EXPECT_EQ(w.osc(OSC2, OscParam::Semi), 12.0f);
        const float fine = std::fabs(w.osc(OSC2, OscParam::Fine));
        EXPECT_TRUE(fine >= 3.0f && fine < 9.0f) << fine;
        EXPECT_EQ(w.osc(OSC2, OscParam::Pan), -w.osc(OSC1, OscParam::Pan));
        EXPECT_GE(w.osc(OSC2, OscParam::Pan), 0.15f);
        EXPECT_EQ(w.osc(OSC2, OscParam::Level), 0.7f);
    }
}

TEST(RandomPatchSetters, LayersTuneOsc2AsNamed) {
    struct Case {
        LayerKind kind;
        std::vector<float> octaves;  // parameter values, offset by 3
        float semi;                  // offset by 12
    };
    // With the +3 and +12 offsets, octave down stores 2, octave up 4 and two octaves up 5, all at
    // semitone 12. Fifth stores semitone 19, seven up, in the base octave or the one above. Each
    // layer is closed and at the level passed.
    const Case cases[] = {
        {LayerKind::OctaveDown, {2}, 12},
        {LayerKind::OctaveUp, {4}, 12},
        {LayerKind::Fifth, {3, 4}, 19},
        {LayerKind::TwoOctavesUp, {5}, 12},
    };
    for (const Case& c : cases) {
        for (uint64_t seed = 1; seed <= 20; ++seed) {
            WorkingValues w;
            uint64_t state = fl::splitmix64(seed);
            PatchRng rng(state);
            set_layering(w.view(), rng, c.kind, 0.4f, 0.5f, 1.0f);
            const float octave = w.osc(OSC2, OscParam::Octave);
            EXPECT_NE(std::find(c.octaves.begin(), c.octaves.end(), octave), c.octaves.end());
            EXPECT_EQ(w.osc(OSC2, OscParam::Semi), c.semi);
            EXPECT_EQ(w.osc(OSC2, OscParam::Level), 0.4f);
            EXPECT_EQ(w.osc(OSC2, OscParam::Closed), 1.0f);
        }
    }
}

int effects_on(const WorkingValues& w) {
    // Each on flag is 0 or 1, so the sum counts the active units.
    return int(w.global(G::ReverbOn)) + int(w.global(G::DelayOn)) + int(w.global(G::PhaserOn));
}

TEST(RandomPatchSetters, EffectsTurnOnOneOrTwoDifferentUnits) {
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        for (const auto& [amount, count] : {std::pair{0.2f, 0}, {0.69f, 1}, {0.7f, 2}, {1.0f, 2}}) {
            WorkingValues w;
            // All three flags start off, so only what randomise_effects turns on is counted. For
            // every one of 300 seeds, amount 0.2 turns none on, 0.69 turns on one, and 0.7 or more
            // turns on two. Two flags mean two different units, since each unit has one flag.
            for (G on : {G::ReverbOn, G::DelayOn, G::PhaserOn}) write_global(w.view(), on, 0.0f);
            uint64_t state = fl::splitmix64(seed);
            PatchRng rng(state);
            randomise_effects(w.view(), rng, amount, {0.4f, 0.6f, 0.2f});
            ASSERT_EQ(effects_on(w), count) << "amount " << amount << " seed " << seed;
        }
    }
}

TEST(RandomPatchSetters, DelayIsSyncedToAListedDivisionOrTimedInMilliseconds) {
    int synced = 0;
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        WorkingValues w;
        uint64_t state = fl::splitmix64(seed);
        PatchRng rng(state);
        // Only delay has weight, at amount 0.5.
        randomise_effects(w.view(), rng, 0.5f, {0, 1, 0});
        // Mix stays in 0.1..0.3 and feedback in 0.2..0.5. About 240 of 300 patches sync, give or
        // take 35, to division 6, 7, 9, 10, 11 or 12, where 6 is "1/4", 10 is "1/8." and 11 is
        // "1/8T". The rest use a time from 180 ms up to, but not including, 600 ms.
        EXPECT_EQ(w.global(G::DelayOn), 1.0f);
        const float mix = w.global(G::DelayMix), feedback = w.global(G::DelayFeedback);
        EXPECT_TRUE(mix >= 0.1f && mix <= 0.3f) << mix;
        EXPECT_TRUE(feedback >= 0.2f && feedback <= 0.5f) << feedback;
        if (w.global(G::DelaySync) == 1.0f) {
            ++synced;
            const float d = w.global(G::DelayDivision);
            EXPECT_TRUE(d == 6 || d == 7 || d == 9 || d == 10 || d == 11 || d == 12) << d;
        } else {
            const float ms = w.global(G::DelayTime);
            EXPECT_TRUE(ms >= 180.0f && ms < 600.0f) << ms;
        }
    }
    EXPECT_NEAR(synced, 240, 35);
}

}  // namespace
}  // namespace bw
