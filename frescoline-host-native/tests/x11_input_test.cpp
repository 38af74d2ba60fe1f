/*
 * Checks the pure X11-to-shell translation without a server, using hand-built XEvents and keysyms.
 * Pointer, button, wheel, crossing and focus events map through shell_event_from_x; key presses
 * and releases map to key names or text through shell_key_event; and modifier masks are derived
 * from a modifier-map layout.
 */
#include <gtest/gtest.h>
// Xlib's macros must come after GoogleTest's headers.
#include <X11/keysym.h>

#include "frescoline-host-native/x11_input.hpp"

namespace fl {
namespace {

using namespace shell_event;
const X11ModifierMasks MASKS{};  // alt Mod1, AltGr Mod5, super Mod4, num lock Mod2

// The event is zeroed, so any field not set here, such as the position, reads 0 in the expected
// events.
XEvent button(int type, unsigned number, unsigned state = 0) {
    XEvent e{};
    e.type = type;
    e.xbutton.button = number;
    e.xbutton.state = state;
    return e;
}

TEST(X11Input, PointerEventsBecomeShellEvents) {
    // Button1Mask is set alongside Shift, and the expected event keeps only SHIFT, so held-button
    // bits are not reported as modifiers.
    XEvent motion{};
    motion.type = MotionNotify;
    motion.xmotion.x = 31;
    motion.xmotion.y = 7;
    motion.xmotion.state = ShiftMask | Button1Mask;
    // A focus change made by a grab yields no event, unlike the same FocusOut with the normal mode
    // below.
    XEvent focus_grab{};
    focus_grab.type = FocusOut;
    focus_grab.xfocus.mode = NotifyGrab;
    XEvent focus_in{};
    focus_in.type = FocusIn;
    focus_in.xfocus.detail = NotifyAncestor;
    XEvent focus_out = focus_in;
    focus_out.type = FocusOut;
    XEvent leave{};
    leave.type = LeaveNotify;

    // Buttons 4 and 5 map to vertical wheel steps +1 and -1, and 6 and 7 map to horizontal steps
    // -1 and +1. Releasing a wheel button yields nothing. Buttons 8 and 9 map to back and forward,
    // and any higher button maps to other with its number.
    const struct {
        XEvent x;
        std::optional<ShellEvent> expected;
    } cases[] = {
        {motion, PointerMoved{31, 7, shell_modifier::SHIFT}},
        {button(ButtonPress, 1), ButtonPressed{ShellButton::left, 0, 0}},
        {button(ButtonRelease, 2), ButtonReleased{ShellButton::middle, 0, 0}},
        {button(ButtonPress, 3, ControlMask),
         ButtonPressed{ShellButton::right, 0, shell_modifier::CONTROL}},
        {button(ButtonPress, 8), ButtonPressed{ShellButton::back, 0, 0}},
        {button(ButtonRelease, 9), ButtonReleased{ShellButton::forward, 0, 0}},
        {button(ButtonPress, 10), ButtonPressed{ShellButton::other, 10, 0}},
        {button(ButtonPress, 4), Wheel{0, 1, 0}},
        {button(ButtonPress, 5, Mod1Mask), Wheel{0, -1, shell_modifier::ALT}},
        {button(ButtonPress, 6), Wheel{-1, 0, 0}},
        {button(ButtonPress, 7), Wheel{1, 0, 0}},
        {button(ButtonRelease, 4), std::nullopt},
        {button(ButtonRelease, 7), std::nullopt},
        {leave, PointerLeft{}},
        {focus_in, Focused{}},
        {focus_out, Unfocused{}},
        {focus_grab, std::nullopt},
    };
    for (const auto& c : cases) {
        // On failure the event type and button number are printed.
        EXPECT_EQ(shell_event_from_x(c.x, MASKS), c.expected)
            << c.x.type << " " << c.x.xbutton.button;
    }
}

TEST(X11Input, KeysGiveTheirCharacterOrStandardName) {
    // expected is {key, down, modifiers}. Rows with down false exercise the release path, where
    // text is empty and the name comes from the keysym alone.
    const struct {
        KeySym sym;
        const char* text;
        unsigned state;
        Key expected;
    } cases[] = {
        {XK_a, "a", 0, {"a", true, 0}},
        {XK_A, "A", ShiftMask, {"A", true, shell_modifier::SHIFT}},
        {XK_space, " ", 0, {" ", true, 0}},
        // A control character from the input method falls back to the keysym.
        {XK_c, "\x03", ControlMask, {"c", true, shell_modifier::CONTROL}},
        {XK_ISO_Left_Tab, "", ShiftMask, {"Tab", true, shell_modifier::SHIFT}},
        {XK_Return, "\r", 0, {"Enter", true, 0}},
        {XK_KP_Enter, "\r", 0, {"Enter", true, 0}},
        {XK_BackSpace, "\b", 0, {"Backspace", true, 0}},
        {XK_Escape, "\x1b", 0, {"Escape", true, 0}},
        {XK_Prior, "", 0, {"PageUp", true, 0}},
        {XK_KP_Left, "", 0, {"ArrowLeft", true, 0}},
        {XK_F5, "", 0, {"F5", true, 0}},
        {XK_Shift_L, "", ShiftMask, {"Shift", true, shell_modifier::SHIFT}},
        {XK_Super_L, "", 0, {"Meta", true, 0}},
        {XK_ISO_Level3_Shift, "", 0, {"AltGraph", true, 0}},
        {XK_dead_acute, "", 0, {"Dead", false, 0}},
        {XK_eacute, "\xC3\xA9", 0, {"\xC3\xA9", true, 0}},
        {XK_eacute, "", 0, {"\xC3\xA9", false, 0}},  // a release carries no text
        {0x100263A, "", 0, {"\xE2\x98\xBA", false, 0}},
        {XK_KP_5, "", Mod2Mask, {"5", false, shell_modifier::NUM_LOCK}},
        {NoSymbol, "\xC3\xA9", 0, {"\xC3\xA9", true, 0}},  // composed text alone
        {NoSymbol, "", 0, {"Unidentified", true, 0}},
        // AltGr is not ctrl+alt.
        {XK_at, "@", Mod5Mask, {"@", true, shell_modifier::ALT_GRAPH}},
    };
    for (const auto& c : cases) {
        // The press or release flag is taken from the expected row, so each row states its own
        // direction once.
        const bool down = c.expected.down;
        EXPECT_EQ(shell_key_event(c.sym, c.text, down, c.state, MASKS), c.expected) << c.sym;
    }
}

// Indices follow the X modifier-map order Shift, Lock, Control, Mod1 to Mod5, so index 3 is Mod1
// and index 7 is Mod5.
TEST(X11Input, ModifierMasksFollowTheServersMapping) {
    std::array<std::vector<KeySym>, 8> keysyms;
    keysyms[3] = {XK_Alt_L, XK_Meta_L};
    keysyms[4] = {XK_Num_Lock};
    keysyms[5] = {XK_Super_L, XK_Hyper_L};
    keysyms[7] = {XK_ISO_Level3_Shift, XK_Alt_R};  // AltGr and alt on one bit: AltGr wins
    const X11ModifierMasks m = modifier_masks_from_keysyms(keysyms);
    // The expected masks are alt, AltGr, super and num lock. Here super lands on Mod3 and num lock
    // on Mod2, and alt stays on Mod1 even though Alt_R also sits on Mod5.
    EXPECT_EQ(m, (X11ModifierMasks{Mod1Mask, Mod5Mask, Mod3Mask, Mod2Mask}));
    // With those masks, Mod1 maps to ALT and Mod5 maps only to ALT_GRAPH.
    EXPECT_EQ(shell_modifiers(Mod1Mask | Mod5Mask | ShiftMask, m),
              shell_modifier::ALT | shell_modifier::ALT_GRAPH | shell_modifier::SHIFT);
}

}  // namespace
}  // namespace fl
