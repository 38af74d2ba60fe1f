#pragma once
// The plain records that an instrument's editor description and the editor
// framework pass each other: the static layout (controls, page groups and the
// sprite records they name), the drawing state of one control and the cursor
// codes. They sit below the parameter model because bindings speak them; the
// events and actions bindings trade are in binding_events.hpp.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "frescoline-base/rect.hpp"

namespace fl {

// ---- Sprites and page images (static data embedded in the module) ----

struct AssetVariant {
    float scale;                   // 1.0, 1.5 or 2.0
    std::span<const uint8_t> png;  // encoded image
};

// One image layer of a sprite or one page background.
struct AssetLayer {
    uint64_t source_kind;  // 0 = embedded image data
    std::span<const AssetVariant> variants;
    float width;   // logical pixels
    float height;  // logical pixels
};

// A sprite; its frame count is the number of layers.
struct AssetDesc {
    std::string_view name;
    std::span<const AssetLayer> layers;
    float sweep_degrees;
    float rotation_period_degrees;
};

// ---- Layout ----

// Position of a control in its layout; also the key to its binding, state and painter.
using ControlId = uint16_t;

// The diagnostic form of a control index: "ControlId(65)".
std::string control_id_text(ControlId id);

enum class ControlKind : uint16_t {
    knob = 0,
    fader = 1,
    selector = 2,
    toggle = 3,
    button = 4,
    dropdown = 5,
    preset = 6,
    action = 7,
    scope = 8,
    meter = 9,
    canvas = 10,
    radio = 11,
    tab = 12,
};

// The text by which keys and messages name a kind ("knob", "fader", ...).
std::string_view control_kind_name(ControlKind kind);

struct ControlSpec {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    std::string_view id = {};
    const AssetDesc* asset = nullptr;  // none for controls the framework or a display paints
    ControlKind kind = ControlKind::knob;
    uint16_t position = 0;  // radio: option number; tab: the page it shows
    // Radio: its group's name; tab: its page group's name. A default (null)
    // view means no group, which differs from an empty name.
    std::string_view group = {};
    ControlId index = 0;  // equals the control's position in the layout
    uint16_t paged = 0;   // 1 when the control exists only on one page of a group
    uint16_t page_group = 0;
    uint16_t page = 0;

    std::optional<std::string_view> group_name() const {
        if (group.data() == nullptr) return std::nullopt;
        return group;
    }
    Rect rect() const { return {x, y, width, height}; }

    // The name by which messages refer to the control: "radio.amp_shape.1",
    // "knob.amp_attack", "canvas.editor".
    std::string key() const;
};
static_assert(sizeof(ControlSpec) == 72);

struct PageGroupSpec {
    std::string_view name = {};
    std::span<const AssetLayer> pages =
        {};            // one background per page; its length is the page count
    Rect region = {};  // the part of the canvas the page images cover
};

struct EditorLayout {
    std::span<const ControlSpec> controls = {};
    std::span<const PageGroupSpec> page_groups = {};
    float width = 0;
    float height = 0;
};

// The first page group of that name; none when there is none or its index
// does not fit 16 bits.
std::optional<uint16_t> find_page_group(const EditorLayout& layout, std::string_view name);

// ---- What a control shows ----

// A binding fills value, origin and steps; only the live editor sets the flags.
struct ControlState {
    float value = 0;   // normalized 0..1
    float origin = 0;  // where a value arc starts: 0.5 for bipolar parameters
    uint16_t steps = 0;
    uint8_t hovered = 0;
    uint8_t pressed = 0;
    uint8_t active = 0;
    uint8_t selected = 0;
    // Drawn greyed out; no binding of the framework sets it.
    uint8_t dimmed = 0;

    bool operator==(const ControlState&) const = default;
};

// ---- Cursor codes ----

inline constexpr uint8_t CURSOR_ARROW = 0;
inline constexpr uint8_t CURSOR_POINTING_HAND = 1;
inline constexpr uint8_t CURSOR_GRABBING = 2;
inline constexpr uint8_t CURSOR_RESIZE_VERTICAL = 3;
inline constexpr uint8_t CURSOR_RESIZE_HORIZONTAL = 4;
inline constexpr uint8_t CURSOR_RESIZE_NESW = 5;
inline constexpr uint8_t CURSOR_RESIZE_NWSE = 6;
inline constexpr uint8_t CURSOR_TEXT_BEAM = 7;
// Only a binding answers this: use the control kind's own cursor.
inline constexpr uint8_t CURSOR_OF_KIND = 8;

// The kind's own cursor.
uint8_t control_kind_cursor(ControlKind kind);

// What a binding's cursor answer becomes for its control.
inline uint8_t resolve_cursor(uint8_t binding_answer, ControlKind kind) {
    return binding_answer == CURSOR_OF_KIND ? control_kind_cursor(kind) : binding_answer;
}

}  // namespace fl
