/*
 * Tests the records behind controls: the key string a ControlSpec builds, diagnostic text, the
 * cursor each kind gets, the event kind index and page group lookup.
 */
#include "frescoline-model/binding_records.hpp"

#include <gtest/gtest.h>

#include "frescoline-model/binding_events.hpp"

namespace fl {
namespace {

// A radio's key is radio.<group>.<position> whatever its id, and a missing group leaves the two
// dots adjacent.
TEST(ControlSpecKey, RadioUsesGroupAndPositionNeverId) {
    ControlSpec radio{
        .id = "whatever", .kind = ControlKind::radio, .position = 1, .group = "amp_shape"};
    EXPECT_EQ(radio.key(), "radio.amp_shape.1");
    radio.position = 0;
    EXPECT_EQ(radio.key(), "radio.amp_shape.0");
    ControlSpec groupless{.id = "x", .kind = ControlKind::radio, .position = 3};
    EXPECT_EQ(groupless.key(), "radio..3");
}

// These kinds key as kind name, dot, id.
TEST(ControlSpecKey, OtherKindsUseKindNameAndId) {
    const struct {
        ControlKind kind;
        std::string_view id;
        std::string_view key;
    } cases[] = {
        {ControlKind::knob, "amp_attack", "knob.amp_attack"},
        {ControlKind::tab, "osc_0", "tab.osc_0"},
        {ControlKind::canvas, "editor", "canvas.editor"},
        {ControlKind::dropdown, "d", "dropdown.d"},
        {ControlKind::action, "save", "action.save"},
    };
    for (const auto& c : cases) {
        ControlSpec spec{.id = c.id, .kind = c.kind};
        EXPECT_EQ(spec.key(), c.key);
    }
}

TEST(ControlRecords, DiagnosticTextAndKindCursors) {
    EXPECT_EQ(control_id_text(65), "ControlId(65)");
    // The expected cursor for each ControlKind value 0..12, in enum order.
    const uint8_t cursors[13] = {3, 3, 3, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1};
    for (uint16_t k = 0; k < 13; ++k)
        EXPECT_EQ(control_kind_cursor(static_cast<ControlKind>(k)), cursors[k]) << k;
    // CURSOR_OF_KIND defers to the kind's cursor, while an explicit cursor such as
    // CURSOR_TEXT_BEAM is kept as given.
    EXPECT_EQ(resolve_cursor(CURSOR_OF_KIND, ControlKind::knob), CURSOR_RESIZE_VERTICAL);
    EXPECT_EQ(resolve_cursor(CURSOR_TEXT_BEAM, ControlKind::knob), CURSOR_TEXT_BEAM);
}

// kind() follows the payload type: DroppedFiles gives 0, Press 2, Wheel 8 and Key 13.
TEST(ControlRecords, EventKindIsThePayloadIndex) {
    EXPECT_EQ((ControlEvent{0, control_event::DroppedFiles{}}.kind()), 0u);
    EXPECT_EQ((ControlEvent{0, control_event::Press{}}.kind()), 2u);
    EXPECT_EQ((ControlEvent{0, control_event::Wheel{}}.kind()), 8u);
    EXPECT_EQ((ControlEvent{0, control_event::Key{}}.kind()), 13u);
    // A default ControlState equals one built from eight zeros.
    EXPECT_EQ(ControlState{}, (ControlState{0, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace fl

namespace fl {
namespace {

// A repeated name resolves to its first index, and an absent or empty name yields nullopt.
TEST(ControlRecords, FindPageGroupTakesTheFirstOfAName) {
    const PageGroupSpec groups[] = {{.name = "fx"}, {.name = "osc"}, {.name = "fx"}};
    const EditorLayout layout{{}, groups, 1120, 570};
    EXPECT_EQ(find_page_group(layout, "fx"), 0);
    EXPECT_EQ(find_page_group(layout, "osc"), 1);
    EXPECT_EQ(find_page_group(layout, "lfo"), std::nullopt);
    EXPECT_EQ(find_page_group(layout, ""), std::nullopt);
}

}  // namespace
}  // namespace fl
