#pragma once
// The editor's input events, made by the window host from its window shell's
// events and handed to the live editor. Positions are logical editor pixels.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "frescoline-model/binding_events.hpp"

namespace fl {

// A key code: a Unicode scalar value for a character, or one of these codes
// above the Unicode range for a named key.
using EditorKey = uint32_t;

namespace editor_key {
inline constexpr EditorKey ENTER = 0x110000;
inline constexpr EditorKey ESCAPE = 0x110001;
inline constexpr EditorKey BACKSPACE = 0x110002;
inline constexpr EditorKey DELETE = 0x110003;
inline constexpr EditorKey TAB = 0x110004;
inline constexpr EditorKey ARROW_UP = 0x110005;
inline constexpr EditorKey ARROW_DOWN = 0x110006;
inline constexpr EditorKey ARROW_LEFT = 0x110007;
inline constexpr EditorKey ARROW_RIGHT = 0x110008;
inline constexpr EditorKey HOME = 0x110009;
inline constexpr EditorKey END = 0x11000A;
inline constexpr EditorKey PAGE_UP = 0x11000B;
inline constexpr EditorKey PAGE_DOWN = 0x11000C;
// Any named key that is none of the above and not a single character.
inline constexpr EditorKey OTHER = 0x11000D;
// A modifier key on its own: the key event is dropped.
inline constexpr EditorKey NO_KEY = 0x11000E;
}  // namespace editor_key

struct Position {
    float x = 0;
    float y = 0;

    bool operator==(const Position&) const = default;
};

namespace input_event {

struct FilesDropped {
    std::vector<std::string> paths;
    Position position;
    bool operator==(const FilesDropped&) const = default;
};
// Dropped items of the host's own form; this window host never makes it.
struct ItemsDropped {
    std::vector<uint32_t> items;
    Position position;
    bool operator==(const ItemsDropped&) const = default;
};
struct ButtonDown {
    Modifiers modifiers;
    Position position;
    MouseButton button = MouseButton::left;
    uint8_t button_number = 0;  // an other button's only
    bool operator==(const ButtonDown&) const = default;
};
struct ButtonUp {
    Modifiers modifiers;
    Position position;
    MouseButton button = MouseButton::left;
    uint8_t button_number = 0;  // an other button's only
    bool operator==(const ButtonUp&) const = default;
};
struct PointerMoved {
    Modifiers modifiers;
    Position position;
    bool operator==(const PointerMoved&) const = default;
};
struct PointerLeft {
    bool operator==(const PointerLeft&) const = default;
};
struct Wheel {
    Modifiers modifiers;
    Position position;
    float dx = 0;  // lines
    float dy = 0;
    bool operator==(const Wheel&) const = default;
};
struct Key {
    EditorKey key = 0;
    Modifiers modifiers;
    bool pressed = false;
    bool operator==(const Key&) const = default;
};
struct FocusLost {
    bool operator==(const FocusLost&) const = default;
};
// No event; never handed to the editor.
struct NoEvent {
    bool operator==(const NoEvent&) const = default;
};

}  // namespace input_event

// The alternative's index is the event kind, 0..9.
using InputPayload =
    std::variant<input_event::FilesDropped, input_event::ItemsDropped, input_event::ButtonDown,
                 input_event::ButtonUp, input_event::PointerMoved, input_event::PointerLeft,
                 input_event::Wheel, input_event::Key, input_event::FocusLost,
                 input_event::NoEvent>;

struct InputEvent {
    InputPayload payload = input_event::NoEvent{};
    double time_ms = 0;  // stamped by the window host on the tick's clock

    uint64_t kind() const { return payload.index(); }
    bool is_none() const { return std::holds_alternative<input_event::NoEvent>(payload); }
    bool operator==(const InputEvent&) const = default;
};

}  // namespace fl
