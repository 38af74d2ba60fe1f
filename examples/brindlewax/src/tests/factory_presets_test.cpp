/*
 * Checks the factory preset table from several sides. It checks the table's order, names and
 * categories. It checks that each text is a complete preset whose header, value count, ranges and
 * per-parameter lines agree with the engine's parameter table. It checks that Init holds the table
 * defaults and that no two presets share a parameter body. Finally, it renders a held chord
 * through a fresh 48 kHz engine to check that every preset sounds finite, within full scale and
 * audible.
 */
#include "brindlewax/factory_presets.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "brindlewax-engine/engine.hpp"
#include "brindlewax-engine/param_table.hpp"
#include "frescoline-base/denormals.hpp"
#include "frescoline/preset.hpp"

namespace bw {
namespace {

TEST(FactoryPresets, TableOrderNamesAndCategories) {
    // Categories are in alphabetical order, with Init between Bass and Keys, and names are sorted
    // within each category; the index streamed with a failure points at the first entry out of
    // place.
    const char* expected[FACTORY_PRESET_COUNT][2] = {
        {"Bass", "Cellar Door"},   {"Bass", "Gristle"},        {"Bass", "Iron Lung"},
        {"Bass", "Knuckle"},       {"Bass", "Low Hum"},        {"Bass", "Pocket Sub"},
        {"Bass", "Rubber Floor"},  {"Bass", "Tar Ribbon"},     {"Init", "Init"},
        {"Keys", "Brass Tack"},    {"Keys", "Felt Mallet"},    {"Keys", "Night Piano"},
        {"Keys", "Sprocket"},      {"Keys", "Toy Organ"},      {"Lead", "Copper Wire"},
        {"Lead", "Glass Whistle"}, {"Lead", "Moth Wing"},      {"Lead", "Sprung"},
        {"Lead", "Squarehead"},    {"Lead", "Twin Engine"},    {"Pad", "Amber Glass"},
        {"Pad", "Frost Choir"},    {"Pad", "Long Exposure"},   {"Pad", "Paper Lantern"},
        {"Pad", "Slow Tide"},      {"Pad", "Undertow"},        {"Pad", "Velvet Rope"},
        {"Pad", "Weathervane"},    {"Texture", "Clockwork"},   {"Texture", "Ghost Engine"},
        {"Texture", "Mercury"},    {"Texture", "Signal Lost"}, {"Texture", "Static Garden"},
        {"Texture", "Tin Rain"},
    };
    ASSERT_EQ(&FACTORY_PRESETS, &factory_presets());
    for (size_t i = 0; i < FACTORY_PRESET_COUNT; ++i) {
        EXPECT_EQ(FACTORY_PRESETS[i].category, expected[i][0]) << i;
        EXPECT_EQ(FACTORY_PRESETS[i].name, expected[i][1]) << i;
    }
}

TEST(FactoryPresets, EveryTextIsACompleteCompatiblePreset) {
    const auto& table = param_table();
    for (const fl::FactoryPreset& f : FACTORY_PRESETS) {
        SCOPED_TRACE(std::string(f.name));
        // The text must begin with exactly these header lines; the comment's value is left open
        // here and only required, after parsing, to be present and non-empty.
        const std::string head = fmt::format(
            "# frescoline preset\nformat = 1\nname = {}\ncategory = {}\nauthor = Quillo Labs\n"
            "comment = ",
            f.name, f.category);
        EXPECT_TRUE(f.text.starts_with(head));
        EXPECT_TRUE(f.text.ends_with("\n"));
        EXPECT_EQ(f.text.find('\r'), std::string_view::npos);

        auto preset = fl::parse_preset(f.text);
        ASSERT_TRUE(preset.ok()) << preset.error_message();
        EXPECT_EQ(preset->name, f.name);
        EXPECT_EQ(preset->category, f.category);
        // With neither product nor version given, the compatibility check below must raise no
        // objection.
        EXPECT_FALSE(preset->product.has_value());
        EXPECT_FALSE(preset->version.has_value());
        ASSERT_TRUE(preset->comment.has_value());
        EXPECT_FALSE(preset->comment->empty());
        EXPECT_EQ(fl::check_preset_compat(preset->product, preset->version, "Brindlewax", "0.1.7"),
                  std::nullopt);

        // There is one value per parameter, and the loop checks that each sits at the position
        // matching its id.
        ASSERT_EQ(preset->values.size(), PARAM_COUNT);
        for (uint32_t i = 0; i < PARAM_COUNT; ++i) {
            const fl::ParamSpec& spec = table[i];
            EXPECT_EQ(preset->values[i].id, i);
            // In range and whole where the kind asks for it: the text means what it says.
            EXPECT_EQ(spec.clamp(preset->values[i].value), preset->values[i].value) << spec.name;
            // Rebuilds the exact line each value must appear on, for example "\np0 = 0.01  # Amp
            // Attack\n" for p0; the newline on each side makes it match a whole line only.
            const std::string line =
                fmt::format("\np{} = {}  # {}\n", i,
                            fl::preset_number_text(preset->values[i].value), spec.name);
            EXPECT_NE(f.text.find(line), std::string_view::npos) << line;
        }
    }
}

TEST(FactoryPresets, InitHoldsTheTableDefaults) {
    // Index 8 is the Init row in the order checked above; the assertion stops the test if the
    // table moves it.
    const fl::FactoryPreset& init = FACTORY_PRESETS[8];
    ASSERT_EQ(init.name, "Init");
    EXPECT_NE(init.text.find("\ncomment = The init patch, generated from the engine's table.\n"
                             "p0 = 0.01  # Amp Attack\n"),
              std::string_view::npos);
    auto preset = fl::parse_preset(init.text);
    ASSERT_TRUE(preset.ok());
    // Values come back mapped onto the table, and each must equal its default exactly, since the
    // floats are compared with ==.
    const auto values = fl::preset_values(*preset, param_table());
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        EXPECT_EQ(values[i], param_table()[i].default_value) << param_table()[i].name;
}

TEST(FactoryPresets, EveryDesignDiffersFromTheOthers) {
    std::set<std::string> bodies;
    for (const fl::FactoryPreset& f : FACTORY_PRESETS) {
        const std::string_view text = f.text;
        // Keeps the text from the first p0 line to the end, so names, categories and comments are
        // ignored; two presets with identical parameter lines collapse into one set entry and the
        // count falls short.
        bodies.insert(std::string(text.substr(text.find("\np0 = "))));
    }
    EXPECT_EQ(bodies.size(), FACTORY_PRESET_COUNT);
}

// A chord held for a second and released, as a quick audition of a preset.
std::vector<float> render_chord(const fl::FactoryPreset& factory) {
    auto preset = fl::parse_preset(factory.text);
    auto engine = Engine::create(48000.0f);
    // A parse or engine failure yields an empty buffer, which the audibility test reports for that
    // preset.
    if (!preset || !engine) return {};
    const auto values = fl::preset_values(*preset, param_table());
    // Values are applied by id, then the engine is reset so it starts from them.
    for (uint32_t i = 0; i < values.size(); ++i) (*engine)->set_param(i, values[i]);
    (*engine)->reset();
    std::vector<float> out;
    std::vector<float> left(480), right(480);
    float* channels[2] = {left.data(), right.data()};
    fl::DenormalGuard denormals;
    for (int block = 0; block < 300; ++block) {  // 3 s in 10 ms blocks
        // All three keys start in block 0 and stop in block 100, one second in, which leaves two
        // seconds of release.
        for (uint8_t key : {48, 55, 64}) {
            const bool on = block == 0, off = block == 100;
            if (on || off)
                (*engine)->handle_event({on ? EngineMessage::NOTE_ON : EngineMessage::NOTE_OFF, 0,
                                         key, 0, on ? 0.8f : 0.0f});
        }
        (*engine)->process(std::span<float* const>(channels, 2), left.size());
        // Frames are appended interleaved, left then right, so a full render holds 300 × 480 × 2 =
        // 288000 samples.
        for (size_t i = 0; i < left.size(); ++i) {
            out.push_back(left[i]);
            out.push_back(right[i]);
        }
    }
    return out;
}

TEST(FactoryPresets, EverySoundIsFiniteUnclippedAndAudible) {
    for (const fl::FactoryPreset& f : FACTORY_PRESETS) {
        const std::vector<float> audio = render_chord(f);
        ASSERT_FALSE(audio.empty()) << f.name;
        float peak = 0.0f;
        bool finite = true;
        for (float v : audio) {
            finite = finite && std::isfinite(v);
            // The peak is taken over both channels' absolute values; one non-finite sample
            // anywhere makes finite false for good.
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_TRUE(finite) << f.name;
        EXPECT_LE(peak, 1.0f) << f.name;
        EXPECT_GT(peak, 0.01f) << f.name << " is (nearly) silent";
    }
}

}  // namespace
}  // namespace bw
