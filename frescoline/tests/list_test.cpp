/*
 * Tests for the List widget: choosing rows by pointer or Enter, keyboard moves, centring, scroll
 * bar paging and thumb drags, the wheel, hover damage, painting and ellipsis cutting. ListFixture
 * places a list at (10, 20), 200 wide, with a callback that records each chosen row and answers
 * close, so a choice shows up as K::close from send. The tests assume this geometry: rows are 18
 * high and start 3 below the list's top, so the view of a list built for `visible` rows is 18 *
 * visible high.
 */
#include "frescoline/list.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "editor_fixture.hpp"
#include "widget_events.hpp"

namespace fl {
namespace {

using testing::down;
using testing::key;
using testing::move_to;
using testing::up;
using K = WidgetResponse::Kind;
namespace k = editor_key;

// Gives "Row 0" to "Row n-1"; n = 0 gives the empty list used by the empty-list tests.
std::vector<std::string> numbered(size_t n) {
    std::vector<std::string> rows;
    for (size_t i = 0; i < n; ++i) rows.push_back("Row " + std::to_string(i));
    return rows;
}

// A list at (10, 20) whose view shows `visible` rows, remembering what was chosen.
struct ListFixture {
    testing::Editor editor;
    std::vector<uint64_t> chosen;
    List list;

    // The 6 added to 18 rows per visible row leaves 3 above and 3 below the rows, so 10 visible
    // rows give a height of 186 and a view of 180.
    ListFixture(size_t rows, float visible)
        : list({10, 20, 200, 18 * visible + 6}, numbered(rows), [this](uint64_t row, EditorState&) {
              chosen.push_back(row);
              return WidgetResponse::close();
          }) {}

