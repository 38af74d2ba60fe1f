/*
 * Reads, writes and imports preset libraries. A library is one text holding a header, a `library =
 * N` line, optional product and version lines, and then `[folder/name]` sections, each holding a
 * whole preset text, with `[folder/]` for an empty folder. write_library dumps a PresetStore in
 * that shape, and read_library splits it back into folders and presets. import_library stores each
 * preset that parses and suits this product, renaming on clashes. import_summary turns the
 * resulting report into one line.
 */
#include "frescoline/preset_library.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "frescoline-base/unicode.hpp"
#include "frescoline/random_names.hpp"
#include "text_lines.hpp"

namespace fl {

namespace {

bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A preset section being read: the body lines stay slices of the input until it closes.
struct OpenSection {
    PresetRef ref;
    std::vector<std::string_view> lines;
};

LibraryPreset close_section(OpenSection& section) {
    std::string text;
    for (size_t i = 0; i < section.lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += section.lines[i];
    }
    // Only '\n' characters at the start and end are dropped, including the blank line
    // write_library puts before each next section. The body always ends in one '\n', and an empty
    // body becomes just "\n".
    const size_t first = text.find_first_not_of('\n');
    text = first == std::string::npos ? std::string()
                                      : text.substr(first, text.find_last_not_of('\n') - first + 1);
    text += '\n';
    return {std::move(section.ref), std::move(text)};
}

}  // namespace

bool is_preset_library(std::string_view text) {
    detail::LineReader lines(text);
    while (auto line = lines.next()) {
        const std::string_view t = unicode::trim(*line);
        // Only the first non-blank line counts, compared after trimming.
        if (!t.empty()) return t == PRESET_LIBRARY_HEADER;
    }
    return false;
}

Result<PresetLibrary> read_library(std::string_view text) {
    if (!is_preset_library(text))
        return error(fmt::format("not a preset library (its first line isn't \"{}\")",
                                 PRESET_LIBRARY_HEADER));
    PresetLibrary library;
    bool library_seen = false;
    std::optional<OpenSection> section;
    detail::LineReader lines(text);
    while (auto line = lines.next()) {
        const std::string_view t = unicode::trim_end(*line);
        // Any line, even inside a preset body, that starts with '[' and ends with ']' after
        // trimming its end opens a new section and closes the previous one.
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            const std::string_view key = t.substr(1, t.size() - 2);
            // The key splits at the first '/'. "Pads/Warm" is folder "Pads" and name "Warm";
            // "Warm" is in the root; "Pads/" names an empty folder.
            const size_t slash = key.find('/');
            std::optional<std::string> folder;
            std::string_view name = key;
            if (slash != std::string_view::npos) {
                folder = std::string(key.substr(0, slash));
                name = key.substr(slash + 1);
            }
            if (section) library.presets.push_back(close_section(*section));
            section.reset();
            if (!name.empty()) {
                section = OpenSection{PresetRef{std::string(name), std::move(folder)}, {}};
            } else if (folder) {
                library.folders.push_back(std::move(*folder));
            }
            continue;
        }
        if (section) {
            // Body lines are kept raw, with comments and indentation, for parse_preset to read
            // later.
            section->lines.push_back(*line);
            continue;
        }
        const std::string_view content = unicode::trim(line->substr(0, line->find('#')));
        if (content.empty()) continue;
        const size_t eq = content.find('=');
        const std::string_view key =
            eq == std::string_view::npos ? content : unicode::trim(content.substr(0, eq));
        // Before the first section, only the product, version and library keys are allowed, and a
        // line without '=' is refused.
        if (eq == std::string_view::npos ||
            (key != "product" && key != "version" && key != "library"))
            return error(fmt::format(
                "line {}: expected `library = {}` or a `[folder/name]` section, found \"{}\"",
                lines.number(), PRESET_LIBRARY_VERSION, content));
        const std::string_view value = unicode::trim(content.substr(eq + 1));
        if (key == "product") {
            library.product = std::string(value);
        } else if (key == "version") {
            library.version = std::string(value);
        } else {
            // As in parse_preset, a missing or unreadable number is refused.
            if (detail::read_u32(value) != PRESET_LIBRARY_VERSION)
                return error(
                    fmt::format("line {}: preset library version \"{}\" is not supported "
                                "(this build reads version {})",
                                lines.number(), value, PRESET_LIBRARY_VERSION));
            library_seen = true;
        }
    }
    if (section) library.presets.push_back(close_section(*section));
    // The library line is required, though it may come after the product and version lines.
    if (!library_seen) return error("no `library = ...` line");
    return library;
}

LibraryText write_library(const PresetStore& store, std::optional<ProductInfo> info) {
    LibraryText out;
    std::string& text = out.text;
    text += PRESET_LIBRARY_HEADER;
    fmt::format_to(std::back_inserter(text), "\nlibrary = {}\n", PRESET_LIBRARY_VERSION);
    if (info)
        fmt::format_to(std::back_inserter(text), "\nproduct = {}\nversion = {}\n", info->product,
                       info->version);
    for (const FolderListing& listing : store.list()) {
        // A folder with no presets is written as `[folder/]` so it survives a round trip. The root
        // never gets a section of its own.
        if (listing.names.empty()) {
            if (listing.folder)
                fmt::format_to(std::back_inserter(text), "\n[{}/]\n", *listing.folder);
            continue;
        }
        for (const std::string& name : listing.names) {
            const PresetRef ref{name, listing.folder};
            const auto preset = store.read(ref);
            // A listed name that can't be read is left out and not counted, so count equals the
            // number of preset sections written.
            if (!preset) continue;
            fmt::format_to(std::back_inserter(text), "\n[{}]\n{}\n", ref.shown(),
                           unicode::trim_end(*preset));
            ++out.count;
        }
    }
    return out;
}

