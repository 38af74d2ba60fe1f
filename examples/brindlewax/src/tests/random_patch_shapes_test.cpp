// Random waveform shapes: full swing, the archetypes' own patterns, the pulled
// shape B and the reading back of shapes from a value list.
#include "brindlewax/random_patch_shapes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "brindlewax-engine/curve.hpp"
#include "random_patch_test_support.hpp"

namespace bw {
namespace {

using testing::WorkingValues;

// Index of the end node, the last of CURVE_POINTS.
constexpr size_t END = CURVE_POINTS - 1;
// Stretching in f32 around a mid-point rounded to f32 lands within a few ulps of full
// scale, more for shapes whose swing was small before.
constexpr float SCALE_TOLERANCE = 1e-5f;

void expect_near_nodes(const std::array<float, CURVE_POINTS>& got,
                       const std::array<float, CURVE_POINTS>& want) {
    for (size_t i = 0; i < CURVE_POINTS; ++i) EXPECT_NEAR(got[i], want[i], SCALE_TOLERANCE) << i;
}

// The values of the used nodes: start, points 1..n, end.
std::vector<float> used_nodes(const CurveParams& c, uint64_t n) {
    // Start plus points 1..n, then the end: n = 2 gives y[0], y[1], y[2] and y[END]. The end is
    // included whether or not the shape is closed.
    std::vector<float> out(c.y.begin(), c.y.begin() + static_cast<long>(n) + 1);
    out.push_back(c.y[END]);
    return out;
}

// Covers archetypes 0 to 5 with 0 to 6 points. The played nodes must reach -1 and 1, and the nodes
// between point n and the end must be 0. Segments 0..n carry weights in (0, 1], and segments past
// n are reset to weight 1 and Linear.
TEST(RandomShape, EveryArchetypeSpansFullScaleAndResetsTheUnusedEntries) {
    for (uint8_t archetype = 0; archetype <= 5; ++archetype) {
        for (uint64_t n = 0; n <= 6; ++n) {
            for (uint64_t seed = 1; seed <= 200; ++seed) {
                SCOPED_TRACE(::testing::Message()
                             << "archetype " << +archetype << " n " << n << " seed " << seed);
                uint64_t state = fl::splitmix64(seed);
                PatchRng rng(state);
                const CurveParams c = random_shape(rng, archetype, n);
                const std::vector<float> nodes = used_nodes(c, n);
                const auto [lo, hi] = std::minmax_element(nodes.begin(), nodes.end());
                ASSERT_NEAR(*lo, -1.0f, SCALE_TOLERANCE);
                ASSERT_NEAR(*hi, 1.0f, SCALE_TOLERANCE);
                for (uint64_t i = n + 1; i < END; ++i) ASSERT_EQ(c.y[i], 0.0f);
                for (uint64_t i = 0; i < CURVE_SEGMENTS; ++i) {
                    if (i > n) {
                        ASSERT_EQ(c.weights[i], 1.0f);
                        ASSERT_EQ(c.shapes[i], SegmentShape::Linear);
                    } else {
                        ASSERT_GT(c.weights[i], 0.0f);
                        ASSERT_LE(c.weights[i], 1.0f);
                    }
                }
            }
        }
    }
}

// With no interior point, the start sits at ±1 and the end at the opposite sign, for archetypes 0
// to 4.
TEST(RandomShape, SingleSegmentsRunFromOneExtremeToTheOther) {
    for (uint8_t archetype = 0; archetype <= 4; ++archetype) {
        for (uint64_t seed = 1; seed <= 100; ++seed) {
            uint64_t state = fl::splitmix64(seed);
            PatchRng rng(state);
            const CurveParams c = random_shape(rng, archetype, 0);
            EXPECT_EQ(std::fabs(c.y[0]), 1.0f) << +archetype;
            EXPECT_EQ(c.y[END], -c.y[0]) << +archetype;
        }
    }
}

// RAMP with three points: start and end are equal at ±1, and point 3 is at the other extreme.
// Segments 0 to 2 take weights in [0.7, 1) and segment 3 in [0.12, 0.45), so the move to point 3
// is long and the return is short. A start at -1 counts as rising.
TEST(RandomShape, RampRisesOverItsSegmentsAndFallsInAShortOne) {
    int rises = 0, falls = 0;
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        uint64_t state = fl::splitmix64(seed);
        PatchRng rng(state);
        const CurveParams c = random_shape(rng, arch::RAMP, 3);
        EXPECT_EQ(c.y[END], c.y[0]);
        EXPECT_EQ(std::fabs(c.y[0]), 1.0f);
        EXPECT_EQ(c.y[3], -c.y[0]);
        (c.y[0] < 0.0f ? rises : falls)++;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_GE(c.weights[i], 0.7f);
            EXPECT_LT(c.weights[i], 1.0f);
        }
        EXPECT_GE(c.weights[3], 0.12f);
        EXPECT_LT(c.weights[3], 0.45f);
    }
    EXPECT_GT(rises, falls);  // rising with probability 0.7
    EXPECT_GT(falls, 0);
}

