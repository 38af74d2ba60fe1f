/*
 * Checks how EditorState turns its page selections and preset fields into key/value entries and
 * reads them back. state_entries writes the pages first and then the optional preset fields.
 * restore_entries clears the preset fields and then applies the entries in order, so a later entry
 * overrides an earlier one. Malformed or unknown entries are dropped without changing a page or
 * emitting an event, and a factory place only resolves against the factory table given with a
 * store.
 */
#include <gtest/gtest.h>

#include "editor_fixture.hpp"
#include "frescoline/memory_preset_store.hpp"

namespace fl::testing {
namespace {

using Strings = std::vector<std::string>;

// Two factory records. Only their categories matter here, so "factory:Bass" resolves and
// "factory:Lead" does not.
const FactoryPreset FACTORY[] = {
    {"Bass", "Deep", "# frescoline preset\n"},
    {"Pad", "Slow Tide", "# frescoline preset\n"},
};

TEST(EditorEntries, WrittenInOrder) {
    Editor e;
    e.state.select_page(0, 2);
    e.state.select_page(1, 1);
    e.state.preset_name = "Warm Pad";
    e.state.place = PresetPlace{PresetPlace::Folder{"Pads"}};
    e.state.modified = true;
    EXPECT_EQ(e.state.state_entries(), (StateEntries{{"page.fx", "2"},
                                                     {"page.osc", "1"},
                                                     {"preset.name", "Warm Pad"},
                                                     {"preset.place", "user:Pads"},
                                                     {"preset.modified", "1"}}));
    // A fresh editor writes just the two page entries at zero, because an unset name, comment and
    // place and a false modified flag produce no entry.
    Editor fresh;
    EXPECT_EQ(fresh.state.state_entries(), (StateEntries{{"page.fx", "0"}, {"page.osc", "0"}}));
}

TEST(EditorEntries, RoundTripIntoAFreshEditor) {
    Editor saved;
    saved.state.set_preset_store(std::make_unique<MemoryPresetStore>(), FACTORY);
    saved.state.select_page(0, 3);
    saved.state.preset_name = "Slow Tide";
    saved.state.comment = "A \"comment\"\nwith lines";
    saved.state.place = PresetPlace{PresetPlace::Factory{FACTORY[1].category}};
    const StateEntries entries = saved.state.state_entries();

    Editor loaded;
    loaded.state.set_preset_store(std::make_unique<MemoryPresetStore>(), FACTORY);
    // Drains the setup events so the check below sees only what restoring emits: one slot event
    // for the fx page.
    loaded.sent();
    loaded.state.restore_entries(entries);
    EXPECT_EQ(loaded.state.state_entries(), entries);
    EXPECT_EQ(loaded.state.pages, (std::vector<uint16_t>{3, 0}));
    EXPECT_EQ(loaded.sent(), (Strings{"slot0=3"}));
    // modified comes back false because the saved editor never set it, so it wrote no such entry.
    EXPECT_FALSE(loaded.state.modified);
    // The place refers to the factory record's own category text.
    EXPECT_EQ(loaded.state.place->get_if<PresetPlace::Factory>()->category.data(),
              FACTORY[1].category.data());
}

TEST(EditorEntries, PlacesAsTheyAreRead) {
    using Place = std::optional<PresetPlace>;
    const Place none;
    const Place root = PresetPlace{PresetPlace::Uncategorised{}};
    auto folder = [](std::string name) { return Place{PresetPlace{PresetPlace::Folder{name}}}; };
    const Place bass = PresetPlace{PresetPlace::Factory{"Bass"}};
    const struct {
        std::string value;
        bool with_store;
        Place place;
    } cases[] = {
        {"user:", true, root},
        {"user:x", true, folder("x")},
        {"user:a/b c", true, folder("a/b c")},
        {"user:factory:Bass", true, folder("factory:Bass")},
        {"factory:Bass", true, bass},
        {"factory:Bass", false, none},
        {"factory:Lead", true, none},
        {"factory:", true, none},
        {"User:x", true, none},
        {"", true, none},
    };
    // Each case starts from a fresh editor so no earlier place carries over. Without a store, even
    // a known factory category is rejected.
    for (const auto& c : cases) {
        Editor e;
        if (c.with_store) e.state.set_preset_store(std::make_unique<MemoryPresetStore>(), FACTORY);
        e.state.restore_entries({{"preset.place", c.value}});
        EXPECT_EQ(e.state.place, c.place) << c.value;
    }
}

// The fx group has four page images, so only 0 to 3 are valid. A leading plus or leading zeros are
// accepted. Minus signs, fractions, spaces, empty text, a bare plus, values such as 70000 or
// 65536, and values of 4 or more are rejected. Keys whose group name differs in case or is unknown
// are ignored.
TEST(EditorEntries, PagesMustBeUnsignedDecimalsBelowThePageCount) {
    const struct {
        std::string key;
        std::string value;
        uint16_t shown;  // the fx page afterwards, from 2
    } cases[] = {
        {"page.fx", "+1", 1},    {"page.fx", "0001", 1},  {"page.fx", "3", 3},
        {"page.fx", "0", 0},     {"page.fx", "4", 2},     {"page.fx", "9", 2},
        {"page.fx", "-1", 2},    {"page.fx", "1.0", 2},   {"page.fx", " 1", 2},
        {"page.fx", "", 2},      {"page.fx", "+", 2},     {"page.fx", "abc", 2},
        {"page.fx", "70000", 2}, {"page.fx", "65536", 2}, {"page.FX", "1", 2},
        {"page.lfo", "1", 2},    {"page.", "1", 2},       {"pagefx", "1", 2},
    };
    for (const auto& c : cases) {
        Editor e;
        e.state.select_page(0, 2);
        // Discards anything emitted while preparing the case.
        e.sent();
        e.state.restore_entries({{c.key, c.value}});
        EXPECT_EQ(e.state.pages[0], c.shown) << c.key << " = " << c.value;
        EXPECT_EQ(e.state.pages[1], 0) << c.key << " = " << c.value;
        // An accepted page emits exactly one event; a rejected entry leaves page 2 and emits
        // nothing.
        EXPECT_EQ(e.sent().size(), c.shown == 2 ? 0u : 1u) << c.key << " = " << c.value;
    }
}

TEST(EditorEntries, RestoreClearsFirstAndLaterEntriesWin) {
    Editor e;
    e.state.select_page(1, 1);
    e.state.preset_name = "Old";
    e.state.comment = "old";
    e.state.place = PresetPlace{PresetPlace::Uncategorised{}};
    e.state.modified = true;
    // An empty restore clears the preset fields but leaves the osc page at 1.
    e.state.restore_entries({});
    EXPECT_EQ(e.state.preset_name, std::nullopt);
    EXPECT_EQ(e.state.comment, std::nullopt);
    EXPECT_EQ(e.state.place, std::nullopt);
    EXPECT_FALSE(e.state.modified);
    EXPECT_EQ(e.state.pages[1], 1);

    // Only the exact text "1" sets modified, and each restore starts again from false.
    for (std::string v : {"0", "true", "", " 1", "11"}) {
        e.state.restore_entries({{"preset.modified", v}});
        EXPECT_FALSE(e.state.modified) << v;
    }
    // Later entries win even when they are invalid: "nowhere" drops the earlier user:x place and
    // "yes" cancels the earlier "1". The capitalised and unknown keys are ignored.
    e.state.restore_entries({{"preset.name", "A"},
                             {"Preset.Name", "B"},
                             {"preset.color", "red"},
                             {"preset.place", "user:x"},
                             {"preset.modified", "1"},
                             {"preset.name", "C"},
                             {"preset.place", "nowhere"},
                             {"preset.modified", "yes"}});
    EXPECT_EQ(e.state.preset_name, "C");
    EXPECT_EQ(e.state.place, std::nullopt);
    EXPECT_FALSE(e.state.modified);
}

}  // namespace
}  // namespace fl::testing
