#include "brindlewax-engine/curve_osc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "frescoline-base/testing/fft.hpp"

using namespace bw;

namespace {

constexpr double SR = 48000.0;

uint32_t increment_for(double hz) {
    return static_cast<uint32_t>(hz / SR * 4294967296.0);
}

Curve build(const CurveParams& a, const CurveParams& b, uint64_t points, float morph,
            uint32_t min_width) {
    Curve c;
    Curve::build(c, a, b, points, morph, min_width);
    return c;
}

Curve ramp(uint32_t inc) {
    const CurveParams p = default_curve_params();
    return build(p, p, 6, 0.0f, inc);
}

// Renders count samples in 64-sample control blocks, handing the oscillator the same
// curve each block.
std::vector<float> render_steady(const Curve& curve, uint32_t inc, size_t count,
                                 uint32_t start_phase = 0) {
    CurveOsc osc = CurveOsc::start(curve, start_phase);
    std::vector<float> out(count, 0.0f);
    for (size_t done = 0; done < count; done += 64) {
        osc.next_block(curve, 64);
        osc.render(inc, std::span(out).subspan(done, std::min<size_t>(64, count - done)),
                   fl::widest_isa());
    }
    return out;
}

// The curve sampled once per sample without any correction.
std::vector<float> render_naive(const Curve& curve, uint32_t inc, size_t count) {
    std::vector<float> out(count);
    uint32_t phase = 0;
    for (float& s : out) {
        phase += inc;
        s = curve.value_at(phase) - curve.mean;
    }
    return out;
}

using fl::testing::fft;

// Energy of the Blackman-Harris windowed spectrum away from the harmonics of f0
// (and away from DC).
double inharmonic_energy(const std::vector<float>& signal, size_t offset, double f0) {
    constexpr size_t N = 1 << 14;
    std::vector<std::complex<double>> a(N);
    for (size_t i = 0; i < N; ++i) {
        const double x = 2.0 * std::numbers::pi * static_cast<double>(i) / (N - 1);
        const double w =
            0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        a[i] = signal[offset + i] * w;
    }
    fft(a);
    const double bin_hz = SR / N;
    constexpr double GUARD = 6.0;  // bins either side of a harmonic (main lobe is 4)
    double energy = 0.0;
    for (size_t k = 0; k <= N / 2; ++k) {
        const double hz = static_cast<double>(k) * bin_hz;
        const double nearest = std::round(hz / f0) * f0;
        if (std::fabs(hz - nearest) <= GUARD * bin_hz) continue;  // a harmonic or DC
        energy += std::norm(a[k]);
    }
    return energy;
}

double max_step(const std::vector<float>& x, size_t from) {
    double m = 0.0;
    for (size_t i = from + 1; i < x.size(); ++i)
        m = std::max(m, std::fabs(double(x[i] - x[i - 1])));
    return m;
}

// A smooth closed curve (no jumps in value) and a second one with other weights and
// points, to glide between.
CurveParams smooth_a() {
    CurveParams p = default_curve_params();
    p.y = {0.0f, 0.8f, -0.3f, 0.5f, -0.9f, 0.2f, -0.4f, 0.0f};
    p.shapes.fill(SegmentShape::Smooth);
    return p;
}
CurveParams smooth_b() {
    CurveParams p = smooth_a();
    p.y = {0.0f, -0.7f, 0.9f, -0.2f, 0.6f, -0.8f, 0.3f, 0.0f};
    p.weights = {0.2f, 1.0f, 0.4f, 0.9f, 0.3f, 1.0f, 0.6f};
    return p;
}

}  // namespace

TEST(CurveOsc, BandLimitedRampIsTwentyDecibelsCleanerThanNaive) {
    for (const double hz : {2500.0, 5000.0}) {
        const uint32_t inc = increment_for(hz);
        const Curve c = ramp(inc);
        const size_t count = (1 << 14) + 256;
        const auto bl = render_steady(c, inc, count);
        const auto naive = render_naive(c, inc, count);
        const double e_bl = inharmonic_energy(bl, 256, hz);
        const double e_naive = inharmonic_energy(naive, 256, hz);
        const double gain_db = 10.0 * std::log10(e_naive / e_bl);
        RecordProperty("improvement_db_" + std::to_string(static_cast<int>(hz)),
                       std::to_string(gain_db));
        EXPECT_GE(gain_db, 20.0) << hz << " Hz: " << gain_db << " dB";
    }
}

