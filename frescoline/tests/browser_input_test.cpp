/*
 * Drives the preset browser with drags, scroll bar presses, notices, row clicks, footer buttons
 * and cursor queries through the rig's event path. Most tests use a rig whose Pads folder holds 22
 * presets, enough to scroll, with Air current. They then compare the files on disk with the
 * snapshot taken at setup, and check the editor's place and name and the browser's selection and
 * notice.
 */
#include <gtest/gtest.h>

#include "browser_fixture.hpp"
#include "frescoline/memory_preset_store.hpp"
#include "frescoline/preset_library.hpp"
#include "frescoline/save_preset_as.hpp"

namespace fl::testing {
namespace {

using Strings = std::vector<std::string>;
using Files = std::map<std::string, std::string>;
using K = WidgetResponse::Kind;

// Pads holds 22 presets, more than its list shows; Air is the current one.
struct Drags : BrowserRig {
    Files before;
    Drags() {
        // Twenty presets, P00 to P19, join Warm and Air in Pads.
        for (int i = 0; i < 20; ++i) {
            const std::string name = fmt::format("P{:02}", i);
            EXPECT_TRUE(
                (*state.store->borrow_mut())->save({name, "Pads"}, preset_file(name, 0.5f)));
        }
        state.place = user_place("Pads");
        state.preset_name = "Air";
        open();
        before = files();
    }
    Position folder(std::optional<std::string> name) { return folder_row(folder_index(name)); }
    void drag_air_to(Position to) {
        const Position air = preset_row(preset_index("Air"));
        send(down(air.x, air.y));
        // A 10 px move after the press is enough to start the drag.
        send(move_to(air.x + 10, air.y));
        ASSERT_TRUE(browser().drag());
        send(move_to(to.x, to.y));
    }
};

// Like changed in the actions tests, but `to` is always filled.
Files moved(Files files, const std::string& from, const std::string& to) {
    files[to] = files.at(from);
    files.erase(from);
    return files;
}

TEST(BrowserDrag, DroppingOnAFolderMovesThePresetAndTheEditorFollows) {
    Drags rig;
    const Position empty = rig.folder("Empty");
    rig.drag_air_to(empty);
    // While hovering, the drop target is the Empty folder.
    EXPECT_EQ(rig.browser().drop_target(*rig.browser().drag())->folder, "Empty");
    rig.send(up(empty.x, empty.y));
    EXPECT_FALSE(rig.browser().drag());
    EXPECT_EQ(rig.files(), moved(rig.before, "Pads/Air.preset", "Empty/Air.preset"));
    EXPECT_EQ(rig.state.place, user_place("Empty"));
    EXPECT_EQ(rig.state.preset_name, "Air");
    EXPECT_EQ(rig.browser().selected_folder(), user_place("Empty"));
    EXPECT_EQ(rig.shown(), (Strings{"Air"}));
    // The editor follows its current preset into Empty, where it is the only and selected row.
    EXPECT_EQ(rig.browser().presets().selected(), 0u);

    // Another preset moves alone: the editor's place stays.
    rig.click(rig.folder("Pads"));
    const Position root = rig.folder(std::nullopt);
    const Position first = rig.preset_row(rig.preset_index("P00"));
    rig.send(down(first.x, first.y));
    // A single long move starts the drag and reaches Uncategorised.
    rig.send(move_to(root.x, root.y));
    rig.send(up(root.x, root.y));
    EXPECT_TRUE(rig.files().contains("P00.preset"));
    // P00 was not the current preset, so the editor's place stays in Empty.
    EXPECT_EQ(rig.state.place, user_place("Empty"));
}

TEST(BrowserDrag, ADragDrawsTheTargetOutlineAndTheGhost) {
    Drags rig;
    const Rect target = rig.browser().folder_row_rect(rig.folder_index("Empty"));
    // Paints the browser into a frame of the layout's size and tests the pixel at the target row's
    // left edge, halfway down, for the outline's red.
    auto red_at_target = [&] {
        auto frame = OwnedPixmap::create(1120, 570).value();
        Pixmap view = frame.view();
        rig.browser().paint(view, Transform::identity());
        const uint8_t* p = view.pixel(static_cast<uint32_t>(target.x + 0.5f),
                                      static_cast<uint32_t>(target.y + target.height / 2));
        return p[0] == 226 && p[1] == 38 && p[2] == 46;
    };
    const Position air = rig.preset_row(rig.preset_index("Air"));
    rig.send(down(air.x, air.y));
    // A press alone draws no outline; only hovering over a folder does.
    EXPECT_FALSE(red_at_target());
    const Position empty = rig.folder("Empty");
    rig.send(move_to(empty.x, empty.y));
    EXPECT_TRUE(red_at_target());
    // The ghost carries the name next to the pointer, inside the browser.
    const Rect ghost = rig.browser().drag_ghost_rect(*rig.browser().drag(), 1);
    // The ghost starts 10 px right of the pointer and is 18 px tall, centred on the pointer's y.
    EXPECT_EQ(ghost.x, empty.x + 10);
    EXPECT_EQ(ghost.y, empty.y - 9);
    EXPECT_EQ(ghost.height, 18);
    rig.send(up(empty.x, empty.y));
    // The outline goes once the button is released.
    EXPECT_FALSE(red_at_target());
}

TEST(BrowserDrag, DropsOutsideAUserFolderChangeNothing) {
    Drags rig;
    const PresetBrowser& b = rig.browser();
    const Rect presets = b.preset_rows_area();
    // None of these is a user folder other than Air's own, so there is no drop target and no move.
    const Position targets[] = {
        rig.folder("Pads"),                                     // its own folder
        rig.folder_row(0),                                      // FACTORY
        rig.folder_row(1),                                      // a factory category
        rig.folder_row(b.shown_folders().size() - 1),           // + New Folder
        {presets.x + 30, presets.y + 100},                      // the preset list
        {b.rect().x + 200, b.rect().y + b.rect().height - 10},  // the footer's notice line
    };
    for (const Position& p : targets) {
        rig.drag_air_to(p);
        EXPECT_FALSE(rig.browser().drop_target(*rig.browser().drag()));
        rig.send(up(p.x, p.y));
        EXPECT_EQ(rig.files(), rig.before);
        EXPECT_EQ(rig.state.place, user_place("Pads"));
    }
}

TEST(BrowserDrag, TheScrollBarThumbScrollsAndMovesNothing) {
    Drags rig;
    const List& list = rig.browser().presets();
    ASSERT_TRUE(list.has_scroll_bar());
    const Rect r = list.rect();
    // 6 px in from the list's right edge is on the scroll bar. The press lands 2 px inside the
    // thumb.
    const float x = r.x + r.width - 6;
    const float top = list.thumb_span().first;
    rig.send(down(x, top + 2));
    rig.send(move_to(x, top + 60));
    EXPECT_FALSE(rig.browser().drag());
    // Dragging the thumb 58 px scrolls the list and starts no preset drag. The later release over
    // Empty moves nothing.
    EXPECT_GT(rig.browser().presets().scroll(), 0);
    const Position empty = rig.folder("Empty");
    rig.send(move_to(empty.x, empty.y));
    rig.send(up(empty.x, empty.y));
    EXPECT_EQ(rig.files(), rig.before);
}

TEST(BrowserDrag, AnImportFinishingMidDragStillMovesTheDraggedPreset) {
    Drags rig;
    MemoryPresetStore other;
    // Aaa sorts before Air, so importing it shifts the rows under the drag.
    ASSERT_TRUE(other.save({"Aaa", "Pads"}, preset_file("Aaa", 0.1f)));
    const std::string library = write_library(other, std::nullopt).text;

    const Position empty = rig.folder("Empty");
    rig.drag_air_to(empty);
    rig.state.import_data(library);
    rig.refresh();
    ASSERT_EQ(rig.shown().front(), "Aaa");  // the rows moved under the drag
    // The drop still moves Air rather than the preset now in its old row.
    rig.send(move_to(empty.x, empty.y + 1));
    rig.send(up(empty.x, empty.y + 1));
    Files expected = moved(rig.before, "Pads/Air.preset", "Empty/Air.preset");
    // Aaa's contents are read back from disk, since only its presence matters here.
    expected["Pads/Aaa.preset"] = rig.files().at("Pads/Aaa.preset");
    EXPECT_EQ(rig.files(), expected);
}

TEST(BrowserDrag, FocusLossAndNewPressesEndADrag) {
    // Pass 0 cancels with focus loss, pass 1 with a right press.
    for (int right_press = 0; right_press < 2; ++right_press) {
        Drags rig;
        const Rect b = rig.browser().rect();
        // A right press over no row, as when the release was missed.
        const InputEvent cancel =
            right_press ? InputEvent{input_event::ButtonDown{
                              {}, {b.x + 50, b.y + b.height - 10}, MouseButton::right}}
                        : InputEvent{input_event::FocusLost{}};
        const Position empty = rig.folder("Empty");
        rig.drag_air_to(empty);
        rig.send(cancel);
        EXPECT_FALSE(rig.browser().drag());
        // The stray release after the cancel moves nothing.
        rig.send(up(empty.x, empty.y));
        // The next click on a folder only shows it.
        rig.click(empty);
        EXPECT_EQ(rig.files(), rig.before);
        EXPECT_EQ(rig.browser().selected_folder(), user_place("Empty"));
    }
}

TEST(BrowserDrag, APressInTheGapReleasedOverARowLoadsNothing) {
    Drags rig;
    // Makes P01 current. The drag onto Air's own folder leaves the rows as they were.
    rig.state.preset_name = "P01";
    rig.refresh();
    const Position pads = rig.folder("Pads");
    rig.drag_air_to(pads);  // onto its own folder: nothing is rebuilt
    rig.send(up(pads.x, pads.y));
    const Position air = rig.preset_row(rig.preset_index("Air"));
    const Rect gap_left = rig.browser().folder_list_rect();
    // A press in the gap right of the folder list, released over Air's row, is no click on that
    // row, so the preset does not change.
    rig.send(down(gap_left.x + gap_left.width + 2, air.y));
    rig.send(up(air.x, air.y));
    EXPECT_EQ(rig.state.preset_name, "P01");
    EXPECT_EQ(rig.files(), rig.before);
}

TEST(BrowserRefresh, ANoticeAloneKeepsTheListsAndTheBrowsersOwnNoticeStays) {
    Drags rig;
    const Rect area = rig.browser().preset_rows_area();
    // A wheel of -3 scrolls the preset list down.
    rig.send(wheel(area.x + 10, area.y + 10, -3));
    const float scroll = rig.browser().presets().scroll();
    ASSERT_GT(scroll, 0);

    rig.state.set_notice("Exported “Air”");
    // A new editor notice only damages; the lists keep their scroll.
    EXPECT_EQ(rig.refresh(), WidgetUpdate::Kind::damage);
    EXPECT_EQ(rig.browser().presets().scroll(), scroll);
    EXPECT_EQ(rig.notice(), "Exported “Air”");
    // The editor's notice expires: its copy goes.
    rig.state.notice.reset();
    rig.refresh();
    EXPECT_EQ(rig.notice(), std::nullopt);

    rig.state.set_notice("Saved “Air”");
    rig.refresh();
    // The browser's own notice outlives the reset of the editor's notice, and the scroll still
    // holds.
    BrowserShared::set_notice(rig.browser().shared(), "“Air” has gone");
    rig.state.notice.reset();
    rig.refresh();
    EXPECT_EQ(rig.notice(), "“Air” has gone");
    EXPECT_EQ(rig.browser().presets().scroll(), scroll);

    // A new current preset rebuilds the lists around it.
    rig.state.preset_name = "P19";
    // A changed preset name rebuilds the lists with a redraw and selects the new row.
    EXPECT_EQ(rig.refresh(), WidgetUpdate::Kind::redraw);
    EXPECT_EQ(rig.browser().presets().selected(), rig.preset_index("P19"));
}

TEST(BrowserRefresh, AnEditorNoticePresentAtOpeningIsNotShown) {
    BrowserRig rig;
    rig.state.set_notice("Imported “X”");
    rig.open();
    // A notice already present at opening is not copied, so the first refresh does nothing.
    EXPECT_EQ(rig.refresh(), WidgetUpdate::Kind::nothing);
    EXPECT_EQ(rig.notice(), std::nullopt);
}

TEST(BrowserLoading, ARowLoadsByItsNameOrTellsWhyNot) {
    Drags rig;
    const auto pads = rig.dir.path() / "Pads";
    // P00 now claims another name, and P01 is not a preset.
    write_file(pads / "P00.preset", preset_file("Something Else", 0.25f));
    write_file(pads / "P01.preset", "not a preset");

    rig.click(rig.preset_row(rig.preset_index("P00")));
    // The row's name wins over the one inside the file, while the values come from the file.
    EXPECT_EQ(rig.state.preset_name, "P00");
    EXPECT_FLOAT_EQ(rig.value(CUTOFF), 0.25f);
    EXPECT_EQ(rig.notice(), std::nullopt);

    rig.click(rig.preset_row(rig.preset_index("P01")));
    // The notice starts with the quoted name, then a colon and the reason.
    EXPECT_EQ(rig.notice().value_or("").rfind("“P01”: ", 0), 0u);
    // Deleted behind the browser's back.
    const Position p02 = rig.preset_row(rig.preset_index("P02"));
    std::filesystem::remove(pads / "P02.preset");
    rig.click(p02);
    EXPECT_EQ(rig.notice(), "“P02” has gone");
    // A missing file leaves the name and values of the earlier load.
    EXPECT_EQ(rig.state.preset_name, "P00");
    EXPECT_FLOAT_EQ(rig.value(CUTOFF), 0.25f);

    // A factory preset is found by its category and name.
    rig.click(rig.folder_row(2));  // Pad
    rig.click(rig.preset_row(0));
    EXPECT_EQ(rig.state.preset_name, "Glass");
    EXPECT_EQ(rig.state.place, (PresetPlace{PresetPlace::Factory{"Pad"}}));
    EXPECT_FLOAT_EQ(rig.value(CUTOFF), 0.9f);
}

TEST(BrowserFooter, CommandsRunOnPress) {
    Drags rig;
    // Presses the footer button with that label; a press alone runs it.
    auto press = [&](std::string_view label) {
        const auto labels = rig.browser().footer_labels();
        const size_t i = std::find(labels.begin(), labels.end(), label) - labels.begin();
        const Rect r = rig.browser().footer_button_rect(i);
        return rig.send(down(r.x + 3, r.y + 3));
    };
    BrowserShared::set_notice(rig.browser().shared(), "old");
    // Random clears the browser's notice and the editor's place, and redraws.
    EXPECT_EQ(press("Random"), K::redraw);
    EXPECT_EQ(rig.notice(), std::nullopt);
    EXPECT_EQ(rig.state.place, std::nullopt);
    BrowserShared::set_notice(rig.browser().shared(), "old");
    press("Init");
    EXPECT_EQ(rig.state.preset_name, std::nullopt);
    EXPECT_EQ(rig.notice(), std::nullopt);

    // Init has no name: Save asks for one over the browser.
    EXPECT_EQ(press("Save"), K::open);
    ASSERT_NE(rig.top_as<SavePresetAsDialog>(), nullptr);
    rig.overlays.pop_back();
    EXPECT_EQ(press("Save As…"), K::open);
    ASSERT_NE(rig.top_as<SavePresetAsDialog>(), nullptr);
    rig.overlays.pop_back();

    rig.state.preset_name = "Air";
    rig.state.place = user_place("Pads");
    rig.refresh();
    press("Save");
    // Save writes the editor's notice, and the browser shows the same text.
    EXPECT_EQ(rig.state.notice, "Saved “Air”");
    EXPECT_EQ(rig.notice(), "Saved “Air”");
    press("Import");
    EXPECT_EQ(rig.io->imports, 1);

    // The close box closes even while a search is typed.
    rig.type("P1");
    const Rect close = rig.browser().close_area();
    EXPECT_EQ(rig.send(down(close.x + 3, close.y + 3)), K::close);
}

TEST(BrowserCursor, AHandOverEveryRowAndAnArrowElsewhere) {
    BrowserRig rig;
    const PresetBrowser& b = rig.open();
    EXPECT_EQ(b.cursor(rig.folder_row(0).x, rig.folder_row(0).y), CURSOR_POINTING_HAND);
    EXPECT_EQ(b.cursor(rig.preset_row(0).x, rig.preset_row(0).y), CURSOR_POINTING_HAND);
    // Row 5 holds no preset, so an arrow is shown there, as over a footer button.
    EXPECT_EQ(b.cursor(rig.preset_row(5).x, rig.preset_row(5).y), CURSOR_ARROW);
    const Rect f = b.footer_button_rect(0);
    EXPECT_EQ(b.cursor(f.x + 2, f.y + 2), CURSOR_ARROW);
}

}  // namespace
}  // namespace fl::testing
