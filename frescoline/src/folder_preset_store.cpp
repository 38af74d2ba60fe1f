#include "frescoline/folder_preset_store.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <limits>
#include <system_error>

#include "frescoline-base/file_io.hpp"
#include "frescoline-base/unicode.hpp"
#include "text_lines.hpp"

namespace fl {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view PRESET_EXTENSION = ".preset";

Error path_error(const fs::path& path, int err) {
    return error(fmt::format("{}: {}", path.string(), os_error(err)));
}

Error path_error(const fs::path& path, const std::error_code& ec) {
    return error(fmt::format("{}: {}", path.string(), ec.message()));
}

// Whether two paths name one file; follow_links picks stat or lstat.
bool same_file(const fs::path& a, const fs::path& b, bool follow_links) {
    struct stat sa {
    }, sb{};
    auto query = follow_links ? ::stat : ::lstat;
    if (query(a.c_str(), &sa) != 0 || query(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool is_file_following_links(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool entry_exists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Folder names are unique ignoring case, as they are on the file systems that ignore it:
// a directory of the root other than `except` whose name differs from `name` only so.
bool other_folder_ignoring_case(const fs::path& root, std::string_view name,
                                std::string_view except) {
    const std::string lower = unicode::to_lower(name);
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (entry == except || unicode::to_lower(entry) != lower) continue;
        std::error_code kind_ec;
        if (it->is_directory(kind_ec) && !kind_ec) return true;
    }
    return false;
}

// Preset names in one directory: files (links to files count) is_stored_preset_file takes.
std::vector<std::string> list_presets(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        if (!is_stored_preset_file(file)) continue;
        std::error_code kind_ec;
        if (!it->is_regular_file(kind_ec) || kind_ec) continue;
        names.push_back(file.substr(0, file.size() - PRESET_EXTENSION.size()));
    }
    sort_names(names);
    return names;
}

// The writer's process id when `rest` is a suffix unique_file_suffix() makes followed by ".tmp".
std::optional<pid_t> temp_writer(std::string_view rest) {
    auto digits = [&](size_t min, size_t max, bool hex) -> std::optional<std::string_view> {
        size_t n = 0;
        while (n < rest.size() && n < max &&
               (std::isdigit(static_cast<unsigned char>(rest[n])) ||
                (hex && rest[n] >= 'a' && rest[n] <= 'f')))
            ++n;
        if (n < min) return std::nullopt;
        const std::string_view run = rest.substr(0, n);
        rest.remove_prefix(n);
        return run;
    };
    auto skip = [&](std::string_view s) {
        if (!rest.starts_with(s)) return false;
        rest.remove_prefix(s.size());
        return true;
    };
    const auto pid = digits(1, 10, false);
    if (!pid || !skip("-") || !digits(16, 16, true) || !skip("-") || !digits(1, 20, false) ||
        rest != ".tmp")
        return std::nullopt;
    uint64_t value = 0;
    for (char c : *pid) value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value == 0 || value > static_cast<uint64_t>(std::numeric_limits<pid_t>::max()))
        return std::nullopt;
    return static_cast<pid_t>(value);
}

// Removes the temporary files an earlier save of this file left behind when its process
// died half-way. Only plain files are removed, never what a link points to, and never the
// file of a save that may still be running: this process's own or a living process's.
void remove_leftover_temps(const fs::path& dir, std::string_view file) {
    const std::string prefix = temporary_name_prefix(file);
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        if (!file.starts_with(prefix)) continue;
        const auto writer = temp_writer(std::string_view(file).substr(prefix.size()));
        if (!writer || *writer == ::getpid()) continue;
        if (::kill(*writer, 0) == 0 || errno != ESRCH) continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        ::unlink(it->path().c_str());
    }
}

}  // namespace

bool is_stored_preset_file(std::string_view file_name) {
    if (!file_name.ends_with(PRESET_EXTENSION)) return false;
    const std::string_view stem = file_name.substr(0, file_name.size() - PRESET_EXTENSION.size());
    auto checked = check_preset_name(stem);
    return checked && *checked == stem;
}

const char* process_env(const char* name) {
    return std::getenv(name);
}

std::optional<fs::path> user_preset_folder(std::string_view maker, std::string_view product,
                                           EnvLookup getenv) {
    auto var = [&](const char* name) -> std::string_view {
        const char* v = getenv(name);
        return v ? std::string_view(v) : std::string_view();
    };
    fs::path base;
    if (auto appdata = var("APPDATA"); !appdata.empty()) {
        base = appdata;
    } else if (auto xdg = var("XDG_DATA_HOME"); !xdg.empty() && xdg.front() == '/') {
        base = xdg;
    } else if (auto home = var("HOME"); !home.empty()) {
        base = fs::path(home) / ".local" / "share";
    } else {
        return std::nullopt;
    }
    return base / maker / product / "Presets";
}

