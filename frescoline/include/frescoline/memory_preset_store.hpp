#pragma once
#include <map>
#include <optional>
#include <string>

#include "frescoline/preset_store.hpp"

namespace fl {

// User presets kept in memory for the life of the instance, for when there is no preset
// folder. Keys are exact byte strings: "Bass" and "bass" are two presets here.
class MemoryPresetStore final : public PresetStore {
public:
    MemoryPresetStore();

    std::vector<FolderListing> list() const override;
    std::optional<std::string> read(const PresetRef& ref) const override;
    Result<void> save(const PresetRef& ref, std::string_view text) override;
    Result<void> delete_preset(const PresetRef& ref) override;
    Result<void> create_folder(std::string_view name) override;
    Result<void> rename_folder(std::string_view old_name, std::string_view new_name) override;
    Result<void> delete_folder(std::string_view name) override;

private:
    using Folder = std::map<std::string, std::string, std::less<>>;
    // No key is the root, which is always present.
    std::map<std::optional<std::string>, Folder> folders_;
};

}  // namespace fl
