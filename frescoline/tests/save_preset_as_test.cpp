/*
 * Drives the Save As dialog in a test editor whose preset store lives in memory. It sends presses,
 * moves, keys and ticks, then reads the dialog's fields, its responses and the store and editor
 * state it changes. On Save or Enter the dialog checks the name and then saves and closes, shows
 * an error line, or returns a confirmation that replaces it. The folder list and the platform
 * prompt are separate widgets it opens. Coordinates below follow from the fixed layout in a 1120
 * by 570 editor.
 */
#include "frescoline/save_preset_as.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor_fixture.hpp"
#include "frescoline/confirm_dialog.hpp"
#include "frescoline/memory_preset_store.hpp"
#include "widget_events.hpp"
#include "widget_services.hpp"

namespace fl {
namespace {

using K = WidgetResponse::Kind;
using testing::down;
using testing::key;
using testing::up;
namespace k = editor_key;

// The live editor's Save As area in a 1120 x 570 editor.
constexpr Rect AREA{300, 125, 520, 320};
// Where the dialog and its confirmation land on it.
constexpr Rect DIALOG{420, 220, 280, 130};
// Both boxes are centred on AREA. The dialog sits at 300 + (520 - 280) / 2 = 420 and 125 + (320 -
// 130) / 2 = 220, and the same sums put the confirmation at 430 and 248.
constexpr Rect CONFIRM{430, 248, 260, 74};
// Points inside the dialog's parts.
constexpr float SAVE_X = 700 - 10 - 36, CANCEL_X = 700 - 10 - 150 + 36, BUTTON_Y = 350 - 10 - 11;
// Middle of the folder box, which spans y 258 to 278 on this dialog; the folder list opens at 279,
// just below it.
constexpr float FOLDER_X = 520, FOLDER_Y = 268;

// Owns an editor whose store is a fresh memory store, with the given folders created in it up
// front.
struct SaveFixture {
    testing::Editor editor;

