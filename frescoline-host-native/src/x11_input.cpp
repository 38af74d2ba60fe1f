/*
 * Translates X11 core events and keysyms into the shell's event types. shell_event_from_x covers
 * pointer motion, buttons, crossing and focus events, and sends button presses and releases
 * through button_event, which splits wheel steps from real buttons. shell_modifiers maps an X
 * state bitmask to shell modifier flags, using masks that modifier_masks_from_keysyms derives from
 * the keysyms bound to Mod1 through Mod5. Key events are built separately by shell_key_event,
 * which takes the first of: a name from a fixed keysym table, the text the caller looked up, text
 * derived from the keysym itself, or "Unidentified".
 */
#include "frescoline-host-native/x11_input.hpp"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <utility>

#include "frescoline-base/utf8.hpp"

namespace fl {

namespace {

// Only the first code point is decoded. It must be valid UTF-8 and not a C0 control, DEL or a C1
// control (0x80 to 0x9F). For example "\t" (0x09) fails and "é" (0xE9) passes. An empty string
// fails.
bool is_printable(std::string_view text) {
    if (text.empty()) return false;
    const utf8::Decoded d = utf8::decode_at(text, 0);
    return d.valid && d.code_point >= 0x20 && d.code_point != 0x7F &&
           !(d.code_point >= 0x80 && d.code_point < 0xA0);
}

// Returns nullopt only for the release of a wheel button. Every other press or release becomes an
// event carrying the modifiers held at that moment.
std::optional<ShellEvent> button_event(const XButtonEvent& e, bool pressed,
                                       const X11ModifierMasks& masks) {
    const uint32_t mods = shell_modifiers(e.state, masks);
    // Buttons 4 to 7 are wheel steps; their releases mean nothing.
    if (e.button >= 4 && e.button <= 7) {
        if (!pressed) return std::nullopt;
        shell_event::Wheel w{.modifiers = mods};
        // Each X event is one wheel step. Button 4 gives dy = 1, 5 gives dy = -1, 6 gives dx = -1
        // and 7 gives dx = 1.
        if (e.button == 4) w.dy = 1;
        if (e.button == 5) w.dy = -1;
        if (e.button == 6) w.dx = -1;
        if (e.button == 7) w.dx = 1;
        return w;
    }
    ShellButton button = ShellButton::other;
    // The raw X button number is clamped so it fits in a uint8_t.
    uint8_t number = static_cast<uint8_t>(e.button > 255 ? 255 : e.button);
    switch (e.button) {
        case 1:
            button = ShellButton::left;
            break;
        case 2:
            button = ShellButton::middle;
            break;
        case 3:
            button = ShellButton::right;
            break;
        case 8:
            button = ShellButton::back;
            break;
        case 9:
            button = ShellButton::forward;
            break;
        default:
            break;
    }
    // The raw number is kept only for buttons without a name. Button 10 stays other with number
    // 10, while button 1 becomes left with number 0.
    if (button != ShellButton::other) number = 0;
    if (pressed) return shell_event::ButtonPressed{button, number, mods};
    return shell_event::ButtonReleased{button, number, mods};
}

}  // namespace

// keysyms[i] lists the keysyms bound to X modifier i, with Mod1 at index 3. The mask bit is 1 <<
// i, so index 3 gives 0x08, which equals Mod1Mask. One modifier can set bits in several masks, and
// a modifier holding no listed keysym adds to none.
X11ModifierMasks modifier_masks_from_keysyms(const std::array<std::vector<KeySym>, 8>& keysyms) {
    X11ModifierMasks m{0, 0, 0, 0};
    // Shift, Lock and Control (0..2) keep their fixed meaning.
    for (unsigned i = 3; i < 8; ++i) {
        const unsigned bit = 1u << i;
        for (KeySym k : keysyms[i]) {
            if (k == XK_Alt_L || k == XK_Alt_R || k == XK_Meta_L || k == XK_Meta_R) m.alt |= bit;
            if (k == XK_ISO_Level3_Shift || k == XK_Mode_switch) m.alt_graph |= bit;
            if (k == XK_Super_L || k == XK_Super_R) m.super |= bit;
            if (k == XK_Num_Lock) m.num_lock |= bit;
        }
    }
    // AltGr is never alt, even where a mapping puts both on one modifier.
    m.alt &= ~m.alt_graph;
    return m;
}

// Shift, Control and Lock are tested against the fixed X masks; the rest are tested against the
// derived masks. A state bit that no mask covers, such as an unbound Mod5, adds no flag.
uint32_t shell_modifiers(unsigned s, const X11ModifierMasks& masks) {
    uint32_t f = 0;
    if (s & ShiftMask) f |= shell_modifier::SHIFT;
    if (s & ControlMask) f |= shell_modifier::CONTROL;
    if (s & LockMask) f |= shell_modifier::CAPS_LOCK;
    if (s & masks.alt) f |= shell_modifier::ALT;
    if (s & masks.alt_graph) f |= shell_modifier::ALT_GRAPH;
    if (s & masks.super) f |= shell_modifier::SUPER;
    if (s & masks.num_lock) f |= shell_modifier::NUM_LOCK;
    return f;
}

// Returns nullopt for every event type not listed, key events included. Motion coordinates are
// window-relative pixels converted to double.
std::optional<ShellEvent> shell_event_from_x(const XEvent& event, const X11ModifierMasks& masks) {
    switch (event.type) {
        case MotionNotify:
            return shell_event::PointerMoved{static_cast<double>(event.xmotion.x),
                                             static_cast<double>(event.xmotion.y),
                                             shell_modifiers(event.xmotion.state, masks)};
        case ButtonPress:
            return button_event(event.xbutton, true, masks);
        case ButtonRelease:
            return button_event(event.xbutton, false, masks);
        case EnterNotify:
            // Crossing events are passed on without position or modifiers.
            return shell_event::PointerEntered{};
        case LeaveNotify:
            return shell_event::PointerLeft{};
        case FocusIn:
        case FocusOut:
            // Keyboard grabs by a window manager or menu are not focus changes.
            if (event.xfocus.mode == NotifyGrab || event.xfocus.mode == NotifyUngrab ||
                event.xfocus.detail == NotifyPointer) {
                return std::nullopt;
            }
            if (event.type == FocusIn) return shell_event::Focused{};
            return shell_event::Unfocused{};
        default:
            return std::nullopt;
    }
}

// A linear search of the table. Keypad variants map to the same names as the main keys, and Super
// maps to "Meta" like Meta itself. Ordinary character keys return nullopt, so the caller falls
// back to text.
std::optional<std::string_view> x11_key_name(KeySym k) {
    static constexpr std::pair<KeySym, std::string_view> names[] = {
        {XK_Return, "Enter"},
        {XK_KP_Enter, "Enter"},
        {XK_ISO_Enter, "Enter"},
        {XK_Escape, "Escape"},
        {XK_BackSpace, "Backspace"},
        {XK_Delete, "Delete"},
        {XK_KP_Delete, "Delete"},
        {XK_Tab, "Tab"},
        {XK_KP_Tab, "Tab"},
        {XK_ISO_Left_Tab, "Tab"},
        {XK_Up, "ArrowUp"},
        {XK_KP_Up, "ArrowUp"},
        {XK_Down, "ArrowDown"},
        {XK_KP_Down, "ArrowDown"},
        {XK_Left, "ArrowLeft"},
        {XK_KP_Left, "ArrowLeft"},
        {XK_Right, "ArrowRight"},
        {XK_KP_Right, "ArrowRight"},
        {XK_Home, "Home"},
        {XK_KP_Home, "Home"},
        {XK_End, "End"},
        {XK_KP_End, "End"},
        {XK_Prior, "PageUp"},
        {XK_KP_Prior, "PageUp"},
        {XK_Next, "PageDown"},
        {XK_KP_Next, "PageDown"},
        {XK_Insert, "Insert"},
        {XK_KP_Insert, "Insert"},
        {XK_Shift_L, "Shift"},
        {XK_Shift_R, "Shift"},
        {XK_Control_L, "Control"},
        {XK_Control_R, "Control"},
        {XK_Alt_L, "Alt"},
        {XK_Alt_R, "Alt"},
        {XK_Meta_L, "Meta"},
        {XK_Meta_R, "Meta"},
        {XK_Super_L, "Meta"},
        {XK_Super_R, "Meta"},
        {XK_Hyper_L, "Hyper"},
        {XK_Hyper_R, "Hyper"},
        {XK_ISO_Level3_Shift, "AltGraph"},
        {XK_Mode_switch, "AltGraph"},
        {XK_Caps_Lock, "CapsLock"},
        {XK_Num_Lock, "NumLock"},
        {XK_Scroll_Lock, "ScrollLock"},
        {XK_Menu, "ContextMenu"},
        {XK_Pause, "Pause"},
        {XK_Print, "PrintScreen"},
        {XK_Multi_key, "Compose"},
    };
    for (const auto& [sym, name] : names) {
        if (sym == k) return name;
    }
    // F-key keysyms are consecutive, so the index is k - XK_F1; XK_F5 gives index 4, which is
    // "F5".
    if (k >= XK_F1 && k <= XK_F35) {
        static constexpr std::string_view f[] = {
            "F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",  "F9",  "F10", "F11", "F12",
            "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24",
            "F25", "F26", "F27", "F28", "F29", "F30", "F31", "F32", "F33", "F34", "F35"};
        return f[k - XK_F1];
    }
    // Every keysym from XK_dead_grave up to this bound is reported as "Dead", without telling
    // which dead key it is.
    if (k >= XK_dead_grave && k <= 0xFE8F) return "Dead";
    return std::nullopt;
}

// Latin-1 keysyms equal their code point. Unicode keysyms are 0x01000000 plus the code point, so
// 0x01000100 gives U+0100. Keypad digits become ASCII digits, so XK_KP_7 gives '7'.
std::string x11_keysym_text(KeySym k) {
    char32_t cp = 0;
    if ((k >= 0x20 && k <= 0x7E) || (k >= 0xA0 && k <= 0xFF)) {
        cp = static_cast<char32_t>(k);
    } else if (k >= 0x01000100 && k <= 0x0110FFFF) {
        cp = static_cast<char32_t>(k - 0x01000000);
    } else if (k >= XK_KP_0 && k <= XK_KP_9) {
        cp = U'0' + static_cast<char32_t>(k - XK_KP_0);
    } else if (k == XK_KP_Space) {
        cp = U' ';
    }
    std::string out;
    // Zero (no mapping) and surrogate code points give an empty string, which the caller treats as
    // no text.
    if (cp != 0 && !(cp >= 0xD800 && cp <= 0xDFFF)) utf8::append(out, cp);
    return out;
}

// Named keys win even when text exists, so Return reports "Enter" rather than a control character.
// The caller's text comes before keysym text, so shifted, dead-key or composed characters are
// taken from the input method.
shell_event::Key shell_key_event(KeySym keysym, std::string_view text, bool down, unsigned x_state,
                                 const X11ModifierMasks& masks) {
    shell_event::Key key;
    key.down = down;
    key.modifiers = shell_modifiers(x_state, masks);
    if (auto name = x11_key_name(keysym)) {
        key.key = *name;
    } else if (is_printable(text)) {
        key.key = text;
    } else if (std::string own = x11_keysym_text(keysym); is_printable(own)) {
        key.key = std::move(own);
    } else {
        key.key = "Unidentified";
    }
    return key;
}

}  // namespace fl
