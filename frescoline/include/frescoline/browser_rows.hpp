#pragma once
// What the preset browser's two lists show: the folder rows (factory
// categories, user folders and the new-folder command) and the preset rows,
// with the search that finds presets by name across every folder.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "frescoline/editor/preset_place.hpp"
#include "frescoline/preset_store.hpp"

namespace fl {

// One row of the folder list.
struct FolderRow {
    // "FACTORY" or "USER".
    struct Header {
        std::string text;
        bool operator==(const Header&) const = default;
    };
    // A place that holds presets: a factory category, a user folder or Uncategorised.
    struct Place {
        PresetPlace place;
        bool operator==(const Place&) const = default;
    };
    // The command row that makes a folder.
    struct NewFolder {
        bool operator==(const NewFolder&) const = default;
    };

    std::variant<Header, Place, NewFolder> value;

    template <typename T>
    const T* get_if() const {
        return std::get_if<T>(&value);
    }
    // The place of a place row, else none.
    const PresetPlace* place() const;
    // The folder name of a user folder row, else none.
    const std::string* user_folder() const;
    std::string label() const;
    bool operator==(const FolderRow&) const = default;
};

// The factory categories in order of first appearance under "FACTORY" (when
// there are any), then "USER" with one row per listing entry, then the
// new-folder command.
std::vector<FolderRow> folder_rows(const std::vector<FolderListing>& listing,
                                   std::span<const FactoryPreset> factory);

// The preset's name; while a search is typed, followed by where it lives.
std::string preset_row_label(const PresetRow& row, bool with_place);

// The query as the search compares it: trimmed of white space, lower-cased.
std::string search_needle(std::string_view query);

// The row's lower-cased name holds the needle.
bool preset_matches_search(const PresetRow& row, std::string_view needle);
bool preset_in_folder(const PresetRow& row, const PresetPlace& place);

// The rows the preset list shows: with a search, every preset whose name
// matches; without, the presets of the selected folder.
std::vector<PresetRow> filter_preset_rows(std::vector<PresetRow> rows, std::string_view query,
                                          const PresetPlace& selected_folder);

// The listing entry of the user folder, compared exactly.
const FolderListing* find_folder_listing(const std::vector<FolderListing>& listing,
                                         std::string_view folder);

// A move target's label: "Uncategorised" for the root, else the folder name.
std::vector<std::string> move_target_labels(std::span<const std::optional<std::string>> targets);

// The place a user preset of this folder has (none is the root).
PresetPlace user_place(const std::optional<std::string>& folder);

}  // namespace fl