    // Keeps only the response kind; tests that need the damage rects call list.event directly.
    K send(const InputEvent& e) { return list.event(e, editor.state).kind; }
    // The vertical centre of a row as shown.
    float row_y(uint64_t row) const { return 20 + 3 + 18 * row - list.scroll() + 9; }
};

// With 5 rows and room for 5, the content fits, so there is no scroll bar.
TEST(List, PressSelectsAndReleaseOnTheSameRowChooses) {
    ListFixture f(5, 5);
    EXPECT_FALSE(f.list.has_scroll_bar());
    EXPECT_EQ(f.send(down(50, f.row_y(1))), K::redraw);
    EXPECT_EQ(f.send(up(60, f.row_y(1))), K::close);
    EXPECT_EQ(f.chosen, std::vector<uint64_t>{1});

    // A release on another row chooses nothing, though the press selected.
    EXPECT_EQ(f.send(down(50, f.row_y(2))), K::redraw);
    // The press on row 2 selected it; the release on row 3 chooses nothing and leaves the
    // selection at row 2.
    EXPECT_EQ(f.send(up(50, f.row_y(3))), K::nothing);
    EXPECT_EQ(f.list.selected(), 2u);
    // The press is used up by its release.
    EXPECT_EQ(f.send(up(50, f.row_y(2))), K::nothing);
    // Outside the rows: the border, below the last row.
    EXPECT_EQ(f.send(down(10.5f, f.row_y(0))), K::nothing);
    // Rows 0 to 4 span y 23 to 113, so y 113 is the first pixel below the last row.
    EXPECT_EQ(f.send(down(50, 20 + 18 * 5 + 3)), K::nothing);
    EXPECT_EQ(f.chosen, std::vector<uint64_t>{1});
    // The hand shows over a row; y 21 lies in the 3-pixel inset above row 0, so it gets the arrow.
    EXPECT_EQ(f.list.cursor(50, f.row_y(4)), CURSOR_POINTING_HAND);
    EXPECT_EQ(f.list.cursor(50, 21), CURSOR_ARROW);
}

// Pages move by 10 rows and clamp at both ends: from 12 PAGE_UP gives 2, from 3 it gives 0, and
// from 25 PAGE_DOWN gives 29. With no selection, the arrows and PAGE_UP select row 0 and END
// selects row 29.
TEST(List, KeysMoveTheSelectionAndKeepItInView) {
    struct Case {
        std::optional<uint64_t> from;
        EditorKey key;
        uint64_t want;
    };
    // 30 rows, a page of 10.
    const Case cases[] = {
        {3, k::PAGE_UP, 0},         {12, k::PAGE_UP, 2},     {std::nullopt, k::PAGE_UP, 0},
        {15, k::PAGE_DOWN, 25},     {25, k::PAGE_DOWN, 29},  {std::nullopt, k::ARROW_UP, 0},
        {0, k::ARROW_UP, 0},        {29, k::ARROW_DOWN, 29}, {std::nullopt, k::ARROW_DOWN, 0},
        {std::nullopt, k::END, 29}, {7, k::HOME, 0},
    };
    // Each case gets a fresh list, so selection and scroll start from select_centred alone.
    for (const Case& c : cases) {
        ListFixture f(30, 10);
        if (c.from) f.list.select_centred(*c.from);
        EXPECT_EQ(f.send(key(c.key)), K::redraw);
        EXPECT_EQ(f.list.selected(), c.want) << c.key << " from " << c.from.value_or(99);
        // The selected row lies wholly inside the view.
        const float top = 18.0f * c.want - f.list.scroll();
        EXPECT_GE(top, 0);
        EXPECT_LE(top + 18, 180);
    }
    ListFixture f(30, 10);
    f.send(key(k::END));
    EXPECT_EQ(f.list.scroll(), f.list.max_scroll());
    // 30 rows of 18 make 540 of content; minus the 180 view, that leaves 360.
    EXPECT_EQ(f.list.max_scroll(), 540 - 180);
    // Neither this Enter, sent with false as its third argument, nor a plain letter chooses the
    // selected row 29.
    EXPECT_EQ(f.send(key(k::ENTER, {}, false)), K::nothing);
    EXPECT_EQ(f.send(key('a')), K::nothing);
    EXPECT_EQ(f.send(key(k::ENTER)), K::close);
    EXPECT_EQ(f.chosen, std::vector<uint64_t>{29});
}

TEST(List, EnterWithoutSelectionAndAnEmptyListDoNothing) {
    ListFixture some(3, 5);
    EXPECT_EQ(some.send(key(k::ENTER)), K::nothing);
    ListFixture empty(0, 5);
    for (EditorKey key_code : {k::ENTER, k::ARROW_DOWN, k::END, k::PAGE_DOWN})
        EXPECT_EQ(empty.send(key(key_code)), K::nothing);
    EXPECT_EQ(empty.list.selected(), std::nullopt);
    EXPECT_TRUE(empty.chosen.empty());
    EXPECT_FALSE(empty.list.has_scroll_bar());
}

// For row 15 the scroll is 270 - 81 = 189, which puts the row's centre mid-view. For row 1, 18 -
// 81 is negative and clamps to 0. For row 29, 441 clamps to the maximum of 360. Row 30 is past the
// end, so the selection clamps to 29.
TEST(List, SelectCentredCentresTheRowWithinTheScrollRange) {
    ListFixture f(30, 10);
    f.list.select_centred(15);
    EXPECT_EQ(f.list.scroll(), 18 * 15 - (180 - 18) / 2.0f);
    f.list.select_centred(1);
    EXPECT_EQ(f.list.scroll(), 0);
    f.list.select_centred(29);
    EXPECT_EQ(f.list.scroll(), f.list.max_scroll());
    f.list.select_centred(30);
    EXPECT_EQ(f.list.selected(), 29u);
}

TEST(List, ScrollBarPagesAndTheThumbDragsOverItsWholeTravel) {
    // The thumb's length is 176 * 180 / 540 ≈ 58.7, so it spans 25 to round(83.7) = 84. The bar's
    // column is probed at x 204, 6 inside the right edge at 210.
    ListFixture f(30, 10);  // track 176 high, thumb 176 * 180 / 540
    ASSERT_TRUE(f.list.has_scroll_bar());
    const float bar_x = 10 + 200 - 6;
    auto [top, bottom] = f.list.thumb_span();
    EXPECT_EQ(top, 25);
    EXPECT_EQ(bottom, std::round(25 + 176 * 180 / 540.0f));

    // Paging below the thumb, then above it, never past the ends.
    EXPECT_EQ(f.send(down(bar_x, 190)), K::redraw);
    EXPECT_EQ(f.list.scroll(), 162);
    EXPECT_EQ(f.send(down(bar_x, 199)), K::redraw);
    EXPECT_EQ(f.send(down(bar_x, 199)), K::redraw);
    EXPECT_EQ(f.list.scroll(), f.list.max_scroll());
    EXPECT_EQ(f.send(down(bar_x, 24)), K::redraw);
    EXPECT_EQ(f.list.scroll(), 360 - 162);
    f.send(down(bar_x, 24));
    EXPECT_EQ(f.list.scroll(), 360 - 2 * 162);
    f.send(down(bar_x, 24));
    EXPECT_EQ(f.list.scroll(), 0);
    // Releases the last page press so that the drag below starts a new press.
    f.send(up(bar_x, 24));

    // The whole travel of the thumb is the whole scroll range.
    std::tie(top, bottom) = f.list.thumb_span();
    // Travel is the track length minus the thumb length; moving the grab point by exactly that
    // much must reach max_scroll.
    const float travel = 176 - (bottom - top);
    EXPECT_EQ(f.send(down(bar_x, top + 2)), K::redraw);
    EXPECT_EQ(f.send(move_to(bar_x, top + 2 + travel)), K::redraw);
    EXPECT_EQ(f.list.scroll(), f.list.max_scroll());
    f.send(move_to(bar_x, top + 2 + 3 * travel));
    EXPECT_EQ(f.list.scroll(), f.list.max_scroll());
    // Dragging far past either end clamps to the scroll range, and ending a drag never chooses a
    // row.
    f.send(move_to(bar_x, top - 50));
    EXPECT_EQ(f.list.scroll(), 0);
    EXPECT_EQ(f.send(up(bar_x, top - 50)), K::redraw);
    EXPECT_TRUE(f.chosen.empty());
    // Rows end where the bar's column begins.
    EXPECT_EQ(f.list.row_at(10 + 200 - 9.5f, f.row_y(0)), 0u);
    EXPECT_EQ(f.list.row_at(10 + 200 - 9, f.row_y(0)), std::nullopt);
}

// A wheel step of -1 scrolls down by one 18-pixel row, so -2 gives 36. A positive step at the top
// changes nothing and asks for no redraw; -100 clamps to the maximum.
TEST(List, WheelScrollsAndRedrawsOnlyOnChange) {
    ListFixture f(30, 10);
    EXPECT_EQ(f.send(testing::wheel(50, 50, 1)), K::nothing);  // already at the top
    EXPECT_EQ(f.send(testing::wheel(50, 50, -2)), K::redraw);
    EXPECT_EQ(f.list.scroll(), 36);
    EXPECT_EQ(f.send(testing::wheel(50, 50, -100)), K::redraw);
    EXPECT_EQ(f.list.scroll(), f.list.max_scroll());
}

// Damage bands run from x 11 to 209, inside the 1-pixel border, and start at y 23 for row 0 with
// no scroll.
TEST(List, HoverDamagesOnlyTheOldAndNewRowBands) {
    ListFixture f(30, 10);
    f.list.select_centred(0);
    const auto hover = [&](float y) { return f.list.event(move_to(50, y), f.editor.state); };
    WidgetResponse r = hover(f.row_y(0));
    ASSERT_EQ(r.kind, K::damage);
    EXPECT_EQ(r.rects, (std::vector<Rect>{{11, 23, 198, 18}}));
    r = hover(f.row_y(1));
    ASSERT_EQ(r.kind, K::damage);
    EXPECT_EQ(r.rects, (std::vector<Rect>{{11, 23, 198, 18}, {11, 41, 198, 18}}));
    // A move within the hovered row changes nothing, so nothing is damaged.
    EXPECT_EQ(hover(f.row_y(1) + 3).kind, K::nothing);
    // The wheel moves the rows under the resting pointer: it hovers row 2 now.
    f.send(testing::wheel(50, 50, -0.5f));
    EXPECT_EQ(f.list.hovered(), 2u);
    // A row scrolled half out of view damages only its visible part.
    r = hover(f.row_y(0) + 4);
    ASSERT_EQ(r.kind, K::damage);
    EXPECT_EQ(r.rects, (std::vector<Rect>{{11, 50, 198, 18}, {11, 23, 198, 9}}));
    // y 5 is above the list, so only the old hovered row's visible part is damaged and nothing
    // stays hovered.
    r = hover(5);
    ASSERT_EQ(r.kind, K::damage);
    EXPECT_EQ(r.rects, (std::vector<Rect>{{11, 23, 198, 9}}));
    EXPECT_EQ(f.list.hovered(), std::nullopt);
}

// The brightest channel inside a rectangle of the pixmap.
uint8_t brightest(const Pixmap& p, int x0, int y0, int x1, int y1) {
    uint8_t most = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) most = std::max(most, p.pixel(x, y)[0]);
    return most;
}

// The three rows span y 3 to 21, 21 to 39 and 39 to 57. Style 1 on row 0 must paint it at least 60
// dimmer than a normal row. Row 2, which gets no style from the one-entry list, must paint like
// row 1. The list has no callback, since painting never chooses a row.
TEST(List, PaintsRowsInTheirStyleAndAnEmptyListAsABox) {
    testing::Editor editor;
    auto frame = *OwnedPixmap::create(120, 120);
    Pixmap view = frame.view();
    List list({0, 0, 120, 6 + 18 * 3}, {"Header", "Header", "Header"}, nullptr);
    list.set_styles({1});
    list.paint(view, Transform::identity());
    const uint8_t dim = brightest(view, 9, 3, 100, 21);
    const uint8_t normal = brightest(view, 9, 21, 100, 39);
    EXPECT_GT(normal, 200);
    EXPECT_LT(dim, normal - 60);
    EXPECT_EQ(brightest(view, 9, 39, 100, 57), normal);

    // Nothing but the background inside an empty list's border.
    auto empty_frame = *OwnedPixmap::create(60, 60);
    Pixmap empty = empty_frame.view();
    // The empty list paints only background from x and y 2 to 57; its outline at x 0 must be
    // brighter than the background.
    List({0, 0, 60, 60}, {}, nullptr).paint(empty, Transform::identity());
    const Rgba8 bg = current_palette().background;
    for (int y = 2; y < 58; ++y)
        for (int x = 2; x < 58; ++x) ASSERT_EQ(empty.pixel(x, y)[0], bg.r) << x << "," << y;
    EXPECT_GT(empty.pixel(0, 30)[0], bg.r);  // the outline
}

// Text starts at 10 + 9 = 19. Without a scroll bar the rows end at 209; a `clear` of 30 keeps text
// before 179.
TEST(List, ALongRowEndsInAnEllipsisBeforeTheRowsEdgeOrWhatItsOwnerDrawsThere) {
    const std::string long_row = "A Preset Name Much Too Long For The Row It Is Listed In";
    List list({10, 20, 200, 18 * 3 + 6}, {"Short", long_row}, nullptr);
    const TextEngine& engine = ui_text_engine(TextUser::Widgets);
    auto width = [&](const std::string& text) {
        return TextEngine::measure(engine.cache(), *engine.face(), text, 11, 1);
    };
    struct Case {
        uint64_t row;
        float clear;
        float right;  // where the text must end
    };
    // No scroll bar: the rows end 1 before the list's right edge; the owner's more
    // zone starts 30 before that.
    for (const Case& c : {Case{0, 0, 209}, Case{1, 0, 209}, Case{1, 30, 179}, Case{0, 30, 179}}) {
        const std::string text = list.row_text(c.row, c.clear, 1);
        EXPECT_LE(10 + 9 + width(text), c.right) << c.row << " " << c.clear;
        if (c.row == 0) {
            EXPECT_EQ(text, "Short");
        } else {
            // The ellipsis is 3 bytes in UTF-8, so dropping the last 3 bytes leaves the kept
            // prefix of the long row.
            EXPECT_TRUE(text.ends_with("\u2026")) << text;
            EXPECT_TRUE(long_row.starts_with(text.substr(0, text.size() - 3))) << text;
            // The cut text must reach within 12 of the limit, so no more than needed is dropped.
            EXPECT_GT(10 + 9 + width(text), c.right - 12) << text;  // not cut more than it must be
        }
    }
}

}  // namespace
}  // namespace fl
