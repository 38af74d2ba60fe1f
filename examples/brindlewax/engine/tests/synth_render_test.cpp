/*
 * Tests of pitch, rendering, unison, panning, voice stealing, seeding, the waveform display and
 * real-time allocation, each building a Synth at 48 kHz from one of two patches. still_patch
 * removes movement so that exact increments, gains and frequencies can be checked, while
 * busy_patch turns most modulation on, so its tests compare renders with each other rather than
 * with fixed values. Most tests press keys with note_on, advance audio with render into a Stereo
 * buffer, then read stack state through stack, display, focused_stack and sounding_count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "brindlewax-engine/synth.hpp"
#include "frescoline-base/alloc_counter.hpp"

using namespace bw;

namespace {

constexpr float RATE = 48000.0f;

// Defaults with every source of pitch, shape and level movement switched off, so that
// one note plays one fixed waveform.
EngineParams still_patch() {
    EngineParams p = EngineParams::defaults();
    p.drift = 0.0f;
    p.lfo1_pitch = 0.0f;
    p.mod_env_pitch = 0.0f;
    p.amp_attack = 0.001f;
    p.amp_sustain = 1.0f;
    p.velocity = 0.0f;
    // One copy per note; other tests show that a width of n gives n unison copies.
    p.width = 1;
    for (OscParams& o : p.oscs) {
        o.morph_env_depth = o.morph_lfo1_depth = o.morph_lfo2_depth = 0.0f;
        o.morph_spread = 0.0f;
        o.walks = {};
    }
    // Osc 2 is silenced so the output is Osc 1 alone, which the frequency measurement relies on.
    p.oscs[1].level = 0.0f;
    return p;
}

// A patch where everything moves: unison with stack pan, walks, drift, LFOs, envelopes.
EngineParams busy_patch() {
    EngineParams p = EngineParams::defaults();
    p.width = 5;
    p.stack_pan = 0.8f;
    p.drift = 20.0f;
    p.lfo1_pitch = 30.0f;
    p.lfo1_delay = 0.01f;
    p.lfo1_fade = 0.02f;
    p.mod_env_pitch = 0.5f;
    p.amp_release = 0.05f;
    p.amp_shape = EnvShape::Exp;
    for (OscParams& o : p.oscs) {
        o.morph_lfo1_depth = 0.3f;
        o.morph_spread = 0.2f;
        o.walk_rate = 3.0f;
        o.walks[0].point_walks.fill(0.2f);
        o.walks[1].segment_walks.fill(0.5f);
    }
    return p;
}

struct Stereo {
    std::vector<float> left, right;
    explicit Stereo(size_t n) : left(n), right(n) {}
};

// Writes count samples into both channels starting at from; the caller keeps from + count inside
// the buffer.
void render(Synth& synth, Stereo& out, size_t from, size_t count) {
    synth.render({out.left.data() + from, count}, {out.right.data() + from, count});
}

// Frequency near a guess, from the phase drift of the guess between two Hann windows.
double measure_frequency(const std::vector<float>& x, size_t from, size_t len, double guess) {
    // Correlates len Hann-windowed samples from start with a complex tone at guess, timed from
    // sample 0 rather than from start, so two windows of one steady tone differ only by the phase
    // it gained against guess.
    auto window = [&](size_t start) {
        std::complex<double> acc = 0.0;
        for (size_t i = 0; i < len; ++i) {
            const double t = static_cast<double>(start + i) / RATE;
            const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / len);
            acc += hann * x[start + i] * std::polar(1.0, -2.0 * std::numbers::pi * guess * t);
        }
        return acc;
    };
    // The windows are back to back, so the argument of their ratio is the phase drift over len
    // samples; x needs from + 2·len samples, and the drift is unambiguous only inside ±π, i.e.
    // within RATE/(2·len) of guess, about 0.56 Hz for len 43200.
    const double drift = std::arg(window(from + len) / window(from));
    // Radians over len/RATE seconds become hertz: a drift of 0.1 rad over 0.9 s adds about 0.0177
    // Hz.
    return guess + drift / (2.0 * std::numbers::pi * (len / RATE));
}

}  // namespace

TEST(SynthPitch, KeySixtyNineIsFourForty) {
    EngineParams p = still_patch();
    p.oscs[1].fine = 0.0f;
    Synth synth(RATE, p, fl::widest_isa());
    synth.note_on(69, 1.0f);
    Stereo out(48000 * 2);
    render(synth, out, 0, out.left.size());
    // Key 69 with no offsets; Osc 2, one octave up, gets the doubled increment to within one unit
    // of rounding.
    EXPECT_EQ(synth.stack(0).oscs[0].increments[0], 39370533u);
    EXPECT_EQ(synth.stack(0).oscs[1].increments[0], 78741067u);  // Osc 2 defaults to "+1"
    // Skips the first 4800 samples (100 ms) so the attack is over, then uses two 43200-sample
    // windows covering samples 4800 to 91199.
    EXPECT_NEAR(measure_frequency(out.left, 4800, 43200, 440.0), 440.0, 0.01);
}

TEST(SynthPitch, OffsetsTable) {
    struct Case {
        const char* what;
        int key;
        float bend, octave_value, semi_value, fine;
        uint32_t inc;
    };
    // Octave and Semi are raw parameter values: 3 and 12 give the plain pitch, one Octave step
    // less halves the increment, and key 81 matches the Osc 2 "+1" increment above. The last case
    // raises the pitch until the increment is held at 2^31.
    const Case cases[] = {
        {"plain", 69, 0, 3, 12, 0, 39370533u},
        {"bend up", 69, 2, 3, 12, 0, 44191929u},
        {"bend down", 69, -2, 3, 12, 0, 35075157u},
        {"octave -1", 69, 0, 2, 12, 0, 19685266u},
        {"semi +7", 69, 0, 3, 19, 0, 58989149u},
        {"fine +25", 69, 0, 3, 12, 25, 39943191u},
        {"key 81", 81, 0, 3, 12, 0, 78741067u},
        {"octave -3, key 57", 57, 0, 0, 12, 0, 2460658u},
        {"held at half a cycle", 127, 2, 6, 24, 50, 2147483648u},
    };
    for (const Case& c : cases) {
        EngineParams p = still_patch();
        p.set(ParamKey::osc_param(0, OscParam::Octave), c.octave_value);
        p.set(ParamKey::osc_param(0, OscParam::Semi), c.semi_value);
        p.set(ParamKey::osc_param(0, OscParam::Fine), c.fine);
        Synth synth(RATE, p, fl::widest_isa());
        synth.set_pitch_bend(c.bend);
        synth.note_on(c.key, 1.0f);
        // Renders one sample, which covers the control tick at sample 0, before the increment is
        // read.
        Stereo out(1);
        render(synth, out, 0, 1);
        EXPECT_EQ(synth.stack(0).oscs[0].increments[0], c.inc) << c.what;
    }
}

// The control blocks run on their own clock: however the host cuts the audio, the
// result is bit for bit the same.
TEST(SynthRender, InvariantToHowTheHostSplitsTheAudio) {
    // Plays one event script, cutting the 9000 samples into pieces of the given size; events land
    // at samples 3001 and 5000, neither a multiple of the 64-sample tick.
    auto play = [](size_t piece, float stack_pan) {
        EngineParams p = busy_patch();
        p.stack_pan = stack_pan;
        Synth synth(RATE, p, fl::widest_isa());
        Stereo out(9000);
        size_t at = 0;
        auto run = [&](size_t end) {
            // The last piece before each event is shortened so rendering stops exactly at that
            // event's sample.
            for (; at < end; at += std::min(piece, end - at)) {
                render(synth, out, at, std::min(piece, end - at));
            }
        };
        synth.note_on(60, 0.8f);
        synth.note_on(67, 0.6f);
        run(3001);
        synth.note_off(60);
        // With key 67 held and key 60 releasing, eighteen stacks would sound against a limit of
        // sixteen, so two are stolen mid-script.
        for (int k = 0; k < 16; ++k) synth.note_on(70 + k, 1.0f);  // steals two
        run(5000);
        synth.set_mod_wheel(1.0f);
        synth.note_off(67);
        run(9000);
        return out;
    };
    for (float stack_pan : {0.0f, 0.8f}) {
        // Rendered in a single call, this is the reference; the ASSERT below keeps two silent
        // buffers from comparing equal.
        const Stereo whole = play(9000, stack_pan);
        bool any = false;
        for (float v : whole.left) any = any || v != 0.0f;
        ASSERT_TRUE(any);
        // 63, 64 and 65 straddle one tick, 1 forces a call per sample, and 1024 spans many ticks
        // per call.
        for (size_t piece : {1, 63, 64, 65, 1024}) {
            const Stereo split = play(piece, stack_pan);
            const size_t bytes = whole.left.size() * sizeof(float);
            EXPECT_EQ(std::memcmp(split.left.data(), whole.left.data(), bytes), 0)
                << "pieces of " << piece << ", Stack Pan " << stack_pan;
            EXPECT_EQ(std::memcmp(split.right.data(), whole.right.data(), bytes), 0)
                << "pieces of " << piece << ", Stack Pan " << stack_pan;
        }
    }
}

TEST(SynthRender, NoteStartedBetweenTicksWaitsForTheNextTick) {
    Synth synth(RATE, still_patch(), fl::widest_isa());
    Stereo out(256);
    // Ten samples in, so the note arrives between the tick at 0 and the tick at 64.
    render(synth, out, 0, 10);
    synth.note_on(69, 1.0f);
    render(synth, out, 10, 246);
    // Samples 0 to 63 stay silent although the note came at sample 10: its sound starts at the
    // tick at sample 64.
    for (size_t i = 0; i < 64; ++i) EXPECT_EQ(out.left[i], 0.0f) << i;
    EXPECT_NE(out.left[64], 0.0f);
}

TEST(SynthRender, UnisonCopies) {
    for (uint64_t n = 1; n <= 8; ++n) {
        SCOPED_TRACE(testing::Message() << n << " copies");
        EngineParams p = still_patch();
        // The Width parameter value is one less than the copy count, so n - 1 must give n copies.
        p.set(ParamKey::global_param(uint8_t(GlobalParam::Width)), float(n - 1));
        p.stack_detune = 30.0f;
        p.stack_phase = 1.0f;
        p.stack_pan = 0.5f;
        p.oscs[0].pan = 0.2f;
        Synth synth(RATE, p, fl::widest_isa());
        synth.note_on(69, 1.0f);
        Stereo out(64);
        render(synth, out, 0, 64);
        const Stack& s = synth.stack(0);
        ASSERT_EQ(s.unison_count, n);
        EXPECT_FLOAT_EQ(s.unison_gain, 1.0f / std::sqrt(float(n)));
        for (size_t j = 0; j < n; ++j) {
            // Copies spread evenly from -1 to 1: with 5 copies, -1, -0.5, 0, 0.5, 1; a single copy
            // sits at 0.
            const float spread = n == 1 ? 0.0f : -1.0f + 2.0f * float(j) / float(n - 1);
            EXPECT_FLOAT_EQ(s.spread[j], spread) << j;
            // Key 69 with no other offset, so each increment depends only on the stack detune of
            // 30 scaled by the copy's spread.
            EXPECT_EQ(s.oscs[0].increments[j], phase_increment(30.0f * s.spread[j], RATE)) << j;
            // Pan is spread times Stack Pan plus the oscillator pan: the copy at spread 1 pans to
            // 0.7, the one at -1 to -0.3.
            const PanGain g = pan_law(s.spread[j] * 0.5f + 0.2f);
            EXPECT_EQ(s.oscs[0].pans[j].current_left, g.left) << j;
            EXPECT_EQ(s.oscs[0].pans[j].current_right, g.right) << j;
            // Alone a copy starts at phase 0; with several, each at its own random phase.
            if (n == 1) {
                EXPECT_EQ(s.oscs[0].unison[j].start_phase, 0u);
            }
            // Start phases must differ pairwise, checked against every earlier copy.
            for (size_t k = 0; k < j; ++k) {
                EXPECT_NE(s.oscs[0].unison[j].start_phase, s.oscs[0].unison[k].start_phase);
            }
        }
    }
}

TEST(SynthRender, StackPhaseZeroStartsEveryCopyAtZero) {
    EngineParams p = still_patch();
    p.width = 4;
    p.stack_phase = 0.0f;
    Synth synth(RATE, p, fl::widest_isa());
    synth.note_on(60, 1.0f);
    for (const StackOsc& o : synth.stack(0).oscs) {
        for (size_t j = 0; j < 4; ++j) {
            // Right after note_on, before any render, each of the four copies waits to start at
            // phase 0; the fifth entry lies beyond the width and is not started.
            EXPECT_TRUE(o.unison[j].start_pending);
            EXPECT_EQ(o.unison[j].start_phase, 0u);
        }
        EXPECT_FALSE(o.unison[4].start_pending);
    }
}

// Copies that play in phase add up to sqrt(n) times one copy: the unison gain keeps the
// power of n uncorrelated copies near that of one.
TEST(SynthRender, UnisonGainIsOneOverSqrtN) {
    // Zero detune and zero phase make every copy identical, so n copies sum to n times one copy
    // before the unison gain.
    auto play = [](uint64_t n) {
        EngineParams p = still_patch();
        p.width = n;
        p.stack_detune = 0.0f;
        p.stack_phase = 0.0f;
        Synth synth(RATE, p, fl::widest_isa());
        synth.note_on(64, 1.0f);
        Stereo out(2048);
        render(synth, out, 0, out.left.size());
        return out.left;
    };
    const std::vector<float> one = play(1);
    for (uint64_t n : {2, 3, 5, 8}) {
        const std::vector<float> many = play(n);
        for (size_t i = 0; i < one.size(); ++i) {
            // n · (1/√n) = √n times one copy, about 2.83 for 8 copies; 2e-5 absorbs float rounding
            // of the sum.
            ASSERT_NEAR(many[i], one[i] * std::sqrt(float(n)), 2e-5f) << n << " copies, " << i;
        }
    }
}

TEST(SynthRender, StackPanZeroGivesIdenticalChannels) {
    for (float stack_pan : {0.0f, 0.7f}) {
        EngineParams p = busy_patch();
        p.stack_pan = stack_pan;
        Synth synth(RATE, p, fl::widest_isa());
        synth.note_on(60, 1.0f);
        synth.note_on(64, 1.0f);
        Stereo out(4096);
        render(synth, out, 0, out.left.size());
        // Bitwise comparison: with Stack Pan 0 the channels must match exactly, and 0.7 must make
        // them differ although busy_patch moves much else too.
        const bool same =
            std::memcmp(out.left.data(), out.right.data(), out.left.size() * sizeof(float)) == 0;
        EXPECT_EQ(same, stack_pan == 0.0f) << "Stack Pan " << stack_pan;
    }
}

TEST(SynthRender, OscillatorPanHardLeft) {
    EngineParams p = still_patch();
    p.oscs[0].pan = -1.0f;
    Synth synth(RATE, p, fl::widest_isa());
    synth.note_on(60, 1.0f);
    Stereo out(1024);
    render(synth, out, 0, out.left.size());
    float peak = 0.0f;
    for (size_t i = 0; i < out.left.size(); ++i) {
        // Pan -1 sends nothing to the right channel, exactly zero on every sample.
        EXPECT_EQ(out.right[i], 0.0f);
        peak = std::max(peak, std::fabs(out.left[i]));
    }
    // The peak check keeps a silent render from passing.
    EXPECT_GT(peak, 0.1f);
}

// A stolen stack fades out over 5 ms (240 samples at 48 kHz) and is idle at the next
// tick; a note that takes it over starts from the level the fade had reached.
TEST(SynthRender, StolenStackFadesAndIsReusedFromItsLevel) {
    EngineParams p = still_patch();
    p.width = 3;
    Synth synth(RATE, p, fl::widest_isa());
    Stereo out(1024);
    for (int i = 0; i < 16; ++i) synth.note_on(40 + i, 1.0f);
    render(synth, out, 0, 64);
    synth.note_on(70, 1.0f);  // slot 0 fades
    ASSERT_EQ(synth.stack(0).state, StackState::Fading);
    // 120 samples of the 240-sample fade: 120 steps of 1/240 leave kill_gain at 0.5.
    render(synth, out, 64, 120);
    EXPECT_NEAR(synth.stack(0).kill_gain, 0.5f, 1e-4f);

    // Reuse: three more stolen, then the first faded stack is taken again.
    for (int i = 0; i < 4; ++i) synth.note_on(80 + i, 1.0f);
    // Keys 80 to 82 take free slots 17 to 19 and fade slots 1 to 3; with all 20 stacks in use, key
    // 83 reuses slot 0, the stack that began fading first.
    ASSERT_EQ(synth.stack(0).note, 83);
    const Stack& s = synth.stack(0);
    // kill_gain is back to 1 while the oscillator gain starts from the fade level: half that of
    // slot 1, which was stolen only now and has not faded yet.
    EXPECT_EQ(s.kill_gain, 1.0f);
    EXPECT_NEAR(s.oscs[0].gain.current, 0.5f * synth.stack(1).oscs[0].gain.current, 1e-3f);
    // The copies keep running from their current phases instead of waiting to restart.
    for (const StackOsc& o : s.oscs) {
        for (size_t j = 0; j < 3; ++j) EXPECT_FALSE(o.unison[j].start_pending) << j;
    }

    Synth fresh(RATE, p, fl::widest_isa());
    // Seventeen notes on a fresh synth, so slot 0 fades from the tick at sample 0.
    for (int i = 0; i < 17; ++i) fresh.note_on(40 + i, 1.0f);
    render(fresh, out, 0, 240);  // 240 steps of 1/240, up to f32 rounding
    EXPECT_NEAR(fresh.stack(0).kill_gain, 0.0f, 1e-6f);
    // kill_gain reaches exactly 0 by sample 256, yet the stack stays Fading until a tick sees it.
    render(fresh, out, 240, 16);
    EXPECT_EQ(fresh.stack(0).kill_gain, 0.0f);
    EXPECT_EQ(fresh.stack(0).state, StackState::Fading);
    render(fresh, out, 256, 1);  // the next tick
    EXPECT_EQ(fresh.stack(0).state, StackState::Idle);
}

TEST(SynthRender, SeedChangeRebuildsTheWalks) {
    EngineParams p = busy_patch();
    Synth synth(RATE, p, fl::widest_isa());
    // Copied so the walker state after set_params can be compared with the state before.
    const WalkerSet before = synth.stack(7).oscs[1].walkers;
    synth.set_params(p);  // the same seed: nothing moves
    EXPECT_EQ(synth.stack(7).oscs[1].walkers.state, before.state);
    p.seed = 99;
    synth.set_params(p);
    // The Osc 2 walkers of stack 7 are built from the seed combined with OSC2_SEED_XOR and the
    // stack index, then restarted; the synth must end in that same state.
    WalkerSet expected(99 ^ OSC2_SEED_XOR, 7);
    expected.restart();
    EXPECT_EQ(synth.stack(7).oscs[1].walkers.state, expected.state);
    EXPECT_EQ(synth.stack(7).oscs[1].walkers.values, expected.values);
    // Drift is seeded separately, from the seed, the stack index and oscillator index 1.
    DriftBank drift(drift_generator(99, 7, 1));
    drift.reseed();
    EXPECT_EQ(synth.stack(7).oscs[1].drift.values, drift.values);
}

TEST(SynthDisplay, FollowsTheFocusedStackElseTheParameters) {
    EngineParams p = busy_patch();
    p.oscs[0].points = 3;
    p.oscs[0].morph = 0.4f;
    Synth synth(RATE, p, fl::widest_isa());
    Stereo out(4096);
    // No note yet, so this render fills the display from the parameters.
    render(synth, out, 0, 64);
    const OscDisplay& d = synth.display(0);
    EXPECT_EQ(d.morph, 0.4f);
    EXPECT_FALSE(d.spread_shown);
    // Three points give a curve of four, and every node past index 4 stays zero.
    EXPECT_EQ(d.current.count, 4u);
    for (size_t k = 5; k < CURVE_POINTS; ++k) EXPECT_EQ(d.nodes[k], 0.0f) << k;
    const CurveParams& a = p.oscs[0].shapes[0];
    const CurveParams& b = p.oscs[0].shapes[1];
    // Node 4 is the morph blend of the last y of each shape: weight 0.4 on shape b, 0.6 on a.
    EXPECT_EQ(d.nodes[4], b.y[7] * 0.4f + a.y[7] * 0.6f);

    synth.note_on(60, 1.0f);
    render(synth, out, 64, 64);
    EXPECT_TRUE(d.spread_shown);  // five copies and a morph spread
    synth.note_off(60);
    // Rendering on to 4096 lets the release end, after which the display falls back to the
    // parameters without spread.
    render(synth, out, 128, 4096 - 128);  // the release ends; the parameters show again
    EXPECT_EQ(synth.stack(0).state, StackState::Idle);
    EXPECT_FALSE(d.spread_shown);
    EXPECT_EQ(d.morph, 0.4f);
}

TEST(SynthDisplay, SpreadCurvesAreTheBuildsAtTheEdgesOfTheSpread) {
    EngineParams p = EngineParams::defaults();
    p.width = 8;
    OscParams& o = p.oscs[0];
    o.points = 3;
    o.morph = 0.7f;
    o.morph_spread = 0.45f;  // the high edge clamps to 1
    o.walks = {};
    o.morph_env_depth = o.morph_lfo1_depth = o.morph_lfo2_depth = 0.0f;
    o.shapes[1].y = {0.9f, -0.8f, 0.3f, 0.5f, -0.2f, 0.1f, 0.6f, -0.9f};
    Synth synth(RATE, p, fl::widest_isa());
    Stereo out(128);
    synth.note_on(60, 1.0f);
    render(synth, out, 0, 128);
    const OscDisplay& d = synth.display(0);
    ASSERT_TRUE(d.spread_shown);
    CurveParams a = o.shapes[0];
    CurveParams b = o.shapes[1];
    // A closed curve repeats its first point at the end, so the expected curves make the same
    // change before building.
    if (o.closed) a.y[CURVE_POINTS - 1] = a.y[0], b.y[CURVE_POINTS - 1] = b.y[0];
    // Built with the increment of the focused stack's first copy, matching the display's own
    // build.
    const uint32_t inc = synth.stack(*synth.focused_stack()).oscs[0].increments[0];
    const std::array<std::pair<const Curve*, float>, 3> cases{
        {{&d.current, 0.7f}, {&d.spread_low, 0.7f - 0.45f}, {&d.spread_high, 1.0f}}};
    // Low edge 0.7 - 0.45 = 0.25; the high edge 0.7 + 0.45 = 1.15 clamps to 1.
    for (const auto& [shown, morph] : cases) {
        Curve expected;
        Curve::build(expected, a, b, o.points, morph, inc);
        EXPECT_EQ(*shown, expected) << morph;
    }
}

TEST(SynthRealTime, NoAllocationInEventsOrRendering) {
    EngineParams p = busy_patch();
    auto synth = std::make_unique<Synth>(RATE, p, fl::widest_isa());
    Stereo out(1024);
    // Counts every allocation from here to the check; the synth and buffers were created before
    // it.
    fl::testing::AllocationScope scope;
    for (int round = 0; round < 3; ++round) {
        // 24 notes against 20 stacks exercise stealing and reuse in every round.
        for (int k = 0; k < 24; ++k) synth->note_on(36 + k * 2, 0.7f);
        render(*synth, out, 0, 1024);
        synth->set_sustain(true);
        for (int k = 0; k < 24; k += 3) synth->note_off(36 + k * 2);
        render(*synth, out, 0, 333);
        synth->set_sustain(false);
        // Solo on rounds 0 and 2 and a new seed each round, so mode and seed changes must also
        // stay allocation-free.
        p.solo = round % 2 == 0;
        p.seed = 5 + round;
        synth->set_params(p);
        synth->note_on(50, 1.0f);
        synth->note_on(53, 1.0f);
        synth->note_off(50);
        render(*synth, out, 0, 1024);
        synth->all_notes_off();
        render(*synth, out, 0, 100);
    }
    // reset is inside the counted span too.
    synth->reset();
    EXPECT_EQ(scope.count(), 0u);
}

// Pressing a held key again re-attacks its stack: envelopes rise from where they are and
// LFO 1 starts over, but the oscillators keep running.
TEST(SynthRender, ReattackKeepsTheOscillatorsRunning) {
    EngineParams p = still_patch();
    p.width = 3;
    p.amp_sustain = 0.5f;
    p.lfo1_shape = LfoShape::Tri;
    Synth synth(RATE, p, fl::widest_isa());
    Stereo out(4800);
    synth.note_on(60, 1.0f);
    // 100 ms of audio takes the amplitude envelope past its attack, which the ASSERT below
    // confirms.
    render(synth, out, 0, 4800);
    synth.note_on(64, 1.0f);
    const Stack& s = synth.stack(0);
    const float level = s.amp.value;
    ASSERT_NE(s.amp.stage, EnvStage::Attack);
    // Phase of copy 1 of Osc 1, kept to show the re-attack leaves the oscillators running.
    const int64_t phase = s.oscs[0].bank.oscs[1].phase;

    // Key 60 is still held on stack 0, so this re-attacks stack 0 rather than taking a new stack.
    synth.note_on(60, 0.5f);
    EXPECT_EQ(synth.focused_stack(), 0u);
    EXPECT_EQ(s.amp.stage, EnvStage::Attack);
    EXPECT_EQ(s.mod.stage, EnvStage::Attack);
    // The attack restarts from the current level, with no jump.
    EXPECT_EQ(s.amp.value, level);
    EXPECT_EQ(s.lfo1.time, 0.0f);
    for (const LfoState& l : s.lfo1.states) EXPECT_EQ(l.phase, 0.25f);
    for (const StackOsc& o : s.oscs) {
        for (const UnisonEntry& u : o.unison) EXPECT_FALSE(u.start_pending);
    }
    EXPECT_EQ(s.oscs[0].bank.oscs[1].phase, phase);
    // Stack 0 and the stack for key 64: still two sounding.
    EXPECT_EQ(synth.sounding_count(), 2u);
}