// PULSE with four points: even nodes at +1, odd nodes at -1 and the end repeating the start, with
// each used segment either Step or Linear.
TEST(RandomShape, PulseAlternatesHighAndLowAndEndsHigh) {
    for (uint64_t seed = 1; seed <= 100; ++seed) {
        uint64_t state = fl::splitmix64(seed);
        PatchRng rng(state);
        const CurveParams c = random_shape(rng, arch::PULSE, 4);
        for (size_t i : {0, 2, 4}) EXPECT_NEAR(c.y[i], 1.0f, SCALE_TOLERANCE);
        for (size_t i : {1, 3}) EXPECT_NEAR(c.y[i], -1.0f, SCALE_TOLERANCE);
        EXPECT_EQ(c.y[END], c.y[0]);
        for (size_t i = 0; i <= 4; ++i)
            EXPECT_TRUE(c.shapes[i] == SegmentShape::Step || c.shapes[i] == SegmentShape::Linear);
    }
}

// The draws each archetype takes whatever it draws (Zigzag and Harmonic vary only
// by the conditional narrow segment, which Zigzag alone has).
TEST(RandomShape, DrawCounts) {
    struct Case {
        uint8_t archetype;
        uint64_t n;
        uint64_t draws;
    };
    const Case cases[] = {
        {arch::HARMONIC, 0, 3 + 2 + 1}, {arch::HARMONIC, 6, 3 + 8 + 7},
        {arch::RAMP, 0, 2 + 1},         {arch::RAMP, 4, 2 + 4 + 1 + 4 + 2},
        {arch::PULSE, 0, 2 + 2},        {arch::PULSE, 5, 2 + 12},
        {arch::SCATTER, 3, 12},         {9, 2, 3 + 4 + 3},
    };
    // Every case starts from the same state, and only the final state is compared; the returned
    // shape is discarded.
    for (const Case& c : cases) {
        const uint64_t start = fl::splitmix64(42);
        uint64_t state = start;
        PatchRng rng(state);
        random_shape(rng, c.archetype, c.n);
        EXPECT_EQ(state, testing::advanced(start, c.draws))
            << "archetype " << +c.archetype << " n " << c.n;
    }
}

// An open span from -0.2 to 0.8 across the start, points 1..2 and end gives mid-point 0.3 and
// half-span 0.5. So -0.2 goes to -1, 0.8 to 1 and both 0.3 values to 0. Points 3..6, unused with n
// = 2, are zeroed. A flat shape at 1.5 has no swing, so it is only clamped to 1.
TEST(RandomShape, NormaliseStretchesOnlyShapesWithSwing) {
    CurveParams c = default_curve_params();
    c.y = {-0.2f, 0.8f, 0.3f, 0.5f, 0.5f, 0.5f, 0.5f, 0.3f};
    normalise_shape(c, 2);
    EXPECT_EQ(c.y[0], -1.0f);
    EXPECT_EQ(c.y[1], 1.0f);
    EXPECT_NEAR(c.y[2], 0.0f, 1e-6f);
    EXPECT_NEAR(c.y[END], 0.0f, 1e-6f);
    for (size_t i = 3; i < END; ++i) EXPECT_EQ(c.y[i], 0.0f);

    CurveParams flat = default_curve_params();
    flat.y.fill(1.5f);
    normalise_shape(flat, 1);
    EXPECT_EQ(flat.y[0], 1.0f);  // kept, clamped
    EXPECT_EQ(flat.y[1], 1.0f);
    EXPECT_EQ(flat.y[END], 1.0f);
}

