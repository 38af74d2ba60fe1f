#include "frescoline/browser_rows.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>

#include "frescoline-base/unicode.hpp"
#include "frescoline-base/utf8.hpp"

namespace fl {

namespace {

constexpr std::string_view UNCATEGORISED = "Uncategorised";

utf8proc_category_t category(char32_t cp) {
    return utf8proc_category(static_cast<utf8proc_int32_t>(cp));
}

bool is_cased(char32_t cp) {
    const auto c = category(cp);
    if (c == UTF8PROC_CATEGORY_LU || c == UTF8PROC_CATEGORY_LL || c == UTF8PROC_CATEGORY_LT)
        return true;
    const auto i = static_cast<utf8proc_int32_t>(cp);
    return utf8proc_tolower(i) != i || utf8proc_toupper(i) != i;
}

// Marks, format characters, modifiers and the apostrophes and dots that may
// sit inside a word.
bool is_case_ignorable(char32_t cp) {
    switch (category(cp)) {
        case UTF8PROC_CATEGORY_MN:
        case UTF8PROC_CATEGORY_ME:
        case UTF8PROC_CATEGORY_CF:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_SK:
            return true;
        default:
            break;
    }
    static constexpr char32_t INSIDE_WORD[] = {0x27,   0x2E,   0x3A,   0xB7,   0x387,  0x5F4,
                                               0x2018, 0x2019, 0x2024, 0x2027, 0xFE13, 0xFE52,
                                               0xFE55, 0xFF07, 0xFF0E, 0xFF1A};
    return std::find(std::begin(INSIDE_WORD), std::end(INSIDE_WORD), cp) != std::end(INSIDE_WORD);
}

// A capital sigma after a cased letter and not before one ends a word.
bool is_final_sigma(const std::vector<char32_t>& cps, size_t at) {
    size_t i = at;
    bool cased_before = false;
    while (i > 0) {
        --i;
        if (is_case_ignorable(cps[i])) continue;
        cased_before = is_cased(cps[i]);
        break;
    }
    if (!cased_before) return false;
    for (size_t j = at + 1; j < cps.size(); ++j) {
        if (is_case_ignorable(cps[j])) continue;
        return !is_cased(cps[j]);
    }
    return true;
}

}  // namespace

const PresetPlace* FolderRow::place() const {
    const Place* p = get_if<Place>();
    return p ? &p->place : nullptr;
}

const std::string* FolderRow::user_folder() const {
    const PresetPlace* p = place();
    const auto* f = p ? p->get_if<PresetPlace::Folder>() : nullptr;
    return f ? &f->name : nullptr;
}

std::string FolderRow::label() const {
    if (const Header* h = get_if<Header>()) return h->text;
    if (get_if<NewFolder>()) return "   + New Folder";
    const PresetPlace& p = *place();
    if (const auto* f = p.get_if<PresetPlace::Factory>()) return fmt::format("   {}", f->category);
    if (const auto* f = p.get_if<PresetPlace::Folder>()) return fmt::format("   {}", f->name);
    return fmt::format("   {}", UNCATEGORISED);
}

std::vector<FolderRow> folder_rows(const std::vector<FolderListing>& listing,
                                   std::span<const FactoryPreset> factory) {
    std::vector<std::string_view> categories;
    for (const FactoryPreset& p : factory)
        if (std::find(categories.begin(), categories.end(), p.category) == categories.end())
            categories.push_back(p.category);

    std::vector<FolderRow> rows;
    if (!categories.empty()) {
        rows.push_back({FolderRow::Header{"FACTORY"}});
        for (std::string_view c : categories)
            rows.push_back({FolderRow::Place{PresetPlace{PresetPlace::Factory{c}}}});
    }
    rows.push_back({FolderRow::Header{"USER"}});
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
    return fmt::format("{}  ·  {}", row.name, where);
}

std::string lower_case_full(std::string_view text) {
    std::vector<char32_t> cps;
    utf8::for_each(text, [&](char32_t cp) { cps.push_back(cp); });
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < cps.size(); ++i) {
        const char32_t cp = cps[i];
        if (cp == 0x130) {  // capital I with dot keeps its dot as a mark
            utf8::append(out, U'i');
            utf8::append(out, 0x307);
        } else if (cp == 0x3A3) {
            utf8::append(out, is_final_sigma(cps, i) ? 0x3C2 : 0x3C3);
        } else {
            utf8::append(
                out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
        }
    }
    return out;
}

std::string search_needle(std::string_view query) {
    return lower_case_full(unicode::trim(query));
}

bool preset_matches_search(const PresetRow& row, std::string_view needle) {
    return lower_case_full(row.name).find(needle) != std::string::npos;
}

bool preset_in_folder(const PresetRow& row, const PresetPlace& place) {
    return row.place == place;
}

std::vector<PresetRow> filter_preset_rows(std::vector<PresetRow> rows, std::string_view query,
                                          const PresetPlace& selected_folder) {
    const std::string needle = search_needle(query);
    std::erase_if(rows, [&](const PresetRow& row) {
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
    for (const auto& t : targets) labels.push_back(t ? *t : std::string(UNCATEGORISED));
    return labels;
}

PresetPlace user_place(const std::optional<std::string>& folder) {
    if (folder) return {PresetPlace::Folder{*folder}};
    return {PresetPlace::Uncategorised{}};
}

std::optional<std::string> place_folder(const PresetPlace& place) {
    if (const auto* f = place.get_if<PresetPlace::Folder>()) return f->name;
    return std::nullopt;
}

}  // namespace fl
