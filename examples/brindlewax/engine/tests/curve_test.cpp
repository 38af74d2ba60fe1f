/*
 * Checks Curve::build and the Curve it produces: builds are bit-for-bit repeatable on any thread,
 * the stored value, slope and curvature jumps and the mean agree with estimates taken only through
 * value_at, easing coefficients have exact float bit patterns, and morph, points and min width are
 * clamped or flattened as expected. Random inputs go through the same Curve::build(out, a, b,
 * points, morph, min_width) call as the hand-made cases. The jump checks fit a cubic to four
 * value_at samples on each side of every segment start and compare the two fits at the boundary.
 */
#include "brindlewax-engine/curve.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace bw;

namespace {

// 2^32, the number of 32-bit phase steps in one cycle. Dividing a phase or offset by it gives a
// fraction of a cycle, so the fitted derivatives come out per cycle.
constexpr double CYCLE = 4294967296.0;

// The arguments of one Curve::build call, kept together so a case can be rebuilt on any thread and
// compared byte for byte.
struct CurveInput {
    CurveParams a, b;
    uint64_t points;
    float morph;
    uint32_t min_width;
};

// Random curves whose segments are all wide enough to keep their slopes.
CurveInput random_input(std::mt19937& rng) {
    // Weights of at least 0.3 keep every segment at 0.3/(0.3+6) ≈ 0.048 of a cycle or wider. That
    // is far above the 1/4096 min width set below, so no random segment is flattened.
    std::uniform_real_distribution<float> weight(0.3f, 1.0f), y(-1.0f, 1.0f), unit(0.0f, 1.0f);
    // shape covers 0..4, which are cast to SegmentShape; points covers 0..6, giving 1..7 segments.
    std::uniform_int_distribution<int> shape(0, 4), points(0, 6);
    CurveInput in{};
    for (CurveParams* p : {&in.a, &in.b}) {
        for (float& w : p->weights) w = weight(rng);
        for (float& v : p->y) v = y(rng);
        for (SegmentShape& s : p->shapes) s = static_cast<SegmentShape>(shape(rng));
    }
    in.points = static_cast<uint64_t>(points(rng));
    in.morph = unit(rng);
    // 2^20 phase steps is 1/4096 of a cycle.
    in.min_width = 1u << 20;
    return in;
}

Curve built(const CurveInput& in) {
    Curve c;
    Curve::build(c, in.a, in.b, in.points, in.morph, in.min_width);
    return c;
}

// Compares raw bytes over sizeof(Curve) rather than field values. A -0 against +0 or a different
// NaN payload therefore counts as a difference, which float == would miss.
bool same_bits(const Curve& x, const Curve& y) {
    return std::memcmp(&x, &y, sizeof(Curve)) == 0;
}

// Value, first and second derivative (per cycle) at offset 0 of the cubic through four
// samples at the given offsets (in cycles). Exact for a cubic up to rounding.
std::array<double, 3> cubic_at_zero(const std::array<double, 4>& t,
                                    const std::array<double, 4>& v) {
    // Solve the Vandermonde system for c0 + c1 t + c2 t^2 + c3 t^3.
    double m[4][5];
    // Row r of the augmented matrix is [1, t, t^2, t^3 | v].
    for (int r = 0; r < 4; ++r) {
        m[r][0] = 1.0;
        for (int c = 1; c < 4; ++c) m[r][c] = m[r][c - 1] * t[r];
        m[r][4] = v[r];
    }
    // Gauss-Jordan with partial pivoting. Each column is cleared in every other row, so the matrix
    // ends diagonal and row k holds unknown k.
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r) {
            // Takes the largest magnitude in the column as pivot, so the division below never uses
            // a tiny pivot when a larger one is available.
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
        }
        for (int c = 0; c < 5; ++c) std::swap(m[col][c], m[pivot][c]);
        for (int r = 0; r < 4; ++r) {
            if (r == col) continue;
            const double f = m[r][col] / m[col][col];
            for (int c = col; c < 5; ++c) m[r][c] -= f * m[col][c];
        }
    }
    // c0 is the value, c1 the first derivative and 2*c2 the second derivative at t = 0.
    return {m[0][4] / m[0][0], m[1][4] / m[1][1], 2.0 * m[2][4] / m[2][2]};
}

