/*
 * Builds the full parameter table at compile time, with each entry's name, range, default, unit,
 * taper, display decimals, step labels and whether it can be automated. Global entries are copied
 * from GLOBALS in order. Each oscillator block combines a 13-entry head shared by both oscillators
 * with that oscillator's own defaults, followed by two 37-entry curve shapes. Names are assembled
 * into constexpr NameBuf storage, so the table's string views point into data that lasts as long
 * as the program. Ids are set to table positions last, and param_table hands out the one constant.
 */
#include "brindlewax-engine/param_table.hpp"

#include <string_view>

#include "brindlewax-engine/sync_divisions.hpp"

namespace bw {
namespace {

using fl::ParamSpec;
using fl::Taper;

// In every label list, a stepped value is the position of its label; for example, Amp Shape 0
// means "Lin".
constexpr std::string_view LIN_EXP[] = {"Lin", "Exp"};
constexpr std::string_view LFO_SHAPES[] = {"Sine", "Tri", "Saw+", "Saw-", "Square", "S&H"};
constexpr std::string_view WIDTHS[] = {"1", "2", "3", "4", "5", "6", "7", "8"};
constexpr std::string_view MODES[] = {"Poly", "Solo"};
// The Octave default of 3 selects "0" here, and the Semi default of 12 selects "0" in SEMIS, so
// both defaults mean no transposition.
constexpr std::string_view OCTAVES[] = {"-3", "-2", "-1", "0", "+1", "+2", "+3"};
constexpr std::string_view SEMIS[] = {"-12", "-11", "-10", "-9", "-8",  "-7",  "-6", "-5", "-4",
                                      "-3",  "-2",  "-1",  "0",  "+1",  "+2",  "+3", "+4", "+5",
                                      "+6",  "+7",  "+8",  "+9", "+10", "+11", "+12"};
// Seven counts, 0 to 6, one for each possible number of interior points between the start and the
// end.
constexpr std::string_view POINT_COUNTS[] = {"0", "1", "2", "3", "4", "5", "6"};
constexpr std::string_view SEGMENT_SHAPES[] = {"Step", "Linear", "Sine", "Cosine", "Smooth"};

// A continuous parameter's taper with the centre a skewed taper bends around.
struct TaperWithCentre {
    Taper taper;
    float centre;
};
// Linear and bipolar tapers leave the centre at 0.
constexpr TaperWithCentre LIN{Taper::Linear, 0.0f};
constexpr TaperWithCentre BIP{Taper::BipolarLinear, 0.0f};
constexpr TaperWithCentre skew(float centre) {
    return {Taper::Skewed, centre};
}

// Continuous spec with unit, taper and the number of decimals shown.
constexpr ParamSpec cont(std::string_view name, std::string_view unit, float min, float max,
                         float def, TaperWithCentre taper, uint8_t decimals) {
    return ParamSpec::continuous(name, min, max, def)
        .with_unit(unit)
        .with_taper(taper.taper, taper.centre)
        .with_decimals(decimals);
}

constexpr ParamSpec step(std::string_view name, std::span<const std::string_view> labels,
                         float def) {
    return ParamSpec::stepped(name, labels, def);
}

constexpr ParamSpec tog(std::string_view name, float def) {
    return ParamSpec::toggle(name, def);
}

// The position of each entry is its global parameter index, so the order must follow the global
// numbering.
constexpr ParamSpec GLOBALS[GLOBAL_PARAM_COUNT] = {
    cont("Amp Attack", "s", 0.001f, 10.0f, 0.01f, skew(0.1f), 3),
    cont("Amp Decay", "s", 0.001f, 20.0f, 0.6f, skew(0.5f), 3),
    cont("Amp Sustain", "", 0.0f, 1.0f, 0.8f, LIN, 2),
    cont("Amp Release", "s", 0.001f, 20.0f, 0.4f, skew(0.5f), 3),
    step("Amp Shape", LIN_EXP, 0),
    cont("Velocity", "", 0.0f, 1.0f, 0.5f, LIN, 2),
    step("Velocity Curve", LIN_EXP, 0),
    cont("Mod Env Attack", "s", 0.001f, 10.0f, 0.3f, skew(0.1f), 3),
    cont("Mod Env Decay", "s", 0.001f, 20.0f, 1.5f, skew(0.5f), 3),
    cont("Mod Env Sustain", "", 0.0f, 1.0f, 0.2f, LIN, 2),
    cont("Mod Env Release", "s", 0.001f, 20.0f, 0.5f, skew(0.5f), 3),
    step("Mod Env Shape", LIN_EXP, 0),
    cont("Mod Env Pitch", "st", -24.0f, 24.0f, 0.0f, BIP, 2),
    step("LFO 1 Shape", LFO_SHAPES, 0),
    cont("LFO 1 Rate", "Hz", 0.01f, 40.0f, 5.0f, skew(1.0f), 2),
    tog("LFO 1 Sync", 0),
    step("LFO 1 Division", SYNC_DIVISION_LABELS, 6),
    cont("LFO 1 Delay", "s", 0.0f, 4.0f, 0.0f, LIN, 2),
    cont("LFO 1 Fade", "s", 0.0f, 4.0f, 0.0f, LIN, 2),
    tog("LFO 1 Free", 0),
    cont("LFO 1 Pitch", "ct", 0.0f, 100.0f, 0.0f, LIN, 1),
    cont("Wheel Vibrato", "ct", 0.0f, 100.0f, 0.0f, LIN, 1),
    step("LFO 2 Shape", LFO_SHAPES, 1),
    cont("LFO 2 Rate", "Hz", 0.01f, 40.0f, 0.15f, skew(1.0f), 2),
    tog("LFO 2 Sync", 0),
    step("LFO 2 Division", SYNC_DIVISION_LABELS, 6),
    step("Width", WIDTHS, 0),
    step("Mode", MODES, 0),
    tog("Legato", 0),
    cont("Stack Detune", "ct", 0.0f, 50.0f, 12.0f, LIN, 1),
    cont("Stack Phase", "", 0.0f, 1.0f, 1.0f, LIN, 2),
    cont("Stack Pan", "", 0.0f, 1.0f, 0.0f, LIN, 2),
    cont("Drift", "ct", 0.0f, 50.0f, 0.0f, LIN, 1),
    cont("HP Cutoff", "Hz", 20.0f, 18000.0f, 20.0f, skew(1000.0f), 0),
    tog("Dyn On", 0),
    cont("Dyn Threshold", "dB", -60.0f, 0.0f, -12.0f, LIN, 1),
    cont("Dyn Ratio", "", 1.0f, 20.0f, 4.0f, skew(4.0f), 1),
    cont("Dyn Attack", "ms", 0.1f, 200.0f, 10.0f, skew(5.0f), 1),
    cont("Dyn Release", "ms", 5.0f, 1000.0f, 100.0f, skew(50.0f), 0),
    cont("Dyn Makeup", "dB", 0.0f, 24.0f, 0.0f, LIN, 1),
    cont("Dyn Drive", "dB", 0.0f, 36.0f, 0.0f, LIN, 1),
    cont("Dyn Mix", "", 0.0f, 1.0f, 1.0f, LIN, 2),
    tog("Phaser On", 0),
    cont("Phaser Rate", "Hz", 0.05f, 8.0f, 0.4f, skew(1.0f), 2),
    cont("Phaser Depth", "", 0.0f, 1.0f, 0.6f, LIN, 2),
    cont("Phaser Feedback", "", -0.9f, 0.9f, 0.3f, BIP, 2),
    cont("Phaser Mix", "", 0.0f, 1.0f, 0.5f, LIN, 2),
    cont("Phaser Spread", "", 0.0f, 1.0f, 1.0f, LIN, 2),
    tog("Delay On", 0),
    cont("Delay Time", "ms", 1.0f, 4000.0f, 375.0f, skew(100.0f), 0),
    tog("Delay Sync", 1),
    step("Delay Division", SYNC_DIVISION_LABELS, 10),
    cont("Delay Feedback", "", 0.0f, 0.95f, 0.45f, LIN, 2),
    cont("Delay Mix", "", 0.0f, 1.0f, 0.25f, LIN, 2),
    tog("Delay Ping-Pong", 0),
    cont("Delay Colour", "", -1.0f, 1.0f, 0.0f, BIP, 2),
    tog("Reverb On", 1),
    cont("Reverb Size", "", 0.0f, 1.0f, 0.55f, LIN, 2),
    cont("Reverb Decay", "s", 0.1f, 20.0f, 2.4f, skew(2.0f), 2),
    cont("Reverb Damp", "", 0.0f, 1.0f, 0.5f, LIN, 2),
    cont("Reverb Mix", "", 0.0f, 1.0f, 0.2f, LIN, 2),
    cont("Volume", "dB", -60.0f, 6.0f, -20.0f, LIN, 1),
    tog("Limiter", 0),
    cont("Seed", "", 0.0f, 16777215.0f, 1.0f, LIN, 0).with_automatable(false),
};

// The defaults of one curve shape.
struct ShapeDefaults {
    // One weight for each of the seven segments between the eight y values.
    float weights[7];
    float y[8];  // start, points 1..6, end
    // Indices into SEGMENT_SHAPES: 1 is "Linear", 2 "Sine", 4 "Smooth".
    float shapes[7];
    float segment_walk;
    float point_walk;
};

// The defaults of one oscillator part, offsets 0..12 then the two shapes.
struct OscDefaults {
    // Follows OSC_HEAD order; for example head[11], the point count, is 3 for the first oscillator
    // and 1 for the second.
    float head[13];
    ShapeDefaults shapes[2];
};

// Interior points 4..6 are stored digit for digit; they are not all the nearest
// f32 to 1/7, 3/7 and 5/7.
constexpr OscDefaults OSC_DEFAULTS[OSC_COUNT] = {
    {
        {1.0f, 0.7f, 0.35f, 0.0f, 0.0f, 0.25f, 0.0f, 3, 12, 0.0f, 0.0f, 3, 1},
        {{{1, 1, 1, 0.2f, 1, 1, 1},
          {-1.0f, -0.35f, 0.25f, 1.0f, 0.1428572f, 0.42857146f, 0.71428573f, -1.0f},
          {2, 2, 2, 4, 1, 1, 1},
          0.15f,
          0.04f},
         {{1, 1, 1, 1, 1, 1, 1},
          {-1.0f, 0.3f, 1.0f, 0.3f, 0.1428572f, 0.42857146f, 0.71428573f, -1.0f},
          {4, 4, 4, 4, 1, 1, 1},
          0.15f,
          0.04f}},
    },
    {
        {0.35f, 0.5f, 0.8f, -0.6f, 0.0f, 0.0f, 0.0f, 4, 12, 4.0f, 0.0f, 1, 1},
        {{{1, 1, 1, 1, 1, 1, 1},
          {0.7f, -0.7f, -0.4285714f, -0.14285713f, 0.1428572f, 0.42857146f, 0.71428573f, 0.7f},
          {4, 4, 1, 1, 1, 1, 1},
          0.1f,
          0.03f},
         {{1, 1, 1, 1, 1, 1, 1},
          {-0.8f, 0.8f, -0.4285714f, -0.14285713f, 0.1428572f, 0.42857146f, 0.71428573f, -0.8f},
          {2, 2, 1, 1, 1, 1, 1},
          0.1f,
          0.03f}},
    },
};

// Names are built at compile time into fixed buffers the table points into.
struct NameBuf {
    // Thirty-two chars are enough for the longest built name, "Osc 1 A Point 6 Y Walk" with 22.
    // Writing past the end during constant evaluation fails the build instead of overrunning
    // memory.
    char text[32]{};
    size_t size = 0;