std::optional<std::string> unique_preset_name(const std::vector<std::string>& names,
                                              std::string_view name, uint64_t k) {
    std::string candidate = fmt::format("{} {}", name, k);
    // names holds lowercase names, so the candidate is compared lowercased. With "pad 2" taken,
    // "Pad" and k = 2 give nullopt.
    if (contains(names, unicode::to_lower(candidate))) return std::nullopt;
    return candidate;
}

Result<size_t> find_or_create_folder(PresetStore& store, std::vector<FolderEntry>& entries,
                                     const std::optional<std::string>& folder) {
    // This looks for the root entry. import_library puts one at index 0 when the store lists none,
    // so 0 is the fallback.
    if (!folder) {
        for (size_t i = 0; i < entries.size(); ++i)
            if (!entries[i].folder) return i;
        return size_t{0};
    }
    auto name = check_folder_name(*folder);
    if (!name) return Error{name.error_message()};
    const std::string lower = unicode::to_lower(*name);
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].folder && unicode::to_lower(*entries[i].folder) == lower) return i;
    if (auto made = store.create_folder(*name); !made) return Error{made.error_message()};
    // push_back may move the entries, so import_library takes its reference into entries only
    // after this returns.
    entries.push_back({std::move(*name), {}});
    return entries.size() - 1;
}

ImportReport import_library(PresetStore& store, const PresetLibrary& library,
                            std::optional<ProductInfo> info) {
    ImportReport report;
    std::vector<FolderEntry> entries;
    // entries starts as a snapshot of the store with lowercased names. It is updated as presets
    // are saved, so the store is listed only once.
    for (const FolderListing& listing : store.list()) {
        FolderEntry e{listing.folder, {}};
        for (const std::string& n : listing.names) e.names.push_back(unicode::to_lower(n));
        entries.push_back(std::move(e));
    }
    if (std::none_of(entries.begin(), entries.end(),
                     [](const FolderEntry& e) { return !e.folder; }))
        entries.insert(entries.begin(), FolderEntry{});

    // Folders, including empty ones, are created before any preset. A failure is reported and the
    // import goes on.
    for (const std::string& folder : library.folders) {
        if (auto found = find_or_create_folder(store, entries, folder); !found)
            report.skipped.push_back(
                fmt::format("folder \u201c{}\u201d: {}", folder, found.error_message()));
    }

    for (const LibraryPreset& p : library.presets) {
        auto skip = [&](std::string_view reason) {
            report.skipped.push_back(fmt::format("\u201c{}\u201d: {}", p.ref.shown(), reason));
        };
        auto name = check_preset_name(p.ref.name);
        if (!name) {
            skip(name.error_message());
            continue;
        }
        // The parse only checks the text; the text is stored as it stands.
        auto parsed = parse_preset(p.text);
        if (!parsed) {
            skip(parsed.error_message());
            continue;
        }
        if (info) {
            if (auto refused = check_preset_compat(parsed->product, parsed->version, info->product,
                                                   info->version)) {
                skip(*refused);
                continue;
            }
        }
        // The folder is resolved only after the checks above, so a preset refused by them creates
        // no folder.
        auto index = find_or_create_folder(store, entries, p.ref.folder);
        if (!index) {
            skip(index.error_message());
            continue;
        }
        FolderEntry& entry = entries[*index];
        std::string chosen = *name;
        // A clash in the same folder, ignoring case, tries "name 2", "name 3" and so on. With
        // "Pad" and "pad 2" present, importing "Pad" saves "Pad 3".
        if (contains(entry.names, unicode::to_lower(*name))) {
            for (uint64_t k = 2;; ++k) {
                if (auto candidate = unique_preset_name(entry.names, *name, k)) {
                    chosen = std::move(*candidate);
                    break;
                }
            }
        }
        if (auto saved = store.save(PresetRef{chosen, entry.folder}, p.text); !saved) {
            skip(saved.error_message());
            continue;
        }
        ++report.imported;
        if (chosen != *name) ++report.changed_names;
        // Recording the chosen name means later presets with the same name in this library get
        // renamed too.
        entry.names.push_back(unicode::to_lower(chosen));
    }
    return report;
}

std::string import_summary(const ImportReport& report) {
    std::string text =
        fmt::format("Imported {} preset{}", report.imported, report.imported == 1 ? "" : "s");
    std::vector<std::string> parts;
    if (report.changed_names != 0) parts.push_back(fmt::format("{} renamed", report.changed_names));
    if (!report.skipped.empty())
        parts.push_back(fmt::format("{} skipped: {}", report.skipped.size(), report.skipped[0]));
    if (!parts.empty()) text += fmt::format(" ({})", fmt::join(parts, ", "));
    return text;
}

Preset preset_from_model(std::string_view name, std::span<const ParamSpec> specs,
                         std::span<const float> values) {
    Preset preset;
    preset.name = std::string(name);
    // The values are copied into a vector for preset_value_pairs; the name is stored without
    // flattening.
    preset.values = preset_value_pairs(specs, std::vector<float>(values.begin(), values.end()));
    return preset;
}

}  // namespace fl
