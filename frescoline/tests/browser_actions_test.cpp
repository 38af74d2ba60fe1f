/*
 * Exercises the preset browser's context menus and footer export menu through the test rig's
 * overlay stack. Each test clicks rows, chooses menu entries by index and types into the fields
 * that open, then checks the files on disk, the editor state and the browser's notice. Menu
 * indices depend on the menu shown: Rename 0 and Delete 1 for folders, and Rename 0, Move to… 1
 * and Delete 2 for presets.
 */
#include <gtest/gtest.h>

#include "browser_fixture.hpp"
#include "frescoline/confirm_dialog.hpp"
#include "frescoline/dialog.hpp"
#include "frescoline/memory_preset_store.hpp"
#include "frescoline/preset_library.hpp"
#include "widget_services.hpp"

namespace fl::testing {
namespace {

using Strings = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

// The files after one change: `from` renamed to `to` (empty removes it).
Files changed(Files files, const std::string& from, const std::string& to) {
    // at throws if `from` is absent, so a wrong file name fails the test instead of adding an
    // empty entry. The text is copied before the erase.
    std::string text = files.at(from);
    files.erase(from);
    if (!to.empty()) files[to] = text;
    return files;
}

// Starts in Pads with Warm current and the browser open. before records the files so that each
// test can describe its change against them.
struct Actions : BrowserRig {
    Files before;
    Actions() {
        state.place = user_place("Pads");
        state.preset_name = "Warm";
        open();
        before = files();
    }
    void press_action() {
        // Presses 5 px inside the confirm dialog's action button.
        const Rect b = dialog_button_rect(top().rect(), ACTION_BUTTON);
        send(down(b.x + 5, b.y + 5));
    }
    std::string confirm_message() {
        auto* d = top_as<ConfirmDialog>();
        // An empty string rather than a crash when the top overlay is not a confirm dialog, so the
        // comparison reports the mismatch.
        return d ? d->message() : "";
    }
};

// Factory presets, the FACTORY heading, a factory category, Uncategorised and + New Folder open no
// menu, so only the browser stays on the stack.
TEST(BrowserMenus, RightClicksOpenMenusOnlyOverUserPresetsAndFolders) {
    Actions rig;
    rig.click(rig.folder_row(1));  // the Bass category
    rig.right_click(rig.preset_row(0));
    rig.right_click(rig.folder_row(0));  // FACTORY
    rig.right_click(rig.folder_row(1));
    rig.right_click(rig.folder_row(rig.folder_index(std::nullopt)));
    rig.right_click(rig.folder_row(rig.browser().shown_folders().size() - 1));  // + New Folder
    EXPECT_EQ(rig.overlays.size(), 1u);

    // A user folder's menu has no Move to… row. The menu is popped by hand before the next click.
    rig.right_click(rig.folder_row(rig.folder_index("Pads")));
    EXPECT_EQ(rig.menu_rows(), (Strings{"Rename", "Delete"}));
    rig.overlays.pop_back();
    rig.click(rig.folder_row(rig.folder_index("Pads")));
    // The more dots open the same menu with the left button.
    rig.send(down(rig.more_dots(rig.browser().preset_row_rect(0)).x,
                  rig.more_dots(rig.browser().preset_row_rect(0)).y));
    // A press on the dots opens the menu without starting a drag.
    EXPECT_EQ(rig.menu_rows(), (Strings{"Rename", "Move to…", "Delete"}));
    EXPECT_FALSE(rig.browser().drag());
}

TEST(BrowserMenus, RenamingAPresetInPlaceAndThroughThePrompt) {
    Actions rig;
    // Row 0 of the preset menu is Rename.
    rig.right_click(rig.preset_row(rig.preset_index("Warm")));
    rig.choose(0);
    ASSERT_NE(rig.top_as<TextField>(), nullptr);
    EXPECT_EQ(rig.top_as<TextField>()->label(), "Preset Name");

    // A taken name keeps the field open with what was typed.
    rig.type("Air");
    // Air already exists in Pads, so Enter is refused and the field, its text and the files stay
    // as they were.
    rig.send(key(editor_key::ENTER));
    ASSERT_NE(rig.top_as<TextField>(), nullptr);
    EXPECT_EQ(rig.top_as<TextField>()->text(), "Air");
    EXPECT_TRUE(rig.notice());
    EXPECT_EQ(rig.files(), rig.before);

    // Three backspaces clear "Air". The saved file is Cool.preset, so the spaces around the typed
    // name are dropped.
    rig.send(key(editor_key::BACKSPACE));
    rig.send(key(editor_key::BACKSPACE));
    rig.send(key(editor_key::BACKSPACE));
    rig.type(" Cool ");
    rig.send(key(editor_key::ENTER));
    EXPECT_EQ(rig.overlays.size(), 1u);
    EXPECT_EQ(rig.files(), changed(rig.before, "Pads/Warm.preset", "Pads/Cool.preset"));
    EXPECT_EQ(rig.state.preset_name, "Cool");  // it was the current preset
    EXPECT_FALSE(rig.notice());
    EXPECT_EQ(rig.shown(), (Strings{"Air", "Cool"}));

    // Through the prompt: the field asks on its first tick and commits the answer.
    auto prompt = std::make_shared<FakePrompt>();
    // With a prompt set, the rename field hands its question to the prompt instead of taking keys.
    rig.state.set_prompt(prompt);
    rig.right_click(rig.preset_row(rig.preset_index("Air")));
    rig.choose(0);
    // The first tick opens the prompt, labelled as before and filled with the current name.
    rig.tick();
    ASSERT_EQ(prompt->opened.size(), 1u);
    EXPECT_EQ(prompt->opened[0].label, "Preset Name");
    EXPECT_EQ(prompt->opened[0].initial, "Air");
    prompt->answer_with("Breeze");
    // The second tick picks up the answer, renames and closes the field.
    rig.tick();
    EXPECT_EQ(rig.overlays.size(), 1u);
    EXPECT_EQ(rig.shown(), (Strings{"Breeze", "Cool"}));
    EXPECT_EQ(rig.state.preset_name, "Cool");  // another preset's rename leaves it
}

TEST(BrowserMenus, RenamingTheCurrentFolderMovesTheEditorsPlace) {
    Actions rig;
    // Renaming the current folder carries its presets along, and both the editor's place and the
    // browser's selection follow the new name.
    rig.right_click(rig.folder_row(rig.folder_index("Pads")));
    rig.choose(0);
    ASSERT_NE(rig.top_as<TextField>(), nullptr);
    EXPECT_EQ(rig.top_as<TextField>()->label(), "Folder Name");
    rig.type("Strings");
    rig.send(key(editor_key::ENTER));
    EXPECT_EQ(rig.overlays.size(), 1u);
    EXPECT_EQ(rig.state.place, user_place("Strings"));
    EXPECT_EQ(rig.browser().selected_folder(), user_place("Strings"));
    EXPECT_EQ(rig.shown(), (Strings{"Air", "Warm"}));
    // The file count is unchanged, since renaming moves files rather than copying them.
    EXPECT_EQ(rig.files().size(), rig.before.size());
    EXPECT_TRUE(rig.files().contains("Strings/Warm.preset"));
}

TEST(BrowserMenus, DeleteAsksWithTheCountAndDeletesOnlyWhatItNames) {
    Actions rig;
    struct Case {
        std::optional<std::string> folder;  // a folder row, else the preset Air
        std::string message;
    };
    const Case cases[] = {
        {"Pads", "Delete “Pads” and its 2 presets?"},
        {"Empty", "Delete “Empty”?"},
    };
    for (const Case& c : cases) {
        // Each case opens a folder's menu and chooses Delete (row 1), then checks the wording and
        // the dialog's fixed 260 × 74 size.
        rig.right_click(rig.folder_row(rig.folder_index(c.folder)));
        rig.choose(1);
        EXPECT_EQ(rig.confirm_message(), c.message);
        const Rect r = rig.top().rect();
        EXPECT_EQ((std::array{r.width, r.height}), (std::array{260.f, 74.f}));
        rig.overlays.pop_back();  // as Escape would
    }

    rig.right_click(rig.preset_row(rig.preset_index("Air")));
    // Row 2 of a user preset's menu is Delete.
    rig.choose(2);
    EXPECT_EQ(rig.confirm_message(), "Delete “Air”?");
    rig.press_action();
    EXPECT_EQ(rig.files(), changed(rig.before, "Pads/Air.preset", ""));
    EXPECT_EQ(rig.notice(), "Deleted “Air”");

    rig.right_click(rig.folder_row(rig.folder_index("Pads")));
    rig.choose(1);
    // With Air gone Pads holds one preset, so the count gives way to the singular wording.
    EXPECT_EQ(rig.confirm_message(), "Delete “Pads” and its preset?");
    rig.press_action();
    // Deleting Pads removes Warm with it, leaving only Alpha in the root.
    EXPECT_EQ(rig.files(), (Files{{"Alpha.preset", rig.before.at("Alpha.preset")}}));
    // The editor loses its place while keeping Warm as its preset name, and the browser falls back
    // to Uncategorised.
    EXPECT_EQ(rig.state.place, std::nullopt);  // its folder is gone; the name stays
    EXPECT_EQ(rig.state.preset_name, "Warm");
    EXPECT_EQ(rig.browser().selected_folder(), user_place(std::nullopt));
}

TEST(BrowserMenus, MoveToListsTheOtherFoldersAndTheBrowserFollowsTheMove) {
    Actions rig;
    rig.right_click(rig.preset_row(rig.preset_index("Warm")));
    // Row 1 is Move to…. Its list leaves out Pads, the preset's own folder, and row 1 of it is
    // Empty.
    rig.choose(1);
    EXPECT_EQ(rig.menu_rows(), (Strings{"Uncategorised", "Empty"}));
    rig.choose(1);
    EXPECT_EQ(rig.files(), changed(rig.before, "Pads/Warm.preset", "Empty/Warm.preset"));
    EXPECT_EQ(rig.state.place, user_place("Empty"));
    EXPECT_EQ(rig.browser().selected_folder(), user_place("Empty"));
    // The moved preset is selected as row 0 of its new folder.
    EXPECT_EQ(rig.browser().presets().selected(), 0u);

    // From Uncategorised the choices are the two named folders.
    rig.click(rig.folder_row(rig.folder_index(std::nullopt)));
    rig.right_click(rig.preset_row(0));
    rig.choose(1);
    EXPECT_EQ(rig.menu_rows(), (Strings{"Empty", "Pads"}));

    // Near the bottom of the layout a short menu opens above the pointer.
    const Rect above = PresetBrowser::move_to_menu(rig.browser().shared(), {1110, 560},
                                                   {"Warm", "Pads"}, user_place("Pads"), 1120, 570)
                           ->rect();
    // The menu is pushed left to end at the layout's right edge of 1120, which makes it 152 wide.
    EXPECT_EQ(above.x, 1120 - 152);
    // Near the bottom edge of 570, the menu's bottom lands on the pointer's y.
    EXPECT_EQ(above.y + above.height, 560);  // two rows, above the pointer
}

TEST(BrowserMenus, TheMoveToMenuKeepsEveryFolderReachable) {
    BrowserRig rig;
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE((*rig.state.store->borrow_mut())->create_folder(fmt::format("F{:02}", i)));
    rig.open();
    const Files before = rig.files();
    const auto shared = rig.browser().shared();
    auto menu = PresetBrowser::move_to_menu(shared, {600, 500}, {"Alpha", std::nullopt},
                                            user_place(std::nullopt), 1120, 570);
    const Rect r = menu->rect();
    // The menu is clamped inside a 2 px margin of the 570 px layout height.
    EXPECT_GE(r.y, 2);
    EXPECT_LE(r.y + r.height, 568);
    // Every folder but Uncategorised, the preset's own: 40 + Empty + Pads = 42 rows.
    EXPECT_EQ(menu->rows().size(), 42u);
    rig.overlays.push_back(std::move(menu));
    // END reaches the last row, Pads, even though the list scrolls, and ENTER moves Alpha there.
    rig.send(key(editor_key::END));
    rig.send(key(editor_key::ENTER));
    EXPECT_EQ(rig.files(), changed(before, "Alpha.preset", "Pads/Alpha.preset"));
}

TEST(BrowserMenus, ExportsOnePresetOrEveryUserPreset) {
    Actions rig;
    // Without a preset name, the single-preset export is named Init.
    rig.state.preset_name.reset();
    rig.click(
        {rig.browser().footer_button_rect(0).x + 5, rig.browser().footer_button_rect(0).y + 5});
    EXPECT_EQ(rig.menu_rows(), (Strings{"This preset…", "All user presets…"}));
    const Rect menu = rig.top().rect();
    EXPECT_EQ(menu.x, rig.browser().footer_button_rect(0).x);
    // The export menu opens directly above the footer button, with its left edge aligned to the
    // button's.
    EXPECT_EQ(menu.y + menu.height, rig.browser().footer_button_rect(0).y);
    rig.choose(0);
    ASSERT_EQ(rig.io->exported.size(), 1u);
    EXPECT_EQ(rig.io->exported[0].first, "Init.preset");
    EXPECT_EQ(parse_preset(rig.io->exported[0].second)->name, "Init");

    rig.click(
        {rig.browser().footer_button_rect(0).x + 5, rig.browser().footer_button_rect(0).y + 5});
    rig.choose(1);
    ASSERT_EQ(rig.io->exported.size(), 2u);
    EXPECT_EQ(rig.io->exported[1].first, "User presets.presetbank");
    // The bank holds all three user presets: Alpha, Warm and Air. Exporting leaves the files and
    // overlays untouched.
    EXPECT_EQ(read_library(rig.io->exported[1].second)->presets.size(), 3u);
    EXPECT_EQ(rig.files(), rig.before);
    EXPECT_EQ(rig.overlays.size(), 1u);

    BrowserRig empty;
    // The empty folder Empty remains, but no preset is left anywhere.
    ASSERT_TRUE((*empty.state.store->borrow_mut())->delete_folder("Pads"));
    ASSERT_TRUE((*empty.state.store->borrow_mut())->delete_preset({"Alpha", std::nullopt}));
    empty.open();
    empty.click(
        {empty.browser().footer_button_rect(0).x + 5, empty.browser().footer_button_rect(0).y + 5});
    empty.choose(1);
    // With no user presets nothing is exported, and a notice explains why.
    EXPECT_TRUE(empty.io->exported.empty());
    EXPECT_EQ(empty.notice(), "No user presets to export");
}

TEST(BrowserMenus, NewFolderOpensItsRenameFieldOverItsRow) {
    Actions rig;
    // The last folder row is + New Folder. Clicking it creates and selects a folder named "New
    // Folder" at once.
    rig.click(rig.folder_row(rig.browser().shown_folders().size() - 1));
    ASSERT_NE(rig.top_as<TextField>(), nullptr);
    EXPECT_EQ(rig.top_as<TextField>()->text(), "New Folder");
    EXPECT_EQ(rig.browser().selected_folder(), user_place("New Folder"));
    const Rect field = rig.top().rect();
    const Rect row = rig.browser().folder_row_rect(rig.folder_index("New Folder"));
    // The field covers the new row's x, y and width.
    EXPECT_EQ((std::array{field.x, field.y, field.width}), (std::array{row.x, row.y, row.width}));
    // Typed text replaces the initial name, and Enter renames the folder to Keys.
    rig.type("Keys");
    rig.send(key(editor_key::ENTER));
    EXPECT_EQ(rig.browser().selected_folder(), user_place("Keys"));
    EXPECT_EQ(rig.files(), rig.before);  // an empty folder holds no files
}

}  // namespace
}  // namespace fl::testing
