/*
 * Checks the factory preset table: its order, names and categories, and that each text parses into
 * a preset whose header and per-parameter lines agree with the engine's parameter table. It also
 * checks that Init holds the table defaults and that no two presets share a parameter body.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "brindlewax-engine/param_table.hpp"
#include "brindlewax/factory_presets.hpp"
#include "frescoline/preset.hpp"

namespace bw {
namespace {

TEST(FactoryPresets, TableOrderNamesAndCategories) {
    // Categories run alphabetically with Init between Bass and Keys, and names run alphabetically
    // inside each; a failure streams the first mismatched index.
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
        // The header prefix must match exactly; the comment text itself is only required to be
        // present and non-empty after parsing.
        const std::string head = fmt::format(
            "# frescoline preset\nformat = 1\nname = {}\ncategory = {}\nauthor = Quillo Labs\n"
            "comment = ",
            f.name, f.category);
        EXPECT_TRUE(f.text.starts_with(head));
        EXPECT_TRUE(f.text.ends_with("\n"));
        // Line ends must be bare newlines.
        EXPECT_EQ(f.text.find('\r'), std::string_view::npos);

        auto preset = fl::parse_preset(f.text);
        ASSERT_TRUE(preset.ok()) << preset.error_message();
        EXPECT_EQ(preset->name, f.name);
        EXPECT_EQ(preset->category, f.category);
        // Neither product nor version is set, and check_preset_compat must accept that.
        EXPECT_FALSE(preset->product.has_value());
        EXPECT_FALSE(preset->version.has_value());
        ASSERT_TRUE(preset->comment.has_value());
        EXPECT_FALSE(preset->comment->empty());
        EXPECT_EQ(fl::check_preset_compat(preset->product, preset->version, "Brindlewax", "0.1.7"),
                  std::nullopt);

        ASSERT_EQ(preset->values.size(), PARAM_COUNT);
        for (uint32_t i = 0; i < PARAM_COUNT; ++i) {
            const fl::ParamSpec& spec = table[i];
            EXPECT_EQ(preset->values[i].id, i);
            // In range and whole where the kind asks for it: the text means what it says.
            EXPECT_EQ(spec.clamp(preset->values[i].value), preset->values[i].value) << spec.name;
            // Each value must appear as a whole line of the form p<i> = <number>  # <name>, with
            // the number spelled as preset_number_text spells it.
            const std::string line =
                fmt::format("\np{} = {}  # {}\n", i,
                            fl::preset_number_text(preset->values[i].value), spec.name);
            EXPECT_NE(f.text.find(line), std::string_view::npos) << line;
        }
    }
}

TEST(FactoryPresets, InitHoldsTheTableDefaults) {
    // The Init row sits at index 8 in the order listed above.
    const fl::FactoryPreset& init = FACTORY_PRESETS[8];
    ASSERT_EQ(init.name, "Init");
    EXPECT_NE(init.text.find("\ncomment = The init patch, generated from the engine's table.\n"
                             "p0 = 0.01  # Amp Attack\n"),
              std::string_view::npos);
    auto preset = fl::parse_preset(init.text);
    ASSERT_TRUE(preset.ok());
    // Every parsed value must equal its table default exactly.
    const auto values = fl::preset_values(*preset, param_table());
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        EXPECT_EQ(values[i], param_table()[i].default_value) << param_table()[i].name;
}

TEST(FactoryPresets, EveryDesignDiffersFromTheOthers) {
    std::set<std::string> bodies;
    for (const fl::FactoryPreset& f : FACTORY_PRESETS) {
        const std::string_view text = f.text;
        // Only the text from the first p0 line on is kept, so identical parameter lines in two
        // presets reduce the set below the preset count.
        bodies.insert(std::string(text.substr(text.find("\np0 = "))));
    }
    EXPECT_EQ(bodies.size(), FACTORY_PRESET_COUNT);
}

}  // namespace
}  // namespace bw
