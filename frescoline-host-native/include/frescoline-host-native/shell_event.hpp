#pragma once
// The window shell's own events, as the X11 layer reports them to the window
// host: positions in device pixels of the editor window, the shell's buttons
// and modifier flags. translate_event turns them into editor input events.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace fl {

namespace shell_modifier {
inline constexpr uint32_t ALT = 0x1;
inline constexpr uint32_t ALT_GRAPH = 0x2;
inline constexpr uint32_t CAPS_LOCK = 0x4;
inline constexpr uint32_t CONTROL = 0x8;
inline constexpr uint32_t FN = 0x10;
inline constexpr uint32_t FN_LOCK = 0x20;
inline constexpr uint32_t META = 0x40;
inline constexpr uint32_t NUM_LOCK = 0x80;
inline constexpr uint32_t SCROLL_LOCK = 0x100;
inline constexpr uint32_t SHIFT = 0x200;
inline constexpr uint32_t SYMBOL = 0x400;
inline constexpr uint32_t SYMBOL_LOCK = 0x800;
inline constexpr uint32_t HYPER = 0x1000;
inline constexpr uint32_t SUPER = 0x2000;
}  // namespace shell_modifier

enum class ShellButton : uint8_t { left, middle, right, back, forward, other };

namespace shell_event {

struct PointerMoved {
    double x = 0;
    double y = 0;
    uint32_t modifiers = 0;
    bool operator==(const PointerMoved&) const = default;
};
struct ButtonPressed {
    ShellButton button = ShellButton::left;
    uint8_t number = 0;  // only for ShellButton::other
    uint32_t modifiers = 0;
    bool operator==(const ButtonPressed&) const = default;
};
struct ButtonReleased {
    ShellButton button = ShellButton::left;
    uint8_t number = 0;
    uint32_t modifiers = 0;
    bool operator==(const ButtonReleased&) const = default;
};
struct Wheel {
    float dx = 0;  // lines
    float dy = 0;  // lines, positive away from the user
    uint32_t modifiers = 0;
    bool operator==(const Wheel&) const = default;
};
struct PointerEntered {
    bool operator==(const PointerEntered&) const = default;
};
struct PointerLeft {
    bool operator==(const PointerLeft&) const = default;
};
struct DragEntered {
    double x = 0;
    double y = 0;
    bool operator==(const DragEntered&) const = default;
};
struct DragMoved {
    double x = 0;
    double y = 0;
    bool operator==(const DragMoved&) const = default;
};
struct DragLeft {
    bool operator==(const DragLeft&) const = default;
};
struct Dropped {
    double x = 0;
    double y = 0;
    std::optional<std::vector<std::string>> files;  // none when nothing usable was dropped
    bool operator==(const Dropped&) const = default;
};
// key: the character text when the key gives one, else the key's standard
// name ("Enter", "ArrowLeft", "Shift", "F5", "Unidentified").
struct Key {
    std::string key;
    bool down = true;
    uint32_t modifiers = 0;
    bool operator==(const Key&) const = default;
};
struct Focused {
    bool operator==(const Focused&) const = default;
};
struct Unfocused {
    bool operator==(const Unfocused&) const = default;
};
struct AboutToClose {
    bool operator==(const AboutToClose&) const = default;
};

}  // namespace shell_event

using ShellEvent =
    std::variant<shell_event::PointerMoved, shell_event::ButtonPressed, shell_event::ButtonReleased,
                 shell_event::Wheel, shell_event::PointerEntered, shell_event::PointerLeft,
                 shell_event::DragEntered, shell_event::DragMoved, shell_event::DragLeft,
                 shell_event::Dropped, shell_event::Key, shell_event::Focused,
                 shell_event::Unfocused, shell_event::AboutToClose>;

}  // namespace fl