// Replays the pair's draws to see what B was before it was pulled toward A.
struct PairReplay {
    CurveParams a, b;
};
// Repeats the draw order the test expects of random_shape_pair: two archetype picks, then shape A,
// then shape B, both with n points.
PairReplay replay_pair(uint64_t state, uint64_t n) {
    PatchRng rng(state);
    const uint8_t ka = rng.weighted(ARCH_ANY);
    const uint8_t kb = rng.weighted(ARCH_ANY);
    PairReplay r;
    r.a = random_shape(rng, ka, n);
    r.b = random_shape(rng, kb, n);
    return r;
}

// Shape A is written as drawn. At mix 0, shape B's nodes are also exactly as drawn; at mix 1, they
// equal A's. B's weights and segment shapes always stay its own.
TEST(RandomShapePair, MixPullsShapeBTowardShapeA) {
    for (uint64_t seed = 1; seed <= 50; ++seed) {
        const uint64_t start = fl::splitmix64(seed);
        const PairReplay drawn = replay_pair(start, 3);
        for (float mix : {0.0f, 1.0f}) {
            WorkingValues w;
            uint64_t state = start;
            PatchRng rng(state);
            random_shape_pair(w.view(), rng, OSC2, 3, ARCH_ANY, ARCH_ANY, mix);
            // The second member of the returned pair, the point count, is not needed here.
            const CurveParams a = curve_params_from_values(w.view(), OSC2, 0).first;
            const CurveParams b = curve_params_from_values(w.view(), OSC2, 1).first;
            EXPECT_EQ(a, drawn.a);
            EXPECT_EQ(b.weights, drawn.b.weights);
            EXPECT_EQ(b.shapes, drawn.b.shapes);
            SCOPED_TRACE(::testing::Message() << "mix " << mix);
            expect_near_nodes(b.y, mix == 1.0f ? drawn.a.y : drawn.b.y);
        }
    }
}

// Points are written as n, and Closed is 1 for every n except 0.
TEST(RandomShapePair, WritesPointsAndClosesEveryShapeButASingleSegment) {
    for (uint64_t n = 0; n <= 6; ++n) {
        WorkingValues w;
        uint64_t state = fl::splitmix64(n + 1);
        PatchRng rng(state);
        random_shape_pair(w.view(), rng, OSC1, n, ARCH_ANY, ARCH_ANY, 0.3f);
        EXPECT_EQ(w.osc(OSC1, OscParam::Points), static_cast<float>(n));
        EXPECT_EQ(w.osc(OSC1, OscParam::Closed), n == 0 ? 0.0f : 1.0f);
    }
}

// A points value of 9 reads back as 6. A closed shape's end is read as its start, 0.25, not the
// stored -0.75, and shape code 7 reads as Smooth. Once reopened with NaN points, the count reads 0
// and the stored end of -0.75 comes back.
TEST(CurveParamsFromValues, ClosedShapesEndAtTheirStartAndShapeCodesStopAtSmooth) {
    WorkingValues w;
    const PatchValues v = w.view();
    v[osc_index(OSC1, OscParam::Points)] = 9.0f;
    v[osc_index(OSC1, OscParam::Closed)] = 1.0f;
    v[osc_index(OSC1, OscParam::PointY, 1, 0)] = 0.25f;
    v[osc_index(OSC1, OscParam::PointY, 1, END)] = -0.75f;
    v[osc_index(OSC1, OscParam::SegShape, 1, 2)] = 7.0f;
    auto [closed, n] = curve_params_from_values(v, OSC1, 1);
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(closed.y[END], 0.25f);
    EXPECT_EQ(closed.shapes[2], SegmentShape::Smooth);

    v[osc_index(OSC1, OscParam::Closed)] = 0.0f;
    v[osc_index(OSC1, OscParam::Points)] = std::nanf("");
    auto [open, none] = curve_params_from_values(v, OSC1, 1);
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(open.y[END], -0.75f);
}

}  // namespace
}  // namespace bw