// The curve near a phase from one side, sampled at four points a fifth of width apart.
std::array<double, 3> one_side(const Curve& c, uint32_t at, uint64_t width, int side) {
    // Samples lie at 1/5..4/5 of the segment width from the boundary, so none touches the far end
    // of the segment. Example: width 2^30 gives step 214748364 and t from about 0.05 to 0.2
    // cycles.
    const auto step = static_cast<int64_t>(width / 5);
    std::array<double, 4> t{}, v{};
    for (int k = 0; k < 4; ++k) {
        const int64_t off = side * step * (k + 1);
        // Wraps through uint32_t. At phase 0 with side -1 the samples land just below 2^32, which
        // is why segment 0's left neighbour is the last segment.
        const auto phase = static_cast<uint32_t>(static_cast<int64_t>(at) + off);
        t[k] = static_cast<double>(off) / CYCLE;
        v[k] = c.value_at(phase);
    }
    return cubic_at_zero(t, v);
}

uint64_t seg_width(const Curve& c, uint64_t i) {
    // The last segment ends at 2^32; uint64_t holds that without overflow. A single segment
    // starting at 0 has width 2^32.
    const uint64_t end = i + 1 < c.count ? c.starts[i + 1] : (uint64_t{1} << 32);
    return end - c.starts[i];
}

}  // namespace

TEST(Curve, BuildAndValueAreBitIdenticalAcrossCallsAndThreads) {
    std::mt19937 rng(7);
    std::vector<CurveInput> inputs;
    for (int i = 0; i < 200; ++i) inputs.push_back(random_input(rng));
    // Narrow and zero-width segments take the flattened path.
    for (int i = 0; i < 50; ++i) {
        CurveInput in = random_input(rng);
        // i % 7 cycles the zeroed weight through all seven segments.
        in.a.weights[static_cast<size_t>(i % 7)] = 0.0f;
        in.b.weights[static_cast<size_t>(i % 7)] = 0.0f;
        // A random 32-bit min width often exceeds most segments, forcing the flattened path.
        in.min_width = static_cast<uint32_t>(rng());
        inputs.push_back(in);
    }

    auto render = [&](std::vector<Curve>& curves, std::vector<uint32_t>& bits) {
        for (const CurveInput& in : inputs) {
            curves.push_back(built(in));
            for (uint32_t i = 0; i < 256; ++i) {
                // 256 phases spaced 2^24 apart. Values are compared as bits, so any rounding
                // difference between runs fails.
                bits.push_back(std::bit_cast<uint32_t>(curves.back().value_at(i << 24)));
            }
        }
    };
    std::vector<Curve> ref_curves;
    std::vector<uint32_t> ref_bits;
    render(ref_curves, ref_bits);

    constexpr int THREADS = 4;
    std::vector<std::vector<Curve>> curves(THREADS);
    std::vector<std::vector<uint32_t>> bits(THREADS);
    std::vector<std::thread> threads;
    // Each thread writes only its own curves[t] and bits[t]; inputs is only read.
    for (int t = 0; t < THREADS; ++t) threads.emplace_back([&, t] { render(curves[t], bits[t]); });
    for (auto& th : threads) th.join();

    for (int t = 0; t < THREADS; ++t) {
        ASSERT_EQ(bits[t], ref_bits);
        for (size_t i = 0; i < inputs.size(); ++i) {
            ASSERT_TRUE(same_bits(curves[t][i], ref_curves[i])) << "curve " << i;
        }
    }
    // And again on the same thread.
    for (size_t i = 0; i < inputs.size(); ++i)
        EXPECT_TRUE(same_bits(built(inputs[i]), ref_curves[i]));
}

