#pragma once
// Pure mapping from X11 events to the window shell's events. The X11 window
// does the lookups that need the server (input method, keyboard map) and
// hands their results here.
#include <X11/Xlib.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frescoline-host-native/shell_event.hpp"

namespace fl {

// Which modifier bits of an X event state stand for which key, as the
// server's modifier mapping says.
struct X11ModifierMasks {
    unsigned alt = Mod1Mask;
    unsigned alt_graph = Mod5Mask;
    unsigned super = Mod4Mask;
    unsigned num_lock = Mod2Mask;

    bool operator==(const X11ModifierMasks&) const = default;
};

// keysyms[i]: the keysyms of the keys bound to modifier i (Shift .. Mod5).
X11ModifierMasks modifier_masks_from_keysyms(const std::array<std::vector<KeySym>, 8>& keysyms);

uint32_t shell_modifiers(unsigned x_state, const X11ModifierMasks& masks);

// Pointer, crossing and focus events; none for key events and for events
// that mean nothing to the editor (wheel releases, focus grabs).
std::optional<ShellEvent> shell_event_from_x(const XEvent& event, const X11ModifierMasks& masks);

// The standard name of a named (non-character) key; none for a key that
// gives a character.
std::optional<std::string_view> x11_key_name(KeySym keysym);

// The character a keysym stands for, as UTF-8; empty when none.
std::string x11_keysym_text(KeySym keysym);

// A key event from its keysym and the text the input method gave (empty for
// a release or when it gave nothing).
shell_event::Key shell_key_event(KeySym keysym, std::string_view text, bool down, unsigned x_state,
                                 const X11ModifierMasks& masks);

}  // namespace fl