fs::path FolderPresetStore::folder_dir(const std::optional<std::string>& folder) const {
    return folder ? root_ / *folder : root_;
}

fs::path FolderPresetStore::preset_path(const PresetRef& checked) const {
    return folder_dir(checked.folder) / (checked.name + std::string(PRESET_EXTENSION));
}

Result<fs::path> FolderPresetStore::canonical_root() const {
    std::error_code ec;
    fs::create_directories(root_, ec);
    if (ec) return path_error(root_, ec);
    fs::path canonical = fs::canonical(root_, ec);
    if (ec) return path_error(root_, ec);
    return canonical;
}

Result<fs::path> FolderPresetStore::inside(const fs::path& path) const {
    auto root = canonical_root();
    if (!root) return Error{root.error_message()};
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    if (ec) return path_error(path, ec);
    const auto [r, p] =
        std::mismatch(root->begin(), root->end(), canonical.begin(), canonical.end());
    if (r != root->end())
        return error(
            fmt::format("{} is outside the preset folder {}", path.string(), root->string()));
    return canonical;
}

Result<fs::path> FolderPresetStore::folder_path(std::string_view name) const {
    const fs::path path = root_ / fs::path(name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return error(fmt::format("no folder \"{}\"", name));
    if (!S_ISDIR(st.st_mode)) return error(fmt::format("\"{}\" is not a folder", name));
    if (auto in = inside(path); !in) return Error{in.error_message()};
    return path;
}

std::vector<FolderListing> FolderPresetStore::list() const {
    std::vector<FolderListing> out;
    out.push_back({list_presets(root_), std::nullopt});
    std::vector<std::string> folders;
    std::error_code ec;
    for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind_ec;
        if (it->is_symlink(kind_ec) || kind_ec) continue;
        if (!it->is_directory(kind_ec) || kind_ec) continue;
        std::string name = it->path().filename().string();
        // Only names the rule leaves unchanged: the presets inside must be reachable by them.
        auto checked = check_folder_name(name);
        if (!checked || *checked != name) continue;
        folders.push_back(std::move(name));
    }
    sort_names(folders);
    for (std::string& f : folders) out.push_back({list_presets(root_ / f), std::move(f)});
    return out;
}

std::optional<std::string> FolderPresetStore::read(const PresetRef& ref) const {
    auto bytes = read_bytes(ref);
    // The same test as `save`'s: no write leaves a preset that can't be loaded.
    if (!bytes || !*bytes || !is_preset_text(**bytes)) return std::nullopt;
    return std::move(**bytes);
}

Result<std::optional<std::string>> FolderPresetStore::read_bytes(const PresetRef& ref) const {
    auto checked = ref.check();
    if (!checked) return std::optional<std::string>();
    FileRead file = read_regular_file(preset_path(*checked), SIZE_MAX);
    switch (file.status) {
        case FileRead::Status::ok:
            return std::optional<std::string>(std::move(file.bytes));
        case FileRead::Status::not_regular:
            return error("not a regular file");
        case FileRead::Status::too_large:
            return error("the file is too large");
        case FileRead::Status::failed:
            break;
    }
    // The file or its folder has gone since the listing: no file is there to blame.
    if (file.err == ENOENT || file.err == ENOTDIR) return std::optional<std::string>();
    return error(os_error(file.err));
}

Result<void> FolderPresetStore::save(const PresetRef& ref, std::string_view text) {
    auto checked = check_save(ref, text);
    if (!checked) return Error{checked.error_message()};
    if (auto root = canonical_root(); !root) return Error{root.error_message()};
    const fs::path dir = folder_dir(checked->folder);
    if (checked->folder && !entry_exists(dir)) {
        if (auto made = create_folder(*checked->folder); !made) return made;
    }
    auto real_dir = inside(dir);
    if (!real_dir) return Error{real_dir.error_message()};

    const std::string file = checked->name + std::string(PRESET_EXTENSION);
    remove_leftover_temps(*real_dir, file);
    // A link in the preset folder gives way to the preset: what it leads to may be anywhere.
    const int err = replace_file(*real_dir / file, text, LinkRule::replace);
    // Named as the person knows it: the temporary file is gone with the failure.
    if (err != 0) return path_error(preset_path(*checked), err);
    return success();
}

