#pragma once
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frescoline-base/result.hpp"
#include "frescoline-base/shared_cell.hpp"
#include "frescoline/editor/preset_place.hpp"

namespace fl {

// The address of one stored preset; no folder is the root ("Uncategorised").
struct PresetRef {
    std::string name;
    std::optional<std::string> folder;

    // Trimmed folder and name, or the message of the first rule broken (the folder's first).
    Result<PresetRef> check() const;
    // "Folder/Name", or the name alone in the root, as messages show it.
    std::string shown() const;
    bool operator==(const PresetRef&) const = default;
};

// One folder of a listing: the root (no folder) comes first, then the folders in name order.
struct FolderListing {
    std::vector<std::string> names;
    std::optional<std::string> folder;
    bool operator==(const FolderListing&) const = default;
};

// A built-in preset; all three texts live as long as the program.
struct FactoryPreset {
    std::string_view category;
    std::string_view name;
    std::string_view text;
};

// A store of user presets. [main-thread] The "read" operations (list, read, status, exists)
// need shared access, the others exclusive access.
class PresetStore {
public:
    virtual ~PresetStore() = default;

    // Never fails; always holds the root entry first.
    virtual std::vector<FolderListing> list() const = 0;
    // None when the preset is missing, breaks the name rules or can't be read.
    virtual std::optional<std::string> read(const PresetRef& ref) const = 0;
    // Replaces a preset of that name without asking; makes a missing folder.
    virtual Result<void> save(const PresetRef& ref, std::string_view text) = 0;
    virtual Result<void> delete_preset(const PresetRef& ref) = 0;
    virtual Result<void> create_folder(std::string_view name) = 0;
    virtual Result<void> rename_folder(std::string_view old_name, std::string_view new_name) = 0;
    // Removes the folder with every preset in it; never the root.
    virtual Result<void> delete_folder(std::string_view name) = 0;
    virtual std::optional<std::string> status() const;
    virtual bool exists(const PresetRef& ref) const;
    // What `read` would judge, for saying what is wrong with a preset that is there: its bytes,
    // text or not; none when the store has no such preset; an error when they can't be had.
    virtual Result<std::optional<std::string>> read_bytes(const PresetRef& ref) const;
    virtual Result<void> rename(const PresetRef& ref, std::string_view new_name);
    virtual Result<void> move_to(const PresetRef& ref, const std::optional<std::string>& folder);
    // Makes the first free "New Folder", "New Folder 2", ... and returns its name.
    virtual Result<std::string> new_folder();

protected:
    // The default body of rename and move_to: copy to the destination, then delete the source.
    Result<void> copy_move(const PresetRef& source, const PresetRef& destination);
};

// The trimmed name, or why it can't name a preset.
Result<std::string> check_preset_name(std::string_view text);
// The trimmed name, or why it can't name a folder ("Uncategorised" is the root's).
Result<std::string> check_folder_name(std::string_view text);
// Whether a store keeps and hands back `text` as a preset's text: only valid UTF-8.
bool is_preset_text(std::string_view text);
// The checked ref of a save, or why no store saves `text` under `ref`: the name rules first,
// then the text. Every store refuses a save through this one test.
Result<PresetRef> check_save(const PresetRef& ref, std::string_view text);

// Unicode lower-case forms as bytes, then the texts themselves as bytes: a total order.
bool name_less(std::string_view a, std::string_view b);
void sort_names(std::vector<std::string>& names);
// Root first, then the folders by name order.
void sort_listing(std::vector<FolderListing>& listing);

// A ".preset" or ".presetbank" file, by its name in any letter case.
bool is_preset_file(std::string_view file_name);

// Every preset: the factory table in order, then the listing's presets in listing order.
std::vector<PresetRow> collect_preset_entries(std::span<const FactoryPreset> factory,
                                              const std::vector<FolderListing>& listing);

// The bytes of a row's preset: its factory record's text, else what the store holds
// (`read_bytes`); none when it has gone.
Result<std::optional<std::string>> read_preset_row(const PresetRow& row,
                                                   std::span<const FactoryPreset> factory,
                                                   const PresetStore& store);

// A handle to the instance's one store. Copies share the store; each operation borrows the
// cell for its own duration, so a conflicting borrow held elsewhere stops the program.
class SharedPresetStore final : public PresetStore {
public:
    explicit SharedPresetStore(std::unique_ptr<PresetStore> store);
    explicit SharedPresetStore(SharedCell<std::unique_ptr<PresetStore>> cell);

    const SharedCell<std::unique_ptr<PresetStore>>& cell() const { return cell_; }

    std::vector<FolderListing> list() const override;
    std::optional<std::string> read(const PresetRef& ref) const override;
    Result<void> save(const PresetRef& ref, std::string_view text) override;
    Result<void> delete_preset(const PresetRef& ref) override;
    Result<void> create_folder(std::string_view name) override;
    Result<void> rename_folder(std::string_view old_name, std::string_view new_name) override;
    Result<void> delete_folder(std::string_view name) override;
    std::optional<std::string> status() const override;
    bool exists(const PresetRef& ref) const override;
    Result<std::optional<std::string>> read_bytes(const PresetRef& ref) const override;
    Result<void> rename(const PresetRef& ref, std::string_view new_name) override;
    Result<void> move_to(const PresetRef& ref, const std::optional<std::string>& folder) override;
    Result<std::string> new_folder() override;

private:
    SharedCell<std::unique_ptr<PresetStore>> cell_;
};

}  // namespace fl
