/*
 * Tests the PresetBrowser widget through BrowserRig, which builds editor state with a shared
 * preset store, opens the browser and feeds it typed text, keys and pointer events. The cases
 * cover where the browser and its footer buttons sit and how those buttons shrink to fit. They
 * also cover which folder and preset it selects on opening, how typing refilters the list, and how
 * Enter or a click loads a preset while a longer move starts a drag. Each test makes its own rig,
 * so no state carries between them.
 */
#include <gtest/gtest.h>

#include "browser_fixture.hpp"
#include "frescoline/memory_preset_store.hpp"

namespace fl::testing {
namespace {

using Strings = std::vector<std::string>;
using K = WidgetResponse::Kind;

TEST(PresetBrowser, OpensCentredWithItsFooterLaidOutRightAligned) {
    BrowserRig rig;
    PresetBrowser& b = rig.open();
    const Rect r = b.rect();
    // The layout's full-size browser rect.
    EXPECT_EQ((std::array{r.x, r.y, r.width, r.height}), (std::array{300.f, 125.f, 520.f, 320.f}));
    EXPECT_EQ(b.folder_width(), 170);
    EXPECT_EQ(b.footer_labels(),
              (Strings{"Export", "Import", "Random", "Init", "Save", "Save As…"}));
    // The last button ends 4 before the right edge, and the notice line stops 4 before the first.
    const Rect last = b.footer_button_rect(5);
    // 300 + 520 − 5 = 815 is where the last footer button must end, within a pixel.
    EXPECT_NEAR(last.x + last.width, r.x + r.width - 5, 1.0f);
    // The footer row sits 25 above the bottom: 125 + 320 − 25 = 420.
    EXPECT_EQ(last.y, r.y + r.height - 25);
    EXPECT_EQ(b.notice_rect().x + b.notice_rect().width, b.footer_button_rect(0).x - 4);

    // Without preset I/O the Export and Import buttons are left out, leaving four.
    rig.state.preset_io.reset();
    EXPECT_EQ(rig.open().footer_labels(), (Strings{"Random", "Init", "Save", "Save As…"}));

    // A small layout shrinks the browser; without a store there is none.
    const EditorLayout small{CONTROLS, PAGE_GROUPS, 400, 300};
    EditorState editor(small, PARAMS, fixture_bindings(),
                       std::make_unique<RecordingPort>(std::make_shared<PortLog>()));
    // open gives null until a preset store is set, then returns a browser.
    EXPECT_EQ(PresetBrowser::open(editor), nullptr);
    editor.set_preset_store(std::make_unique<MemoryPresetStore>(), {});
    const Rect s = PresetBrowser::open(editor)->rect();
    EXPECT_EQ((std::array{s.x, s.y, s.width, s.height}), (std::array{8.f, 8.f, 384.f, 284.f}));
}

TEST(PresetBrowser, FooterButtonsShrinkTogetherWhenTheyDoNotFit) {
    BrowserRig rig;
    // A browser only 200 wide, so the footer buttons cannot keep their natural widths.
    const PresetBrowser narrow(Rect{0, 0, 200, 200},
                               std::make_unique<SharedPresetStore>(*rig.state.store),
                               browser_factory(), rig.state);
    const size_t n = narrow.footer_labels().size();
    float widths = 0;
    for (size_t i = 0; i < n; ++i) widths += narrow.footer_button_rect(i).width;
    // The shrunk buttons together stay under 194.
    EXPECT_LT(widths, 194);
    const Rect last = narrow.footer_button_rect(n - 1);
    EXPECT_NEAR(last.x + last.width, 199 - 4 * (194 / (widths + 4 * n)), 1.5f);
    // Shrinking never pushes the first button past the browser's left edge.
    EXPECT_GE(narrow.footer_button_rect(0).x, 0);
}

TEST(PresetBrowser, OpensOnTheCurrentPresetsFolder) {
    struct Case {
        std::optional<PresetPlace> place;
        std::optional<std::string> name;
        std::string folder_row;  // the selected folder row's label
        std::optional<std::string> selected_preset;
    };
    // A name not found anywhere still selects a folder row, the Bass row, but no preset. A name
    // with no place is looked up by name, which finds Warm in Pads.
    const Case cases[] = {
        {user_place("Pads"), "Air", "   Pads", "Air"},
        {std::nullopt, "Warm", "   Pads", "Warm"},  // found by name alone
        {std::nullopt, "Nothing", "   Bass", std::nullopt},
        {PresetPlace{PresetPlace::Factory{"Pad"}}, "Glass", "   Pad", "Glass"},
    };
    for (const Case& c : cases) {
        BrowserRig rig;
        rig.state.place = c.place;
        rig.state.preset_name = c.name;
        PresetBrowser& b = rig.open();
        ASSERT_TRUE(b.folders().selected());
        EXPECT_EQ(b.folders().rows()[*b.folders().selected()], c.folder_row);
        const auto sel = b.presets().selected();
        // Compares the selected row's preset name, or nullopt when no preset row is selected.
        EXPECT_EQ(sel ? std::optional(b.shown_presets()[*sel].name) : std::nullopt,
                  c.selected_preset);
    }
}

TEST(PresetBrowser, TypingRefiltersLiveAndEnterLoadsTheSelectedRow) {
    BrowserRig rig;
    PresetBrowser& b = rig.open();
    // With no current preset the browser opens on Bass, showing its two presets.
    EXPECT_EQ(rig.shown(), (Strings{"Deep", "Sub"}));
    rig.type("A");
    EXPECT_EQ(b.query(), "A");
    // "A" matches case-insensitively in every place. The rows now carry their place.
    EXPECT_EQ(rig.shown(), (Strings{"Glass", "Alpha", "Air", "Warm"}));
    EXPECT_EQ(b.presets().rows()[0], "Glass  ·  Factory · Pad");
    rig.type("i");
    EXPECT_EQ(rig.shown(), (Strings{"Air"}));
    EXPECT_EQ(b.presets().rows()[0], "Air  ·  User · Pads");

    // The arrows move the selection without loading; Enter loads.
    EXPECT_EQ(rig.send(key(editor_key::ARROW_DOWN)), K::redraw);
    EXPECT_FALSE(rig.state.preset_name);
    rig.send(key(editor_key::ENTER));
    EXPECT_EQ(rig.state.preset_name, "Air");
    EXPECT_EQ(rig.state.place, user_place("Pads"));
    // Loading applies the Air preset's parameter values to the model.
    EXPECT_FLOAT_EQ(rig.value(CUTOFF), 0.7f);
    EXPECT_EQ(b.query(), "Ai");  // loading keeps the search

    // Choosing a folder empties the search.
    rig.click(rig.folder_row(rig.folder_index(std::nullopt)));
    EXPECT_EQ(b.query(), "");
}

TEST(PresetBrowser, ASearchSelectsTheCurrentPresetInItsOwnPlace) {
    for (const bool with_place : {true, false}) {
        BrowserRig rig;
        // Saves a second "Air" at the uncategorised root, so the search finds two rows with the
        // same name.
        ASSERT_TRUE(
            (*rig.state.store->borrow_mut())->save({"Air", std::nullopt}, preset_file("Air", 0)));
        rig.state.preset_name = "Air";
        if (with_place) rig.state.place = user_place("Pads");
        PresetBrowser& b = rig.open();
        rig.type("air");
        EXPECT_EQ(b.presets().rows(),
                  (Strings{"Air  ·  User · Uncategorised", "Air  ·  User · Pads"}));
        // With its place known, the current preset's own row (index 1, in Pads) is selected. With
        // only the name, the first match (index 0) is selected.
        EXPECT_EQ(b.presets().selected(), with_place ? 1u : 0u);
    }
}

TEST(PresetBrowser, AClickLoadsAndAMovePastFourPixelsDragsInstead) {
    BrowserRig rig;
    rig.state.place = user_place("Pads");
    PresetBrowser& b = rig.open();
    const Position air = rig.preset_row(rig.preset_index("Air"));

    rig.send(down(air.x, air.y));
    // The threshold is strict: a move of exactly 4 pixels stays a click.
    rig.send(move_to(air.x + 4, air.y));  // exactly 4 is still a click
    EXPECT_FALSE(b.drag());
    rig.send(up(air.x + 4, air.y));
    EXPECT_EQ(rig.state.preset_name, "Air");

    const auto before = rig.files();
    rig.send(down(air.x, air.y));
    // A (3, 3) move is about 4.24 pixels, past 4, so it starts a drag instead of a load.
    rig.send(move_to(air.x + 3, air.y + 3));
    ASSERT_TRUE(b.drag());
    EXPECT_EQ(b.drag()->preset, (PresetRef{"Air", "Pads"}));
    // Over its own folder the preset has no target.
    const Position pads = rig.folder_row(rig.folder_index("Pads"));
    rig.send(move_to(pads.x, pads.y));
    EXPECT_FALSE(b.drop_target(*b.drag()));
    rig.send(up(pads.x, pads.y));
    // Dropping on its own folder leaves the stored files unchanged.
    EXPECT_EQ(rig.files(), before);
}

}  // namespace
}  // namespace fl::testing
