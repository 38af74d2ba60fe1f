/*
 * Exercises the checks that Binding::attach runs when a binding is joined to a control, using one
 * shared param table, control table and layout. A rejected pair must return a message that names
 * the mismatch. An accepted one must record what it learned from the control and param, such as a
 * step count, slider geometry or a radio position. It also pins down slider thumb geometry, the
 * SyncedKnob division order and the preset command labels.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>

#include "frescoline-model/binding.hpp"

namespace fl {
namespace {

// Three labels make Shape a three-position stepped param. Mode gets two labels but stays stepped
// rather than a toggle, which the ParamToggle case relies on.
constexpr std::string_view THREE[] = {"A", "B", "C"};
constexpr std::string_view TWO[] = {"Off", "On"};
// Four params whose ids equal their rows, so index 4 is the first one out of range.
const ParamSpec SPECS[] = {
    ParamSpec::continuous("Cutoff", 0, 1, 0.5f).with_id(0),
    ParamSpec::stepped("Shape", THREE, 0).with_id(1),
    ParamSpec::toggle("Sync", 0).with_id(2),
    ParamSpec::stepped("Mode", TWO, 0).with_id(3),
};

// The sprites take the first two layers or all three. The messages count these as frames, so
// switch_3 reads as a three-way switch and key_30x15 as a two-frame key.
const AssetLayer LAYERS[3] = {};
const AssetDesc KEY_SPRITE{"key_30x15", std::span(LAYERS, 2), 270, 0};
const AssetDesc SWITCH_SPRITE{"switch_3", std::span(LAYERS, 3), 270, 0};

// Each .index equals the entry's position, which attach() uses to pick CONTROLS[c]. Only the fader
// carries a rectangle, and radios a and b form group g of two buttons.
const ControlSpec CONTROLS[] = {
    {.id = "k", .kind = ControlKind::knob, .index = 0},
    {.x = 10,
     .y = 20,
     .width = 18,
     .height = 62,
     .id = "f",
     .kind = ControlKind::fader,
     .index = 1},
    {.id = "t", .kind = ControlKind::toggle, .index = 2},
    {.id = "s", .asset = &SWITCH_SPRITE, .kind = ControlKind::button, .index = 3},
    {.id = "a", .kind = ControlKind::radio, .position = 0, .group = "g", .index = 4},
    {.id = "b", .kind = ControlKind::radio, .position = 1, .group = "g", .index = 5},
    {.id = "tab", .kind = ControlKind::tab, .group = "fx", .index = 6},
    {.id = "bar", .kind = ControlKind::preset, .index = 7},
    {.id = "save", .kind = ControlKind::action, .index = 8},
    {.id = "m", .kind = ControlKind::meter, .index = 9},
    {.id = "key", .asset = &KEY_SPRITE, .kind = ControlKind::button, .index = 10},
};
const EditorLayout LAYOUT{CONTROLS, {}, 1120, 570};

// Yields nullopt when the binding accepts the control, and otherwise the message text.
std::optional<std::string> attach(Binding& b, ControlId c) {
    return b.attach(CONTROLS[c], SPECS, LAYOUT);
}

TEST(BindingChecks, ParamIndexAgainstTheTable) {
    EXPECT_TRUE(check_param_index(SPECS, 3));
    auto beyond = check_param_index(SPECS, 4);
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error_message(), "is bound to param 4 but the param table has only 4 entries");
    EXPECT_EQ(check_control_kind(CONTROLS[0], "ParamKnob", ControlKind::knob), std::nullopt);
    EXPECT_EQ(check_control_kind(CONTROLS[0], "ParamFader", ControlKind::fader),
              "is a knob but is bound with ParamFader, which drives faders. Use the knob's own "
              "binding");
}

// Each case pairs a binding with a control or param it must refuse, together with the expected
// message.
TEST(BindingChecks, AttachMessagesNameTheMismatch) {
    struct Case {
        std::unique_ptr<Binding> binding;
        ControlId control;
        std::string message;
    };
    // SyncedKnob needs a stepped param and one length per position. No lengths, a continuous
    // Cutoff, or two lengths for three positions all fail. Three valid lengths on the fader fail
    // on the control kind instead, and that failure is reported as ParamKnob.
    Case cases[] = {
        {std::make_unique<ParamKnob>(0), 1,
         "is a fader but is bound with ParamKnob, which drives knobs. Use the fader's own binding"},
        {std::make_unique<ParamKnob>(2), 0,
         "uses ParamKnob on param \"Sync\", which is discrete (a toggle). ParamKnob needs a "
         "continuous param; use a selector, toggle or radio control for discrete ones"},
        {std::make_unique<ParamFader>(9), 1,
         "is bound to param 9 but the param table has only 4 entries"},
        {std::make_unique<ParamToggle>(2), 0,
         "is a knob but is bound with ParamToggle, which drives toggles and buttons. Use the "
         "knob's own binding"},
        {std::make_unique<ParamToggle>(2), 3,
         "has skin \"switch_3\" of 3 frames, a 3-way switch, but is bound with ParamToggle, which "
         "flips between two. Bind it with ParamSelector to a stepped param"},
        {std::make_unique<ParamToggle>(3), 2,
         "uses ParamToggle on param \"Mode\", which is not a toggle. Make it "
         "ParamSpec::toggle(..)"},
        {std::make_unique<ParamRadio>(1), 2,
         "is a toggle but is bound with ParamRadio, which drives radio buttons "
         "(radio.<group>.<position>). Use the toggle's own binding"},
        {std::make_unique<ParamRadio>(1), 4,
         "is in radio group \"g\", which has 2 buttons, but param \"Shape\" has 3 positions. Give "
         "the param one label per button"},
        {std::make_unique<ParamRadio>(2), 4,
         "uses ParamRadio on param \"Sync\", which is not stepped. Make it ParamSpec::stepped(..) "
         "with one label per button of group \"g\""},
        {std::make_unique<SyncedKnob>(0, 1, 2, std::vector<float>{}), 0,
         "is bound with SyncedKnob over Shape, which must be a stepped param with at least one "
         "division, given one length each"},
        {std::make_unique<SyncedKnob>(0, 0, 2, std::vector<float>{1}), 0,
         "is bound with SyncedKnob over Cutoff, which must be a stepped param with at least one "
         "division, given one length each"},
        {std::make_unique<SyncedKnob>(0, 1, 2, std::vector<float>{1, 2}), 0,
         "is bound with SyncedKnob over Shape, which has 3 positions but 2 lengths were given. "
         "Give one length per division"},
        {std::make_unique<SyncedKnob>(0, 1, 2, std::vector<float>{1, 2, 3}), 1,
         "is a fader but is bound with ParamKnob, which drives knobs. Use the fader's own binding"},
        {std::make_unique<TabButton>(), 0,
         "is a knob but is bound with TabButton, which drives tabs. Use the knob's own binding"},
        {std::make_unique<PresetButton>(), 8,
         "is a action but is bound with PresetButton, which drives presets. Use the action's own "
         "binding"},
        {std::make_unique<PresetCommand>(0), 7,
         "is a preset but is bound with PresetCommand, which drives actions. Use the preset's own "
         "binding"},
        {std::make_unique<Unbound>(), 0,
         "is a knob but is bound with Unbound, which binds only display controls (scope, meter, "
         "canvas). Use the knob's own binding"},
    };
    // Streaming the message labels whichever case fails.
    for (Case& c : cases) EXPECT_EQ(attach(*c.binding, c.control), c.message) << c.message;
}

// ParamKnob on the stepped Shape records steps 3. For the fader, a thumb of 10.8 (0.6 × 18) is
// taken over 15.5 (0.25 × 62).
TEST(BindingChecks, AcceptedAttachRecordsTheControl) {
    ParamKnob stepped(1);
    EXPECT_EQ(attach(stepped, 0), std::nullopt);
    EXPECT_EQ(stepped.steps, 3);
    ParamFader fader(0);
    EXPECT_EQ(attach(fader, 1), std::nullopt);
    ASSERT_TRUE(fader.rect);
    EXPECT_FLOAT_EQ(fader.rect->thumb, 0.6f * 18.0f);  // 10.8 beats 0.25 x 62
    ParamToggle key(2);
    EXPECT_EQ(attach(key, 10), std::nullopt);  // a two-frame key
    ParamRadio radio(3);
    EXPECT_EQ(attach(radio, 5), std::nullopt);
    EXPECT_EQ(radio.position, 1);
    TabButton tab;
    EXPECT_EQ(attach(tab, 6), std::nullopt);
    EXPECT_EQ(tab.control, 6);
    Unbound meter;
    EXPECT_EQ(attach(meter, 9), std::nullopt);
    // Lengths {1, 2} match Mode's two positions, and params() lists the three constructor indices
    // in order.
    SyncedKnob synced(0, 3, 2, {1, 2});
    EXPECT_EQ(attach(synced, 0), std::nullopt);
    EXPECT_EQ(synced.params(), (std::vector<ParamIndex>{0, 3, 2}));
}

TEST(BindingGeometry, SliderThumbAndPointer) {
    EXPECT_FLOAT_EQ(slider_thumb_height(18, 62), 10.8f);
    EXPECT_FLOAT_EQ(slider_thumb_height(std::nanf(""), 62), 15.5f);
    const SliderRect r{10, 20, 18, 62, 10.8f};
    EXPECT_EQ(slider_thumb_rect(r, 1.0f), (Rect{10, 20, 18, 10.8f}));
    EXPECT_FLOAT_EQ(slider_thumb_rect(r, 0.0f).y, 20 + 51.2f);
    EXPECT_FLOAT_EQ(slider_thumb_rect(r, 7.0f).y, 20);
    EXPECT_FLOAT_EQ(slider_value_at(r, 20 + 5.4f), 1.0f);
    EXPECT_FLOAT_EQ(slider_value_at(r, 20 + 5.4f + 25.6f), 0.5f);
    EXPECT_FLOAT_EQ(slider_value_at(r, 500), 0.0f);
}

// order lists division indices sorted by length, stable for ties, under IEEE total order. With
// -NaN, -1, -0.0, 0.0 and NaN this gives rows 2, 4, 3, 1, 0.
TEST(BindingSyncedKnob, OrderIsAStableSortByTotalOrder) {
    EXPECT_EQ(SyncedKnob(0, 1, 2, {4, 1, 2}).order, (std::vector<uint32_t>{1, 2, 0}));
    EXPECT_EQ(SyncedKnob(0, 1, 2, {2, 1, 2, 1}).order, (std::vector<uint32_t>{1, 3, 0, 2}));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(SyncedKnob(0, 1, 2, {nan, 0.0f, -nan, -0.0f, -1.0f}).order,
              (std::vector<uint32_t>{2, 4, 3, 1, 0}));
}

// division_at rounds position × (count − 1) to a slot of order and returns the division index held
// there. So 0.74 × 2 = 1.48 is slot 1, division 2, while 0.75 × 2 = 1.5 is slot 2, division 0.
// position_of inverts this after limiting the index to 0..2.
TEST(BindingSyncedKnob, DivisionAndPositionAlongTheOrder) {
    SyncedKnob k(0, 1, 2, {4, 1, 2});  // order 1, 2, 0
    EXPECT_EQ(k.division_at(0.0f), 1.0f);
    EXPECT_EQ(k.division_at(0.5f), 2.0f);
    EXPECT_EQ(k.division_at(0.74f), 2.0f);
    EXPECT_EQ(k.division_at(0.75f), 0.0f);
    EXPECT_EQ(k.division_at(-3.0f), 1.0f);
    EXPECT_EQ(k.position_of(1.0f), 0.0f);
    EXPECT_EQ(k.position_of(0.0f), 1.0f);
    EXPECT_EQ(k.position_of(9.0f), 0.5f);   // beyond the divisions: the last one
    EXPECT_EQ(k.position_of(-2.0f), 1.0f);  // negative saturates to 0
}

// label() gives the tooltip for each of the eight command codes, and codes 0 and 7 share Save
// preset.
TEST(BindingCommands, LabelsAreTheTooltips) {
    const char* labels[] = {"Save preset",
                            "Save preset as\u2026",
                            "Init: every control to its default",
                            "Random: a new sound from scratch",
                            "Previous preset",
                            "Next preset",
                            "Browse presets",
                            "Save preset"};
    for (uint8_t c = 0; c < 8; ++c) EXPECT_EQ(PresetCommand(c).label(), labels[c]);
}

}  // namespace
}  // namespace fl
