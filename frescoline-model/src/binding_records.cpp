/*
 * Looks up a name and a cursor for each control kind in a fixed table indexed by the kind's
 * numeric value, and stops fatally on an out-of-range kind. It also builds text from those names:
 * a control's key and an id label. It finds a layout page group's index by name.
 */
#include "frescoline-model/binding_records.hpp"

#include <fmt/format.h>

#include <array>

#include "frescoline-base/fatal.hpp"

namespace fl {

namespace {

struct KindInfo {
    std::string_view name;
    uint8_t cursor;
};

// Row order must follow ControlKind's numeric values, because info() indexes this array with the
// cast enum.
constexpr std::array<KindInfo, 13> KINDS = {{
    {"knob", CURSOR_RESIZE_VERTICAL},
    {"fader", CURSOR_RESIZE_VERTICAL},
    {"selector", CURSOR_RESIZE_VERTICAL},
    {"toggle", CURSOR_POINTING_HAND},
    {"button", CURSOR_POINTING_HAND},
    {"dropdown", CURSOR_POINTING_HAND},
    {"preset", CURSOR_POINTING_HAND},
    {"action", CURSOR_POINTING_HAND},
    {"scope", CURSOR_ARROW},
    {"meter", CURSOR_ARROW},
    {"canvas", CURSOR_ARROW},
    {"radio", CURSOR_POINTING_HAND},
    {"tab", CURSOR_POINTING_HAND},
}};

const KindInfo& info(ControlKind kind) {
    const auto k = static_cast<size_t>(kind);
    if (k >= KINDS.size()) fatalf("control kind {} out of range", k);
    return KINDS[k];
}

}  // namespace

std::string control_id_text(ControlId id) {
    return fmt::format("ControlId({})", id);
}

std::string_view control_kind_name(ControlKind kind) {
    return info(kind).name;
}

uint8_t control_kind_cursor(ControlKind kind) {
    return info(kind).cursor;
}

std::string ControlSpec::key() const {
    // Radio keys come from group and position rather than id: group 2, position 1 gives radio.2.1,
    // while a knob with id 7 gives knob.7.
    if (kind == ControlKind::radio) return fmt::format("radio.{}.{}", group, position);
    return fmt::format("{}.{}", control_kind_name(kind), id);
}

std::optional<uint16_t> find_page_group(const EditorLayout& layout, std::string_view name) {
    // The first group with a matching name wins. Groups past index 65535 are never searched, so
    // the uint16_t cast cannot wrap.
    for (size_t g = 0; g < layout.page_groups.size() && g < 65536; ++g)
        if (layout.page_groups[g].name == name) return static_cast<uint16_t>(g);
    return std::nullopt;
}

}  // namespace fl
