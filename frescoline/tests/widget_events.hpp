/*
 * Inline builders for the events that widget tests feed in. Only down and key take modifiers; the
 * others pass empty ones.
 */
#pragma once
// Input events for widget tests.
#include "frescoline/editor/input_event.hpp"

namespace fl::testing {

inline InputEvent down(float x, float y, Modifiers m = {}) {
    return {input_event::ButtonDown{m, {x, y}, {}}};
}
inline InputEvent up(float x, float y) {
    return {input_event::ButtonUp{{}, {x, y}, {}}};
}
inline InputEvent move_to(float x, float y) {
    return {input_event::PointerMoved{{}, {x, y}}};
}
inline InputEvent wheel(float x, float y, float dy) {
    // The value placed before dy is always 0 here.
    return {input_event::Wheel{{}, {x, y}, 0, dy}};
}
inline InputEvent key(EditorKey k, Modifiers m = {}, bool pressed = true) {
    return {input_event::Key{k, m, pressed}};
}
inline constexpr Modifiers SHIFT{.shift = 1};
inline constexpr Modifiers CTRL{.ctrl = 1};
// What this host sends for ctrl: both flags.
inline constexpr Modifiers CTRL_COMMAND{.ctrl = 1, .command = 1};

}  // namespace fl::testing