TEST(Curve, JumpsAndMeanMatchFiniteDifferences) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 100; ++trial) {
        const CurveInput in = random_input(rng);
        const Curve c = built(in);
        ASSERT_EQ(c.count, in.points + 1);
        for (uint64_t i = 0; i < c.count; ++i) {
            // The segment before segment 0 is the last one, count - 1.
            const uint64_t j = i == 0 ? c.count - 1 : i - 1;
            const uint32_t at = c.starts[i];
            const auto right = one_side(c, at, seg_width(c, i), +1);
            // Segment 0's left side is the end of the cycle.
            const auto left = one_side(c, at, seg_width(c, j), -1);
            // Jumps are right side minus left side.
            const double dv = right[0] - left[0];
            const double ds = right[1] - left[1];
            const double dc = right[2] - left[2];
            SCOPED_TRACE("trial " + std::to_string(trial) + " boundary " + std::to_string(i));
            EXPECT_NEAR(c.value_jumps[i], dv, 1e-4);
            // Slope and curvature fits are less accurate than values, so their tolerance grows
            // with the size of the jump.
            EXPECT_NEAR(c.slope_jumps[i], ds, 2e-3 + 1e-4 * std::fabs(ds));
            EXPECT_NEAR(c.curve_jumps[i], dc, 0.05 + 1e-3 * std::fabs(dc));
        }
        double sum = 0.0;
        constexpr uint32_t N = 1u << 16;
        // Midpoint rule: 65536 bins of 2^16 phase steps each, sampled at bin centres (k << 16) +
        // 2^15.
        for (uint32_t k = 0; k < N; ++k) sum += c.value_at((k << 16) + (1u << 15));
        EXPECT_NEAR(c.mean, sum / N, 1e-4) << "trial " << trial;
    }
}

TEST(Curve, EasingTablesAreTheF32BitPatterns) {
    struct Case {
        SegmentShape shape;
        uint32_t e1, e2, e3;
    };
    const Case cases[] = {
        {SegmentShape::Step, 0, 0, 0},
        {SegmentShape::Linear, std::bit_cast<uint32_t>(1.0f), 0, 0},
        {SegmentShape::Sine, 0x3FC90FDB, 0xBE10FDB0, 0xBEDBC094},
        {SegmentShape::Cosine, 0, 0x3FB6F025, 0xBEDBC094},
        {SegmentShape::Smooth, 0, std::bit_cast<uint32_t>(3.0f), std::bit_cast<uint32_t>(-2.0f)},
    };
    for (const Case& k : cases) {
        // One segment from 0 to 1: its coefficients are the easing itself.
        CurveParams p = default_curve_params();
        p.y[0] = 0.0f;
        p.y[7] = 1.0f;
        p.shapes[0] = k.shape;
        Curve c;
        // points 0, morph 0 and min width 0; a and b are the same, so morph has no effect.
        Curve::build(c, p, p, 0, 0.0f, 0);
        // coefs[0][0] is the constant term, which is 0 because the segment starts at 0.
        EXPECT_EQ(std::bit_cast<uint32_t>(c.coefs[0][0]), 0u);
        EXPECT_EQ(std::bit_cast<uint32_t>(c.coefs[0][1]), k.e1);
        EXPECT_EQ(std::bit_cast<uint32_t>(c.coefs[0][2]), k.e2);
        EXPECT_EQ(std::bit_cast<uint32_t>(c.coefs[0][3]), k.e3);
    }
}

