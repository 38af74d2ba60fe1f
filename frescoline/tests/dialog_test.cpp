/*
 * Tests the shared dialog routines and ConfirmDialog. place_popup centres a popup on an anchor and
 * keeps it inside the layout. draw_button and draw_label are checked by where bright pixels land
 * in a pixmap. The close box's cross and fill are checked against the palette. ConfirmDialog
 * cases, run through ConfirmFixture, cover hit-testing of its two buttons, hover damage, Enter as
 * a shortcut and message truncation.
 */
#include "frescoline/dialog.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "editor_fixture.hpp"
#include "frescoline/confirm_dialog.hpp"
#include "widget_events.hpp"

namespace fl {
namespace {

using K = WidgetResponse::Kind;

TEST(DialogRoutines, PlacePopupCentresOnTheAnchorInsideTheLayout) {
    struct Case {
        Rect anchor;
        float w, h;
        Rect want;
    };
    // Centring first: the anchor's centre is (560, 285), so 280 x 130 starts at 560 − 140 = 420
    // and 285 − 65 = 220.
    const Case cases[] = {
        // The live editor's Save As area in a 1120 x 570 editor.
        {{300, 125, 520, 320}, 280, 130, {420, 220, 280, 130}},
        {{300, 125, 520, 320}, 260, 74, {430, 248, 260, 74}},
        // Halves round away from zero.
        {{0.5f, 0.5f, 400, 300}, 100, 100, {151, 101, 100, 100}},
        {{1050, 500, 60, 60}, 280, 130, {1120 - 2 - 280, 570 - 2 - 130, 280, 130}},
        {{-40, -40, 20, 20}, 50, 50, {2, 2, 50, 50}},
        // Larger than the layout: at 2.
        {{0, 0, 1120, 570}, 1200, 600, {2, 2, 1200, 600}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(place_popup(c.anchor, c.w, c.h, 1120, 570), c.want) << c.anchor.x;
}

TEST(DialogRoutines, CloseCrossHalfSize) {
    EXPECT_EQ(close_cross_half_size({0, 0, 20, 20}), 4);
    EXPECT_EQ(close_cross_half_size({0, 0, 8, 8}), 2.5f);
    EXPECT_EQ(close_cross_half_size({0, 0, 40, 15}), 3);
}

// Starts with left past any column and right at −1, so any hit replaces both and right < 0 means
// nothing was bright.
struct Ink {
    int left = 1 << 30, right = -1;
};

// The columns where a pixmap's red channel exceeds a threshold, within rows y0..y1.
Ink ink(const Pixmap& p, int y0, int y1, uint8_t above) {
    // Scans the half-open rows [y0, y1) across the full width. The threshold is strict.
    Ink k;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < int(p.width()); ++x)
            if (p.pixel(x, y)[0] > above) {
                k.left = std::min(k.left, x);
                k.right = std::max(k.right, x);
            }
    return k;
}

TEST(DialogRoutines, ButtonLabelsAreCentredAndLabelsCutAtTheirRectangle) {
    const TextEngine& engine = ui_text_engine(TextUser::Widgets);
    for (const float s : {1.0f, 1.5f, 2.0f}) {
        auto frame = *OwnedPixmap::create(200, 60);
        Pixmap view = frame.view();
        const Rect button{20, 10, 72, 22};
        // The button is 72 wide at x 20, so its label should centre on 20 + 36 = 56.
        draw_button(engine, view, "Cancel", button, false, false, Transform::from_scale(s));
        // Only the label is bright: the outline is translucent.
        const Ink k = ink(view, int(12 * s), int(30 * s), 150);
        ASSERT_GE(k.right, 0);
        // The ink's centre in device pixels, divided by the scale to compare in layout units.
        const float centre = (k.left + k.right + 1) / 2.0f / s;
        EXPECT_NEAR(centre, 20 + 36, 1.0f) << s;
    }
    auto frame = *OwnedPixmap::create(200, 30);
    Pixmap view = frame.view();
    // The text is far wider than the 40-wide box at x 10, so ink must stop at column 49, the box's
    // last.
    draw_label(engine, view, "A label far longer than its box", 10, {10, 0, 40, 20},
               current_palette().text, Transform::identity());
    const Ink k = ink(view, 0, 30, 0);
    EXPECT_GE(k.left, 10);
    EXPECT_EQ(k.right, 49);
}

TEST(DialogRoutines, CloseBoxCrossColourFollowsTheHover) {
    const Palette& pal = current_palette();
    for (const bool hovered : {false, true}) {
        auto frame = *OwnedPixmap::create(20, 20);
        Pixmap view = frame.view();
        // The half-pixel offset makes the box's 20 x 20 area straddle pixel edges.
        draw_close_box(view, {0.5f, 0.5f, 20, 20}, hovered, Transform::identity());
        // The pixel at the cross's centre is fully covered; the box's edge has
        // only the hover fill.
        EXPECT_NEAR(view.pixel(10, 10)[0], hovered ? pal.text.r : pal.idle_icon.r, 1);
        // Unhovered, the box's edge is fully transparent.
        EXPECT_EQ(view.pixel(1, 10)[3], hovered ? pal.hover.a : 0);
    }
}

struct ConfirmFixture {
    testing::Editor editor;
    int runs = 0;
    // right = 110 + 260 - 10 = 360, bottom = 50 + 74 - 10 = 114.
    ConfirmDialog dialog{{110, 50, 260, 74}, "Replace “Bass”?", "Replace", [this](EditorState&) {
                             ++runs;
                             return WidgetResponse::close();
                         }};
    // Returns only the kind of the dialog's response.
    K send(const InputEvent& e) { return dialog.event(e, editor.state).kind; }
};

TEST(ConfirmDialog, PressesActOnTheButtonsOnly) {
    struct Case {
        float x;
        K answer;
        int runs;
    };
    // Both buttons are 72 x 22 at y 92. Cancel spans [210, 282) and the action [288, 360), with
    // right edges excluded. Cancel closes without running the action. A press in the gap or past a
    // button only redraws.
    const Case cases[] = {
        {360 - 150, K::close, 0},                              // Cancel's left edge
        {360 - 78.5f, K::close, 0},                            // inside Cancel
        {360 - 78, K::redraw, 0},                              // the 6 px gap
        {360 - 72.5f, K::redraw, 0}, {360 - 72, K::close, 1},  // the action's left edge
        {359.5f, K::close, 1},       {360, K::redraw, 0},      // just past the action button
    };
    for (const Case& c : cases) {
        ConfirmFixture f;
        EXPECT_EQ(f.send(testing::down(c.x, 100)), c.answer) << c.x;
        EXPECT_EQ(f.runs, c.runs) << c.x;
    }
    ConfirmFixture f;
    // 91.5 is just above the buttons' top at 92.
    EXPECT_EQ(f.send(testing::down(300, 91.5f)), K::redraw);  // above the buttons
    EXPECT_EQ(f.send(testing::up(300, 100)), K::nothing);     // acts on press, not release
    EXPECT_EQ(f.runs, 0);
    // The pointing hand shows over a button, and the arrow in the gap at 285.
    EXPECT_EQ(f.dialog.cursor(300, 100), CURSOR_POINTING_HAND);
    EXPECT_EQ(f.dialog.cursor(360 - 75, 100), CURSOR_ARROW);
    // The opaque area is the dialog inset by 3 on every side: 110 + 3 and 260 − 6, 50 + 3 and 74 −
    // 6.
    EXPECT_EQ(f.dialog.opaque_rect(), (Rect{113, 53, 254, 68}));
}

TEST(ConfirmDialog, HoverDamagesTheButtonsItLeavesAndEnters) {
    ConfirmFixture f;
    const Rect cancel{210, 92, 72, 22}, action{288, 92, 72, 22};
    const auto hover = [&](float x, float y) {
        return f.dialog.event(testing::move_to(x, y), f.editor.state);
    };
    // Entering Cancel damages only Cancel.
    WidgetResponse r = hover(220, 100);
    ASSERT_EQ(r.kind, K::damage);
    EXPECT_EQ(r.rects, std::vector<Rect>{cancel});
    // Moving from Cancel onto the action damages both: the one left and the one entered.
    r = hover(300, 100);
    ASSERT_EQ(r.kind, K::damage);
    EXPECT_EQ(r.rects, (std::vector<Rect>{cancel, action}));
    EXPECT_EQ(f.dialog.hover(), ACTION_BUTTON);
    // Staying on the same button damages nothing.
    EXPECT_EQ(hover(350, 110).kind, K::nothing);
    r = hover(150, 60);
    ASSERT_EQ(r.kind, K::damage);
    EXPECT_EQ(r.rects, std::vector<Rect>{action});
}

TEST(ConfirmDialog, EnterRunsTheActionWhereverThePointerIs) {
    ConfirmFixture f;
    f.send(testing::move_to(220, 100));
    // A key event built with false as its third argument does nothing, Enter included.
    EXPECT_EQ(f.send(testing::key(editor_key::ENTER, {}, false)), K::nothing);
    // Other keys do nothing.
    EXPECT_EQ(f.send(testing::key('y')), K::nothing);
    EXPECT_EQ(f.runs, 0);
    // Enter runs the action even with the pointer over Cancel.
    EXPECT_EQ(f.send(testing::key(editor_key::ENTER)), K::close);
    EXPECT_EQ(f.runs, 1);
}

TEST(ConfirmDialog, AMessageWithoutSpacesOrNameEndsInAnEllipsisInsideItsRectangle) {
    testing::Editor editor;
    // Sixty Ws with no space give the line-breaker nowhere to wrap.
    ConfirmDialog dialog({0, 0, 260, 74}, std::string(60, 'W'), "Delete",
                         [](EditorState&) { return WidgetResponse::close(); });
    auto frame = *OwnedPixmap::create(260, 74);
    Pixmap view = frame.view();
    dialog.paint(view, Transform::identity());
    // The outline is dimmer than the threshold; the text runs up to the ellipsis.
    const Ink k = ink(view, 10, 28, 120);
    EXPECT_GE(k.left, 10);
    // The text starts 10 to 12 in, and ends at or before 249, inside a 10-pixel right margin of
    // the 260 width.
    EXPECT_LE(k.left, 12);
    EXPECT_LE(k.right, 249);
    const auto lines = ConfirmDialog::message_lines(ui_text_engine(TextUser::Widgets),
                                                    dialog.message(), dialog.rect(), 1);
    ASSERT_EQ(lines.size(), 1u);
    // The single line is cut and ends with an ellipsis after the last W that fits.
    EXPECT_TRUE(lines[0].text.ends_with("W\u2026")) << lines[0].text;
    const float drawn =
        TextEngine::measure(ui_text_engine(TextUser::Widgets).cache(),
                            *ui_text_engine(TextUser::Widgets).face(), lines[0].text, 11, 1);
    // The ink must reach close to the measured width of the drawn line, so the line is not cut
    // short.
    EXPECT_GE(k.right, 10 + drawn - 12);
}

}  // namespace
}  // namespace fl
