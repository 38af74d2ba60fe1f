/*
 * Tests that parameter menus open as lists placed against their control, select and centre the
 * current value, and apply a chosen row as one undoable gesture. It also checks how a dropdown
 * field paints its value's label. A fixture builds an editor from fixed parameters, controls and
 * unbound bindings, with a recording port whose log the tests read.
 */
#include "frescoline/param_menu.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "editor_fixture.hpp"
#include "frescoline/dropdown.hpp"
#include "widget_events.hpp"

namespace fl {
namespace {

using K = WidgetResponse::Kind;

// Owns the thirty labels that WAVES below only views, so it is defined first in this file, which
// initialises it first, and it must outlive those views.
const std::array<std::string, 30> WAVE_TEXT = [] {
    std::array<std::string, 30> t;
    for (size_t i = 0; i < t.size(); ++i) t[i] = "Wave " + std::to_string(i);
    return t;
}();
const std::array<std::string_view, 30> WAVES = [] {
    std::array<std::string_view, 30> v;
    for (size_t i = 0; i < v.size(); ++i) v[i] = WAVE_TEXT[i];
    return v;
}();
constexpr std::string_view THREE[] = {"One", "Two", "Three"};
constexpr std::string_view LONG[] = {"A label much wider than its control"};

enum : ParamIndex { WAVE, MODE, CUT, WIDE, SPARE };
// Its three labels cover only values 0 to 2 of the range up to 5, so it can check that a value
// with no label selects no row.
ParamSpec spare() {
    ParamSpec s = ParamSpec::stepped("Spare", THREE, 0).with_id(SPARE);
    s.max = 5;  // more values than labels
    return s;
}
const ParamSpec MENU_PARAMS[] = {
    ParamSpec::stepped("Wave", WAVES, 0).with_id(WAVE),
    ParamSpec::toggle("Mode", 0).with_id(MODE),
    ParamSpec::continuous("Cut", 0, 1, 0.5f).with_id(CUT),
    ParamSpec::stepped("Wide", LONG, 0).with_id(WIDE),
    spare(),
};

// Controls at the places that matter in a 400 x 300 editor.
enum : ControlId { MIDDLE, NEAR_BOTTOM, NARROW, RIGHT_EDGE };
const ControlSpec MENU_CONTROLS[] = {
    {.x = 100, .y = 50, .width = 80, .height = 20, .id = "middle", .kind = ControlKind::canvas},
    {.x = 100,
     .y = 250,
     .width = 80,
     .height = 20,
     .id = "low",
     .kind = ControlKind::canvas,
     .index = 1},
    {.x = 10,
     .y = 10,
     .width = 20,
     .height = 20,
     .id = "narrow",
     .kind = ControlKind::canvas,
     .index = 2},
    {.x = 380,
     .y = 50,
     .width = 20,
     .height = 20,
     .id = "right",
     .kind = ControlKind::canvas,
     .index = 3},
};
const EditorLayout MENU_LAYOUT = {MENU_CONTROLS, {}, 400, 300};

struct MenuFixture {
    // Shared with the RecordingPort passed to the editor, so the tests can read what the port
    // records after the port is moved away.
    std::shared_ptr<testing::PortLog> log = std::make_shared<testing::PortLog>();
    EditorState editor{MENU_LAYOUT, MENU_PARAMS,
                       [] {
                           BindingList b;
                           for (size_t i = 0; i < std::size(MENU_CONTROLS); ++i)
                               b.push_back(std::make_unique<Unbound>());
                           return b;
                       }(),
                       std::make_unique<testing::RecordingPort>(log)};

