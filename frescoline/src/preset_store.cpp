/*
 * Checks preset and folder names, orders listings, and gives PresetStore default behaviour built
 * from its own read, save, delete and folder calls. Names are trimmed and checked before they
 * reach a store, and folder names are also refused when they match the root's shown name in any
 * ASCII case. rename and move_to both reduce to copy_move, which checks the destination, reads the
 * source, saves the copy and only then deletes the source. SharedPresetStore keeps a store in a
 * shared cell and forwards each call, borrowing mutably for changes and shared for reads. The row
 * helpers merge factory presets and store listings into one flat list that read_preset_row
 * resolves back to text.
 */
#include "frescoline/preset_store.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "frescoline-base/unicode.hpp"
#include "frescoline-base/utf8.hpp"
#include "text_lines.hpp"

namespace fl {

namespace {

// Label shown for presets with no folder; check_folder_name refuses a folder spelled like it in
// any ASCII case, since it could not be told apart from the root.
constexpr std::string_view ROOT_NAME = "Uncategorised";

bool is_control(char32_t cp) {
    // C0 controls 0x00–0x1F, DEL, and the C1 range 0x80–0x9F.
    return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F);
}

// Invalid UTF-8 is refused too: such a file name would never show in a listing.
bool has_forbidden_character(std::string_view name) {
    size_t pos = 0;
    while (pos < name.size()) {
        const utf8::Decoded d = utf8::decode_at(name, pos);
        if (!d.valid || is_control(d.code_point) || d.code_point == '/' || d.code_point == ':' ||
            d.code_point == '\\')
            return true;
        // Invalid sequences have already returned above, so the walk only ever advances by a
        // decoded length.
        pos += d.length;
    }
    return false;
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// expanded again; e.g. ("a preset needs a name", "preset", "folder") gives "a folder needs a
// name".
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (size_t pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
    return text;
}

}  // namespace

Result<std::string> check_preset_name(std::string_view text) {
    // Trimming comes first, so "  Pad " is accepted and returned as "Pad", and a name made only of
    // spaces ends up empty and is refused.
    const std::string_view name = unicode::trim(text);
    if (name.empty()) return error("a preset needs a name");
    // front() is only reached after the empty case has returned, so it always has a character to
    // read.
    if (has_forbidden_character(name) || name.front() == '.')
        return error(fmt::format("\"{}\" can't be a preset name (no / \\ : or leading dot)", name));
    return std::string(name);
}

Result<std::string> check_folder_name(std::string_view text) {
    auto name = check_preset_name(text);
    // Preset messages are reused with the word swapped, e.g. "a preset needs a name" becomes "a
    // folder needs a name".
    if (!name) return error(replace_all(name.error_message(), "preset", "folder"));
    // Compared after trimming, folding A–Z only, so "uncategorised" and "UNCATEGORISED" are both
    // refused.
    if (detail::equals_ignoring_ascii_case(*name, ROOT_NAME))
        return error(fmt::format("\"{}\" is the root's name; choose another", *name));
    return name;
}

// Builds a new ref holding the trimmed parts; an absent folder means the root and stays absent
// unchecked. The folder is checked before the name, so its error wins when both fail.
Result<PresetRef> PresetRef::check() const {
    PresetRef out;
    if (folder) {
        auto f = check_folder_name(*folder);
        if (!f) return Error{f.error_message()};
        out.folder = std::move(*f);
    }
    auto n = check_preset_name(name);
    if (!n) return Error{n.error_message()};
    out.name = std::move(*n);
    return out;
}

bool is_preset_text(std::string_view text) {
    return utf8::is_valid(text);
}

// The ref is checked first so the UTF-8 error can name the preset through shown(); on success the
// trimmed ref is returned for the caller to save under.
Result<PresetRef> check_save(const PresetRef& ref, std::string_view text) {
    auto checked = ref.check();
    if (!checked) return checked;
    if (!is_preset_text(text))
        return error(fmt::format("the text of \"{}\" is not valid UTF-8", checked->shown()));
    return checked;
}

std::string PresetRef::shown() const {
    // Root presets show the bare name, others "folder/name", e.g. "Bass/Wobble".
    return folder ? *folder + "/" + name : name;
}

// Lower-cased forms decide first, so "apple" < "Banana" < "cherry"; names equal once lowered fall
// back to byte order, so "Pad" sorts before "pad" and the order is total.
bool name_less(std::string_view a, std::string_view b) {
    const std::string la = unicode::to_lower(a), lb = unicode::to_lower(b);
    if (la != lb) return la < lb;
    return a < b;
}

void sort_names(std::vector<std::string>& names) {
    // Lower-case each name once rather than on every comparison.
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(names.size());
    // Pairs are (lowered, original); sorting pairs compares the lowered key, then the original
    // bytes, matching name_less. The originals are moved out here and written back below.
    for (std::string& n : names) keyed.emplace_back(unicode::to_lower(n), std::move(n));
    std::sort(keyed.begin(), keyed.end());
    // keyed has exactly one entry per name, so index i is in range for both vectors.
    for (size_t i = 0; i < names.size(); ++i) names[i] = std::move(keyed[i].second);
}

void sort_listing(std::vector<FolderListing>& listing) {
    std::stable_sort(listing.begin(), listing.end(),
                     [](const FolderListing& a, const FolderListing& b) {
                         // The root entry (no folder) sorts before every named folder; two root
                         // entries compare equal and stable_sort keeps their input order.
                         if (!a.folder || !b.folder) return !a.folder && b.folder;
                         return name_less(*a.folder, *b.folder);
                     });
}

bool is_preset_file(std::string_view file_name) {
    // The extension test ignores case: "Lead.PRESET" and "kit.PresetBank" both count.
    const std::string lower = unicode::to_lower(file_name);
    auto ends_with = [&](std::string_view ext) { return std::string_view(lower).ends_with(ext); };
    return ends_with(".preset") || ends_with(".presetbank");
}

std::vector<PresetRow> collect_preset_entries(std::span<const FactoryPreset> factory,
                                              const std::vector<FolderListing>& listing) {
    // Factory presets come first in their given order, then each listing's names in listing order;
    // nothing is sorted or de-duplicated here.
    std::vector<PresetRow> rows;
    for (const FactoryPreset& p : factory)
        rows.push_back({std::string(p.name), PresetPlace{PresetPlace::Factory{p.category}}});
    for (const FolderListing& l : listing) {
        for (const std::string& name : l.names) {
            PresetPlace place = l.folder ? PresetPlace{PresetPlace::Folder{*l.folder}}
                                         : PresetPlace{PresetPlace::Uncategorised{}};
            rows.push_back({name, std::move(place)});
        }
    }
    return rows;
}

Result<std::optional<std::string>> read_preset_row(const PresetRow& row,
                                                   std::span<const FactoryPreset> factory,
                                                   const PresetStore& store) {
    // Non-factory rows go to the store, with place_folder turning the place back into a folder.
    // Factory rows are matched on category and name, and no match yields an empty optional rather
    // than an error.
    const auto* f = row.place.get_if<PresetPlace::Factory>();
    if (!f) return store.read_bytes({row.name, place_folder(row.place)});
    for (const FactoryPreset& p : factory)
        if (p.category == f->category && p.name == row.name)
            return std::optional<std::string>(p.text);
    return std::optional<std::string>();
}

// Default bodies of the trait.

std::optional<std::string> PresetStore::status() const {
    return std::nullopt;
}

bool PresetStore::exists(const PresetRef& ref) const {
    // Existence is decided by a full read of the preset.
    return read(ref).has_value();
}

Result<std::optional<std::string>> PresetStore::read_bytes(const PresetRef& ref) const {
    // read's absent result becomes an empty optional inside a success, so this default never
    // reports an error.
    return read(ref);
}

Result<void> PresetStore::copy_move(const PresetRef& source, const PresetRef& destination) {
    // Moving a preset onto itself succeeds at once; otherwise the save below would write it over
    // itself and the delete would then remove it.
    if (source == destination) return success();
    if (read(destination))
        return error(fmt::format("a preset called \"{}\" already exists", destination.shown()));
    const auto text = read(source);
    if (!text) return error(fmt::format("no preset \"{}\"", source.shown()));
    // Save precedes delete: a failed save leaves the source untouched, while a failed delete
    // leaves the preset in both places and returns that error.
    if (auto saved = save(destination, *text); !saved) return saved;
    return delete_preset(source);
}

Result<void> PresetStore::rename(const PresetRef& ref, std::string_view new_name) {
    // Only the new name is checked; the folder is kept as is. Renaming to the same trimmed name
    // hits copy_move's equality case and does nothing.
    auto name = check_preset_name(new_name);
    if (!name) return Error{name.error_message()};
    return copy_move(ref, PresetRef{std::move(*name), ref.folder});
}

Result<void> PresetStore::move_to(const PresetRef& ref, const std::optional<std::string>& folder) {
    // No folder means the root; a given folder is checked and trimmed before the move.
    std::optional<std::string> target;
    if (folder) {
        auto f = check_folder_name(*folder);
        if (!f) return Error{f.error_message()};
        target = std::move(*f);
    }
    return copy_move(ref, PresetRef{ref.name, std::move(target)});
}

Result<std::string> PresetStore::new_folder() {
    // Taken names are lower-cased, then "New Folder", "New Folder 2", "New Folder 3"… are tried
    // until one is free; with "new folder" and "new folder 2" taken, "New Folder 3" is created. A
    // failing create_folder ends the loop with its error.
    std::vector<std::string> taken;
    for (const FolderListing& l : list())
        if (l.folder) taken.push_back(unicode::to_lower(*l.folder));
    for (size_t k = 1;; ++k) {
        std::string candidate =
            k == 1 ? std::string("New Folder") : fmt::format("New Folder {}", k);
        if (std::find(taken.begin(), taken.end(), unicode::to_lower(candidate)) != taken.end())
            continue;
        if (auto made = create_folder(candidate); !made) return Error{made.error_message()};
        return candidate;
    }
}

// The shared handle: every operation borrows the cell for exactly its own call.

SharedPresetStore::SharedPresetStore(std::unique_ptr<PresetStore> store)
    : cell_(SharedCell<std::unique_ptr<PresetStore>>::make(std::move(store))) {}

// Takes an existing cell, so several handles can act on one store.
SharedPresetStore::SharedPresetStore(SharedCell<std::unique_ptr<PresetStore>> cell)
    : cell_(std::move(cell)) {}

std::vector<FolderListing> SharedPresetStore::list() const {
    // Reads take a shared borrow and changing calls take borrow_mut; each borrow is held only for
    // the forwarded call.
    return (*cell_.borrow())->list();
}

std::optional<std::string> SharedPresetStore::read(const PresetRef& ref) const {
    return (*cell_.borrow())->read(ref);
}

Result<void> SharedPresetStore::save(const PresetRef& ref, std::string_view text) {
    return (*cell_.borrow_mut())->save(ref, text);
}

Result<void> SharedPresetStore::delete_preset(const PresetRef& ref) {
    return (*cell_.borrow_mut())->delete_preset(ref);
}

Result<void> SharedPresetStore::create_folder(std::string_view name) {
    return (*cell_.borrow_mut())->create_folder(name);
}

Result<void> SharedPresetStore::rename_folder(std::string_view old_name,
                                              std::string_view new_name) {
    return (*cell_.borrow_mut())->rename_folder(old_name, new_name);
}

Result<void> SharedPresetStore::delete_folder(std::string_view name) {
    return (*cell_.borrow_mut())->delete_folder(name);
}

std::optional<std::string> SharedPresetStore::status() const {
    return (*cell_.borrow())->status();
}

bool SharedPresetStore::exists(const PresetRef& ref) const {
    return (*cell_.borrow())->exists(ref);
}

Result<std::optional<std::string>> SharedPresetStore::read_bytes(const PresetRef& ref) const {
    return (*cell_.borrow())->read_bytes(ref);
}

Result<void> SharedPresetStore::rename(const PresetRef& ref, std::string_view new_name) {
    // The whole copy_move runs inside this one mutable borrow, on the inner store rather than
    // through this handle.
    return (*cell_.borrow_mut())->rename(ref, new_name);
}

Result<void> SharedPresetStore::move_to(const PresetRef& ref,
                                        const std::optional<std::string>& folder) {
    return (*cell_.borrow_mut())->move_to(ref, folder);
}

Result<std::string> SharedPresetStore::new_folder() {
    return (*cell_.borrow_mut())->new_folder();
}

}  // namespace fl
