// The editor's facts in the plug-in's saved state: the shown page of each page
// group and where the current values came from.
#include <fmt/format.h>

#include <charconv>

#include "frescoline/editor/editor_state.hpp"

namespace fl {

namespace {

// The page prefix starts state keys; the factory and user prefixes start the place's value.
constexpr std::string_view PAGE_PREFIX = "page.";
constexpr std::string_view FACTORY_PREFIX = "factory:";
constexpr std::string_view USER_PREFIX = "user:";

// An optional "+" and one or more digits, at most 65535; leading zeros allowed.
std::optional<uint16_t> parse_page(std::string_view text) {
    // For example, "+007" gives 7. "", "+" alone and any non-digit fail. "70000" fails on its
    // fifth digit, and checking after each digit keeps the uint32 from overflowing.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

// A folder is written as "user:" plus its name. Any other non-factory place is written as bare
// "user:", which restore reads back as Uncategorised.
std::string place_text(const PresetPlace& place) {
    if (const auto* f = place.get_if<PresetPlace::Factory>())
        return fmt::format("{}{}", FACTORY_PREFIX, f->category);
    if (const auto* folder = place.get_if<PresetPlace::Folder>())
        return fmt::format("{}{}", USER_PREFIX, folder->name);
    return std::string(USER_PREFIX);
}

}  // namespace

// Writes one "page.<group name>" entry per page group with its shown page as a number. Preset
// facts are written only when set, and modified only when true.
StateEntries EditorState::state_entries() const {
    StateEntries entries;
    const auto groups = layout_->page_groups;
    for (size_t g = 0; g < groups.size(); ++g)
        entries.emplace_back(fmt::format("{}{}", PAGE_PREFIX, groups[g].name),
                             fmt::format("{}", pages[g]));
    if (preset_name) entries.emplace_back("preset.name", *preset_name);
    if (comment) entries.emplace_back("preset.comment", *comment);
    if (place) entries.emplace_back("preset.place", place_text(*place));
    if (modified) entries.emplace_back("preset.modified", "1");
    return entries;
}

void EditorState::restore_entries(const StateEntries& entries) {
    // Everything is cleared first, so entries that are absent leave those facts empty. A repeated
    // key overrides the earlier one, and unknown keys are ignored.
    comment.reset();
    preset_name.reset();
    place.reset();
    modified = false;

    for (const auto& [key, value] : entries) {
        if (key == "preset.name") {
            preset_name = value;
        } else if (key == "preset.comment") {
            comment = value;
        } else if (key == "preset.modified") {
            modified = value == "1";
        } else if (key == "preset.place") {
            // A factory place is kept only if some factory preset has that category. A value with
            // neither prefix leaves the place empty.
            place.reset();
            std::string_view v = value;
            if (v.starts_with(FACTORY_PREFIX)) {
                v.remove_prefix(FACTORY_PREFIX.size());
                for (const FactoryPreset& record : factory) {
                    if (record.category == v) {
                        place = PresetPlace{PresetPlace::Factory{record.category}};
                        break;
                    }
                }
            } else if (v.starts_with(USER_PREFIX)) {
                v.remove_prefix(USER_PREFIX.size());
                if (v.empty())
                    place = PresetPlace{PresetPlace::Uncategorised{}};
                else
                    place = PresetPlace{PresetPlace::Folder{std::string(v)}};
            }
        } else if (key.starts_with(PAGE_PREFIX)) {
            const auto group =
                find_page_group(*layout_, std::string_view(key).substr(PAGE_PREFIX.size()));
            const auto page = parse_page(value);
            // An unknown group, a bad number or a page past the group's count leaves that group's
            // page as it was.
            if (group && page && *page < layout_->page_groups[*group].pages.size())
                select_page(*group, *page);
        }
    }
}

}  // namespace fl
