/*
 * Checks how translate_event turns shell events into editor input events. Positions are divided by
 * device_scale, and presses, releases and wheels take the position of the last move, which is kept
 * in TranslationState. Button kinds, key names and modifier bits are mapped to the editor's
 * values. editor_key_from_name gives a character's code point, or a named-key code above the
 * Unicode range. Each case starts from a fresh TranslationState unless it checks state carried
 * from one call to the next.
 */
#include "frescoline-host-native/input_translate.hpp"

#include <gtest/gtest.h>

namespace fl {
namespace {

using namespace shell_event;
namespace ie = input_event;
constexpr Modifiers NO_MODS{};
// Shift sets the first field, and alt sets the second, as the key cases show.
constexpr Modifiers SHIFT_MODS{1, 0, 0, 0};
// Control sets both the third and the fourth field, which is why this constant has two ones.
constexpr Modifiers CTRL_MODS{0, 0, 1, 1};

TEST(TranslateEvent, PositionsAreLogicalAndPressesUseTheLastMove) {
    // device_scale is 3.0, so the move at (300, 150) gives (100, 50); host_scale does not enter
    // any of the positions shown here.
    TranslationState s{.device_scale = 2.0 * 1.5, .host_scale = 1.5};
    // Before any move a press carries (-1, -1).
    EXPECT_EQ(translate_event(s, ButtonPressed{ShellButton::left, 0, 0}).payload,
              InputPayload(ie::ButtonDown{NO_MODS, {-1, -1}, MouseButton::left, 0}));
    // A wheel before any move carries (-1, -1), just as a press does.
    EXPECT_EQ(translate_event(s, Wheel{0, 1, 0}).payload,
              InputPayload(ie::Wheel{NO_MODS, {-1, -1}, 0, 1}));
    EXPECT_EQ(translate_event(s, PointerMoved{300, 150, 0}).payload,
              InputPayload(ie::PointerMoved{NO_MODS, {100, 50}}));
    // The release ignores its own zero coordinates and takes (100, 50) from the last move.
    EXPECT_EQ(translate_event(s, ButtonReleased{ShellButton::right, 0, 0}).payload,
              InputPayload(ie::ButtonUp{NO_MODS, {100, 50}, MouseButton::right, 0}));
    EXPECT_EQ(translate_event(s, Wheel{0, -1, shell_modifier::SHIFT}).payload,
              InputPayload(ie::Wheel{SHIFT_MODS, {100, 50}, 0, -1}));
    // A drop has its own position and leaves the last pointer alone.
    s.device_scale = 1.25;
    // The drop is divided by the new device_scale: 50 / 1.25 = 40 and 20 / 1.25 = 16. The middle
    // press after it still gets (100, 50), because the drop left last_pointer unchanged.
    EXPECT_EQ(translate_event(s, Dropped{50, 20, std::vector<std::string>{"/a", "/b"}}).payload,
              InputPayload(ie::FilesDropped{{"/a", "/b"}, {40, 16}}));
    EXPECT_EQ(translate_event(s, ButtonPressed{ShellButton::middle, 0, 0}).payload,
              InputPayload(ie::ButtonDown{NO_MODS, {100, 50}, MouseButton::middle, 0}));
    EXPECT_EQ(s.last_pointer, (Position{100, 50}));
}

// Back and forward become other with button numbers 3 and 4. A button that is already other keeps
// the number it came with, as in 12.
TEST(TranslateEvent, ButtonsMapToTheEditorsKinds) {
    const struct {
        ShellButton button;
        uint8_t number;
        MouseButton expected;
        uint8_t expected_number;
    } cases[] = {
        {ShellButton::left, 0, MouseButton::left, 0},
        {ShellButton::right, 0, MouseButton::right, 0},
        {ShellButton::middle, 0, MouseButton::middle, 0},
        {ShellButton::back, 0, MouseButton::other, 3},
        {ShellButton::forward, 0, MouseButton::other, 4},
        {ShellButton::other, 12, MouseButton::other, 12},
    };
    for (const auto& c : cases) {
        TranslationState s;
        // std::get throws if the payload is not a ButtonDown, so this also checks that each press
        // gives a ButtonDown.
        const InputEvent e = translate_event(s, ButtonPressed{c.button, c.number, 0});
        const auto& down = std::get<ie::ButtonDown>(e.payload);
        EXPECT_EQ(down.button, c.expected);
        EXPECT_EQ(down.button_number, c.expected_number);
    }
}

TEST(TranslateEvent, EventsWithoutEditorMeaningGiveNone) {
    const ShellEvent cases[] = {PointerEntered{},
                                DragEntered{1, 2},
                                DragMoved{3, 4},
                                DragLeft{},
                                Dropped{5, 6, std::nullopt},
                                Focused{},
                                AboutToClose{},
                                Key{"Shift", true, shell_modifier::SHIFT},
                                Key{"Control", false, 0},
                                Key{"AltGraph", true, 0},
                                Key{"Meta", true, 0}};
    for (const ShellEvent& c : cases) {
        TranslationState s;
        EXPECT_TRUE(translate_event(s, c).is_none()) << c.index();
        // Events that give nothing must also leave last_pointer at its initial (-1, -1), so a
        // later press still reports no position.
        EXPECT_EQ(s.last_pointer, (Position{-1, -1}));
    }
    TranslationState s;
    // Losing focus and the pointer leaving are the only shown events without coordinates that
    // still give an editor event.
    EXPECT_EQ(translate_event(s, Unfocused{}).payload, InputPayload(ie::FocusLost{}));
    EXPECT_EQ(translate_event(s, PointerLeft{}).payload, InputPayload(ie::PointerLeft{}));
}

// A character key carries its code point (a two-byte UTF-8 name gives 0xE9). A named key carries
// its editor_key constant, and an unknown name such as F1 carries OTHER. The press or release
// state is passed through.
TEST(TranslateEvent, KeysCarryCodeModifiersAndState) {
    const struct {
        Key key;
        ie::Key expected;
    } cases[] = {
        {{" ", true, 0}, {0x20, NO_MODS, true}},
        {{"a", true, 0}, {0x61, NO_MODS, true}},
        {{"\xC3\xA9", true, 0}, {0xE9, NO_MODS, true}},
        {{"Tab", true, shell_modifier::SHIFT}, {editor_key::TAB, SHIFT_MODS, true}},
        {{"c", true, shell_modifier::CONTROL}, {0x63, CTRL_MODS, true}},
        {{"Enter", false, 0}, {editor_key::ENTER, NO_MODS, false}},
        {{"F1", true, 0}, {editor_key::OTHER, NO_MODS, true}},
        // Only shift, alt and ctrl are reported; the others are dropped.
        {{"x", true, shell_modifier::SUPER | shell_modifier::ALT_GRAPH | shell_modifier::CAPS_LOCK},
         {0x78, NO_MODS, true}},
        {{"x", true, shell_modifier::ALT}, {0x78, Modifiers{0, 1, 0, 0}, true}},
    };
    for (const auto& c : cases) {
        TranslationState s;
        EXPECT_EQ(translate_event(s, c.key).payload, InputPayload(c.expected)) << c.key.key;
    }
}

// Named keys take codes from 0x110000 upward, just past the highest Unicode code point 0x10FFFF,
// so they cannot collide with a character. Unknown, empty, multi-character, wrongly cased or
// malformed UTF-8 names give 0x11000D, and modifier names give 0x11000E. A single four-byte
// character gives its own code point.
TEST(EditorKeyFromName, NamesCharactersAndOthers) {
    const struct {
        std::string_view name;
        EditorKey code;
    } cases[] = {
        {"Enter", 0x110000},
        {"Escape", 0x110001},
        {"Backspace", 0x110002},
        {"Delete", 0x110003},
        {"Tab", 0x110004},
        {"ArrowUp", 0x110005},
        {"ArrowDown", 0x110006},
        {"ArrowLeft", 0x110007},
        {"ArrowRight", 0x110008},
        {"Home", 0x110009},
        {"End", 0x11000A},
        {"PageUp", 0x11000B},
        {"PageDown", 0x11000C},
        {"", 0x11000D},
        {"F1", 0x11000D},
        {"Insert", 0x11000D},
        {"Dead", 0x11000D},
        {"Unidentified", 0x11000D},
        {"ab", 0x11000D},
        {"e\xCC\x81", 0x11000D},
        {"enter", 0x11000D},
        {"Alt", 0x11000E},
        {"AltGraph", 0x11000E},
        {"CapsLock", 0x11000E},
        {"Control", 0x11000E},
        {"Fn", 0x11000E},
        {"Meta", 0x11000E},
        {"Shift", 0x11000E},
        {"\xF0\x9F\x8E\xB9", 0x1F3B9},
        {"\xFF", 0x11000D},
        {"\xE2\x82", 0x11000D},
    };
    for (const auto& c : cases) EXPECT_EQ(editor_key_from_name(c.name), c.code) << c.name;
}

}  // namespace
}  // namespace fl
