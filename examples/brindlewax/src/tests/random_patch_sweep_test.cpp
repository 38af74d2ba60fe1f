// Many seeds through the whole generator: every value a legal parameter value and
// every safety limit held, whatever the flavour.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "brindlewax/random_patch_recipes.hpp"
#include "random_patch_test_support.hpp"

namespace bw {
namespace {

using testing::patch_for_seed;

// About 0.5 s in an optimised build and 2 s under the address sanitizer.
constexpr uint32_t SWEEP_SEEDS = 20000;

// Looks up one global parameter, or with the overload below one oscillator parameter, in a full
// value list.
float at(const std::vector<float>& v, GlobalParam p) {
    return v[global_index(p)];
}
float at(const std::vector<float>& v, uint64_t osc, OscParam p) {
    return v[osc_index(osc, p)];
}

// The widest swing of one shape over the nodes the wave plays.
float node_span(const std::vector<float>& v, uint64_t osc, uint8_t shape) {
    const auto n = static_cast<uint64_t>(at(v, osc, OscParam::Points));
    float lo = v[osc_index(osc, OscParam::PointY, shape, 0)], hi = lo;
    const auto take = [&](uint64_t node) {
        lo = std::fmin(lo, v[osc_index(osc, OscParam::PointY, shape, node)]);
        hi = std::fmax(hi, v[osc_index(osc, OscParam::PointY, shape, node)]);
    };
    for (uint64_t i = 1; i <= n; ++i) take(i);
    if (at(v, osc, OscParam::Closed) < 0.5f) take(CURVE_POINTS - 1);
    return hi - lo;
}

// Per-flavour tallies of patches and of Solo patches (Mode 1), plus a count of patches whose Osc 1
// is open with interior points.
struct SweepCounts {
    std::array<uint32_t, FLAVOUR_COUNT> flavours{};
    std::array<uint32_t, FLAVOUR_COUNT> solo{};
    uint32_t fx_open_osc1 = 0;
};

// Every failure names the seed, so one bad patch can be replayed with the tool.
void check_patch(uint32_t seed, const fl::RandomPatch& patch, SweepCounts& counts) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    const std::vector<float>& v = patch.values;
    ASSERT_EQ(v.size(), PARAM_COUNT);
    const Flavour f = flavour_of_seed(seed);
    ASSERT_EQ(patch.flavour, std::string(flavour_name(f)));
    ++counts.flavours[static_cast<size_t>(f)];

    const ParamTable& table = param_table();
    // Every value must lie within its table range, and kinds that are not continuous must hold
    // whole numbers.
    for (size_t i = 0; i < PARAM_COUNT; ++i) {
        const fl::ParamSpec& spec = table[i];
        ASSERT_TRUE(v[i] >= spec.min && v[i] <= spec.max)
            << spec.name << " = " << v[i] << " outside " << spec.min << ".." << spec.max;
        if (!spec.kind.is_continuous()) {
            ASSERT_EQ(v[i], std::round(v[i])) << spec.name;
        }
    }

    // The seed parameter must be a whole number below 2^24, the range in which a float holds every
    // integer exactly.
    const float seed_value = at(v, GlobalParam::Seed);
    EXPECT_EQ(seed_value, std::floor(seed_value));
    EXPECT_LT(seed_value, 16777216.0f);

    // The same limits LimitRandomPatch applies. Delay feedback, pitch sweep, LFO 1 pitch and drift
    // get the tighter caps except in FX.
    EXPECT_EQ(at(v, GlobalParam::Limiter), 1.0f);
    EXPECT_EQ(at(v, GlobalParam::DynOn), 0.0f);
    EXPECT_GE(at(v, OSC1, OscParam::Level), 0.5f);
    EXPECT_LE(at(v, GlobalParam::HpCutoff), 150.0f);
    EXPECT_LE(at(v, GlobalParam::ReverbMix), 0.5f);
    if (f == Flavour::FX) {
        EXPECT_LE(at(v, GlobalParam::DelayFeedback), 0.8f);
    } else {
        EXPECT_LE(at(v, GlobalParam::DelayFeedback), 0.6f);
        EXPECT_LE(std::fabs(at(v, GlobalParam::ModEnvPitch)), 12.0f);
        EXPECT_LE(at(v, GlobalParam::Lfo1Pitch), 25.0f);
        EXPECT_LE(at(v, GlobalParam::Drift), 12.0f);
    }
    // No recipe asks for more than six voices per note, Poly or Solo.
    EXPECT_LE(at(v, GlobalParam::Width), 5.0f);
    // Decay is bounded only when sustain is below 0.05.
    if (at(v, GlobalParam::AmpSustain) < 0.05f) {
        EXPECT_GE(at(v, GlobalParam::AmpDecay), 0.12f);
    }
    const float volume = at(v, GlobalParam::Volume);
    EXPECT_TRUE(volume >= -30.0f && volume <= 6.0f) << volume;
    if (at(v, GlobalParam::Mode) == 1.0f) ++counts.solo[static_cast<size_t>(f)];