Result<void> FolderPresetStore::delete_preset(const PresetRef& ref) {
    auto checked = ref.check();
    if (!checked) return Error{checked.error_message()};
    const fs::path path = preset_path(*checked);
    if (!is_file_following_links(path))
        return error(fmt::format("no preset \"{}\"", checked->shown()));
    if (auto in = inside(folder_dir(checked->folder)); !in) return Error{in.error_message()};
    if (::unlink(path.c_str()) != 0) return path_error(path, errno);
    return success();
}

Result<void> FolderPresetStore::create_folder(std::string_view name) {
    auto checked = check_folder_name(name);
    if (!checked) return Error{checked.error_message()};
    if (auto root = canonical_root(); !root) return Error{root.error_message()};
    const fs::path path = root_ / *checked;
    if (entry_exists(path) || other_folder_ignoring_case(root_, *checked, {}))
        return error(fmt::format("a folder called \"{}\" already exists", *checked));
    if (::mkdir(path.c_str(), 0755) != 0) return path_error(path, errno);
    return success();
}

Result<void> FolderPresetStore::rename_folder(std::string_view old_name,
                                              std::string_view new_name) {
    auto checked = check_folder_name(new_name);
    if (!checked) return Error{checked.error_message()};
    // An old name the rule refuses ("", ".", "a/..") could reach the preset folder itself.
    if (auto old_checked = check_folder_name(old_name); !old_checked)
        return Error{old_checked.error_message()};
    auto old_path = folder_path(old_name);
    if (!old_path) return Error{old_path.error_message()};
    if (old_name == *checked) return success();
    if (other_folder_ignoring_case(root_, *checked, old_name))
        return error(fmt::format("a folder called \"{}\" already exists", *checked));
    const fs::path new_path = root_ / *checked;
    if (entry_exists(new_path)) {
        // Only a change of letter case on a file system that ignores case: the entry found is
        // the folder itself. Anything else would be replaced.
        const bool case_change = detail::equals_ignoring_ascii_case(old_name, *checked) &&
                                 same_file(*old_path, new_path, false);
        if (!case_change)
            return error(fmt::format("a folder called \"{}\" already exists", *checked));
    }
    if (::rename(old_path->c_str(), new_path.c_str()) != 0) return path_error(*old_path, errno);
    return success();
}

Result<void> FolderPresetStore::delete_folder(std::string_view name) {
    // Refuse what the folder rule refuses: "", "." or "a/.." would remove every preset.
    if (auto checked = check_folder_name(name); !checked) return Error{checked.error_message()};
    auto path = folder_path(name);
    if (!path) return Error{path.error_message()};
    auto root = canonical_root();
    if (!root) return Error{root.error_message()};
    if (same_file(*path, *root, true)) return error(fmt::format("\"{}\" is not a folder", name));
    std::error_code ec;
    fs::remove_all(*path, ec);
    if (ec) return path_error(*path, ec);
    return success();
}

Result<void> FolderPresetStore::rename(const PresetRef& ref, std::string_view new_name) {
    auto source = ref.check();
    if (!source) return Error{source.error_message()};
    auto destination = PresetRef{std::string(new_name), source->folder}.check();
    if (!destination) return Error{destination.error_message()};
    return file_move(*source, *destination);
}

Result<void> FolderPresetStore::move_to(const PresetRef& ref,
                                        const std::optional<std::string>& folder) {
    auto source = ref.check();
    if (!source) return Error{source.error_message()};
    auto destination = PresetRef{source->name, folder}.check();
    if (!destination) return Error{destination.error_message()};
    return file_move(*source, *destination);
}

Result<void> FolderPresetStore::file_move(const PresetRef& source, const PresetRef& destination) {
    if (source == destination) return success();
    const fs::path from = preset_path(source);
    const fs::path to = preset_path(destination);
    if (!is_file_following_links(from))
        return error(fmt::format("no preset \"{}\"", source.shown()));
    struct stat st {};
    if (::stat(to.c_str(), &st) == 0) {
        // A change of letter case goes on only when the destination is the source's own entry
        // (a file system that ignores case); otherwise the other preset would be destroyed. The
        // entries are compared, not their targets: a link to its twin is another entry.
        const bool case_change =
            source.folder == destination.folder &&
            detail::equals_ignoring_ascii_case(source.name, destination.name) &&
            same_file(from, to, false);
        if (!case_change)
            return error(fmt::format("a preset called \"{}\" already exists", destination.shown()));
    }
    if (destination.folder) {
        if (auto dir = folder_path(*destination.folder); !dir) return Error{dir.error_message()};
    }
    if (auto in = inside(folder_dir(source.folder)); !in) return Error{in.error_message()};
    if (auto in = inside(folder_dir(destination.folder)); !in) return Error{in.error_message()};
    if (::rename(from.c_str(), to.c_str()) != 0) return path_error(from, errno);
    return success();
}

}  // namespace fl