    explicit SaveFixture(std::initializer_list<const char*> folders = {}) {
        editor.state.set_preset_store(std::make_unique<MemoryPresetStore>(), {});
        for (const char* f : folders) EXPECT_TRUE(store().create_folder(f));
    }
    // A handle built from the editor's own store, so tests read and write the same presets the
    // dialog sees.
    SharedPresetStore store() { return SharedPresetStore(*editor.state.store); }
    // for_editor returns null when the editor has no store, so every open here expects a dialog.
    std::unique_ptr<SavePresetAsDialog> open(std::optional<std::string> fallback = {}) {
        auto d = SavePresetAsDialog::for_editor(editor.state, AREA, std::move(fallback));
        EXPECT_NE(d, nullptr);
        return d;
    }
    WidgetResponse send(Widget& w, const InputEvent& e) { return w.event(e, editor.state); }
    // Sends one key event per byte, so only ASCII text arrives as whole characters.
    void type(Widget& w, std::string_view text) {
        for (char c : text) send(w, key(static_cast<unsigned char>(c)));
    }
};

// The starting name is "New Preset" or the editor's current preset name. It is fully selected
// (caret 10, anchor 0), so typing replaces it, and with no place or flavour the folder is the
// root.
TEST(SavePresetAs, OpensOverTheAnchorWithTheNameSelected) {
    testing::Editor no_store;
    EXPECT_EQ(SavePresetAsDialog::for_editor(no_store.state, AREA, std::nullopt), nullptr);

    SaveFixture f;
    auto d = f.open();
    EXPECT_EQ(d->rect(), DIALOG);
    EXPECT_EQ(d->name_field().text(), "New Preset");
    EXPECT_EQ(d->name_field().caret(), 10u);
    EXPECT_EQ(d->name_field().anchor(), 0u);
    EXPECT_EQ(d->name_field().label(), "Save Preset As");
    EXPECT_EQ(d->name_field().rect(), (Rect{482, 230, 208, 20}));
    EXPECT_EQ(d->chosen_folder(), std::nullopt);
    // The opaque part is the dialog inset by 3 px on each side.
    EXPECT_EQ(d->opaque_rect(), (Rect{423, 223, 274, 124}));
    EXPECT_TRUE(d->wants_keys());
    f.editor.state.preset_name = "Lead";
    EXPECT_EQ(f.open()->name_field().text(), "Lead");
}

// A user-folder place wins, and an Uncategorised place means the root even when a fallback is
// given. Without those, the flavour name comes before the fallback. A flavour matches an existing
// folder ignoring case (BASS), a flavour with no folder yet is added to the list, and the listed
// folders sort ignoring case.
TEST(SavePresetAs, TheFolderComesFromThePlaceTheFlavourOrTheFallback) {
    using Place = std::optional<PresetPlace>;
    struct Case {
        std::initializer_list<const char*> folders;
        Place place;
        std::optional<std::string> flavour, fallback;
        std::optional<std::string> want;
        std::vector<std::string> listed;
    };
    const Place factory = PresetPlace{PresetPlace::Factory{"Bass"}};
    const Case cases[] = {
        {{"Keys", "Pads"},
         PresetPlace{PresetPlace::Folder{"Pads"}},
         "Bass",
         {},
         "Pads",
         {"Keys", "Pads"}},
        {{"Pads"}, PresetPlace{PresetPlace::Uncategorised{}}, "Bass", "Pads", {}, {"Pads"}},
        {{"Keys", "Pads"}, factory, "Bass", {}, "Bass", {"Bass", "Keys", "Pads"}},
        {{"BASS", "Keys"}, factory, "Bass", {}, "BASS", {"BASS", "Keys"}},
        {{"keys", "Pads"}, {}, "Lead", "Pads", "Lead", {"keys", "Lead", "Pads"}},
        {{"Keys"}, {}, {}, "Keys", "Keys", {"Keys"}},
        {{"Keys"}, factory, {}, {}, {}, {"Keys"}},
    };
    for (const Case& c : cases) {
        SaveFixture f(c.folders);
        f.editor.state.place = c.place;
        f.editor.state.flavour_name = c.flavour;
        auto d = f.open(c.fallback);
        EXPECT_EQ(d->chosen_folder(), c.want) << c.want.value_or("(root)");
        EXPECT_EQ(d->folders(), c.listed) << c.want.value_or("(root)");
    }
}

// Spaces alone count as no name. The dialog keeps the text, shows the rule and answers redraw, and
// neither the store nor the notice changes. Enter takes the same path as the Save button.
TEST(SavePresetAs, ANameOfOnlySpacesShowsTheRuleAndSavesNothing) {
    SaveFixture f;
    auto d = f.open();
    f.type(*d, "   ");
    EXPECT_EQ(f.send(*d, down(SAVE_X, BUTTON_Y)).kind, K::redraw);
    EXPECT_EQ(d->error(), "a preset needs a name");
    EXPECT_EQ(d->name_field().text(), "   ");
    // Enter submits exactly like Save; the error line stays until replaced.
    f.type(*d, "x/");
    EXPECT_EQ(f.send(*d, key(k::ENTER)).kind, K::redraw);
    EXPECT_EQ(d->error(), check_preset_name("   x/").error_message());
    // The store still holds only the empty root listing.
    EXPECT_EQ(f.store().list(), (std::vector<FolderListing>{{{}, std::nullopt}}));
    EXPECT_EQ(f.editor.state.notice, std::nullopt);
}

// The typed name is trimmed before saving, and the editor's name and place move to the saved
// preset. The missing flavour folder is created, giving three listings: root, Bass and Pads.
TEST(SavePresetAs, SavingIntoTheFlavourFolderMakesIt) {
    SaveFixture f({"Pads"});
    f.editor.state.flavour_name = "Bass";
    auto d = f.open();
    ASSERT_EQ(d->chosen_folder(), "Bass");
    f.type(*d, "  Growl ");
    EXPECT_EQ(f.send(*d, key(k::ENTER)).kind, K::close);
    EXPECT_EQ(f.editor.state.notice, "Saved “Growl”");
    EXPECT_EQ(f.editor.state.preset_name, "Growl");
    EXPECT_EQ(f.editor.state.place, (PresetPlace{PresetPlace::Folder{"Bass"}}));
    EXPECT_TRUE(f.store().exists({"Growl", "Bass"}));
    EXPECT_EQ(f.store().list().size(), 3u);
}

// The editor's name "Growl " is trimmed before the clash check. Save answers replace with a
// confirmation, and the stored text stays "old" until that is answered. The loop presses its
// Cancel button, then its Replace button, each found from the box edges as in the dialog.
TEST(SavePresetAs, AnExistingNameIsReplacedOnlyAfterConfirmation) {
    SaveFixture f({"Pads"});
    ASSERT_TRUE(f.store().save({"Growl", "Pads"}, "old"));
    f.editor.state.place = PresetPlace{PresetPlace::Folder{"Pads"}};
    f.editor.state.preset_name = "Growl ";

    for (const bool confirm : {false, true}) {
        auto d = f.open();
        WidgetResponse r = f.send(*d, down(SAVE_X, BUTTON_Y));
        ASSERT_EQ(r.kind, K::replace);
        auto* question = dynamic_cast<ConfirmDialog*>(r.widget.get());
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->rect(), CONFIRM);
        EXPECT_EQ(question->message(), "Replace “Growl”?");
        EXPECT_EQ(question->action_label(), "Replace");
        EXPECT_EQ(f.store().read({"Growl", "Pads"}), "old");
        const float x = confirm ? CONFIRM.x + 260 - 10 - 36 : CONFIRM.x + 260 - 10 - 150 + 36;
        EXPECT_EQ(f.send(*question, down(x, CONFIRM.y + 74 - 20)).kind, K::close);
        EXPECT_EQ(f.store().read({"Growl", "Pads"}) != "old", confirm);
        EXPECT_EQ(f.editor.state.notice, confirm ? std::optional("Saved “Growl”") : std::nullopt);
    }
}

// An invalid folder name fails inside the dialog and shows check_folder_name's message on its
// error line. A store failure after confirming can only reach the editor notice, because the
// confirmation has replaced the dialog.
TEST(SavePresetAs, StoreErrorsGoToTheErrorLineAndAFailedReplaceToTheNotice) {
    SaveFixture f;
    f.editor.state.place = PresetPlace{PresetPlace::Folder{"a/b"}};
    auto d = f.open();
    EXPECT_EQ(f.send(*d, key(k::ENTER)).kind, K::redraw);
    EXPECT_EQ(d->error(), check_folder_name("a/b").error_message());

    // The replace itself can fail: the store went away underneath.
    SaveFixture g;
    ASSERT_TRUE(g.store().save({"Growl", std::nullopt}, "old"));
    g.editor.state.preset_name = "Growl";
    g.editor.state.place = PresetPlace{PresetPlace::Uncategorised{}};
    WidgetResponse r = g.send(*g.open(), key(k::ENTER));
    ASSERT_EQ(r.kind, K::replace);
    // Dropping the store between question and answer makes the confirmed save fail. The notice
    // must equal what save_preset_as reports with no store.
    g.editor.state.store.reset();
    EXPECT_EQ(g.send(*r.widget, key(k::ENTER)).kind, K::close);
    EXPECT_EQ(g.editor.state.notice,
              g.editor.state.save_preset_as("Growl", std::nullopt).error_message());
}

// The 72 by 22 buttons end 10 px inside the right and bottom edges (700, 350), so Save spans 618
// to 690 with its centre at 654, and Cancel starts 150 px further left, centred at 576. Cancel
// closes, and a press elsewhere on the dialog just redraws. Hover damages only the buttons whose
// state changed, so moving within Save returns nothing.
TEST(SavePresetAs, ButtonsHoverAndKeysReachTheirParts) {
    SaveFixture f;
    auto d = f.open();
    EXPECT_EQ(f.send(*d, down(CANCEL_X, BUTTON_Y)).kind, K::close);
    EXPECT_EQ(f.send(*d, down(430, 320)).kind, K::redraw);  // the error line
    EXPECT_EQ(d->cursor(SAVE_X, BUTTON_Y), CURSOR_POINTING_HAND);
    EXPECT_EQ(d->cursor(500, 240), CURSOR_ARROW);

    WidgetResponse r = f.send(*d, testing::move_to(SAVE_X, BUTTON_Y));
    ASSERT_EQ(r.kind, K::damage);
    EXPECT_EQ(r.rects, (std::vector<Rect>{{618, 318, 72, 22}}));
    EXPECT_EQ(f.send(*d, testing::move_to(SAVE_X + 1, BUTTON_Y)).kind, K::nothing);
    // A selection drag in the name field redraws the field with the hover.
    f.send(*d, down(689, 240));
    // The earlier press at x 689 lies inside the name field (482 to 690). Moving the hover from
    // Save to Cancel therefore damages both buttons and the field.
    r = f.send(*d, testing::move_to(CANCEL_X, BUTTON_Y));
    ASSERT_EQ(r.kind, K::damage);
    EXPECT_EQ(r.rects,
              (std::vector<Rect>{{618, 318, 72, 22}, {540, 318, 72, 22}, d->name_field().rect()}));
    f.send(*d, up(CANCEL_X, BUTTON_Y));

    // Keys other than Enter edit the name.
    f.send(*d, key(k::END));
    f.send(*d, key(k::BACKSPACE));
    EXPECT_EQ(d->name_field().text(), "New Prese");
}

// Row 0 is the root, so F05 is row 6. The list is 150 px tall, and 3 px padding leaves 144 px for
// 18 px rows. It scrolls so row 6 is centred: 18 * 6 - (144 - 18) / 2 = 45.
TEST(SavePresetAs, TheFolderListOpensWithTheChosenFolderCentred) {
    SaveFixture f(
        {"F00", "F01", "F02", "F03", "F04", "F05", "F06", "F07", "F08", "F09", "F10", "F11"});
    f.editor.state.place = PresetPlace{PresetPlace::Folder{"F05"}};
    auto d = f.open();
    WidgetResponse r = f.send(*d, down(FOLDER_X, FOLDER_Y));
    ASSERT_EQ(r.kind, K::open);
    auto* list = dynamic_cast<List*>(r.widget.get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->rect(), (Rect{482, 279, 208, 150}));
    EXPECT_EQ(list->rows().size(), 13u);
    EXPECT_EQ(list->rows()[0], "Uncategorised");
    EXPECT_EQ(list->selected(), 6u);
    EXPECT_EQ(list->scroll(), 18 * 6 - (144 - 18) / 2.0f);

    // Choosing a row sets the folder and closes the list only.
    const float row2 = 279 + 3 + 18 * 2 - list->scroll() + 9;
    // row2 is the middle of row 2 (F01) on screen: list top, padding, two rows, minus the scroll,
    // plus half a row.
    list->event(down(500, row2), f.editor.state);
    EXPECT_EQ(list->event(up(500, row2), f.editor.state).kind, K::close);
    EXPECT_EQ(d->chosen_folder(), "F01");
    // Choosing the root row clears the folder again.
    list->select_centred(0);
    EXPECT_EQ(list->event(key(k::ENTER), f.editor.state).kind, K::close);
    EXPECT_EQ(d->chosen_folder(), std::nullopt);
}

// The folder box spans dialog y + 38 to y + 58. The list goes 1 px below it if it fits within the
// layout height, otherwise 1 px above, but never above y 2. Its height is rows times 18 plus 6,
// capped at 150, so three rows give 60. The dialog is built directly with the folder "Nowhere",
// which is not in the list.
TEST(SavePresetAs, TheFolderListOpensAboveWhenThereIsNoRoomBelow) {
    struct Case {
        float dialog_y, layout_h;
        size_t folders;
        float want_y, want_h;
    };
    const Case cases[] = {
        {100, 570, 12, 159, 150},            // below the box
        {400, 570, 12, 438 - 1 - 150, 150},  // above it
        {60, 150, 12, 2, 150},               // above, but never above y = 2
        {400, 570, 2, 459, 60},              // three rows fit below
    };
    for (const Case& c : cases) {
        std::vector<std::string> folders;
        for (size_t i = 0; i < c.folders; ++i) folders.push_back("F" + std::to_string(i));
        SavePresetAsDialog d({10, c.dialog_y, 280, 130}, "Name", "Nowhere", folders, 1120,
                             c.layout_h, nullptr);
        const auto list = d.folder_list();
        EXPECT_EQ(list->rect(), (Rect{72, c.want_y, 208, c.want_h})) << c.dialog_y;
        EXPECT_EQ(list->selected(), 0u);  // an unlisted folder selects the root's row
    }
}

// Once a prompt service exists, the first tick opens it with the field's label and text, and the
// dialog stops taking keys. Ticks do not reopen a cancelled prompt; only a press on the name does.
// A blank answer shows the name rule, and a valid one saves into the root and closes.
TEST(SavePresetAs, ThePromptOpensOnTheFirstTickAndItsAnswerSubmits) {
    SaveFixture f;
    auto d = f.open();
    EXPECT_EQ(d->tick(f.editor.state).kind, K::nothing);  // no prompt service
    auto prompt = std::make_shared<testing::FakePrompt>();
    f.editor.state.set_prompt(prompt);

    EXPECT_EQ(d->tick(f.editor.state).kind, K::nothing);
    ASSERT_EQ(prompt->opened.size(), 1u);
    EXPECT_EQ(prompt->opened[0].label, "Save Preset As");
    EXPECT_EQ(prompt->opened[0].initial, "New Preset");
    EXPECT_FALSE(d->wants_keys());

    // A cancel leaves the dialog; only a press on the name asks again.
    prompt->answer_with(std::nullopt);
    EXPECT_EQ(d->tick(f.editor.state).kind, K::nothing);
    EXPECT_EQ(d->tick(f.editor.state).kind, K::nothing);
    EXPECT_EQ(prompt->opened.size(), 1u);
    EXPECT_EQ(f.send(*d, down(500, 240)).kind, K::redraw);
    EXPECT_EQ(prompt->opened.size(), 2u);

    prompt->answer_with("  ");
    EXPECT_EQ(d->tick(f.editor.state).kind, K::redraw);
    EXPECT_EQ(d->error(), "a preset needs a name");
    f.send(*d, down(500, 240));
    prompt->answer_with("Pluck");
    EXPECT_EQ(d->tick(f.editor.state).kind, K::close);
    EXPECT_TRUE(f.store().exists({"Pluck", std::nullopt}));
}

}  // namespace
}  // namespace fl
