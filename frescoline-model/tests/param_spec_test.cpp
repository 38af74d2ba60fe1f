/*
 * Tests ParamSpec's conversions: plain_from_normalized and normalized_from_plain for each taper,
 * clamp, and the text that format produces and parse reads. Continuous specs map through linear,
 * skewed or bipolar tapers. Stepped and toggle specs round to whole positions, half away from
 * zero. Text carries the chosen decimals and the unit after a space, and parsing limits its result
 * to the range.
 */
#include "frescoline-model/param_spec.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "frescoline-base/alloc_counter.hpp"

namespace {

using fl::ParamSpec;
using fl::Taper;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
// Six labels, so LFO_SHAPE's plain values run 0..5.
constexpr std::string_view SHAPES[] = {"Sine", "Tri", "Saw+", "Saw-", "Square", "S&H"};

// Skewed with centre 0.1, so normalized 0.5 lands exactly on 0.1.
const ParamSpec AMP_ATTACK = ParamSpec::continuous("Amp Attack", 0.001f, 10.0f, 0.01f)
                                 .with_unit("s")
                                 .with_taper(Taper::Skewed, 0.1f)
                                 .with_decimals(3);
const ParamSpec HP_CUTOFF = ParamSpec::continuous("HP Cutoff", 20.0f, 18000.0f, 20.0f)
                                .with_unit("Hz")
                                .with_taper(Taper::Skewed, 1000.0f);
// A skew whose range starts at zero takes the exponential form.
const ParamSpec SKEW_FROM_ZERO =
    ParamSpec::continuous("Amount", 0.0f, 100.0f, 0.0f).with_taper(Taper::Skewed, 10.0f);
// Bipolar skew with centre 2: ±2 sits at normalized 0.25 and 0.75, and 0 sits at 0.5.
const ParamSpec BIPOLAR_SKEW = ParamSpec::continuous("Offset", -10.0f, 10.0f, 0.0f)
                                   .with_taper(Taper::BipolarSkewed, 2.0f)
                                   .with_decimals(2);
const ParamSpec FINE = ParamSpec::continuous("Fine", -50.0f, 50.0f, 0.0f)
                           .with_unit("ct")
                           .with_taper(Taper::BipolarLinear)
                           .with_decimals(1);
// No unit, so its text is the bare number with two decimals.
const ParamSpec SUSTAIN = ParamSpec::continuous("Sustain", 0.0f, 1.0f, 0.8f).with_decimals(2);
const ParamSpec LFO_SHAPE = ParamSpec::stepped("LFO 1 Shape", SHAPES, 0);
const ParamSpec SYNC = ParamSpec::toggle("LFO 1 Sync", 0);

TEST(ParamSpecMapping, SkewedGoldenPoints) {
    EXPECT_FLOAT_EQ(AMP_ATTACK.plain_from_normalized(0.0f), 0.001f);
    // EXPECT_EQ rather than FLOAT_EQ, because the centre must come out bit-exact.
    EXPECT_EQ(AMP_ATTACK.plain_from_normalized(0.5f), 0.1f);
    EXPECT_FLOAT_EQ(AMP_ATTACK.plain_from_normalized(1.0f), 10.0f);
    EXPECT_FLOAT_EQ(AMP_ATTACK.plain_from_normalized(0.25f), 0.01f);
    EXPECT_EQ(HP_CUTOFF.plain_from_normalized(0.5f), 1000.0f);
    // The exponential form passes through 0, the centre and the maximum.
    EXPECT_FLOAT_EQ(SKEW_FROM_ZERO.plain_from_normalized(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(SKEW_FROM_ZERO.plain_from_normalized(0.5f), 10.0f);
    EXPECT_FLOAT_EQ(SKEW_FROM_ZERO.plain_from_normalized(1.0f), 100.0f);
    // The bipolar skew is symmetric around 0 with the centre at the quarters.
    EXPECT_FLOAT_EQ(BIPOLAR_SKEW.plain_from_normalized(0.5f), 0.0f);
    EXPECT_FLOAT_EQ(BIPOLAR_SKEW.plain_from_normalized(0.25f), -2.0f);
    EXPECT_FLOAT_EQ(BIPOLAR_SKEW.plain_from_normalized(0.75f), 2.0f);
    EXPECT_FLOAT_EQ(BIPOLAR_SKEW.plain_from_normalized(0.0f), -10.0f);
    EXPECT_FLOAT_EQ(BIPOLAR_SKEW.plain_from_normalized(1.0f), 10.0f);
    // Positions outside 0..1 are limited first.
    EXPECT_FLOAT_EQ(AMP_ATTACK.plain_from_normalized(-3.0f), 0.001f);
    EXPECT_FLOAT_EQ(FINE.plain_from_normalized(7.0f), 50.0f);
    EXPECT_FLOAT_EQ(FINE.plain_from_normalized(0.5f), 0.0f);
}

// Sixty-five points, 0 to 1 in steps of 1/64, must survive plain and back within 2e-6.
TEST(ParamSpecMapping, NormalizedRoundTripsForEveryTaper) {
    for (const ParamSpec* spec :
         {&AMP_ATTACK, &HP_CUTOFF, &SKEW_FROM_ZERO, &BIPOLAR_SKEW, &FINE, &SUSTAIN}) {
        for (int i = 0; i <= 64; ++i) {
            const float x = static_cast<float>(i) / 64.0f;
            const float back = spec->normalized_from_plain(spec->plain_from_normalized(x));
            EXPECT_NEAR(back, x, 2e-6f) << spec->name << " at " << x;
        }
    }
}

TEST(ParamSpecMapping, SteppedAndToggleRoundHalfAwayFromZero) {
    // 0.5 on a toggle is plain 1; positions map onto 0..5 and round.
    EXPECT_EQ(SYNC.plain_from_normalized(0.5f), 1.0f);
    EXPECT_EQ(SYNC.plain_from_normalized(0.49f), 0.0f);
    EXPECT_EQ(LFO_SHAPE.plain_from_normalized(0.5f), 3.0f);  // 2.5 rounds up
    EXPECT_EQ(LFO_SHAPE.plain_from_normalized(0.3f), 2.0f);  // 1.5 rounds up
    EXPECT_EQ(LFO_SHAPE.clamp(2.5f), 3.0f);
    EXPECT_EQ(LFO_SHAPE.clamp(-0.4f), 0.0f);
    EXPECT_EQ(LFO_SHAPE.clamp(9.0f), 5.0f);
    // The plain value is rounded before it is mapped back.
    EXPECT_FLOAT_EQ(LFO_SHAPE.normalized_from_plain(2.6f), 0.6f);
    EXPECT_EQ(SYNC.normalized_from_plain(0.5f), 1.0f);
    for (int i = 0; i <= 5; ++i)
        EXPECT_EQ(LFO_SHAPE.plain_from_normalized(LFO_SHAPE.normalized_from_plain(i)), i);
}

// Out-of-range values are limited to min or max, and NaN passes through on continuous and stepped
// specs alike. None of these calls may allocate.
TEST(ParamSpecMapping, ClampLimitsKeepsNaNAndAllocatesNothing) {
    fl::testing::AllocationScope scope;
    const float below = AMP_ATTACK.clamp(0.0f);
    const float above = AMP_ATTACK.clamp(11.0f);
    const float nan = AMP_ATTACK.clamp(NaN);
    const float nan_stepped = LFO_SHAPE.clamp(NaN);
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(below, 0.001f);
    EXPECT_EQ(above, 10.0f);
    EXPECT_TRUE(std::isnan(nan));
    EXPECT_TRUE(std::isnan(nan_stepped));
    EXPECT_EQ(AMP_ATTACK.clamp(0.5f), 0.5f);
}

// A zero-width range normalizes to 0, even for 100, and maps 0.7 back to 3.
TEST(ParamSpecMapping, EmptyRangeNormalizesToZero) {
    const ParamSpec fixed = ParamSpec::continuous("Fixed", 3.0f, 3.0f, 3.0f);
    EXPECT_EQ(fixed.normalized_from_plain(3.0f), 0.0f);
    EXPECT_EQ(fixed.normalized_from_plain(100.0f), 0.0f);
    EXPECT_EQ(fixed.plain_from_normalized(0.7f), 3.0f);
}

// A reversed or NaN range stops clamp and both mappings, printing the bounds (2 and 1 here).
TEST(ParamSpecMappingDeathTest, BrokenRangeStops) {
    const ParamSpec reversed = ParamSpec::continuous("Broken", 2.0f, 1.0f, 1.0f);
    const ParamSpec nan_bound = ParamSpec::continuous("Broken", NaN, 1.0f, 1.0f);
    EXPECT_DEATH(reversed.clamp(1.5f), "min > max, or either was NaN: 2 1");
    EXPECT_DEATH(nan_bound.plain_from_normalized(0.5f), "min > max, or either was NaN");
    EXPECT_DEATH(nan_bound.normalized_from_plain(0.5f), "min > max, or either was NaN");
    // An empty or reversed span answers 0 before the range is checked.
    EXPECT_EQ(reversed.normalized_from_plain(1.5f), 0.0f);
}

struct FormatCase {
    const ParamSpec* spec;
    float value;
    const char* text;
};

// Text uses the spec's decimals, none for HP_CUTOFF, and its unit after a space. Stepped and
// toggle values round and limit to a label, and NaN reads as label 0. Ties round away from zero
// only when the f32 is exactly the tie: -12.25 and 0.125 are exact, while 0.145 is stored just
// below. 16777215 is exact in f32 and prints in full.
TEST(ParamSpecText, FormatTable) {
    const ParamSpec seed = ParamSpec::continuous("Seed", 0, 16777215, 1);
    const FormatCase cases[] = {
        {&AMP_ATTACK, 0.01f, "0.010 s"},
        {&HP_CUTOFF, 20.0f, "20 Hz"},
        {&HP_CUTOFF, 999.5f, "1000 Hz"},  // correctly rounded, no point at 0 decimals
        {&LFO_SHAPE, 0.0f, "Sine"},
        {&LFO_SHAPE, 2.6f, "Saw-"},  // rounds to label 3
        {&LFO_SHAPE, 99.0f, "S&H"},  // limited to the last label
        {&LFO_SHAPE, NaN, "Sine"},   // NaN is index 0
        {&SYNC, 1.0f, "On"},
        {&SYNC, 0.0f, "Off"},
        {&SYNC, 0.5f, "On"},
        // Exact ties of the f32 value round away from zero; a value just below a tie does not.
        {&FINE, -12.25f, "-12.3 ct"},
        {&HP_CUTOFF, 20.5f, "21 Hz"},
        {&HP_CUTOFF, 9999.5f, "10000 Hz"},
        {&SUSTAIN, 0.145f, "0.14"},  // 0.14499999... as f32
        {&FINE, 3.0f, "3.0 ct"},
        {&SUSTAIN, 0.125f, "0.13"},
        {&SUSTAIN, 0.8f, "0.80"},
        {&SUSTAIN, 1.5f, "1.50"},  // continuous values are shown unlimited
        {&seed, 16777215.0f, "16777215"},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(c.spec->format(c.value), c.text) << c.spec->name << " " << c.value;
}

struct ParseCase {
    const ParamSpec* spec;
    std::string text;
    std::optional<float> value;
};

// Parsing trims Unicode white space, matches labels regardless of case, and reads numbers on
// stepped and toggle specs with rounding and limits. Any text after the number is ignored, even a
// different unit or an exponent, so 7.5 ms gives 7.5 and 1e3 gives 1. Results are limited, so 44 s
// gives 20. Empty text, a bare sign or point, two points, a doubled sign, NaN, infinity, leading
// text and overflow are refused, while underflow gives 0.
TEST(ParamSpecText, ParseTable) {
    const ParamSpec seconds = ParamSpec::continuous("Time", 0.0f, 20.0f, 1.0f).with_unit("s");
    const ParamSpec volume = ParamSpec::continuous("Volume", -60.0f, 6.0f, 0.0f).with_unit("dB");
    const ParseCase cases[] = {
        {&SYNC, " on ", 1.0f},
        {&SYNC, "ON", 1.0f},
        {&SYNC, "\u00a0off\t", 0.0f},  // Unicode white space trimmed
        {&SYNC, "2", 1.0f},            // limited
        {&SYNC, "0.5", 1.0f},          // rounded half away from zero
        {&SYNC, "onn", std::nullopt},
        {&LFO_SHAPE, "saw-", 3.0f},
        {&LFO_SHAPE, "s&h", 5.0f},
        {&LFO_SHAPE, "2.4", 2.0f},
        {&LFO_SHAPE, "SINE ", 0.0f},
        {&LFO_SHAPE, "Sin", std::nullopt},
        {&seconds, "  7.5 ms", 7.5f},
        {&seconds, "44 s", 20.0f},
        {&seconds, "12.", 12.0f},
        {&seconds, ".5", 0.5f},
        {&seconds, "+3", 3.0f},
        {&seconds, "1e3", 1.0f},  // the exponent is not part of the number
        {&HP_CUTOFF, "440 Hz", 440.0f},
        {&HP_CUTOFF, "440Hz", 440.0f},
        {&volume, "-3dB", -3.0f},
        {&volume, "-0.25", -0.25f},
        {&volume, "0.1", 0.1f},  // the nearest f32
        {&volume, "1.2.3", std::nullopt},
        {&volume, "", std::nullopt},
        {&volume, "   ", std::nullopt},
        {&volume, "-", std::nullopt},
        {&volume, ".", std::nullopt},
        {&volume, "+.", std::nullopt},
        {&volume, "--1", std::nullopt},
        {&volume, "nan", std::nullopt},
        {&volume, "NaN dB", std::nullopt},
        {&volume, "inf", std::nullopt},
        {&volume, "-inf", std::nullopt},
        {&volume, "dB -3", std::nullopt},
        {&volume, std::string(60, '9'), std::nullopt},  // overflows to infinity
        {&volume, "0." + std::string(80, '0') + "1", 0.0f},
    };
    // has_value is asserted first, so values are compared only when both sides hold one.
    for (const ParseCase& c : cases) {
        const std::optional<float> got = c.spec->parse(c.text);
        ASSERT_EQ(got.has_value(), c.value.has_value()) << c.spec->name << " '" << c.text << "'";
        if (got) {
            EXPECT_EQ(*got, *c.value) << c.spec->name << " '" << c.text << "'";
        }
    }
}

// Swapping in toggle(OFF_ON) replaces the On/Off labels, so On is no longer read.
TEST(ParamSpecText, ToggleWithOwnLabels) {
    constexpr std::string_view OFF_ON[] = {"Mono", "Stereo"};
    ParamSpec spec = ParamSpec::toggle("Stereo", 0);
    spec.kind = fl::ParamKind::toggle(OFF_ON);
    EXPECT_EQ(spec.format(1.0f), "Stereo");
    EXPECT_EQ(spec.parse("mono"), 0.0f);
    EXPECT_EQ(spec.parse("On"), std::nullopt);
}

// Forward and inverse display maps: percent scales the shown text, and reciprocal is its own
// inverse.
float percent(float x) {
    return x * 100.0f;
}
float from_percent(float x) {
    return x / 100.0f;
}
float reciprocal(float x) {
    return 1.0f / x;
}

// with_display applies the forward map to the limited value before formatting, and the inverse map
// to the parsed number before limiting. So 40 becomes 0.4, and 3 is limited to 1 before it shows
// as 100.
TEST(ParamSpecText, DisplayMapAppliesAroundText) {
    const ParamSpec mix = ParamSpec::continuous("Mix", 0.0f, 1.0f, 0.5f)
                              .with_unit("%")
                              .with_display({percent, from_percent});
    EXPECT_EQ(mix.format(0.25f), "25 %");
    EXPECT_EQ(mix.format(3.0f), "100 %");  // the map sees the limited value
    EXPECT_EQ(mix.parse("40 %"), 0.4f);
    EXPECT_EQ(mix.parse("inf"), std::nullopt);  // the inverse keeps it infinite

    // Only a bare sign before "inf" reads as infinity, and only through the inverse map.
    const ParamSpec period =
        ParamSpec::continuous("Rate", 0.0f, 10.0f, 1.0f).with_display({reciprocal, reciprocal});
    // inf reads as infinity, and its reciprocal, 0, is in range.
    EXPECT_EQ(period.parse("inf"), 0.0f);
    EXPECT_EQ(period.parse(" -INF"), 0.0f);
    EXPECT_EQ(period.parse("+Infinity"), 0.0f);
    // Text after a number is not read, so 1inf is 1 and 2.inf is 2, both then passed through the
    // reciprocal.
    EXPECT_EQ(period.parse("1inf"), 1.0f);
    EXPECT_EQ(period.parse("2.inf"), 0.5f);
    EXPECT_EQ(period.parse("x inf"), std::nullopt);
    // Sixty nines overflow to infinity and are refused, even though the reciprocal would be 0.
    EXPECT_EQ(period.parse(std::string(60, '9')), std::nullopt);
}

}  // namespace
