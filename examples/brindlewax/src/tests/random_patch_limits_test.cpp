// The safety limits on hand-made worst cases, and the level estimate on shapes whose
// loudness is known.
#include <gtest/gtest.h>

#include <cmath>

#include "brindlewax-engine/curve.hpp"
#include "brindlewax/random_patch_recipes.hpp"
#include "brindlewax/random_patch_shapes.hpp"
#include "random_patch_test_support.hpp"

namespace bw {
namespace {

using testing::WorkingValues;
using G = GlobalParam;

// Every parameter at its maximum: the harshest patch the table allows.
WorkingValues all_at_max() {
    WorkingValues w;
    // Writes each parameter's table maximum, index by index.
    for (fl::ParamIndex i = 0; i < PARAM_COUNT; ++i) w.list[i] = param_table()[i].max;
    return w;
}

// Starts from every maximum, then forces mode 0, zero sustain with a 0.001 s decay, a -24 semitone
// pitch sweep and a quiet Osc 1. The expectations are the limits: limiter on, dynamics off, Osc 1
// at least 0.5, decay raised to 0.12 s, and high-pass, reverb and width capped. Only delay
// feedback, pitch sweep, LFO 1 pitch and drift depend on the flag: FX keeps -24 and 100 where the
// other caps give -12 and 25.
TEST(LimitRandomPatch, TamesTheHarshestPatch) {
    for (bool fx : {false, true}) {
        SCOPED_TRACE(fx ? "FX" : "other");
        WorkingValues w = all_at_max();
        write_global(w.view(), G::Mode, 0.0f);
        write_global(w.view(), G::AmpSustain, 0.0f);
        write_global(w.view(), G::AmpDecay, 0.001f);
        write_global(w.view(), G::ModEnvPitch, -24.0f);
        write_osc(w.view(), OSC1, OscParam::Level, 0.1f);
        limit_random_patch(w.view(), fx);
        EXPECT_EQ(w.global(G::Limiter), 1.0f);
        EXPECT_EQ(w.global(G::DynOn), 0.0f);
        EXPECT_EQ(w.osc(OSC1, OscParam::Level), 0.5f);
        EXPECT_EQ(w.global(G::HpCutoff), 150.0f);
        EXPECT_EQ(w.global(G::ReverbMix), 0.5f);
        EXPECT_EQ(w.global(G::Width), 5.0f);
        EXPECT_EQ(w.global(G::AmpDecay), 0.12f);
        EXPECT_EQ(w.global(G::DelayFeedback), fx ? 0.8f : 0.6f);
        EXPECT_EQ(w.global(G::ModEnvPitch), fx ? -24.0f : -12.0f);
        EXPECT_EQ(w.global(G::Lfo1Pitch), fx ? 100.0f : 25.0f);
        EXPECT_EQ(w.global(G::Drift), fx ? 50.0f : 12.0f);
    }
}

// Mode stays at its maximum here, and width 7 survives where mode 0 above was capped at 5. Sustain
// also stays at its maximum, so a 0.01 s decay is not raised.
TEST(LimitRandomPatch, SoloKeepsItsWidthAndSustainedNotesTheirDecay) {
    WorkingValues w = all_at_max();
    write_global(w.view(), G::AmpDecay, 0.01f);
    limit_random_patch(w.view(), false);
    EXPECT_EQ(w.global(G::Width), 7.0f);
    EXPECT_EQ(w.global(G::AmpDecay), 0.01f);
}

// Writes shape A of an oscillator: start, points and end as given.
void set_nodes(WorkingValues& w, uint64_t osc, uint64_t points, bool closed,
               std::array<float, CURVE_POINTS> y) {
    write_osc(w.view(), osc, OscParam::Points, static_cast<float>(points));
    write_osc(w.view(), osc, OscParam::Closed, closed ? 1.0f : 0.0f);
    // Both shapes get the same nodes, so the checks below can compare either one against the same
    // expectation.
    for (uint8_t shape = 0; shape < 2; ++shape)
        for (uint64_t i = 0; i < CURVE_POINTS; ++i)
            write_param(w.view(), osc_index(osc, OscParam::PointY, shape, i), y[i]);
}

// Reads the node values of one shape back in index order.
std::array<float, CURVE_POINTS> nodes(const WorkingValues& w, uint64_t osc, uint8_t shape) {
    std::array<float, CURVE_POINTS> out{};
    for (uint64_t i = 0; i < CURVE_POINTS; ++i)
        out[i] = w[osc_index(osc, OscParam::PointY, shape, i)];
    return out;
}

TEST(LimitRandomPatch, WidensShapesWithTooLittleSwing) {
    struct Case {
        const char* what;
        uint64_t points;
        bool closed;
        std::array<float, CURVE_POINTS> before;
        std::array<float, CURVE_POINTS> after;
    };
    const Case cases[] = {
        {"flat, closed: start and points alternate",
         3,
         true,
         {0.3f, 0.3f, 0.3f, 0.3f, 0, 0, 0, 0.3f},
         {1, -1, 1, -1, 0, 0, 0, 0.3f}},
        {"flat, open: the end takes its turn",
         2,
         false,
         {0.3f, 0.3f, 0.3f, 0, 0, 0, 0, 0.3f},
         {1, -1, 1, 0, 0, 0, 0, -1}},
        {"span 1 stretched to 2",
         1,
         false,
         {-0.2f, 0.8f, 0, 0, 0, 0, 0, 0.3f},
         {-1, 1, 0, 0, 0, 0, 0, 0}},
        {"span 1.5 kept",
         1,
         false,
         {-0.7f, 0.8f, 0, 0, 0, 0, 0, 0.3f},
         {-0.7f, 0.8f, 0, 0, 0, 0, 0, 0.3f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorkingValues w;
        set_nodes(w, OSC1, c.points, c.closed, c.before);
        limit_random_patch(w.view(), false);
        // Both shapes are checked because set_nodes wrote both.
        for (uint8_t shape = 0; shape < 2; ++shape) {
            const auto got = nodes(w, OSC1, shape);
            for (size_t i = 0; i < CURVE_POINTS; ++i) EXPECT_NEAR(got[i], c.after[i], 1e-6f) << i;
        }
    }
}

// With no interior points, a closed shape plays only its start. Limiting opens Osc 1 and spreads
// its start 0.1 and end 0.2 to -1 and 1. Osc 2 at level 0 keeps its closed flag and its start
// value.
TEST(LimitRandomPatch, SingleSegmentsOpenAndASilentOsc2IsLeftAlone) {
    WorkingValues w;
    set_nodes(w, OSC1, 0, true, {0.1f, 0, 0, 0, 0, 0, 0, 0.2f});
    set_nodes(w, OSC2, 0, true, {0.1f, 0, 0, 0, 0, 0, 0, 0.2f});
    write_osc(w.view(), OSC2, OscParam::Level, 0.0f);
    limit_random_patch(w.view(), false);
    EXPECT_EQ(w.osc(OSC1, OscParam::Closed), 0.0f);
    EXPECT_NEAR(nodes(w, OSC1, 0)[0], -1.0f, 1e-6f);
    EXPECT_NEAR(nodes(w, OSC1, 0)[7], 1.0f, 1e-6f);
    EXPECT_EQ(w.osc(OSC2, OscParam::Closed), 1.0f);
    EXPECT_EQ(nodes(w, OSC2, 0)[0], 0.1f);
}

// The estimate behaves like an RMS level. A ±1 square at level 1 reads 1 and at level 0.5 reads
// 0.5. Two such oscillators at 0.5 read sqrt(0.25 + 0.25), about 0.707.
TEST(EstimatePatchLevel, SilenceAndSquares) {
    WorkingValues silent;
    write_osc(silent.view(), OSC1, OscParam::Level, 0.0f);
    write_osc(silent.view(), OSC2, OscParam::Level, 0.0f);
    EXPECT_EQ(estimate_patch_level(silent.view()), 0.0f);

    // A full-swing square: two equal Step segments at +1 and -1.
    WorkingValues square;
    write_osc(square.view(), OSC2, OscParam::Level, 0.0f);
    write_osc(square.view(), OSC1, OscParam::Level, 1.0f);
    CurveParams sq = default_curve_params();
    // Start at +1 and point 1 at -1; the end matches the start and is unplayed because the curve
    // is closed. Only segments 0 and 1 are used, and both are Step.
    sq.y = {1, -1, 0, 0, 0, 0, 0, 1};
    sq.shapes = {SegmentShape::Step,   SegmentShape::Step,   SegmentShape::Linear,
                 SegmentShape::Linear, SegmentShape::Linear, SegmentShape::Linear,
                 SegmentShape::Linear};
    write_osc(square.view(), OSC1, OscParam::Points, 1.0f);
    write_osc(square.view(), OSC1, OscParam::Closed, 1.0f);
    write_curve_params(square.view(), OSC1, 0, sq);
    write_curve_params(square.view(), OSC1, 1, sq);
    EXPECT_NEAR(estimate_patch_level(square.view()), 1.0f, 0.01f);

    // Half the level, and a second equal oscillator adds in power.
    write_osc(square.view(), OSC1, OscParam::Level, 0.5f);
    EXPECT_NEAR(estimate_patch_level(square.view()), 0.5f, 0.005f);
    // Osc 2 gets the same square on both shapes before its level is set.
    for (uint8_t shape = 0; shape < 2; ++shape) write_curve_params(square.view(), OSC2, shape, sq);
    write_osc(square.view(), OSC2, OscParam::Points, 1.0f);
    write_osc(square.view(), OSC2, OscParam::Level, 0.5f);
    EXPECT_NEAR(estimate_patch_level(square.view()), std::sqrt(0.5f), 0.007f);
}

}  // namespace
}  // namespace bw
