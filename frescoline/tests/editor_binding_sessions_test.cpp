// Scripted sessions: control events through the bindings into a real model,
// checked by what reaches the audio side and what undo restores.
#include <gtest/gtest.h>

#include "editor_fixture.hpp"

namespace fl::testing {
namespace {

using Strings = std::vector<std::string>;
using AK = EditorActionKind;

constexpr Modifiers SHIFT{.shift = 1};
// Command sets both the ctrl and the command flag.
constexpr Modifiers COMMAND{.ctrl = 1, .command = 1};

struct Session : Editor {
    // Drains what set-up sent, so a test's first sent() returns only its own messages.
    Session() { sent(); }
    // Host values set the model without adding undo steps, as the step counts in these tests show.
    void host(ParamIndex p, float v) { state.apply_host_values({IncomingValues::One{p, v}}); }
    size_t undo_steps() const { return state.model.history().undo_count(); }
    void press(ControlId c, float x, float y, MouseButton button = MouseButton::left) {
        send(c, control_event::Press{{}, x, y, button, 0});
    }
};

TEST(EditorKnobSession, TwoHundredPixelsCoverTheWholeRange) {
    Session s;
    s.host(CUTOFF, 0.0f);
    s.drag(K_CUTOFF, {-100, -100, -50});
    EXPECT_EQ(s.value(CUTOFF), 1.0f);
    // Each user gesture sends "b" and "e" around its "v" values, tagged with the parameter index.
    // The last −50 finds the value already at 1, so nothing more is sent.
    EXPECT_EQ(s.sent(), (Strings{"b0", "v0=0.5", "v0=1", "e0"}));
    EXPECT_EQ(s.undo_steps(), 1u);
    EXPECT_TRUE(s.state.undo());
    EXPECT_EQ(s.value(CUTOFF), 0.0f);
    // Undo sends its own gesture that restores the old value.
    EXPECT_EQ(s.sent(), (Strings{"b0", "v0=0", "e0"}));
    EXPECT_FALSE(s.state.undo());
}

TEST(EditorKnobSession, ShiftDragsTenTimesFiner) {
    Session s;
    s.host(CUTOFF, 0.0f);
    // −200 pixels with Shift move a tenth of the range: 0 to 0.1.
    s.drag(K_CUTOFF, {-200}, SHIFT);
    EXPECT_FLOAT_EQ(s.value(CUTOFF), 0.1f);
    // Downward movement lowers the value and stops at 0.
    s.drag(K_CUTOFF, {10, 500});
    EXPECT_EQ(s.value(CUTOFF), 0.0f);
    EXPECT_EQ(s.undo_steps(), 2u);
}

TEST(EditorKnobSession, WheelMovesByAHundredthOrOneStep) {
    Session s;
    s.wheel(K_CUTOFF, 1);
    // One notch adds a hundredth: 0.5 to 0.51. With Shift a notch moves a thousandth: 0.51 − 0.001
    // = 0.509.
    EXPECT_FLOAT_EQ(s.value(CUTOFF), 0.51f);
    s.wheel(K_CUTOFF, -1, SHIFT);
    EXPECT_FLOAT_EQ(s.value(CUTOFF), 0.509f);
    s.sent();
    // A zero wheel delta sends nothing.
    s.wheel(K_CUTOFF, 0);
    EXPECT_TRUE(s.sent().empty());

    // On a stepped parameter any nonzero delta moves exactly one step, whatever its size: 3.5 and
    // 0.1 each move one step.
    s.wheel(K_SHAPE, 3.5f);
    EXPECT_EQ(s.value(SHAPE), 1.0f);
    s.wheel(K_SHAPE, 0.1f);
    EXPECT_EQ(s.value(SHAPE), 2.0f);
    // At the top step the wheel changes nothing, and adds no undo step.
    s.wheel(K_SHAPE, 1);
    EXPECT_EQ(s.value(SHAPE), 2.0f);
    s.sent();
    s.wheel(K_SHAPE, -0.2f);
    EXPECT_EQ(s.sent(), (Strings{"b2", "v2=1", "e2"}));
    // Two cutoff notches, two shape steps up and one down make 5.
    EXPECT_EQ(s.undo_steps(), 5u);  // the wheel at the top end changed nothing
}

TEST(EditorKnobSession, WheelDuringADragIsIgnored) {
    Session s;
    s.send(K_CUTOFF, control_event::DragStart{});
    s.send(K_CUTOFF, control_event::Drag{{}, 0, -50, 0, 0});
    // The wheel mid-drag is ignored: −50 pixels give 0.75, then −20 give 0.85.
    s.wheel(K_CUTOFF, 5);
    s.send(K_CUTOFF, control_event::Drag{{}, 0, -20, 0, 0});
    s.send(K_CUTOFF, control_event::DragEnd{K_CUTOFF, {}});
    EXPECT_EQ(s.sent(), (Strings{"b0", "v0=0.75", "v0=0.85", "e0"}));
    // The whole drag is one undo step back to 0.5.
    EXPECT_TRUE(s.state.undo());
    EXPECT_EQ(s.value(CUTOFF), 0.5f);
}

TEST(EditorKnobSession, DoubleOrCommandClickResetsToTheDefault) {
    Session s;
    s.wheel(K_CUTOFF, 10);
    s.sent();
    // A single click does nothing. A double click sends the default value.
    s.click(K_CUTOFF, 1);
    EXPECT_TRUE(s.sent().empty());
    s.click(K_CUTOFF, 2);
    EXPECT_EQ(s.sent(), (Strings{"b0", "v0=0.5", "e0"}));
    s.wheel(K_CUTOFF, 10);
    s.click(K_CUTOFF, 1, COMMAND);
    EXPECT_EQ(s.value(CUTOFF), 0.5f);
    // Wheel, double click, wheel and command click: 4 steps.
    EXPECT_EQ(s.undo_steps(), 4u);
}

TEST(EditorKnobSession, StateShowsStepsAndBipolarOrigin) {
    Session s;
    // Pan's origin is 0.5, where its arc starts. Shape has 3 steps. Cutoff is continuous with
    // origin 0.
    EXPECT_EQ(s.state.bindings[K_PAN]->state(s.state.model), (ControlState{0.5f, 0.5f, 0}));
    EXPECT_EQ(s.state.bindings[K_SHAPE]->state(s.state.model), (ControlState{0.0f, 0.0f, 3}));
    EXPECT_EQ(s.state.bindings[K_CUTOFF]->state(s.state.model), (ControlState{0.5f, 0.0f, 0}));
    EXPECT_EQ(s.state.bindings[K_CUTOFF]->cursor(), CURSOR_OF_KIND);
}

// The level fader: 18 x 62 at (100, 50); thumb 10.8, travel 51.2; -6 dB is 0.9.
TEST(EditorFaderSession, PressBesideTheThumbJumpsOnTheClick) {
    Session s;
    // At −6 dB (0.9) the thumb spans about 55.1 to 65.9, so y 60 is on it. Pressing and clicking
    // on the thumb changes nothing.
    s.press(F_LEVEL, 105, 60);  // on the thumb
    s.click(F_LEVEL);
    EXPECT_TRUE(s.sent().empty());
    // 50 + 5.4 + 25.6 puts the thumb's centre at half its travel, 0.5, which is −30 dB. The jump
    // happens on the click, not on the press.
    s.press(F_LEVEL, 105, 50 + 5.4f + 25.6f);
    EXPECT_TRUE(s.sent().empty());
    s.click(F_LEVEL);
    EXPECT_EQ(s.sent(), (Strings{"b6", "v6=-30", "e6"}));
    // A right-button press beside the thumb makes the later click do nothing.
    s.press(F_LEVEL, 105, 111, MouseButton::right);  // not the primary button
    s.click(F_LEVEL);
    EXPECT_TRUE(s.sent().empty());
    EXPECT_EQ(s.state.bindings[F_LEVEL]->state(s.state.model), (ControlState{0.5f, 0.0f, 0}));
}

TEST(EditorFaderSession, PressBesideThenDragOnlyDrags) {
    Session s;
    s.press(F_LEVEL, 105, 111);
    // A press beside the thumb followed by a drag only drags. 25.6 pixels is half of 51.2, so 0.9
    // − 0.5 = 0.4, which is −36 dB, and the click does not jump.
    s.drag(F_LEVEL, {25.6f});
    s.click(F_LEVEL);
    EXPECT_FLOAT_EQ(s.value(LEVEL), -36.0f);
    EXPECT_EQ(s.undo_steps(), 1u);
    s.click(F_LEVEL, 2);
    // A double click resets to the −6 dB default.
    EXPECT_EQ(s.value(LEVEL), -6.0f);
}

TEST(EditorToggleAndRadioSessions, ClicksFlipAndSelect) {
    Session s;
    s.click(T_SYNC);
    EXPECT_EQ(s.value(SYNC), 1.0f);
    s.click(T_SYNC, 1);
    s.click(T_SYNC, 2);  // a double click flips twice
    EXPECT_EQ(s.value(SYNC), 1.0f);
    // Three flips leave 1. The toggle reports two steps.
    EXPECT_EQ(s.state.bindings[T_SYNC]->state(s.state.model), (ControlState{1.0f, 0.0f, 2}));
    s.sent();

    s.click(R_SAW);
    // The radio writes parameter 2. Clicking it again when already selected sends nothing.
    EXPECT_EQ(s.sent(), (Strings{"b2", "v2=1", "e2"}));
    s.click(R_SAW);
    EXPECT_TRUE(s.sent().empty());
    EXPECT_EQ(s.state.bindings[R_SAW]->state(s.state.model).value, 1.0f);
    EXPECT_EQ(s.state.bindings[R_SINE]->state(s.state.model), (ControlState{0.0f, 0.0f, 2}));
}

TEST(EditorSyncedKnobSession, FreeUntilSyncThenAlongTheDivisions) {
    Session s;
    // In free mode −20 pixels raise the rate from 1 to 2.
    s.drag(K_RATE, {-20});
    EXPECT_FLOAT_EQ(s.value(RATE), 2.0f);
    EXPECT_EQ(s.value(DIVISION), 0.0f);
    s.click(T_SYNC);
    s.sent();
    // Lengths 1, 0.5, 0.25: the knob runs 1/16, 1/8, 1/4 from bottom to top.
    EXPECT_EQ(s.state.bindings[K_RATE]->state(s.state.model).value, 1.0f);
    // 200 pixels down step through divisions 1 and 2, the bottom.
    s.drag(K_RATE, {50, 50, 50, 50});
    EXPECT_EQ(s.sent(), (Strings{"b4", "v4=1", "v4=2", "e4"}));
    EXPECT_EQ(s.state.bindings[K_RATE]->state(s.state.model).value, 0.0f);
    // A quarter notch still moves one division up.
    s.wheel(K_RATE, 0.25f);
    EXPECT_EQ(s.value(DIVISION), 1.0f);
    s.click(K_RATE, 2);
    // The reset restores the division only. The free rate kept from before stays 2.
    EXPECT_EQ(s.value(DIVISION), 0.0f);
    EXPECT_FLOAT_EQ(s.value(RATE), 2.0f);
}

TEST(EditorSyncedKnobSession, ADragKeepsTheModeItBeganIn) {
    Session s;
    s.send(K_RATE, control_event::DragStart{});
    s.send(K_RATE, control_event::Drag{{}, 0, -20, 0, 0});
    // The host turns sync on mid-drag. The drag still moves the free rate, 2 then 3, and leaves
    // the division alone.
    s.host(SYNC, 1.0f);
    s.send(K_RATE, control_event::Drag{{}, 0, -20, 0, 0});
    s.wheel(K_RATE, 1);
    s.send(K_RATE, control_event::DragEnd{});
    EXPECT_FLOAT_EQ(s.value(RATE), 3.0f);
    EXPECT_EQ(s.value(DIVISION), 0.0f);

    // Sync is on now, so this drag steps the division. Turning sync off mid-drag does not switch
    // it back to the rate.
    s.send(K_RATE, control_event::DragStart{});
    s.send(K_RATE, control_event::Drag{{}, 0, 100, 0, 0});
    s.host(SYNC, 0.0f);
    s.wheel(K_RATE, 1);  // ignored while dragging
    s.send(K_RATE, control_event::Drag{{}, 0, 100, 0, 0});
    s.send(K_RATE, control_event::DragEnd{});
    EXPECT_EQ(s.value(DIVISION), 2.0f);
    EXPECT_FLOAT_EQ(s.value(RATE), 3.0f);
    // One step per drag. Host changes add none.
    EXPECT_EQ(s.undo_steps(), 2u);
}

TEST(EditorCommandSessions, TabsActOnThePress) {
    Session s;
    // A tab acts on the press, even with the right button, and queues select_tab.
    s.press(TAB_FX_1, 0, 0, MouseButton::right);
    EXPECT_EQ(s.take_actions(),
              (std::vector<EditorAction>{{.kind = AK::select_tab, .control = TAB_FX_1}}));
    EXPECT_EQ(s.state.bindings[TAB_FX_1]->state(s.state.model).value, 0.0f);
    s.click(T_SYNC);
    // Turning sync on lights this tab, so its lit state follows a parameter.
    EXPECT_EQ(s.state.bindings[TAB_FX_1]->state(s.state.model).value, 1.0f);

    TabButton lit(CUTOFF);
    // A TabButton on cutoff lights from 0.5: 0.49 is off, 0.5 is on.
    s.host(CUTOFF, 0.49f);
    EXPECT_EQ(lit.state(s.state.model).value, 0.0f);
    s.host(CUTOFF, 0.5f);
    EXPECT_EQ(lit.state(s.state.model).value, 1.0f);
}

TEST(EditorCommandSessions, PresetBarEndsStepAndItsMiddleBrowses) {
    Session s;  // the bar is 246 wide at x 300: ends of 16 pixels
    const struct {
        float x;
        EditorAction action;
    } cases[] = {
        {300, {.kind = AK::step_preset, .flag = 0, .control = PRESET_BAR}},
        {315.9f, {.kind = AK::step_preset, .flag = 0, .control = PRESET_BAR}},
        {316, {.kind = AK::open_preset_browser, .control = PRESET_BAR}},
        {529.9f, {.kind = AK::open_preset_browser, .control = PRESET_BAR}},
        {530, {.kind = AK::step_preset, .flag = 1, .control = PRESET_BAR}},
    };
    for (const auto& c : cases) {
        s.press(PRESET_BAR, c.x, 15);
        s.click(PRESET_BAR);
        EXPECT_EQ(s.take_actions(), std::vector<EditorAction>{c.action}) << c.x;
    }
    s.press(PRESET_BAR, 400, 15);
    s.click(PRESET_BAR, 1);
    s.click(PRESET_BAR, 2);
    // The double click queues a second action rather than being merged.
    EXPECT_EQ(s.take_actions().size(), 2u);

    PresetButton narrow;
    const ControlSpec bar{
        .x = 0, .width = 40, .height = 20, .kind = ControlKind::preset, .index = 3};
    ASSERT_EQ(narrow.attach(bar, PARAMS, LAYOUT), std::nullopt);
    ParamEdit edit(s.state.model, EditSource::user);
    // At 40 wide the end zones are 10: zone −1 below 10, 1 from 30, 0 between.
    for (auto [x, zone] : {std::pair{9.9f, -1}, {10.0f, 0}, {29.9f, 0}, {30.0f, 1}}) {
        narrow.handle({3, control_event::Press{{}, x, 5}}, edit);
        EXPECT_EQ(narrow.zone, zone) << x;
    }
}

TEST(EditorCommandSessions, CommandButtonsQueueTheirActions) {
    Session s;
    s.click(A_SAVE);
    // A double click on a command queues one action, like a single click.
    s.click(A_RANDOM, 2);
    EXPECT_EQ(s.take_actions(),
              (std::vector<EditorAction>{{.kind = AK::save_preset, .control = A_SAVE},
                                         {.kind = AK::random, .control = A_RANDOM}}));
    // Expected action for each command code 0 to 7. Code 7 also gives save_preset.
    const EditorAction expected[] = {
        {.kind = AK::save_preset},
        {.kind = AK::save_preset_as},
        {.kind = AK::init},
        {.kind = AK::random},
        {.kind = AK::step_preset},
        {.kind = AK::step_preset, .flag = 1},
        {.kind = AK::open_preset_browser},
        {.kind = AK::save_preset},
    };
    ParamEdit edit(s.state.model, EditSource::user);
    for (uint8_t c = 0; c < 8; ++c) {
        PresetCommand command(c);
        command.handle({0, control_event::Click{}}, edit);  // not attached: queues nothing
        ASSERT_EQ(command.attach(CONTROLS[A_SAVE], PARAMS, LAYOUT), std::nullopt);
        // Once attached, the press and the click together queue one action tagged with the
        // attached control.
        command.handle({A_SAVE, control_event::Press{}}, edit);
        command.handle({A_SAVE, control_event::Click{}}, edit);
        EditorAction want = expected[c];
        want.control = A_SAVE;
        EXPECT_EQ(s.take_actions(), std::vector<EditorAction>{want}) << int(c);
    }
    PresetCommandWithTooltip custom(PRESET_COMMAND_RANDOM, [](const ParamModel& m) {
        return m.value(SYNC) > 0 ? std::optional<std::string>("Synced") : std::nullopt;
    });
    // While the custom function returns nullopt, the command's default tooltip is used.
    EXPECT_EQ(custom.tooltip(s.state.model), "Random: a new sound from scratch");
    s.click(T_SYNC);
    EXPECT_EQ(custom.tooltip(s.state.model), "Synced");
}

TEST(EditorBindingHelpers, EndGesturesMakeOneUndoStep) {
    Session s;
    ParamEdit edit(s.state.model, EditSource::user);
    for (ParamIndex p : {LEVEL, CUTOFF, RATE}) {
        edit.begin_gesture(p);
        edit.set_normalized(p, 0.25f);
    }
    const ParamIndex order[] = {RATE, LEVEL, CUTOFF};
    // Ending the gestures in a different order from their start still makes one undo step that
    // restores all three.
    end_gestures(edit, order);
    EXPECT_EQ(s.undo_steps(), 1u);
    EXPECT_TRUE(s.state.undo());
    EXPECT_EQ(s.value(LEVEL), -6.0f);
    EXPECT_EQ(s.value(CUTOFF), 0.5f);
    EXPECT_EQ(s.value(RATE), 1.0f);
}

}  // namespace
}  // namespace fl::testing
