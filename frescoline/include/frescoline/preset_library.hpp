#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frescoline-base/result.hpp"
#include "frescoline-model/param_spec.hpp"
#include "frescoline/preset.hpp"
#include "frescoline/preset_store.hpp"

namespace fl {

inline constexpr std::string_view PRESET_LIBRARY_HEADER = "# frescoline preset library";
inline constexpr uint32_t PRESET_LIBRARY_VERSION = 1;

// One preset section: its address as written in the section key (untrimmed) and its text.
struct LibraryPreset {
    PresetRef ref;
    std::string text;
};

// Many presets with their folders in one text ("*.presetbank").
struct PresetLibrary {
    std::vector<std::string> folders;  // from "[folder/]" sections, as written
    std::vector<LibraryPreset> presets;
    std::optional<std::string> product;
    std::optional<std::string> version;
};

// The instrument a library or preset is written for or checked against.
struct ProductInfo {
    std::string_view product;
    std::string_view version;
};

struct ImportReport {
    std::vector<std::string> skipped;  // one message per folder or preset left out, in order
    uint64_t imported = 0;
    uint64_t changed_names = 0;  // saved under another name to avoid a clash
};

// The import's view of one folder of the store: its lower-case preset names.
struct FolderEntry {
    std::optional<std::string> folder;
    std::vector<std::string> names;
};

struct LibraryText {
    std::string text;
    uint64_t count = 0;  // presets written
};

bool is_preset_library(std::string_view text);
Result<PresetLibrary> read_library(std::string_view text);

// The whole store as a library; presets that can't be read are left out. Needs shared access.
LibraryText write_library(const PresetStore& store, std::optional<ProductInfo> info);

// Merges a library into the store under unique names; never fails as a whole, every problem
// becomes a skipped message. Nothing is rolled back. Needs exclusive access for its whole run.
ImportReport import_library(PresetStore& store, const PresetLibrary& library,
                            std::optional<ProductInfo> info);

// "Imported 3 presets (1 renamed, 2 skipped: <first message>)".
std::string import_summary(const ImportReport& report);

// A preset of the current values: spec i's id with values[i], no metadata.
Preset preset_from_model(std::string_view name, std::span<const ParamSpec> specs,
                         std::span<const float> values);

// The index of the folder's entry, making the folder when no entry matches ignoring case.
Result<size_t> find_or_create_folder(PresetStore& store, std::vector<FolderEntry>& entries,
                                     const std::optional<std::string>& folder);

// "<name> <k>" when its lower-case form is not among names.
std::optional<std::string> unique_preset_name(const std::vector<std::string>& names,
                                              std::string_view name, uint64_t k);

}  // namespace fl