TEST(CurveOsc, SteadyOutputIsTheCurveTwoSamplesLateWithoutDc) {
    // A smooth curve at a low pitch: the corrections are tiny, so the output is the plain
    // value of two samples before.
    const CurveParams a = smooth_a();
    const uint32_t inc = increment_for(110.0);
    const Curve c = build(a, a, 6, 0.0f, inc);
    ASSERT_NE(c.mean, 0.0f);
    const uint32_t start = 12345678;
    const auto out = render_steady(c, inc, 2048, start);
    // The first two samples are the start value.
    EXPECT_FLOAT_EQ(out[0], c.value_at(start) - c.mean);
    EXPECT_FLOAT_EQ(out[1], c.value_at(start) - c.mean);
    for (size_t n = 2; n < out.size(); ++n) {
        const uint32_t phase = start + static_cast<uint32_t>(n - 1) * inc;
        ASSERT_NEAR(out[n], c.value_at(phase) - c.mean, 2e-4) << n;
    }
}

TEST(CurveOsc, CurveChangesBetweenBlocksGlide) {
    // Morph swings fully between two different shapes at every block; a hard switch
    // would step by up to the difference of the curves.
    const uint32_t inc = increment_for(60.0);
    const CurveParams a = smooth_a(), b = smooth_b();
    const Curve ca = build(a, b, 6, 0.0f, inc), cb = build(a, b, 6, 1.0f, inc);
    double hard = 0.0;
    for (uint32_t i = 0; i < 4096; ++i) {
        hard = std::max(hard, std::fabs(double(ca.value_at(i << 20) - cb.value_at(i << 20))));
    }
    ASSERT_GT(hard, 0.8);

    CurveOsc osc = CurveOsc::start(ca, 0);
    std::vector<float> out(64 * 200, 0.0f);
    for (size_t block = 0; block < 200; ++block) {
        osc.next_block(block % 2 ? ca : cb, 64);
        // Uneven render calls inside a block change nothing.
        auto span = std::span(out).subspan(block * 64, 64);
        osc.render(inc, span.subspan(0, 5), fl::widest_isa());
        osc.render(inc, span.subspan(5, 59), fl::widest_isa());
    }
    const double steady = std::max(max_step(render_steady(ca, inc, 64 * 200), 2),
                                   max_step(render_steady(cb, inc, 64 * 200), 2));
    // The glide adds at most the curve difference spread over one block.
    EXPECT_LT(max_step(out, 2), steady + 2.0 * hard / 64.0);
    // At the end of a block the oscillator plays the new curve exactly.
    EXPECT_EQ(osc.current.count, cb.count);
    EXPECT_EQ(osc.target.starts, ca.starts);
}

TEST(CurveOsc, CrossingTimingIsContinuousForEveryJumpKind) {
    // A crossing exactly on a sample and one phase unit later (just before the next sample)
    // must sound the same: the correction tables join up across sample boundaries.
    CurveParams saw = default_curve_params();
    CurveParams tri = default_curve_params();
    tri.y = {-1.0f, 1.0f, 0, 0, 0, 0, 0, -1.0f};  // slope jumps only
    CurveParams bumps = default_curve_params();
    bumps.y = {0.0f, 0.0f, 0, 0, 0, 0, 0, 0.0f};
    bumps.y[1] = 1.0f;
    bumps.shapes[0] = SegmentShape::Sine;  // leaves with slope, arrives flat
    bumps.shapes[1] = SegmentShape::Smooth;
    struct Case {
        std::string name;
        CurveParams p;
        uint64_t points;
    };
    const Case cases[] = {{"value", saw, 0}, {"slope", tri, 1}, {"curvature", bumps, 1}};
    const uint32_t inc = 1u << 26;  // 64 samples per cycle: boundaries fall on samples
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Curve c = build(k.p, k.p, k.points, 0.0f, inc);
        const auto on_sample = render_steady(c, inc, 512, 1u << 30);
        const auto just_after = render_steady(c, inc, 512, (1u << 30) - 1);
        for (size_t n = 2; n < on_sample.size(); ++n) {
            ASSERT_NEAR(on_sample[n], just_after[n], 2e-6) << n;
        }
    }
}

TEST(CurveOsc, ExtremeIncrementsTerminate) {
    const Curve c = ramp(1u << 20);
    {
        CurveOsc osc = CurveOsc::start(c, 0);
        std::vector<float> out(1000, 0.0f);
        osc.next_block(c, 64);
        osc.render(0, out, fl::widest_isa());  // 0 acts as 1
        EXPECT_EQ(osc.phase, 1000);
    }
    for (const uint32_t inc : {1u << 31, 0xFFFFFFFFu}) {
        CurveOsc osc = CurveOsc::start(c, 0);
        std::vector<float> out(4096, 0.0f);
        for (size_t done = 0; done < out.size(); done += 64) {
            osc.next_block(c, 64);
            osc.render(inc, std::span(out).subspan(done, 64), fl::widest_isa());
        }
        EXPECT_GE(osc.phase, 0);
        EXPECT_LT(osc.phase, CurveOsc::CYCLE);
        for (float s : out) ASSERT_TRUE(std::isfinite(s));
    }
}

