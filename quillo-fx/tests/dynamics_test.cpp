#include "quillo-fx/dynamics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frescoline-base/denormals.hpp"
#include "fx_test_support.hpp"
#include "quillo-fx/two_rate_stage.hpp"
#include "quillo-fx/util/pade_tanh.hpp"

namespace quillo {
namespace {

using testing::to_db;
constexpr float RATE = 48000.0f;

DynamicsSettings compressor(float threshold, float ratio, float makeup = 0.0f) {
    DynamicsSettings s;
    s.on = true;
    s.threshold_db = threshold;
    s.ratio = ratio;
    s.makeup_db = makeup;
    s.drive_db = 0.0f;
    s.mix = 1.0f;
    return s;
}

struct CurveCase {
    float threshold, ratio, makeup, level_db, gain_db;
};

TEST(Dynamics, StaticGainCurve) {
    // Slope S = 1 - 1/ratio; 6 dB soft knee around the threshold.
    const CurveCase cases[] = {
        {-12, 4, 0, -40, 0.0f},      // far below the knee
        {-12, 4, 0, -15, 0.0f},      // at the knee's lower edge
        {-12, 4, 0, -12, -0.5625f},  // knee centre: S x 9 / -12
        {-12, 4, 0, -9, -2.25f},     // knee top: -3 S, the same by both formulas
        {-12, 4, 0, 0, -9.0f},       // above: -S x 12
        {-30, 20, 0, -6, -22.8f},    // hard squash: -0.95 x 24
        {-60, 1, 0, 0, 0.0f},        // ratio 1 never compresses
        {-12, 4, 6, -40, 6.0f},      // makeup below the threshold
        {-12, 4, 6, 0, -3.0f},       // makeup on top of the reduction
    };
    for (const auto& c : cases) {
        Dynamics d(RATE);
        d.set_params(compressor(c.threshold, c.ratio, c.makeup));
        const auto x = static_cast<float>(std::pow(10.0, c.level_db / 20.0));
        float y = 0.0f;
        for (int i = 0; i < 48000; ++i) y = d.process(x, -x).first;  // the envelope settles on |x|
        EXPECT_NEAR(to_db(y / x), c.gain_db, 0.001)
            << "threshold " << c.threshold << " ratio " << c.ratio << " level " << c.level_db;
    }
}

// ln cosh in double without overflow.
double ln_cosh(double v) {
    const double a = std::fabs(v);
    return a + std::log1p(std::exp(-2.0 * a)) - std::log(2.0);
}

TEST(AdaaTanh, MatchesDoublePrecisionReference) {
    // Sequences with small, medium and large steps cover the series, the
    // near-equal and the antiderivative branches.
    testing::Noise noise(7);
    double worst[3] = {0, 0, 0};
    const double steps[3] = {0.0004, 0.05, 3.0};
    for (int k = 0; k < 3; ++k) {
        AdaaTanhState st;
        float prev = 0.0f;
        float x = 0.0f;
        for (int i = 0; i < 200000; ++i) {
            x = std::clamp(x + static_cast<float>(steps[k]) * noise.next(), -6.0f, 6.0f);
            const float got = adaa_tanh(st, x);
            const double d = static_cast<double>(x) - prev;
            const double ref = std::fabs(d) < 1e-12 ? std::tanh(static_cast<double>(x))
                                                    : (ln_cosh(x) - ln_cosh(prev)) / d;
            worst[k] = std::max(worst[k], std::fabs(got - ref));
            prev = x;
        }
    }
    EXPECT_LT(worst[0], 2e-6) << "tiny steps";
    // Just above the 0.001 step the f32 divided difference loses digits.
    EXPECT_LT(worst[1], 1e-4) << "medium steps";
    EXPECT_LT(worst[2], 2e-5) << "large steps";
}

TEST(AdaaTanh, EqualLargeInputsGiveTanh) {
    for (float v : {0.7f, 2.0f, -3.5f, 9.0f}) {
        AdaaTanhState st{v, AdaaTanhState::RECOMPUTE};
        EXPECT_FLOAT_EQ(adaa_tanh(st, v), std::tanh(v));
    }
}

TEST(PadeTanh, CloseToTanhAndSaturatesExactly) {
    for (float v = -4.3f; v <= 4.3f; v += 0.01f) EXPECT_NEAR(pade_tanh(v), std::tanh(v), 4e-4);
    EXPECT_EQ(pade_tanh(4.3731f), 1.0f);
    EXPECT_EQ(pade_tanh(-10.0f), -1.0f);
}

TEST(Dynamics, OffPassesInputOnceFadedAndRestartsCleanly) {
    Dynamics d(RATE);
    DynamicsSettings s = compressor(-30, 10);
    d.set_params(s);
    for (int i = 0; i < 4800; ++i) d.process(0.9f, 0.9f);
    ASSERT_GT(d.env, 0.8f);
    s.on = false;
    d.set_params(s);
    int faded_at = -1;
    for (int i = 0; i < 48000 && faded_at < 0; ++i) {
        d.process(0.5f, -0.5f);
        if (d.mix.current == 0.0f) faded_at = i;
    }
    ASSERT_GT(faded_at, 0);
    // A 30 ms one-pole snaps to 0 about 13.8 time constants (ln 1e6) in.
    EXPECT_NEAR(faded_at, 13.8 * 0.030 * RATE, 0.01 * RATE);
    const auto [l, r] = d.process(0.25f, -0.125f);
    EXPECT_EQ(l, 0.25f);
    EXPECT_EQ(r, -0.125f);
    EXPECT_FALSE(d.active);
    s.on = true;
    d.set_params(s);
    d.process(0.01f, 0.01f);
    EXPECT_NEAR(d.env, 0.01f * d.attack_coef, 1e-9) << "envelope restarts from 0";
}

TEST(Dynamics, DriveOffCrossfadesFromHalfSampleDelayToDry) {
    // A drive too small to shape (W below 1e-6) still selects the anti-aliased
    // form, heard as its half-sample delay; back at 0 dB the output moves from
    // (prev + y) / 2 to y over 10 ms.
    Dynamics d(RATE);
    DynamicsSettings s = compressor(0, 1);
    s.drive_db = 1e-6f;
    d.set_params(s);
    ASSERT_EQ(d.shaper_mix, 1.0f);
    float prev = 0.0f;
    for (int i = 0; i < 480; ++i) {
        const float x = testing::sine(100, RATE, i);
        EXPECT_EQ(d.process(x, 0.0f).first, (prev + x) * 0.5f) << i;
        prev = x;
    }
    s.drive_db = 0.0f;
    d.set_params(s);
    for (int i = 480; i < 960; ++i) {
        const float x = testing::sine(100, RATE, i);
        const float y = d.process(x, 0.0f).first;
        const float c = 0.5f - 0.5f * std::cos(3.1415927f * d.shaper_mix);
        EXPECT_NEAR(y, x + c * ((prev + x) * 0.5f - x), 1e-6) << i;
        prev = x;
    }
    EXPECT_EQ(d.shaper_mix, 0.0f);
    EXPECT_EQ(d.process(0.3f, 0.0f).first, 0.3f);
}

// Largest second difference: what a jump or a kink in the output shows as.
float roughness(const std::vector<float>& y, size_t from, size_t to) {
    float worst = 0.0f;
    for (size_t i = from + 2; i < to; ++i)
        worst = std::max(worst, std::fabs(y[i] - 2 * y[i - 1] + y[i - 2]));
    return worst;
}

TEST(TwoRateStage, DriveOnHoldsThenCrossfadesWithoutAJump) {
    fl::DenormalGuard ftz;
    TwoRateStage st(RATE, fl::widest_isa());
    DynamicsSettings s = compressor(-20, 3);
    st.set_params(s);
    Dynamics reference(RATE);  // the 1x path alone
    reference.set_params(s);
    std::vector<float> out;
    const size_t t0 = 9600;
    for (size_t i = 0; i < 3 * t0; ++i) {
        if (i == t0) {
            s.drive_db = 12.0f;
            st.set_params(s);
            reference.set_params(s);
        }
        const float x = testing::sine(220, RATE, i, 0.5);
        const float y = st.process(x, -x).first;
        const float y1 = reference.process(x, -x).first;
        out.push_back(y);
        if (i >= t0 && i < t0 + 43) {
            EXPECT_EQ(st.xfade, 0.0f) << i;
            EXPECT_EQ(y, y1) << "hold: only the 1x path is heard, sample " << i - t0;
        }
        if (i == t0) {
            EXPECT_EQ(st.hold, 42u);
        }
        if (i == t0 + 43) {
            EXPECT_GT(st.xfade, 0.0f);
        }
        if (i == t0 + 43 + 480) {
            EXPECT_EQ(st.xfade, 1.0f);
        }
        if (i == t0 + 43 + 478) {
            EXPECT_LT(st.xfade, 1.0f);
        }
    }
    // The crossfade is no rougher than the steady driven sound on either path.
    const float steady_1x = roughness(out, t0 - 2000, t0);
    const float steady_2x = roughness(out, 2 * t0, 3 * t0);
    const float during = roughness(out, t0, t0 + 1200);
    EXPECT_LE(during, 1.2f * std::max(steady_1x, steady_2x) + 1e-4f);
    EXPECT_TRUE(st.active);
}

TEST(TwoRateStage, DriveOffCrossfadesBackAndStopsThe2xPath) {
    fl::DenormalGuard ftz;
    TwoRateStage st(RATE, fl::widest_isa());
    DynamicsSettings s = compressor(-20, 3);
    s.drive_db = 12.0f;
    st.set_params(s);
    std::vector<float> out;
    size_t stopped_at = 0;
    for (size_t i = 0; i < 19200; ++i) {
        if (i == 9600) {
            s.drive_db = 0.0f;
            st.set_params(s);
        }
        const float x = testing::sine(220, RATE, i, 0.5);
        out.push_back(st.process(x, x).first);
        if (i > 9600 && !st.active && stopped_at == 0) stopped_at = i;
    }
    EXPECT_EQ(st.xfade, 0.0f);
    EXPECT_GT(stopped_at, 9600u + 470u);
    EXPECT_LT(stopped_at, 9600u + 490u);
    const float steady = std::max(roughness(out, 4800, 9600), roughness(out, 14400, 19200));
    EXPECT_LE(roughness(out, 9600, 11000), 1.2f * steady + 1e-4f);
}

TEST(TwoRateStage, SwitchingOffOnThe2xPathFadesThenStops) {
    fl::DenormalGuard ftz;
    TwoRateStage st(RATE, fl::widest_isa());
    DynamicsSettings s = compressor(-20, 3);
    s.drive_db = 12.0f;
    st.set_params(s);
    for (size_t i = 0; i < 4800; ++i) st.process(0.3f * testing::sine(220, RATE, i), 0.0f);
    ASSERT_EQ(st.xfade, 1.0f);
    s.on = false;
    st.set_params(s);
    size_t i = 0;
    for (; i < 96000 && st.active; ++i) st.process(0.3f * testing::sine(220, RATE, i), 0.0f);
    EXPECT_FALSE(st.active);
    EXPECT_EQ(st.xfade, 0.0f);
    EXPECT_EQ(st.one.mix.current, 0.0f);
    EXPECT_TRUE(st.bypassed());
}

// The block form against sample by sample once the drive has settled and the
// anti-aliased shaper is fully in, with inputs for each of its branches: small
// (series), held loud (near-equal) and loud noise (log terms), and settings
// that move while it runs.
TEST(Dynamics, SettledDriveBlockMatchesSampleBySample) {
    fl::DenormalGuard ftz;
    Dynamics one(RATE), block(RATE);
    testing::Noise noise(5);
    size_t at = 0;
    const auto input = [&](size_t) {
        const size_t k = at++;
        const float n = noise.next();
        switch (k / 700 % 4) {
            case 0:
                return std::pair{0.5f * n, -0.4f * noise.next()};
            case 1:
                return std::pair{0.9f, k % 3 == 0 ? 0.9f : 0.9001f};
            case 2:
                return std::pair{0.01f * n, 0.02f * noise.next()};
            default:
                return std::pair{n < 0.0f ? 0.02f * n : n, 0.3f};
        }
    };
    const struct {
        float drive_db, threshold_db, mix;
        size_t samples;
    } steps[] = {{12, -20, 1, 30000},
                 {12, -20, 1, 8000},
                 {24, -20, 0.5f, 25000},
                 {24, -6, 0.5f, 4000},
                 {3, -30, 1, 25000}};
    for (const auto& step : steps) {
        DynamicsSettings s = compressor(step.threshold_db, 3);
        s.drive_db = step.drive_db;
        s.mix = step.mix;
        one.set_params(s);
        block.set_params(s);
        testing::expect_blocks_match(
            step.samples, input, [&](float* l, float* r, size_t n) { block.process(l, r, n); },
            [&](float l, float r) { return one.process(l, r); });
        if (HasFatalFailure()) return;
    }
}

// The block form against sample by sample through drive on, steady, drive
// off, switched off and on again, in blocks of uneven lengths.
TEST(TwoRateStage, BlockRunMatchesSampleBySample) {
    fl::DenormalGuard ftz;
    TwoRateStage one(RATE, fl::widest_isa()), block(RATE, fl::widest_isa());
    DynamicsSettings s = compressor(-20, 3);
    testing::Noise noise(3);
    const struct {
        float drive_db;
        bool on;
        size_t samples;
    } steps[] = {{0, true, 1000},  {12, true, 6000},  {0, true, 2000},
                 {24, true, 3000}, {24, false, 4000}, {24, true, 5000}};
    for (const auto& step : steps) {
        s.drive_db = step.drive_db;
        s.on = step.on;
        one.set_params(s);
        block.set_params(s);
        testing::expect_blocks_match(
            step.samples,
            [&](size_t i) {
                const float l = 0.5f * noise.next();
                return std::pair{l, i % 50 < 10 ? 0.0f : 0.5f * noise.next()};
            },
            [&](float* l, float* r, size_t n) { block.run(l, r, n); },
            [&](float l, float r) { return one.run(l, r); });
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace quillo
