/*
 * Turns the shell's input events into the editor's InputEvent values. translate_event visits the
 * ShellEvent variant with one lambda per alternative and shares TranslationState across calls:
 * only pointer moves store a scaled position in state.last_pointer, and button and wheel events
 * report that stored position rather than one of their own. Positions are divided by
 * state.device_scale into logical units, key names go through editor_key_from_name and modifier
 * flags through editor_modifiers. Modifier-only keys, drops without files and any alternative
 * without its own lambda become NoEvent.
 */
#include "frescoline-host-native/input_translate.hpp"

#include <array>
#include <utility>

#include "frescoline-base/utf8.hpp"

namespace fl {

namespace {

// Device pixels to logical units: x = 300 at a device_scale of 1.5 gives 200.0f.
Position logical(double x, double y, double device_scale) {
    return {static_cast<float>(x / device_scale), static_cast<float>(y / device_scale)};
}

struct EditorButton {
    MouseButton button;
    uint8_t number;  // an other button's only
};

// Back and forward become `other` buttons numbered 3 and 4. Only ShellButton::other passes the
// shell's number through, and the three named buttons carry 0.
EditorButton editor_button(ShellButton button, uint8_t number) {
    switch (button) {
        case ShellButton::left:
            return {MouseButton::left, 0};
        case ShellButton::right:
            return {MouseButton::right, 0};
        case ShellButton::middle:
            return {MouseButton::middle, 0};
        case ShellButton::back:
            return {MouseButton::other, 3};
        case ShellButton::forward:
            return {MouseButton::other, 4};
        case ShellButton::other:
            return {MouseButton::other, number};
    }
    // Reached only when `button` holds a value outside the enumerators; it is then handled like
    // ShellButton::other.
    return {MouseButton::other, number};
}

// Merges the lambdas below into one visitor for std::visit. The deduction guide that follows lets
// `Overloaded{...}` take its types from the lambdas.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// The Control flag fills both ctrl and command. For example, CONTROL|SHIFT gives shift=1, alt=0,
// ctrl=1, command=1.
Modifiers editor_modifiers(uint32_t flags) {
    const uint8_t ctrl = (flags & shell_modifier::CONTROL) ? 1 : 0;
    return Modifiers{
        .shift = static_cast<uint8_t>((flags & shell_modifier::SHIFT) ? 1 : 0),
        .alt = static_cast<uint8_t>((flags & shell_modifier::ALT) ? 1 : 0),
        .ctrl = ctrl,
        .command = ctrl,
    };
}

// Checks in order: an empty name gives OTHER, then the named-key table, then modifier-only names
// give NO_KEY, then a name that is exactly one code point.
EditorKey editor_key_from_name(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, EditorKey>, 13> named{{
        {"Enter", editor_key::ENTER},
        {"Escape", editor_key::ESCAPE},
        {"Backspace", editor_key::BACKSPACE},
        {"Delete", editor_key::DELETE},
        {"Tab", editor_key::TAB},
        {"ArrowUp", editor_key::ARROW_UP},
        {"ArrowDown", editor_key::ARROW_DOWN},
        {"ArrowLeft", editor_key::ARROW_LEFT},
        {"ArrowRight", editor_key::ARROW_RIGHT},
        {"Home", editor_key::HOME},
        {"End", editor_key::END},
        {"PageUp", editor_key::PAGE_UP},
        {"PageDown", editor_key::PAGE_DOWN},
    }};
    static constexpr std::array<std::string_view, 7> modifier_keys{
        "Alt", "AltGraph", "CapsLock", "Control", "Fn", "Meta", "Shift"};
    if (name.empty()) return editor_key::OTHER;
    for (const auto& [n, code] : named) {
        if (n == name) return code;
    }
    for (const auto& n : modifier_keys) {
        if (n == name) return editor_key::NO_KEY;
    }
    const utf8::Decoded d = utf8::decode_at(name, 0);
    // "a" decodes to one code point of length 1 and is returned as that code point. "F1" or "ab"
    // leave bytes after the first code point and give OTHER.
    if (d.valid && d.length == name.size()) return d.code_point;
    return editor_key::OTHER;
}

InputEvent translate_event(TranslationState& state, const ShellEvent& event) {
    using namespace input_event;
    InputPayload payload = std::visit(
        Overloaded{
            [&](const shell_event::PointerMoved& e) -> InputPayload {
                // The only branch that updates last_pointer; the button and wheel branches read
                // it.
                state.last_pointer = logical(e.x, e.y, state.device_scale);
                return PointerMoved{editor_modifiers(e.modifiers), state.last_pointer};
            },
            [&](const shell_event::ButtonPressed& e) -> InputPayload {
                // A press reports where the pointer last moved, not a position of its own.
                const EditorButton b = editor_button(e.button, e.number);
                return ButtonDown{editor_modifiers(e.modifiers), state.last_pointer, b.button,
                                  b.number};
            },
            [&](const shell_event::ButtonReleased& e) -> InputPayload {
                const EditorButton b = editor_button(e.button, e.number);
                return ButtonUp{editor_modifiers(e.modifiers), state.last_pointer, b.button,
                                b.number};
            },
            [&](const shell_event::Wheel& e) -> InputPayload {
                return Wheel{editor_modifiers(e.modifiers), state.last_pointer, e.dx, e.dy};
            },
            [](const shell_event::PointerLeft&) -> InputPayload { return PointerLeft{}; },
            [&](const shell_event::Dropped& e) -> InputPayload {
                if (!e.files) return NoEvent{};
                // A drop uses its own coordinates and leaves last_pointer untouched. A drop
                // without a file list produced no event above.
                return FilesDropped{*e.files, logical(e.x, e.y, state.device_scale)};
            },
            [](const shell_event::Key& e) -> InputPayload {
                const EditorKey code = editor_key_from_name(e.key);
                // Modifier presses alone are dropped here. Their state still reaches the editor
                // through the modifier flags of other events.
                if (code == editor_key::NO_KEY) return NoEvent{};
                return Key{code, editor_modifiers(e.modifiers), e.down};
            },
            [](const shell_event::Unfocused&) -> InputPayload { return FocusLost{}; },
            [](const auto&) -> InputPayload { return NoEvent{}; },
        },
        event);
    return InputEvent{std::move(payload), 0};
}

}  // namespace fl