TEST(Curve, EdgeCases) {
    const CurveParams ramp = default_curve_params();
    // Builds a copy of the defaults with one edit applied.
    auto with = [](std::function<void(CurveParams&)> edit) {
        CurveParams p = default_curve_params();
        edit(p);
        return p;
    };
    const CurveParams zero_weights = with([](CurveParams& p) { p.weights.fill(0.0f); });
    const CurveParams one_weight = with([](CurveParams& p) {
        p.weights.fill(0.0f);
        p.weights[2] = 0.6f;
    });
    const CurveParams closed_sine = with([](CurveParams& p) {
        p.y[0] = p.y[7] = 0.25f;
        p.shapes.fill(SegmentShape::Sine);
    });
    // A step from 0.25 down to -0.5, then a line back up to 0.25.
    const CurveParams step_then_line = with([](CurveParams& p) {
        p.y[0] = p.y[7] = 0.25f;
        p.y[1] = -0.5f;
        p.shapes[0] = SegmentShape::Step;
    });
    const CurveParams narrow_pair =
        with([](CurveParams& p) { p.weights = {0.9998f, 0.00009f, 0.00011f, 0, 0, 0, 0}; });
    const CurveParams falling = with([](CurveParams& p) {
        for (float& y : p.y) y = -y;
    });

    struct Case {
        std::string name;
        CurveParams a, b;
        uint64_t points;
        float morph;
        uint32_t min_width;
        std::function<void(const Curve&)> check;
    };
    const std::vector<Case> cases = {
        {"all weights zero give equal segments", zero_weights, zero_weights, 3, 0.0f, 0,
         [](const Curve& c) {
             ASSERT_EQ(c.count, 4u);
             for (uint64_t i = 0; i < 4; ++i) {
                 // Four equal segments start at i * 2^30, allowed to be off by 2 steps for
                 // rounding.
                 EXPECT_NEAR(static_cast<double>(c.starts[i]), i * CYCLE / 4, 2.0);
             }
             // Unused start slots hold NO_START.
             for (uint64_t i = 4; i < 7; ++i) EXPECT_EQ(c.starts[i], Curve::NO_START);
         }},
        {"one weight fills the cycle", one_weight, one_weight, 6, 0.0f, 0,
         [&](const Curve& c) {
             ASSERT_EQ(c.count, 7u);
             // Zero-width segments 0 and 1 start at 0 with segment 2. Segments 3..6 all start at
             // the last phase, so segment 2 covers every phase but 0xFFFFFFFF.
             const std::array<uint32_t, 7> starts = {0,          0,          0,         0xFFFFFFFF,
                                                     0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
             EXPECT_EQ(c.starts, starts);
             // Every segment except 2 is flattened to a constant.
             for (size_t i : {0, 1, 3, 4, 5, 6}) {
                 EXPECT_EQ(c.coefs[i][1], 0.0f) << i;
                 EXPECT_EQ(c.coefs[i][2], 0.0f) << i;
                 EXPECT_EQ(c.coefs[i][3], 0.0f) << i;
                 // Held at its mean: the midpoint of a linear segment.
                 const float mid = (ramp.y[i] + ramp.y[i + 1 == 7 ? 7 : i + 1]) * 0.5f;
                 EXPECT_NEAR(c.coefs[i][0], mid, 1e-6f) << i;
             }
             // The wide segment plays everywhere but at the very last phase.
             for (uint32_t phase : {0u, 1u << 31, 0xFFFFFFFEu}) {
                 const double x = phase / CYCLE;
                 // Segment 2 is a linear segment spanning the whole cycle, so x is simply the
                 // phase as a fraction of a cycle.
                 EXPECT_NEAR(c.value_at(phase), ramp.y[2] + (ramp.y[3] - ramp.y[2]) * x, 1e-6);
             }
             // At the last phase the latest segment starting there, segment 6, plays its constant.
             EXPECT_EQ(c.value_at(0xFFFFFFFFu), c.coefs[6][0]);
             // The zero-width boundaries still carry their jumps.
             EXPECT_NE(c.value_jumps[1], 0.0f);
             // Both neighbours of boundary 1 are flat, so the slope does not change there.
             EXPECT_EQ(c.slope_jumps[1], 0.0f);
             EXPECT_NE(c.slope_jumps[2], 0.0f);
         }},
        {"morph below 0 acts as 0", ramp, falling, 6, -3.0f, 0,
         [&](const Curve& c) {
             Curve ref;
             Curve::build(ref, ramp, falling, 6, 0.0f, 0);
             // Out-of-range morph must give a build byte-identical to the clamped value.
             EXPECT_TRUE(same_bits(c, ref));
         }},
        {"morph above 1 acts as 1", ramp, falling, 6, 7.0f, 0,
         [&](const Curve& c) {
             Curve ref;
             Curve::build(ref, ramp, falling, 6, 1.0f, 0);
             EXPECT_TRUE(same_bits(c, ref));
         }},
        {"NaN morph acts as 0", ramp, falling, 6, std::numeric_limits<float>::quiet_NaN(), 0,
         [&](const Curve& c) {
             Curve ref;
             Curve::build(ref, ramp, falling, 6, 0.0f, 0);
             EXPECT_TRUE(same_bits(c, ref));
         }},
        {"points 0: one segment from start to end", ramp, ramp, 0, 0.5f, 0,
         [](const Curve& c) {
             ASSERT_EQ(c.count, 1u);
             // A ramp from -1 to 1 over the whole cycle. It is 0 at the half-way phase, and
             // wrapping from 1 back to -1 makes the jump at 0 equal to -2.
             EXPECT_EQ(c.value_at(0), -1.0f);
             EXPECT_EQ(c.value_at(1u << 31), 0.0f);
             EXPECT_FLOAT_EQ(c.value_jumps[0], -2.0f);
         }},
        {"points above 6 act as 6", ramp, ramp, 99, 0.0f, 0,
         [](const Curve& c) { EXPECT_EQ(c.count, 7u); }},
        {"closed sine at points 0 is a constant", closed_sine, closed_sine, 0, 0.0f, 0,
         [](const Curve& c) {
             // Equal end values make the sine constant and leave no jump at the wrap.
             for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(c.value_at(i << 28), 0.25f);
             EXPECT_EQ(c.value_jumps[0], 0.0f);
             EXPECT_EQ(c.mean, 0.25f);
         }},
        {"step at points 0 is the start value", step_then_line, step_then_line, 0, 0.0f, 0,
         [](const Curve& c) {
             for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(c.value_at(i << 28), 0.25f);
             EXPECT_EQ(c.value_jumps[0], 0.0f);
         }},
        {"step jumps at its end, not its start", step_then_line, step_then_line, 1, 0.0f, 0,
         [](const Curve& c) {
             EXPECT_EQ(c.value_at(0), 0.25f);
             EXPECT_EQ(c.value_at(c.starts[1] - 1), 0.25f);
             // The step holds 0.25 up to the last phase of segment 0; segment 1 then starts at
             // -0.5, giving the -0.75 jump.
             EXPECT_EQ(c.value_at(c.starts[1]), -0.5f);
             EXPECT_EQ(c.value_jumps[0], 0.0f);  // the line before it ends at its start value
             EXPECT_EQ(c.value_jumps[1], -0.75f);
         }},
        {"min width 0 acts as 0.0001 of a cycle", narrow_pair, narrow_pair, 2, 0.0f, 0,
         [](const Curve& c) {
             // With min width 0 treated as 0.0001 of a cycle, only the 0.00009 segment loses its
             // slope.
             EXPECT_NE(c.coefs[0][1], 0.0f);
             EXPECT_EQ(c.coefs[1][1], 0.0f);  // 0.00009 of a cycle: flattened
             EXPECT_NE(c.coefs[2][1], 0.0f);  // 0.00011: keeps its slope
         }},
        {"the default ramp", ramp, ramp, 6, 0.3f, 1u << 20,
         [](const Curve& c) {
             // a and b are equal, so morph 0.3 changes nothing. The ramp is continuous except at
             // the wrap, and its mean is 0.
             EXPECT_FLOAT_EQ(c.value_jumps[0], -2.0f);
             for (size_t i = 1; i < 7; ++i) EXPECT_NEAR(c.value_jumps[i], 0.0f, 1e-6f);
             for (size_t i = 0; i < 7; ++i) EXPECT_NEAR(c.slope_jumps[i], 0.0f, 1e-4f);
             EXPECT_NEAR(c.mean, 0.0f, 1e-6f);
             EXPECT_EQ(c.value_at(0), -1.0f);
         }},
        {"a start phase belongs to the segment that starts there", ramp, ramp, 6, 0.0f, 0,
         [](const Curve& c) {
             for (size_t i = 1; i < 7; ++i) {
                 // A start phase belongs to the segment starting there; one step earlier belongs
                 // to the previous segment.
                 EXPECT_EQ(c.segment_at(c.starts[i]), i);
                 EXPECT_EQ(c.segment_at(c.starts[i] - 1), i - 1);
                 EXPECT_EQ(c.value_at(c.starts[i]), c.coefs[i][0]);
             }
             EXPECT_EQ(c.segment_at(0xFFFFFFFFu), 6u);
         }},
    };
    // Each case builds its own Curve from its own arguments and runs its checks with the case name
    // traced.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Curve c;
        Curve::build(c, k.a, k.b, k.points, k.morph, k.min_width);
        k.check(c);
    }
}

TEST(Curve, MinWidthFlattensNarrowSegments) {
    CurveParams p = default_curve_params();
    p.weights = {1.0f, 0.01f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};  // segment 1 is about 1/601
    Curve wide, narrow;
    Curve::build(wide, p, p, 6, 0.0f, 1u << 20);             // 1/4096: keeps its slope
    Curve::build(narrow, p, p, 6, 0.0f, DISPLAY_MIN_WIDTH);  // 0.00545: flattened
    EXPECT_NE(wide.coefs[1][1], 0.0f);
    EXPECT_EQ(narrow.coefs[1][1], 0.0f);
    // A flat segment inside a rising ramp: the slope drops into it and rises out of it.
    EXPECT_LT(narrow.slope_jumps[1], 0.0f);
    EXPECT_GT(narrow.slope_jumps[2], 0.0f);
}

// A default-constructed Curve has one segment and evaluates to 0 at every sampled phase.
TEST(Curve, SilentCurveIsZero) {
    const Curve silent;
    EXPECT_EQ(silent.count, 1u);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(silent.value_at(i << 28), 0.0f);
}
