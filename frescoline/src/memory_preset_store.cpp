/*
 * Keeps presets in memory as a map from folder key to a map of preset name to text, with the root
 * folder under an empty optional key. The constructor adds the root, so list always reports it,
 * and delete_folder, which erases by a string key, cannot remove it. Saves, reads and deletes
 * address a preset by folder and name. Creating and renaming folders keeps folder names unique
 * ignoring case, using the helper in the anonymous namespace.
 */
#include "frescoline/memory_preset_store.hpp"

#include <fmt/format.h>

#include "frescoline-base/unicode.hpp"

namespace fl {

namespace {

// Folder names are unique ignoring case, as in the folder store.
template <typename Folders>
bool other_folder_ignoring_case(const Folders& folders, std::string_view name,
                                std::string_view except) {
    // Skips the root, which has no name, and the folder named exactly except, so a rename may
    // change only the case of its own folder.
    const std::string lower = unicode::to_lower(name);
    for (const auto& [folder, presets] : folders)
        if (folder && *folder != except && unicode::to_lower(*folder) == lower) return true;
    return false;
}

}  // namespace

MemoryPresetStore::MemoryPresetStore() {
    folders_[std::nullopt];
}

std::vector<FolderListing> MemoryPresetStore::list() const {
    std::vector<FolderListing> out;
    out.reserve(folders_.size());
    for (const auto& [key, presets] : folders_) {
        FolderListing l;
        l.folder = key;
        for (const auto& entry : presets) l.names.push_back(entry.first);
        sort_names(l.names);
        out.push_back(std::move(l));
    }
    sort_listing(out);
    return out;
}

std::optional<std::string> MemoryPresetStore::read(const PresetRef& ref) const {
    const auto folder = folders_.find(ref.folder);
    if (folder == folders_.end()) return std::nullopt;
    const auto preset = folder->second.find(ref.name);
    if (preset == folder->second.end()) return std::nullopt;
    return preset->second;
}

Result<void> MemoryPresetStore::save(const PresetRef& ref, std::string_view text) {
    auto checked = check_save(ref, text);
    if (!checked) return Error{checked.error_message()};
    // check_save may hand back a changed ref, so the checked folder and name are the ones used.
    // insert_or_assign overwrites an existing preset of that name, and operator[] adds the folder
    // entry if it is absent.
    folders_[checked->folder].insert_or_assign(std::move(checked->name), std::string(text));
    return success();
}

Result<void> MemoryPresetStore::delete_preset(const PresetRef& ref) {
    const auto folder = folders_.find(ref.folder);
    if (folder == folders_.end() || folder->second.erase(ref.name) == 0)
        return error(fmt::format("no preset \"{}\"", ref.shown()));
    return success();
}

Result<void> MemoryPresetStore::create_folder(std::string_view name) {
    auto checked = check_folder_name(name);
    if (!checked) return Error{checked.error_message()};
    // Either a case-insensitive clash or an exact one refuses the name; otherwise try_emplace
    // inserts an empty folder.
    if (other_folder_ignoring_case(folders_, *checked, {}) ||
        !folders_.try_emplace(*checked).second)
        return error(fmt::format("a folder called \"{}\" already exists", *checked));
    return success();
}

Result<void> MemoryPresetStore::rename_folder(std::string_view old_name,
                                              std::string_view new_name) {
    auto checked = check_folder_name(new_name);
    if (!checked) return Error{checked.error_message()};
    const auto old_entry = folders_.find(std::string(old_name));
    if (old_entry == folders_.end()) return error(fmt::format("no folder \"{}\"", old_name));
    // Renaming to the same name succeeds and changes nothing. A case-only change, such as "Pads"
    // to "pads", passes the clash checks below because the old folder is excepted.
    if (old_name == *checked) return success();
    if (folders_.contains(*checked) || other_folder_ignoring_case(folders_, *checked, old_name))
        return error(fmt::format("a folder called \"{}\" already exists", *checked));
    // The presets are moved out first because erase destroys the map entry, and a map key can't be
    // changed in place.
    Folder presets = std::move(old_entry->second);
    folders_.erase(old_entry);
    folders_.emplace(std::move(*checked), std::move(presets));
    return success();
}

Result<void> MemoryPresetStore::delete_folder(std::string_view name) {
    if (folders_.erase(std::string(name)) == 0) return error(fmt::format("no folder \"{}\"", name));
    return success();
}

}  // namespace fl
