#pragma once
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>

#include "frescoline/preset_store.hpp"

namespace fl {

using EnvLookup = const char* (*)(const char*);

// The process environment (std::getenv).
const char* process_env(const char* name);

// The user preset folder: APPDATA when set and not empty, else XDG_DATA_HOME (absolute), else
// HOME/.local/share; then maker, product and "Presets". None when no variable gives a folder.
std::optional<std::filesystem::path> user_preset_folder(std::string_view maker,
                                                        std::string_view product,
                                                        EnvLookup getenv = process_env);

// Whether a file of this name, in the preset folder or one of its folders, is a preset the store
// lists and may save over: "<name>.preset" with a name the name rule leaves unchanged, so that
// every listed name can be read and deleted by that name.
bool is_stored_preset_file(std::string_view file_name);

// User presets as "<name>.preset" files: root presets in the folder, a user folder's presets in
// the subfolder of that name, one level deep. The store never parses a text.
//
// Every change resolves the folder it works in and refuses one that lies outside the preset
// folder, so a link inside the preset folder can't lead a change elsewhere. Saving writes a
// fresh temporary file beside the preset and renames it over, so a preset file holds either its
// old or its new text. Nothing is made on disk before the first save or new folder.
class FolderPresetStore final : public PresetStore {
public:
    explicit FolderPresetStore(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }

    std::vector<FolderListing> list() const override;
    std::optional<std::string> read(const PresetRef& ref) const override;
    Result<std::optional<std::string>> read_bytes(const PresetRef& ref) const override;
    Result<void> save(const PresetRef& ref, std::string_view text) override;
    Result<void> delete_preset(const PresetRef& ref) override;
    Result<void> create_folder(std::string_view name) override;
    Result<void> rename_folder(std::string_view old_name, std::string_view new_name) override;
    Result<void> delete_folder(std::string_view name) override;
    Result<void> rename(const PresetRef& ref, std::string_view new_name) override;
    Result<void> move_to(const PresetRef& ref, const std::optional<std::string>& folder) override;

private:
    std::filesystem::path folder_dir(const std::optional<std::string>& folder) const;
    std::filesystem::path preset_path(const PresetRef& checked) const;
    // Makes the preset folder when missing and resolves it.
    Result<std::filesystem::path> canonical_root() const;
    // The resolved path, when it lies inside the preset folder.
    Result<std::filesystem::path> inside(const std::filesystem::path& path) const;
    // root/name as passed: an existing real folder (not a link) inside the preset folder.
    Result<std::filesystem::path> folder_path(std::string_view name) const;
    Result<void> file_move(const PresetRef& source, const PresetRef& destination);

    std::filesystem::path root_;
};

}  // namespace fl
