/*
 * Checks the instrument's parameter table against fixed expectations: counts by kind and taper,
 * rules every record keeps, spot rows, exact bit patterns of curve defaults, label and text round
 * trips, normalized round trips and the id lookup. Each test reads param_table() by position, so
 * inserting or moving a record shifts every later expectation. The layout is 64 globals followed
 * by two oscillator parts of 87 records each, starting at 64 and 151.
 */
#include "brindlewax-engine/param_table.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "brindlewax-engine/sync_divisions.hpp"
#include "frescoline-model/param_lookup.hpp"

namespace {

using bw::param_table;
using fl::ParamKind;
using fl::ParamSpec;
using fl::Taper;

// Joins the labels with '|' so a record can be compared with a Row's labels string; a record
// without labels gives the empty string.
std::string joined_labels(const ParamSpec& s) {
    std::string out;
    for (size_t i = 0; i < s.kind.labels.size(); ++i) {
        if (i) out += '|';
        out += s.kind.labels[i];
    }
    return out;
}

TEST(ParamTable, Census) {
    // Each record is counted once by tag and, if continuous, by taper, so the totals catch any
    // record that changes kind or taper.
    int continuous = 0, linear = 0, bipolar = 0, skewed = 0, bipolar_skewed = 0;
    int stepped = 0, toggle = 0, automatable = 0;
    for (const ParamSpec& s : param_table()) {
        automatable += s.automatable;
        switch (s.kind.tag) {
            case ParamKind::Tag::Continuous:
                ++continuous;
                linear += s.taper == Taper::Linear;
                bipolar += s.taper == Taper::BipolarLinear;
                skewed += s.taper == Taper::Skewed;
                bipolar_skewed += s.taper == Taper::BipolarSkewed;
                break;
            case ParamKind::Tag::Stepped:
                ++stepped;
                break;
            case ParamKind::Tag::Toggle:
                ++toggle;
                break;
        }
    }
    // 181 continuous + 44 stepped + 13 toggles = 238, and the taper counts 119 + 45 + 17 + 0 sum
    // to the 181 continuous records.
    EXPECT_EQ(param_table().size(), 238u);
    EXPECT_EQ(continuous, 181);
    EXPECT_EQ(linear, 119);
    EXPECT_EQ(bipolar, 45);
    EXPECT_EQ(skewed, 17);
    EXPECT_EQ(bipolar_skewed, 0);
    EXPECT_EQ(stepped, 44);
    EXPECT_EQ(toggle, 13);
    // 85 automatable records are globals 0..62 (63 of them) plus 11 per oscillator part.
    EXPECT_EQ(automatable, 85);
    EXPECT_EQ(238 - automatable, 153);
}

TEST(ParamTable, EveryRecordKeepsTheInvariants) {
    for (size_t i = 0; i < param_table().size(); ++i) {
        const ParamSpec& s = param_table()[i];
        SCOPED_TRACE(std::string(s.name));
        // Each id must equal its position, which is what lets LookupIsTheIdentity hold.
        EXPECT_EQ(s.id, i);
        EXPECT_LE(s.min, s.max);
        EXPECT_FALSE(s.display.has_value());
        // Defaults must already lie within min..max, since clamp has to leave them unchanged.
        EXPECT_EQ(s.clamp(s.default_value), s.default_value);
        EXPECT_LE(s.decimals, 3);
        // Globals 0..62 and the first 11 of each oscillator part are automatable.
        const size_t offset = (i - 64) % 87;
        // offset is the position within an oscillator part, and for i below 64 the first two
        // comparisons decide without it; global 63 is the one global that is not automatable.
        EXPECT_EQ(s.automatable, i < 63 || (i >= 64 && offset < 11));
        // Stepped and toggle records store plain step numbers, from 0 up to one less than the step
        // count; toggles have no labels yet still count two steps to give max 1.
        if (!s.kind.is_continuous()) {
            EXPECT_EQ(s.taper, Taper::Linear);
            EXPECT_EQ(s.centre, 0.0f);
            EXPECT_EQ(s.unit, "");
            EXPECT_EQ(s.decimals, 0);
            EXPECT_EQ(s.min, 0.0f);
            EXPECT_EQ(s.max, static_cast<float>(s.kind.label_count() - 1));
        }
        if (s.kind.is_toggle()) {
            EXPECT_TRUE(s.kind.labels.empty());
        }
        // A skewed taper needs a positive minimum and a centre strictly inside the range; the
        // round-trip test maps normalized 0.5 onto that centre.
        if (s.taper == Taper::Skewed) {
            EXPECT_TRUE(s.min > 0 && s.min < s.centre && s.centre < s.max);
        }
    }
}

TEST(ParamTable, OscillatorPartsDifferOnlyInNameAndDefault) {
    // Oscillator 2's record at each offset must match oscillator 1's in everything but name and
    // default, so both parts share one layout.
    for (size_t offset = 0; offset < bw::OSC_PARAM_COUNT; ++offset) {
        const ParamSpec& a = param_table()[64 + offset];
        const ParamSpec& b = param_table()[151 + offset];
        SCOPED_TRACE(std::string(a.name));
        EXPECT_EQ(a.kind, b.kind);
        EXPECT_EQ(a.taper, b.taper);
        EXPECT_EQ(a.centre, b.centre);
        EXPECT_EQ(a.unit, b.unit);
        EXPECT_EQ(a.min, b.min);
        EXPECT_EQ(a.max, b.max);
        EXPECT_EQ(a.automatable, b.automatable);
        EXPECT_EQ(a.decimals, b.decimals);
        ASSERT_EQ(a.name.substr(0, 6), "Osc 1 ");
        // The names differ only in their six-character prefix.
        EXPECT_EQ("Osc 2 " + std::string(a.name.substr(6)), b.name);
    }
}

// One expected record, spelled out field by field in the order of the SPOT rows.
struct Row {
    uint32_t index;
    const char* name;
    const char* kind;  // c, s or t
    const char* unit;
    float min, max, def;
    Taper taper;
    float centre;
    bool automatable;
    int decimals;
    // Labels joined with '|', or empty when the record has none.
    const char* labels;
};

// Short names keep each SPOT row compact.
constexpr Taper L = Taper::Linear, B = Taper::BipolarLinear, S = Taper::Skewed;

// Rows of both oscillators and of every group of globals.
const Row SPOT[] = {
    {0, "Amp Attack", "c", "s", 0.001f, 10, 0.01f, S, 0.1f, true, 3, ""},
    {4, "Amp Shape", "s", "", 0, 1, 0, L, 0, true, 0, "Lin|Exp"},
    {12, "Mod Env Pitch", "c", "st", -24, 24, 0, B, 0, true, 2, ""},
    {13, "LFO 1 Shape", "s", "", 0, 5, 0, L, 0, true, 0, "Sine|Tri|Saw+|Saw-|Square|S&H"},
    {16, "LFO 1 Division", "s", "", 0, 17, 6, L, 0, true, 0,
     "1/1|1/1.|1/1T|1/2|1/2.|1/2T|1/4|1/4.|1/4T|1/8|1/8.|1/8T|1/16|1/16.|1/16T|1/32|1/32.|1/32T"},
    {22, "LFO 2 Shape", "s", "", 0, 5, 1, L, 0, true, 0, "Sine|Tri|Saw+|Saw-|Square|S&H"},
    {23, "LFO 2 Rate", "c", "Hz", 0.01f, 40, 0.15f, S, 1, true, 2, ""},
    {26, "Width", "s", "", 0, 7, 0, L, 0, true, 0, "1|2|3|4|5|6|7|8"},
    {27, "Mode", "s", "", 0, 1, 0, L, 0, true, 0, "Poly|Solo"},
    {28, "Legato", "t", "", 0, 1, 0, L, 0, true, 0, ""},
    {29, "Stack Detune", "c", "ct", 0, 50, 12, L, 0, true, 1, ""},
    {33, "HP Cutoff", "c", "Hz", 20, 18000, 20, S, 1000, true, 0, ""},
    {36, "Dyn Ratio", "c", "", 1, 20, 4, S, 4, true, 1, ""},
    {38, "Dyn Release", "c", "ms", 5, 1000, 100, S, 50, true, 0, ""},
    {45, "Phaser Feedback", "c", "", -0.9f, 0.9f, 0.3f, B, 0, true, 2, ""},
    {49, "Delay Time", "c", "ms", 1, 4000, 375, S, 100, true, 0, ""},
    {50, "Delay Sync", "t", "", 0, 1, 1, L, 0, true, 0, ""},
    {51, "Delay Division", "s", "", 0, 17, 10, L, 0, true, 0,
     "1/1|1/1.|1/1T|1/2|1/2.|1/2T|1/4|1/4.|1/4T|1/8|1/8.|1/8T|1/16|1/16.|1/16T|1/32|1/32.|1/32T"},
    {52, "Delay Feedback", "c", "", 0, 0.95f, 0.45f, L, 0, true, 2, ""},
    {55, "Delay Colour", "c", "", -1, 1, 0, B, 0, true, 2, ""},
    {56, "Reverb On", "t", "", 0, 1, 1, L, 0, true, 0, ""},
    {58, "Reverb Decay", "c", "s", 0.1f, 20, 2.4f, S, 2, true, 2, ""},
    {61, "Volume", "c", "dB", -60, 6, -20, L, 0, true, 1, ""},
    {62, "Limiter", "t", "", 0, 1, 0, L, 0, true, 0, ""},
    {63, "Seed", "c", "", 0, 16777215, 1, L, 0, false, 0, ""},
    {64, "Osc 1 Level", "c", "", 0, 1, 1, L, 0, true, 2, ""},
    {65, "Osc 1 Walk Rate", "c", "Hz", 0.01f, 10, 0.7f, S, 0.5f, true, 2, ""},
    {68, "Osc 1 Morph LFO 1", "c", "", -1, 1, 0, B, 0, true, 2, ""},
    {69, "Osc 1 Morph LFO 2", "c", "", -1, 1, 0.25f, B, 0, true, 2, ""},
    {71, "Osc 1 Octave", "s", "", 0, 6, 3, L, 0, true, 0, "-3|-2|-1|0|+1|+2|+3"},
    {72, "Osc 1 Semi", "s", "", 0, 24, 12, L, 0, true, 0,
     "-12|-11|-10|-9|-8|-7|-6|-5|-4|-3|-2|-1|0|+1|+2|+3|+4|+5|+6|+7|+8|+9|+10|+11|+12"},
    {74, "Osc 1 Pan", "c", "", -1, 1, 0, B, 0, true, 2, ""},
    {75, "Osc 1 Points", "s", "", 0, 6, 3, L, 0, false, 0, "0|1|2|3|4|5|6"},
    {76, "Osc 1 Closed", "t", "", 0, 1, 1, L, 0, false, 0, ""},
    {80, "Osc 1 A Seg 4 Weight", "c", "", 0, 1, 0.2f, L, 0, false, 2, ""},
    {84, "Osc 1 A Start Y", "c", "", -1, 1, -1, B, 0, false, 2, ""},
    {85, "Osc 1 A Point 1 Y", "c", "", -1, 1, -0.35f, B, 0, false, 2, ""},
    {91, "Osc 1 A End Y", "c", "", -1, 1, -1, B, 0, false, 2, ""},
    {95, "Osc 1 A Seg 4 Shape", "s", "", 0, 4, 4, L, 0, false, 0, "Step|Linear|Sine|Cosine|Smooth"},
    {96, "Osc 1 A Seg 5 Shape", "s", "", 0, 4, 1, L, 0, false, 0, "Step|Linear|Sine|Cosine|Smooth"},
    {99, "Osc 1 A Seg 1 Walk", "c", "", 0, 1, 0.15f, L, 0, false, 2, ""},
    {106, "Osc 1 A Start Y Walk", "c", "", 0, 0.5f, 0.04f, L, 0, false, 3, ""},
    {113, "Osc 1 A End Y Walk", "c", "", 0, 0.5f, 0.04f, L, 0, false, 3, ""},
    {114, "Osc 1 B Seg 1 Weight", "c", "", 0, 1, 1, L, 0, false, 2, ""},
    {122, "Osc 1 B Point 1 Y", "c", "", -1, 1, 0.3f, B, 0, false, 2, ""},
    {132, "Osc 1 B Seg 4 Shape", "s", "", 0, 4, 4, L, 0, false, 0,
     "Step|Linear|Sine|Cosine|Smooth"},
    {150, "Osc 1 B End Y Walk", "c", "", 0, 0.5f, 0.04f, L, 0, false, 3, ""},
    {151, "Osc 2 Level", "c", "", 0, 1, 0.35f, L, 0, true, 2, ""},
    {152, "Osc 2 Walk Rate", "c", "Hz", 0.01f, 10, 0.5f, S, 0.5f, true, 2, ""},
    {154, "Osc 2 Morph Env", "c", "", -1, 1, -0.6f, B, 0, true, 2, ""},
    {158, "Osc 2 Octave", "s", "", 0, 6, 4, L, 0, true, 0, "-3|-2|-1|0|+1|+2|+3"},
    {160, "Osc 2 Fine", "c", "ct", -50, 50, 4, B, 0, true, 1, ""},
    {162, "Osc 2 Points", "s", "", 0, 6, 1, L, 0, false, 0, "0|1|2|3|4|5|6"},
    {171, "Osc 2 A Start Y", "c", "", -1, 1, 0.7f, B, 0, false, 2, ""},
    {180, "Osc 2 A Seg 2 Shape", "s", "", 0, 4, 4, L, 0, false, 0,
     "Step|Linear|Sine|Cosine|Smooth"},
    {181, "Osc 2 A Seg 3 Shape", "s", "", 0, 4, 1, L, 0, false, 0,
     "Step|Linear|Sine|Cosine|Smooth"},
    {186, "Osc 2 A Seg 1 Walk", "c", "", 0, 1, 0.1f, L, 0, false, 2, ""},
    {195, "Osc 2 A Point 2 Y Walk", "c", "", 0, 0.5f, 0.03f, L, 0, false, 3, ""},
    {208, "Osc 2 B Start Y", "c", "", -1, 1, -0.8f, B, 0, false, 2, ""},
    {209, "Osc 2 B Point 1 Y", "c", "", -1, 1, 0.8f, B, 0, false, 2, ""},
    {216, "Osc 2 B Seg 1 Shape", "s", "", 0, 4, 2, L, 0, false, 0,
     "Step|Linear|Sine|Cosine|Smooth"},
    {218, "Osc 2 B Seg 3 Shape", "s", "", 0, 4, 1, L, 0, false, 0,
     "Step|Linear|Sine|Cosine|Smooth"},
    {237, "Osc 2 B End Y Walk", "c", "", 0, 0.5f, 0.03f, L, 0, false, 3, ""},
};

TEST(ParamTable, SpotRows) {
    // Every field of each spot row is compared; the kind letter comes from testing continuous,
    // then stepped, and otherwise toggle.
    for (const Row& r : SPOT) {
        const ParamSpec& s = param_table()[r.index];
        SCOPED_TRACE(r.index);
        EXPECT_EQ(s.name, r.name);
        const char kind = s.kind.is_continuous() ? 'c' : s.kind.is_stepped() ? 's' : 't';
        EXPECT_EQ(kind, r.kind[0]);
        EXPECT_EQ(s.unit, r.unit);
        EXPECT_EQ(s.min, r.min);
        EXPECT_EQ(s.max, r.max);
        EXPECT_EQ(s.default_value, r.def);
        EXPECT_EQ(s.taper, r.taper);
        EXPECT_EQ(s.centre, r.centre);
        EXPECT_EQ(s.automatable, r.automatable);
        EXPECT_EQ(s.decimals, r.decimals);
        // Comparing the joined string checks the label count, order and text at once.
        EXPECT_EQ(joined_labels(s), r.labels);
    }
}

// The point defaults are exact f32 patterns, not the nearest f32 to n/7.
TEST(ParamTable, PointDefaultsBitForBit) {
    // Indices follow the curve layout, where points 4..6 sit at the shape's Start Y index plus
    // 4..6, e.g. 84 + 4 = 88 for oscillator 1 shape A.
    struct Bits {
        uint32_t index;
        uint32_t bits;
    };
    const Bits cases[] = {
        // Points 4..6 of every shape: 0.1428572, 0.42857146, 0.71428573.
        {88, 0x3e124928},
        {89, 0x3edb6db8},
        {90, 0x3f36db6e},
        {125, 0x3e124928},
        {126, 0x3edb6db8},
        {127, 0x3f36db6e},
        {175, 0x3e124928},
        {176, 0x3edb6db8},
        {177, 0x3f36db6e},
        {212, 0x3e124928},
        {213, 0x3edb6db8},
        {214, 0x3f36db6e},
        // Oscillator 2, points 2 and 3 of both shapes: -0.4285714, -0.14285713.
        {173, 0xbedb6db6},
        {174, 0xbe124924},
        {210, 0xbedb6db6},
        {211, 0xbe124924},
    };
    // bit_cast reads the stored float as its 32-bit pattern, so a neighbouring float fails the
    // check.
    for (const Bits& c : cases)
        EXPECT_EQ(std::bit_cast<uint32_t>(param_table()[c.index].default_value), c.bits)
            << param_table()[c.index].name;
    // 0.1428572 lies three units above the nearest f32 to 1/7.
    EXPECT_EQ(std::bit_cast<uint32_t>(param_table()[88].default_value),
              std::bit_cast<uint32_t>(1.0f / 7.0f) + 3);
}

TEST(ParamTable, CurveDefaultsOfEveryShape) {
    // Offsets from the Seg 1 Weight index: weights 0..6, Start Y 7, Point 1 Y 8, points 2..6 at
    // 9..13, End Y 14, segment shapes 15..21, segment walks 22..28 and point walks 29..36.
    struct Shape {
        uint32_t first;  // index of Seg 1 Weight
        float weights[7];
        float y[3];  // start, point 1, end
        float shapes[7];
        float seg_walk, point_walk;
    };
    // Shape numbers index the labels Step|Linear|Sine|Cosine|Smooth, so 2 is Sine, 4 Smooth and 1
    // Linear; the first indices are 64 + 13, 64 + 50, 151 + 13 and 151 + 50.
    const Shape shapes[] = {
        {77, {1, 1, 1, 0.2f, 1, 1, 1}, {-1, -0.35f, -1}, {2, 2, 2, 4, 1, 1, 1}, 0.15f, 0.04f},
        {114, {1, 1, 1, 1, 1, 1, 1}, {-1, 0.3f, -1}, {4, 4, 4, 4, 1, 1, 1}, 0.15f, 0.04f},
        {164, {1, 1, 1, 1, 1, 1, 1}, {0.7f, -0.7f, 0.7f}, {4, 4, 1, 1, 1, 1, 1}, 0.1f, 0.03f},
        {201, {1, 1, 1, 1, 1, 1, 1}, {-0.8f, 0.8f, -0.8f}, {2, 2, 1, 1, 1, 1, 1}, 0.1f, 0.03f},
    };
    for (const Shape& sh : shapes) {
        const auto def = [&](uint32_t offset) {
            return param_table()[sh.first + offset].default_value;
        };
        SCOPED_TRACE(std::string(param_table()[sh.first].name));
        for (uint32_t i = 0; i < 7; ++i) {
            EXPECT_EQ(def(i), sh.weights[i]);
            EXPECT_EQ(def(15 + i), sh.shapes[i]);
            EXPECT_EQ(def(22 + i), sh.seg_walk);
        }
        EXPECT_EQ(def(7), sh.y[0]);
        EXPECT_EQ(def(8), sh.y[1]);
        EXPECT_EQ(def(14), sh.y[2]);
        for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(def(29 + i), sh.point_walk);
    }
    // Oscillator 1, shape A: points 2 and 3 read 0.25 and 1.
    EXPECT_EQ(param_table()[86].default_value, 0.25f);
    EXPECT_EQ(param_table()[87].default_value, 1.0f);
    // Oscillator 1 shape B points 2 and 3 are 1 and 0.3; the other point defaults are pinned by
    // the bit-pattern test.
    EXPECT_EQ(param_table()[123].default_value, 1.0f);
    EXPECT_EQ(param_table()[124].default_value, 0.3f);
}

TEST(ParamTable, DivisionLabelsAreTheSyncDivisions) {
    // 16 and 51 are the LFO 1 and delay divisions from SPOT, and 25 is checked the same way;
    // labels must match SYNC_DIVISIONS in order, so a stored step indexes that list.
    for (uint32_t index : {16u, 25u, 51u}) {
        const ParamSpec& s = param_table()[index];
        ASSERT_EQ(s.kind.labels.size(), bw::SYNC_DIVISIONS.size());
        for (size_t i = 0; i < s.kind.labels.size(); ++i)
            EXPECT_EQ(s.kind.labels[i], bw::SYNC_DIVISIONS[i].label);
    }
}

TEST(ParamTable, TextOfInstrumentRecords) {
    const auto& t = param_table();
    // Continuous values print with the record's decimals and a space before the unit, so 0.01 with
    // 3 decimals reads "0.010 s"; 0 decimals prints no point, as in "20 Hz" and the seed.
    EXPECT_EQ(t[0].format(0.01f), "0.010 s");
    EXPECT_EQ(t[33].format(20.0f), "20 Hz");
    EXPECT_EQ(t[13].format(0.0f), "Sine");
    EXPECT_EQ(t[15].format(1.0f), "On");
    EXPECT_EQ(t[63].format(16777215.0f), "16777215");
    // Stepped records print labels rather than step numbers: Semi step 0 is "-12", step 12 is "0"
    // and step 13 is "+1".
    EXPECT_EQ(t[72].format(0.0f), "-12");
    EXPECT_EQ(t[72].format(12.0f), "0");
    EXPECT_EQ(t[72].format(13.0f), "+1");
    EXPECT_EQ(t[71].format(6.0f), "+3");
    EXPECT_EQ(t[26].format(7.0f), "8");
    // Labels come before numbers: "0" on Octave is the label at index 3.
    EXPECT_EQ(t[71].parse("0"), 3.0f);
    // "+12" on Semi is label 24, and "1" on Width is label 0, not step 1.
    EXPECT_EQ(t[72].parse("+12"), 24.0f);
    EXPECT_EQ(t[26].parse("1"), 0.0f);
    // Leading spaces are skipped and the number is kept as typed; the trailing "ms" does not
    // rescale it into seconds.
    EXPECT_EQ(t[0].parse("  7.5 ms"), 7.5f);
    // Input above max is clamped, so 1 on Delay Feedback gives 0.95.
    EXPECT_EQ(t[52].parse("1"), 0.95f);
}

// A host shows the label and reads it back; every label must find its own step.
TEST(ParamTable, EveryLabelReadsBackToItsStep) {
    // Since parse takes the first matching label, each labelled step reads back to itself only
    // while no two labels in a record are equal.
    for (const ParamSpec& s : param_table()) {
        for (size_t i = 0; i < s.kind.label_count(); ++i) {
            const std::string text = s.format(static_cast<float>(i));
            EXPECT_EQ(s.parse(text), static_cast<float>(i)) << s.name << " '" << text << "'";
        }
    }
}

// Hosts and controls move through normalized positions: the ends must land
// exactly on the bounds and every position must come back.
TEST(ParamTable, EveryContinuousRecordRoundTrips) {
    for (const ParamSpec& s : param_table()) {
        if (!s.kind.is_continuous()) continue;
        SCOPED_TRACE(std::string(s.name));
        // Both ends must be exact, not merely close, so hosts reach min and max.
        EXPECT_EQ(s.plain_from_normalized(0.0f), s.min);
        EXPECT_EQ(s.plain_from_normalized(1.0f), s.max);
        EXPECT_EQ(s.normalized_from_plain(s.min), 0.0f);
        EXPECT_EQ(s.normalized_from_plain(s.max), 1.0f);
        if (s.taper == Taper::Skewed) {
            // A skewed taper maps normalized 0.5 exactly onto its centre, e.g. 100 ms for Delay
            // Time within 1..4000.
            EXPECT_EQ(s.plain_from_normalized(0.5f), s.centre);
        }
        for (int i = 0; i <= 100; ++i) {
            const float x = static_cast<float>(i) / 100.0f;
            // 101 evenly spaced positions must survive the trip to a plain value and back within
            // 2e-6.
            ASSERT_NEAR(s.normalized_from_plain(s.plain_from_normalized(x)), x, 2e-6f) << x;
        }
    }
}

TEST(ParamTable, LookupIsTheIdentity) {
    // index_of maps an id to its position; with every id equal to its position this is the
    // identity, and 238 and above are absent.
    const auto lookup = fl::ParamLookup::build(param_table());
    ASSERT_TRUE(lookup.ok()) << lookup.error_message();
    EXPECT_EQ(lookup->index_of(0), 0u);
    EXPECT_EQ(lookup->index_of(151), 151u);
    EXPECT_EQ(lookup->index_of(237), 237u);
    EXPECT_EQ(lookup->index_of(238), std::nullopt);
    for (uint32_t i = 0; i < bw::PARAM_COUNT; ++i) ASSERT_EQ(lookup->index_of(i), i);
}

}  // namespace
