/*
 * Tests build_control_painters, which makes one painter per control spec and adds a display to the
 * DisplayList for controls that need one. The preset bar, meters, scopes and controls given a
 * widget through EditorState::set_widget get a display, and their painters paint through it. A
 * registered widget replaces the built-in display for its control. The file also checks how
 * MeterDisplay decides it needs repainting and which pixels it reports as changed, and that a
 * canvas control with no widget stops the program.
 */
#include "frescoline/editor/control_painters.hpp"

#include <gtest/gtest.h>

#include "editor_fixture.hpp"
#include "frescoline/dropdown.hpp"
#include "frescoline/editor/level_displays.hpp"
#include "frescoline/preset_bar.hpp"

namespace fl {
namespace {

using testing::CONTROLS;
using testing::Editor;

// Never reports a change and paints nothing. It only lets tests recognise a registered widget with
// dynamic_cast.
class Marker final : public Display {
public:
    bool update(const EditorState&) override { return false; }
    void paint(Pixmap&, const Rect&, const Transform&, const ControlState&) override {}
};

// Searches the list for the control's entry and borrows its cell to reach the display. A miss
// records a non-fatal failure.
const Display& display_of(const DisplayList& displays, ControlId control) {
    for (const auto& [c, cell] : displays)
        if (c == control) return **cell.borrow();
    ADD_FAILURE() << "no display for " << control;
    // Static, so the reference returned on a miss stays valid after the function returns.
    static Marker none;
    return none;
}

TEST(ControlPainters, BuiltInDisplaysUnlessTheInstrumentRegistersOne) {
    Editor ed;
    ed.state.set_widget(testing::M_OUT,
                        [](const EditorState&) { return std::make_unique<Marker>(); });
    RasterCache sprites;
    DisplayList displays;
    const auto painters = build_control_painters(CONTROLS, ed.state, sprites, displays);
    ASSERT_EQ(painters.size(), std::size(CONTROLS));
    // Two displays: the preset bar's and the Marker registered for M_OUT in place of its built-in
    // meter display.
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_NE(dynamic_cast<const PresetBar*>(&display_of(displays, testing::PRESET_BAR)), nullptr);
    EXPECT_NE(dynamic_cast<const Marker*>(&display_of(displays, testing::M_OUT)), nullptr);
    // Only controls with a display get a DisplayPainter. The cutoff knob gets another painter.
    EXPECT_NE(dynamic_cast<const DisplayPainter*>(painters[testing::PRESET_BAR].get()), nullptr);
    EXPECT_EQ(dynamic_cast<const DisplayPainter*>(painters[testing::K_CUTOFF].get()), nullptr);
}

TEST(ControlPainters, MeterAndScopeControlsGetTheFrameworkDisplays) {
    const ControlSpec controls[] = {
        {.id = "out", .kind = ControlKind::meter, .index = 0},
        {.id = "scope", .kind = ControlKind::scope, .index = 1},
        {.id = "menu", .kind = ControlKind::dropdown, .index = 2},
    };
    Editor ed;
    RasterCache sprites;
    DisplayList displays;
    const auto painters = build_control_painters(controls, ed.state, sprites, displays);
    // The dropdown gets its own painter and no display, so only the meter and the scope are
    // listed, keyed by their index.
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_NE(dynamic_cast<const MeterDisplay*>(&display_of(displays, 0)), nullptr);
    EXPECT_NE(dynamic_cast<const ScopeDisplay*>(&display_of(displays, 1)), nullptr);
    EXPECT_NE(dynamic_cast<const Dropdown*>(painters[2].get()), nullptr);
}

TEST(ControlPainters, AMeterDisplayBuiltLateShowsTheMeterAtOnce) {
    Editor ed;
    MeterState& meter = *ed.state.telemetry.meter_of(testing::M_OUT);
    meter.shown = MeterLevels{2, {-6, -12}, {-3, -9}};
    meter.generation = 7;
    MeterDisplay display(testing::M_OUT, ed.state.telemetry.meter_style);
    // The meter's generation (7) is new to this display, so the first update reports a change at
    // once. An unchanged generation reports none. A bump reports one again.
    EXPECT_TRUE(display.update(ed.state));
    EXPECT_FALSE(display.update(ed.state));
    ++meter.generation;
    EXPECT_TRUE(display.update(ed.state));
    // A control that is no meter has no state to show.
    MeterDisplay stray(testing::K_CUTOFF, ed.state.telemetry.meter_style);
    // A display for a control with no meter state never reports a change.
    EXPECT_FALSE(stray.update(ed.state));
}

// Once painted, a meter names the segments that turned on or off, and none
// when its levels moved within the segments they light.
TEST(ControlPainters, AMeterDisplayNamesOnlyTheSegmentsThatChanged) {
    Editor ed;
    MeterState& meter = *ed.state.telemetry.meter_of(testing::M_OUT);
    meter.shown = MeterLevels{2, {-20.1f, -30.1f}, {-20.1f, -30.1f}};
    meter.generation = 1;
    MeterDisplay display(testing::M_OUT, ed.state.telemetry.meter_style);
    ASSERT_TRUE(display.update(ed.state));
    // Before the first paint there is no partial damage: nullopt means repaint the whole control.
    EXPECT_FALSE(display.changed_pixels()) << "never painted: the whole control";
    OwnedPixmap frame = *OwnedPixmap::create(64, 200);
    Pixmap view = frame.view();
    // A 20-wide control at x 10: its left channel is the column left of x 20.
    const Rect rect{10, 10, 20, 160};
    display.paint(view, rect, Transform::from_scale(1.0f), ControlState{});

    // Each segment spans 2 dB (54 dB over 27): a step of 0.5 dB lights the same ones.
    meter.shown = MeterLevels{2, {-20.6f, -30.6f}, {-20.6f, -30.6f}};
    ++meter.generation;
    ASSERT_TRUE(display.update(ed.state));
    // The levels changed, so a damage list is given, but it is empty.
    ASSERT_TRUE(display.changed_pixels());
    EXPECT_TRUE(display.changed_pixels()->empty());

    // The left channel rises by two segments.
    meter.shown = MeterLevels{2, {-16.6f, -30.6f}, {-16.6f, -30.6f}};
    ++meter.generation;
    ASSERT_TRUE(display.update(ed.state));
    ASSERT_TRUE(display.changed_pixels());
    const auto parts = *display.changed_pixels();
    // Each changed part is shorter than the 20-pixel width and lies in the left column.
    ASSERT_EQ(parts.size(), 2u);
    for (const PixelRect& part : parts) {
        EXPECT_LT(part.x, 10 + 10) << "the left column";
        EXPECT_LT(part.height, 20);
    }
}

TEST(ControlPaintersDeathTest, ACanvasWithoutADisplayStops) {
    // A canvas is the one control kind here with no built-in display. The message names it as
    // kind.id.
    const ControlSpec controls[] = {{.id = "editor", .kind = ControlKind::canvas, .index = 0}};
    Editor ed;
    RasterCache sprites;
    DisplayList displays;
    EXPECT_DEATH(build_control_painters(controls, ed.state, sprites, displays),
                 "control \"canvas.editor\" has nothing to paint it: give it a widget with "
                 "EditorState::set_widget");
}

}  // namespace
}  // namespace fl
