#pragma once
// The events a control's binding receives and the requests it queues for the
// live editor. They sit below the parameter model because bindings and the
// model's action queue speak them.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "frescoline-model/binding_records.hpp"

namespace fl {

// ---- Events for one control ----

struct Modifiers {
    uint8_t shift = 0;
    uint8_t alt = 0;
    uint8_t ctrl = 0;
    uint8_t command = 0;

    bool operator==(const Modifiers&) const = default;
};

enum class MouseButton : uint8_t {
    left,
    right,
    middle,
    // Any other: the event's button number tells which (3 back, 4 forward, else the
    // window shell's own number).
    other,
};

namespace control_event {

struct DroppedFiles {
    std::vector<std::string> paths;
};
struct DroppedItems {
    std::vector<uint32_t> items;
};
struct Press {
    Modifiers modifiers;
    float x = 0;
    float y = 0;
    MouseButton button = MouseButton::left;
    uint8_t button_number = 0;  // an other button's only
};
struct Release {
    Modifiers modifiers;
    float x = 0;
    float y = 0;
    MouseButton button = MouseButton::left;
    uint8_t button_number = 0;
};
struct Click {
    Modifiers modifiers;
    uint8_t count = 1;  // 2 for a double click; saturates at 255
};
struct DragStart {
    Modifiers modifiers;
    float x = 0;  // where the press was
    float y = 0;
};
struct Drag {
    Modifiers modifiers;
    float dx = 0;  // since the previous drag event (or the press)
    float dy = 0;
    float x = 0;  // the pointer now
    float y = 0;
};
struct DragEnd {
    std::optional<ControlId> target;  // none when the drag was cancelled
    Modifiers modifiers;
};
struct Wheel {
    Modifiers modifiers;
    float dx = 0;  // lines
    float dy = 0;
};
struct HoverEnter {};
struct HoverMove {
    float x = 0;
    float y = 0;
};
struct HoverLeave {};
struct HoverHold {};
struct Key {
    uint32_t key = 0;  // EditorKey
    Modifiers modifiers;
    uint8_t pressed = 0;
};

}  // namespace control_event

// The alternative's index is the event kind, 0..13.
using ControlPayload =
    std::variant<control_event::DroppedFiles, control_event::DroppedItems, control_event::Press,
                 control_event::Release, control_event::Click, control_event::DragStart,
                 control_event::Drag, control_event::DragEnd, control_event::Wheel,
                 control_event::HoverEnter, control_event::HoverMove, control_event::HoverLeave,
                 control_event::HoverHold, control_event::Key>;

struct ControlEvent {
    ControlId control = 0;
    ControlPayload payload;

    uint64_t kind() const { return payload.index(); }
};

// ---- Requests queued by bindings for the live editor ----

enum class EditorActionKind : uint8_t {
    open_param_menu = 0,
    open_preset_browser = 1,
    open_popup = 2,
    select_tab = 3,
    step_preset = 4,  // flag 0 previous, 1 next
    save_preset = 5,
    save_preset_as = 6,
    init = 7,
    random = 8,
    match_gain = 9,  // param, value (target dB), index (peak pair)
};

// Only the fields that the kind names are meaningful.
struct EditorAction {
    EditorActionKind kind = EditorActionKind::open_param_menu;
    uint8_t flag = 0;
    ControlId control = 0;
    uint32_t param = 0;
    float value = 0;
    uint64_t index = 0;

    bool operator==(const EditorAction&) const = default;
};

}  // namespace fl