TEST(CurveOsc, FlatCurveIsSilent) {
    CurveParams flat = default_curve_params();
    flat.y.fill(0.37f);
    flat.shapes = {SegmentShape::Sine,   SegmentShape::Step,   SegmentShape::Smooth,
                   SegmentShape::Cosine, SegmentShape::Linear, SegmentShape::Sine,
                   SegmentShape::Step};
    const uint32_t inc = increment_for(3000.0);
    const auto out = render_steady(build(flat, flat, 6, 0.0f, inc), inc, 4096, 777);
    for (float s : out) ASSERT_NEAR(s, 0.0f, 1e-6f);
}

TEST(CurveOsc, SegmentCountChangeSwitchesAtOnce) {
    const CurveParams p = default_curve_params();
    const uint32_t inc = increment_for(440.0);
    const Curve seven = build(p, p, 6, 0.0f, inc);
    const Curve two = build(p, p, 1, 0.0f, inc);
    CurveOsc osc = CurveOsc::start(seven, 0xF0000000u);
    ASSERT_EQ(osc.segment, 6u);
    osc.next_block(two, 64);
    EXPECT_EQ(osc.segment, 1u);
    EXPECT_EQ(osc.current, two);
    EXPECT_EQ(osc.target, two);
    for (int64_t s : osc.steps) EXPECT_EQ(s, 0);
}

TEST(CurveOsc, CurveBuiltInPlacePlaysAsAHandedOne) {
    // Glides, a segment count change and back: building into begin_block()'s slot must
    // leave the oscillator as next_block() with a copy would.
    const CurveParams p = default_curve_params();
    CurveParams q = p;
    q.y = {0.5f, -1.0f, 0.2f, 0.9f, -0.3f, 0.0f, 0.7f, -0.6f};
    const uint32_t inc = increment_for(2345.0);
    struct Step {
        const CurveParams& b;
        uint64_t points;
        float morph;
    };
    const Step steps[] = {{q, 6, 0.3f}, {q, 6, 0.9f}, {q, 2, 0.5f}, {p, 2, 0.1f}, {q, 6, 0.6f}};
    CurveOsc handed = CurveOsc::start(build(p, q, 6, 0.0f, inc), 0x12345678u);
    CurveOsc in_place = handed;
    std::vector<float> want(64, 0.0f), got(64, 0.0f);
    for (const Step& st : steps) {
        handed.next_block(build(p, st.b, st.points, st.morph, inc), 64);
        Curve::build(in_place.begin_block(), p, st.b, st.points, st.morph, inc);
        in_place.commit_block(64);
        handed.render(inc, want, fl::widest_isa());
        in_place.render(inc, got, fl::widest_isa());
        ASSERT_EQ(std::memcmp(want.data(), got.data(), want.size() * sizeof(float)), 0);
        ASSERT_EQ(in_place.current, handed.current);
        ASSERT_EQ(in_place.target, handed.target);
        ASSERT_EQ(in_place.segment, handed.segment);
        ASSERT_EQ(in_place.steps, handed.steps);
    }
}

TEST(CurveOsc, ZeroWidthSegmentSoundsLikeItsAbsence) {
    // A zero-width segment between two equal points adds two crossings in one sample with
    // the same timing, which together make the slope jump of the plain boundary.
    CurveParams with_gap = default_curve_params();
    with_gap.weights = {1.0f, 0.0f, 1.0f, 1, 1, 1, 1};
    with_gap.y = {-1.0f, 0.6f, 0.6f, 0, 0, 0, 0, 1.0f};
    CurveParams plain = default_curve_params();
    plain.y = {-1.0f, 0.6f, 0, 0, 0, 0, 0, 1.0f};
    const uint32_t inc = increment_for(1234.0);
    const Curve a = build(with_gap, with_gap, 2, 0.0f, inc);
    const Curve b = build(plain, plain, 1, 0.0f, inc);
    ASSERT_EQ(a.starts[1], a.starts[2]);
    ASSERT_EQ(a.starts[1], b.starts[1]);
    const auto out_a = render_steady(a, inc, 4096, 99);
    const auto out_b = render_steady(b, inc, 4096, 99);
    for (size_t n = 0; n < out_a.size(); ++n) ASSERT_NEAR(out_a[n], out_b[n], 1e-5f) << n;
}

TEST(CurveOsc, OscBankStartsSilent) {
    OscBank bank;
    std::vector<float> out(256, 0.0f);
    for (CurveOsc& osc : bank.oscs) {
        EXPECT_EQ(osc.phase, 0);
        EXPECT_EQ(osc.current.count, 1u);
        osc.next_block(Curve{}, 64);
        osc.render(increment_for(440.0), std::span(out).subspan(0, 64), fl::widest_isa());
    }
    for (float s : out) EXPECT_EQ(s, 0.0f);
}
