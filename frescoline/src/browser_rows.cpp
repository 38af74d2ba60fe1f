/*
 * Builds the preset browser's folder column and filters its preset column. folder_rows puts a
 * FACTORY header first, followed by each distinct factory category in the order it first appears,
 * but only when there are factory presets. It then adds a USER header, one row per listed user
 * folder, and a closing New Folder row. Labels indent place rows under their headers and show a
 * preset with no folder as "Uncategorised". filter_preset_rows keeps the selected folder's presets
 * when the query is blank; otherwise it keeps every preset whose lowercased name contains the
 * trimmed, lowercased query, whatever its folder.
 */
#include "frescoline/browser_rows.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "frescoline-base/unicode.hpp"

namespace fl {

namespace {

// Used for a user preset with no folder in folder labels, preset row labels and move-target labels
// alike.
constexpr std::string_view UNCATEGORISED = "Uncategorised";

}  // namespace

// Null for Header and NewFolder rows, which have no place.
const PresetPlace* FolderRow::place() const {
    const Place* p = get_if<Place>();
    return p ? &p->place : nullptr;
}

// Non-null only for a named user folder; factory and uncategorised places give null.
const std::string* FolderRow::user_folder() const {
    const PresetPlace* p = place();
    const auto* f = p ? p->get_if<PresetPlace::Folder>() : nullptr;
    return f ? &f->name : nullptr;
}

std::string FolderRow::label() const {
    if (const Header* h = get_if<Header>()) return h->text;
    if (get_if<NewFolder>()) return "   + New Folder";
    // Header and NewFolder rows have returned above, so the row holds a Place and the dereference
    // is valid.
    const PresetPlace& p = *place();
    if (const auto* f = p.get_if<PresetPlace::Factory>()) return fmt::format("   {}", f->category);
    if (const auto* f = p.get_if<PresetPlace::Folder>()) return fmt::format("   {}", f->name);
    return fmt::format("   {}", UNCATEGORISED);
}

std::vector<FolderRow> folder_rows(const std::vector<FolderListing>& listing,
                                   std::span<const FactoryPreset> factory) {
    // Distinct categories in first-seen order: presets in Bass, Lead, Bass give the rows Bass,
    // Lead.
    std::vector<std::string_view> categories;
    for (const FactoryPreset& p : factory)
        if (std::find(categories.begin(), categories.end(), p.category) == categories.end())
            categories.push_back(p.category);

    std::vector<FolderRow> rows;
    // The FACTORY header appears only when there are factory presets; the USER header and New
    // Folder row are always added.
    if (!categories.empty()) {
        rows.push_back({FolderRow::Header{"FACTORY"}});
        for (std::string_view c : categories)
            rows.push_back({FolderRow::Place{PresetPlace{PresetPlace::Factory{c}}}});
    }
    rows.push_back({FolderRow::Header{"USER"}});
    // A listing whose folder is nullopt becomes the Uncategorised place, through user_place.
    for (const FolderListing& l : listing) rows.push_back({FolderRow::Place{user_place(l.folder)}});
    rows.push_back({FolderRow::NewFolder{}});
    return rows;
}

std::string preset_row_label(const PresetRow& row, bool with_place) {
    if (!with_place) return row.name;
    std::string where;
    if (const auto* f = row.place.get_if<PresetPlace::Factory>())
        where = fmt::format("Factory · {}", f->category);
    else if (const auto* f = row.place.get_if<PresetPlace::Folder>())
        where = fmt::format("User · {}", f->name);
    else
        where = fmt::format("User · {}", UNCATEGORISED);
    // For example, "Warm Pad  ·  User · Pads", or "Warm Pad  ·  User · Uncategorised" for a preset
    // with no folder.
    return fmt::format("{}  ·  {}", row.name, where);
}

std::string search_needle(std::string_view query) {
    // "  Bass " becomes "bass"; a query of only spaces gives an empty needle, which means no
    // search.
    return unicode::to_lower_full(unicode::trim(query));
}

bool preset_matches_search(const PresetRow& row, std::string_view needle) {
    // Expects a needle already lowercased by search_needle, since only the name is lowercased
    // here.
    return unicode::to_lower_full(row.name).find(needle) != std::string::npos;
}

bool preset_in_folder(const PresetRow& row, const PresetPlace& place) {
    return row.place == place;
}

std::vector<PresetRow> filter_preset_rows(std::vector<PresetRow> rows, std::string_view query,
                                          const PresetPlace& selected_folder) {
    const std::string needle = search_needle(query);
    std::erase_if(rows, [&](const PresetRow& row) {
        // A blank query keeps only the selected folder's rows; any other query matches on name
        // across all folders.
        return needle.empty() ? !preset_in_folder(row, selected_folder)
                              : !preset_matches_search(row, needle);
    });
    return rows;
}

const FolderListing* find_folder_listing(const std::vector<FolderListing>& listing,
                                         std::string_view folder) {
    for (const FolderListing& l : listing)
        if (l.folder && *l.folder == folder) return &l;
    return nullptr;
}

std::vector<std::string> move_target_labels(std::span<const std::optional<std::string>> targets) {
    std::vector<std::string> labels;
    // One label per target, in the same order, so a chosen label's index picks its target.
    for (const auto& t : targets) labels.push_back(t ? *t : std::string(UNCATEGORISED));
    return labels;
}

PresetPlace user_place(const std::optional<std::string>& folder) {
    if (folder) return {PresetPlace::Folder{*folder}};
    return {PresetPlace::Uncategorised{}};
}

}  // namespace fl