    constexpr void add(std::string_view s) {
        for (char c : s) text[size++] = c;
    }
    // Only valid for d from 0 to 9.
    constexpr void add_digit(size_t d) { text[size++] = static_cast<char>('0' + d); }
    constexpr std::string_view view() const { return {text, size}; }
};

// Index 0 is the start y, 1 to 6 are the interior points and 7 is the end y, the same order as
// ShapeDefaults::y.
constexpr std::string_view POINT_NAMES[8] = {"Start Y",   "Point 1 Y", "Point 2 Y", "Point 3 Y",
                                             "Point 4 Y", "Point 5 Y", "Point 6 Y", "End Y"};

// Offsets 0..12 of an oscillator part: the name after "Osc k " and the record
// without name and default.
struct HeadRow {
    std::string_view suffix;
    ParamSpec spec;
};
// Defaults here are 0; make_table replaces them with the head values from OSC_DEFAULTS.
constexpr HeadRow OSC_HEAD[13] = {
    {"Level", cont({}, "", 0.0f, 1.0f, 0, LIN, 2)},
    {"Walk Rate", cont({}, "Hz", 0.01f, 10.0f, 0, skew(0.5f), 2)},
    {"Morph", cont({}, "", 0.0f, 1.0f, 0, LIN, 2)},
    {"Morph Env", cont({}, "", -1.0f, 1.0f, 0, BIP, 2)},
    {"Morph LFO 1", cont({}, "", -1.0f, 1.0f, 0, BIP, 2)},
    {"Morph LFO 2", cont({}, "", -1.0f, 1.0f, 0, BIP, 2)},
    {"Morph Spread", cont({}, "", 0.0f, 1.0f, 0, LIN, 2)},
    {"Octave", step({}, OCTAVES, 0)},
    {"Semi", step({}, SEMIS, 0)},
    {"Fine", cont({}, "ct", -50.0f, 50.0f, 0, BIP, 1)},
    {"Pan", cont({}, "", -1.0f, 1.0f, 0, BIP, 2)},
    {"Points", step({}, POINT_COUNTS, 0).with_automatable(false)},
    {"Closed", tog({}, 0).with_automatable(false)},
};

// Lays out each 37-entry curve block: 0–6 segment weights, 7–14 point y values, 15–21 segment
// shapes, 22–28 segment walks, 29–36 point walks. For example, curve offset 17 is named "Osc 1 A
// Seg 3 Shape".
constexpr std::array<NameBuf, OSC_COUNT * OSC_PARAM_COUNT> make_osc_names() {
    std::array<NameBuf, OSC_COUNT * OSC_PARAM_COUNT> names{};
    for (size_t k = 0; k < OSC_COUNT; ++k) {
        NameBuf* part = &names[k * OSC_PARAM_COUNT];
        for (size_t i = 0; i < OSC_PARAM_COUNT; ++i) {
            part[i].add("Osc ");
            part[i].add_digit(k + 1);
            part[i].add(" ");
        }
        for (size_t i = 0; i < 13; ++i) part[i].add(OSC_HEAD[i].suffix);
        for (size_t s = 0; s < 2; ++s) {
            NameBuf* curve = part + 13 + 37 * s;
            for (size_t i = 0; i < 37; ++i) curve[i].add(s == 0 ? "A " : "B ");
            for (size_t i = 0; i < 7; ++i) {
                // The three segment lists share the "Seg n" prefix and differ only in the suffix
                // added below.
                for (size_t base : {0, 15, 22}) {
                    curve[base + i].add("Seg ");
                    curve[base + i].add_digit(i + 1);
                }
                curve[i].add(" Weight");
                curve[15 + i].add(" Shape");
                curve[22 + i].add(" Walk");
            }
            for (size_t i = 0; i < 8; ++i) {
                curve[7 + i].add(POINT_NAMES[i]);
                curve[29 + i].add(POINT_NAMES[i]);
                curve[29 + i].add(" Walk");
            }
        }
    }
    return names;
}

constexpr auto OSC_NAMES = make_osc_names();

// Its layout must match make_osc_names slot for slot, otherwise names would be attached to the
// wrong specs.
constexpr ParamTable make_table() {
    ParamTable table{};
    for (size_t i = 0; i < GLOBAL_PARAM_COUNT; ++i) table[i] = GLOBALS[i];
    for (size_t k = 0; k < OSC_COUNT; ++k) {
        ParamSpec* part = &table[osc_param_base(k)];
        const OscDefaults& d = OSC_DEFAULTS[k];
        for (size_t i = 0; i < 13; ++i) {
            part[i] = OSC_HEAD[i].spec;
            // The shared head spec is copied first, then this oscillator's default replaces the 0
            // it carries.
            part[i].default_value = d.head[i];
        }
        for (size_t s = 0; s < 2; ++s) {
            ParamSpec* curve = part + 13 + 37 * s;
            const ShapeDefaults& sd = d.shapes[s];
            // Every curve entry is built with automation turned off.
            const auto hidden = [](ParamSpec p) { return p.with_automatable(false); };
            for (size_t i = 0; i < 7; ++i) {
                curve[i] = hidden(cont({}, "", 0.0f, 1.0f, sd.weights[i], LIN, 2));
                curve[15 + i] = hidden(step({}, SEGMENT_SHAPES, sd.shapes[i]));
                curve[22 + i] = hidden(cont({}, "", 0.0f, 1.0f, sd.segment_walk, LIN, 2));
            }
            for (size_t i = 0; i < 8; ++i) {
                curve[7 + i] = hidden(cont({}, "", -1.0f, 1.0f, sd.y[i], BIP, 2));
                // Point walk is limited to 0–0.5 and shown with three decimals.
                curve[29 + i] = hidden(cont({}, "", 0.0f, 0.5f, sd.point_walk, LIN, 3));
            }
        }
        // Names are attached last because every spec above was built with an empty name.
        for (size_t i = 0; i < OSC_PARAM_COUNT; ++i)
            part[i].name = OSC_NAMES[k * OSC_PARAM_COUNT + i].view();
    }
    // Each id equals its table position, so a lookup by id and a lookup by index give the same
    // entry.
    for (size_t i = 0; i < PARAM_COUNT; ++i) table[i].id = static_cast<fl::ParamId>(i);
    return table;
}

// Evaluated while compiling; an out-of-bounds write anywhere in the builders stops the build.
constexpr ParamTable TABLE = make_table();

}  // namespace

const ParamTable& param_table() {
    return TABLE;
}

}  // namespace bw