    // Sets the value a menu will open on by writing straight to the model as a user edit.
    void set(ParamIndex p, float v) { editor.model.edit(EditSource::user).set_plain(p, v); }
};

TEST(ParamMenu, PlacesTheMenuBelowOrAboveItsControl) {
    struct Case {
        ControlId control;
        ParamIndex param;
        Rect want;
    };
    // Expected menu width for a label: its measured width at size 11 and scale 1.5, the scale
    // passed to open_param_menu below, plus 26.
    const auto content_width = [](std::string_view label) {
        const TextEngine& e = ui_text_engine(TextUser::Widgets);
        return TextEngine::measure(e.cache(), *e.face(), label, 11, 1.5f) + 26;
    };
    const float wide = content_width(LONG[0]);
    const float off = content_width("Off");
    // Makes the toggle's width come from its label rather than the 26 minimum, so the NARROW MODE
    // case differs from the CUT case.
    ASSERT_GT(off, 26);
    // Rows are 18 high plus 6 of padding, and menus open 2 px past the control. The middle control
    // ends at 70, so the list starts at 72 and shows 12 rows, 222 high. The low control ends at
    // 270, leaving 28 px below, so the list goes above to y 26. The toggle's two rows give 2 * 18
    // + 6 = 42.
    const Case cases[] = {
        // Twelve of thirty rows below.
        {MIDDLE, WAVE, {100, 72, 80, 18 * 12 + 6}},
        // One row fits below, so it opens above, its bottom 2 px over the control.
        {NEAR_BOTTOM, WAVE, {100, 250 - 2 - 222, 80, 222}},
        // A continuous parameter: one empty row, at least 26 wide.
        {NARROW, CUT, {10, 32, 26, 24}},
        {NARROW, MODE, {10, 32, off, 42}},
        // A wide label pulls the menu left to stay 2 px inside.
        {RIGHT_EDGE, WIDE, {400 - 2 - wide, 72, wide, 24}},
    };
    for (const Case& c : cases) {
        MenuFixture f;
        const List menu = open_param_menu(f.editor, c.control, c.param, 1.5f);
        EXPECT_EQ(menu.rect(), c.want) << c.control << "/" << c.param;
    }
}

TEST(ParamMenu, SelectsAndCentresTheCurrentValue) {
    MenuFixture f;
    f.set(WAVE, 20);
    const List menu = open_param_menu(f.editor, MIDDLE, WAVE, 1);
    EXPECT_EQ(menu.rows().size(), 30u);
    EXPECT_EQ(menu.rows()[20], "Wave 20");
    EXPECT_EQ(menu.selected(), 20u);
    // Row 20's top is at 18 * 20 = 360. Subtracting half the 216 px view less one row, (216 - 18)
    // / 2 = 99, leaves a scroll of 261.
    EXPECT_EQ(menu.scroll(), 18 * 20 - (216 - 18) / 2.0f);

    f.set(MODE, 1);
    const List toggle = open_param_menu(f.editor, MIDDLE, MODE, 1);
    EXPECT_EQ(toggle.rows(), (std::vector<std::string>{"Off", "On"}));
    EXPECT_EQ(toggle.selected(), 1u);

    // A value past the labels selects nothing.
    f.set(SPARE, 4);
    const List spare_menu = open_param_menu(f.editor, MIDDLE, SPARE, 1);
    // With no selected row, the list also stays scrolled to the top.
    EXPECT_EQ(spare_menu.selected(), std::nullopt);
    EXPECT_EQ(spare_menu.scroll(), 0);
    EXPECT_TRUE(open_param_menu(f.editor, MIDDLE, CUT, 1).rows().empty());
}

TEST(ParamMenu, ChoosingARowSetsTheValueInOneGesture) {
    MenuFixture f;
    f.set(WAVE, 3);
    // Flushing and clearing leaves only the events the menu sends in the log.
    f.editor.flush_events();
    f.log->events.clear();
    List menu = open_param_menu(f.editor, MIDDLE, WAVE, 1);
    ASSERT_EQ(menu.selected(), 3u);
    // Enter on the current value still runs a gesture; the model drops the
    // unchanged value.
    EXPECT_EQ(menu.event(testing::key(editor_key::ENTER), f.editor).kind, K::close);
    std::vector<std::string> sent;
    for (const BridgeEvent& e : f.log->events) sent.push_back(testing::event_text(e));
    EXPECT_EQ(sent, (std::vector<std::string>{"b0", "e0"}));

    f.log->events.clear();
    menu.event(testing::key(editor_key::ARROW_DOWN), f.editor);
    EXPECT_EQ(menu.event(testing::key(editor_key::ENTER), f.editor).kind, K::close);
    EXPECT_EQ(f.editor.model.value(WAVE), 4);
    // Arrow down moves the selection from 3 to 4, so this gesture carries a value change and three
    // events reach the port. The history then holds a single undo step.
    EXPECT_EQ(f.log->events.size(), 3u);
    EXPECT_EQ(f.editor.model.history().undo_count(), 1u);
}

// Whether any pixel in the columns [x0, x1) is brighter than the field's fill.
bool bright_columns(const Pixmap& p, int x0, int x1) {
    for (uint32_t y = 0; y < p.height(); ++y)
        for (int x = x0; x < x1; ++x)
            if (p.pixel(x, y)[0] > 120) return true;
    return false;
}

TEST(Dropdown, ShowsTheValuesLabelOffTheChevron) {
    EXPECT_EQ(hover_over_background(Palette{}), (Rgba8{40, 40, 43, 255}));
    EXPECT_EQ(param_labels(MENU_PARAMS[MODE]), (std::vector<std::string_view>{"Off", "On"}));
    EXPECT_TRUE(param_labels(MENU_PARAMS[CUT]).empty());

    const auto draw = [](std::vector<std::string_view> labels, ControlState s) {
        // Paints a Dropdown over a fresh 120 x 20 frame with the given labels and state, and
        // returns the frame for comparison.
        auto frame = *OwnedPixmap::create(120, 20);
        Pixmap view = frame.view();
        Dropdown(std::move(labels)).paint(view, {0, 0, 120, 20}, Transform::identity(), s);
        return frame;
    };
    const std::vector<std::string_view> wide(1, "WWWWWWWWWWWWWWWWWWWWWWWWW");
    auto frame = draw(wide, {.value = 0, .steps = 1});
    Pixmap label = frame.view();
    // The label runs up to the chevron's zone and not into it.
    EXPECT_TRUE(bright_columns(label, 90, 104));
    EXPECT_FALSE(bright_columns(label, 104, 108));

    // Value 0.6 of five steps is label 2; one past the labels shows none.
    const std::vector<std::string_view> three(THREE, THREE + 3);
    const auto bare = draw({}, {.value = 0.6f, .steps = 5});
    const auto same = [](const OwnedPixmap& a, const OwnedPixmap& b) {
        return std::equal(a.bytes().begin(), a.bytes().end(), b.bytes().begin());
    };
    // Value 1 lands on index 4, past the three labels, so its frame matches the unlabelled one.
    // Value 0.6 draws text, and swapping the first two labels leaves it unchanged, so only Three
    // is painted.
    EXPECT_TRUE(same(draw(three, {.value = 1, .steps = 5}), bare));
    EXPECT_FALSE(same(draw(three, {.value = 0.6f, .steps = 5}), bare));
    EXPECT_TRUE(same(draw(three, {.value = 0.6f, .steps = 5}),
                     draw({"x", "y", "Three"}, {.value = 0.6f, .steps = 5})));
    // A hovered field is lit.
    EXPECT_NE(draw({}, {.hovered = 1}).bytes()[4 * (10 * 120 + 10)],
              bare.bytes()[4 * (10 * 120 + 10)]);
}

}  // namespace
}  // namespace fl