    // Osc 2 at level 0 is skipped. Every other shape must swing at least 1.5 over its played
    // nodes, with 1e-6 slack.
    for (uint64_t osc : {OSC1, OSC2}) {
        if (osc == OSC2 && at(v, OSC2, OscParam::Level) == 0.0f) continue;
        if (at(v, osc, OscParam::Points) == 0.0f) {
            EXPECT_EQ(at(v, osc, OscParam::Closed), 0.0f);
        }
        for (uint8_t shape = 0; shape < 2; ++shape)
            EXPECT_GE(node_span(v, osc, shape), 1.5f - 1e-6f)
                << "osc " << osc << " shape " << +shape;
    }
    // Open, with at least one interior point.
    const bool open_osc1 =
        at(v, OSC1, OscParam::Closed) == 0.0f && at(v, OSC1, OscParam::Points) > 0.0f;
    if (open_osc1) {
        EXPECT_EQ(f, Flavour::FX) << "only FX opens a multi-point Osc 1";
        ++counts.fx_open_osc1;
    }
}

TEST(RandomPatchSweep, EveryValueLegalAndEveryLimitHeld) {
    SweepCounts counts;
    for (uint32_t seed = 0; seed < SWEEP_SEEDS; ++seed) {
        check_patch(seed, patch_for_seed(seed).patch, counts);
        // A fatal failure inside check_patch ends only that call, so the loop stops here rather
        // than continuing through later seeds.
        if (::testing::Test::HasFatalFailure()) return;
    }
    // Nine equally likely flavours; Bass and Lead go Solo 70 % of the time, FX half.
    const double share = static_cast<double>(SWEEP_SEEDS) / FLAVOUR_COUNT;
    // 20000 / 9 is about 2222 per flavour, and each may miss by 12 %, about 267.
    for (size_t f = 0; f < FLAVOUR_COUNT; ++f)
        EXPECT_NEAR(counts.flavours[f], share, 0.12 * share) << flavour_name(Flavour(f));
    // The fraction of one flavour's patches that are Solo.
    const auto solo_share = [&](Flavour f) {
        return static_cast<double>(counts.solo[size_t(f)]) / counts.flavours[size_t(f)];
    };
    EXPECT_NEAR(solo_share(Flavour::Bass), 0.7, 0.1);
    EXPECT_NEAR(solo_share(Flavour::Lead), 0.7, 0.1);
    EXPECT_NEAR(solo_share(Flavour::FX), 0.5, 0.1);
    for (Flavour f : {Flavour::Keys, Flavour::Pluck, Flavour::Pad, Flavour::Ensemble,
                      Flavour::Texture, Flavour::Rhythm})
        EXPECT_EQ(counts.solo[size_t(f)], 0u) << flavour_name(f);
    // At least one FX patch in the sweep must have opened Osc 1.
    EXPECT_GT(counts.fx_open_osc1, 0u);
}

TEST(RandomPatchSweep, FlavourHookAgreesWithTheGenerator) {
    // Every seed, also past the 25 bits the editor draws.
    for (uint32_t seed : {0u, 1u, 2u, 0x1FFFFFFu, 0x2000000u, 0xFFFFFFFFu})
        EXPECT_EQ(patch_for_seed(seed).patch.flavour,
                  std::string(flavour_name(flavour_of_seed(seed))))
            << seed;
    // The hook must match the first xorshift64star draw from splitmix64(seed), taken modulo the
    // flavour count and mapped through FLAVOUR_BY_DRAW.
    for (uint32_t seed = 0; seed < SWEEP_SEEDS; ++seed) {
        uint64_t state = fl::splitmix64(seed);
        const Flavour picked = FLAVOUR_BY_DRAW[fl::xorshift64star(state) % FLAVOUR_COUNT];
        ASSERT_EQ(flavour_of_seed(seed), picked) << seed;
    }
}

}  // namespace
}  // namespace bw
