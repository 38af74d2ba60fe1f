#pragma once
// Turns the window shell's events into the editor's input events.
#include <string_view>

#include "frescoline-host-native/shell_event.hpp"
#include "frescoline/editor/input_event.hpp"

namespace fl {

// Lives in the window state; last_pointer is (-1, -1) until the first pointer
// move after a scale change.
struct TranslationState {
    double device_scale = 1;  // zoom x host scale
    double host_scale = 1;
    Position last_pointer{-1, -1};
};

// The editor event for one shell event (input_event::None for no event).
// Updates last_pointer on a pointer move. The time is left 0 for the caller.
InputEvent translate_event(TranslationState& state, const ShellEvent& event);

// The key code of a character text or a standard key name.
EditorKey editor_key_from_name(std::string_view name);

Modifiers editor_modifiers(uint32_t shell_flags);

}  // namespace fl
