#include "run_inputs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "folder_handle.hpp"
#include "frescoline-base/file_io.hpp"
#include "frescoline/folder_preset_store.hpp"
#include "frescoline/preset_store.hpp"
#include "shown_text.hpp"

namespace bw {

namespace {

namespace fs = std::filesystem;

// Enough for any preset folder a person keeps; a drop of "/" is not walked whole.
constexpr size_t MOST_LISTED = 100000;

// Whether file is a preset the store whose folder is dir lists: a file of a preset name there,
// a link to one too, or in one of its folders (never a link's), `depth` levels down.
bool lists(const Folder& dir, const FileId& file, int depth) {
    const int listed = ::openat(dir.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = listed < 0 ? nullptr : ::fdopendir(listed);
    if (entries == nullptr) {
        if (listed >= 0) ::close(listed);
        return false;
    }
    bool found = false;
    size_t seen = 0;
    for (const dirent* e; !found && ++seen <= MOST_LISTED && (e = ::readdir(entries)) != nullptr;) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (fl::is_stored_preset_file(name) && ::fstatat(dir.fd(), e->d_name, &st, 0) == 0 &&
            S_ISREG(st.st_mode)) {
            found = FileId{st.st_dev, st.st_ino} == file;
        } else if (depth > 0 && ::fstatat(dir.fd(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISDIR(st.st_mode)) {
            found =
                lists(Folder(::openat(dir.fd(), e->d_name, LOOKUP | O_NOFOLLOW)), file, depth - 1);
        }
    }
    ::closedir(entries);
    return found;
}

// Whether the file at path, as the run would write it, is a preset the store at root lists or
// may save: a preset's name at its top or in one of its folders, one level down, or any name
// of a file it lists. Folders are told apart by what they are, not by their names, which may
// be too long for the system to resolve whole.
bool is_preset_of(const std::string& path, const fs::path& root) {
    const fs::path end = fl::link_end(path);
    const fs::path parent = end.parent_path();
    const Folder top = open_folder(root), folder = open_folder(parent.empty() ? "." : parent);
    const auto top_id = id_at(top, "");
    if (!top_id || !folder) return false;
    const std::string name = end.filename().string();
    if (fl::is_stored_preset_file(name) &&
        (id_at(folder, "") == top_id || id_at(folder, "..") == top_id))
        return true;
    const auto file = id_at(folder, name.c_str());
    return file && lists(top, *file, 1);
}

}  // namespace

RunInputs::RunInputs(std::span<const NamedFile> named) : files_(named.begin(), named.end()) {}

std::string_view RunInputs::reader(std::string text) {
    return readers_.emplace_back(std::move(text));
}

void RunInputs::add_presets_under(std::string_view reader, const std::string& folder, int depth) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (files_.size() >= MOST_LISTED) return;
        const fs::directory_entry& e = *it;
        if (e.is_directory(ec) && !e.is_symlink(ec)) {
            if (depth > 0) add_presets_under(reader, e.path().string(), depth - 1);
        } else if (fl::is_preset_file(e.path().filename().string())) {
            files_.push_back({reader, e.path().string()});
        }
    }
}

void RunInputs::add_drops(std::span<const ScriptStep> steps, std::string_view script_option) {
    for (const ScriptDrop& drop : script_drops(steps)) {
        const std::string_view by =
            reader(fmt::format("the drop on line {} of {}", drop.line, script_option));
        files_.push_back({by, drop.path});
        std::error_code ec;
        if (fs::is_directory(drop.path, ec)) add_presets_under(by, drop.path, 8);
    }
}

void RunInputs::add_preset_folder(std::string_view option, const std::string& folder) {
    // The store lists the presets at its top and in its folders, one level down.
    add_presets_under(reader(std::string(option)), folder, 1);
}

void RunInputs::add_editor_folder(std::string what, const std::string& folder) {
    editor_folders_.push_back({std::move(what), folder});
}

fl::Result<void> RunInputs::check_output(std::string_view option, const std::string& path) const {
    if (path == "-") return {};
    for (const EditorFolder& f : editor_folders_) {
        if (is_preset_of(path, f.path))
            return fl::error(fmt::format("{} {} names a preset of {} {}", option, output_name(path),
                                         f.what, quoted_path(f.path)));
    }
    return {};
}

std::optional<std::string> plugin_preset_folder(std::string_view maker, std::string_view product) {
    auto folder = fl::user_preset_folder(maker, product);
    if (!folder) return std::nullopt;
    return folder->string();
}

fl::Result<void> write_checked_output(OutputFile& out, std::string_view option,
                                      const RunInputs& inputs, std::string_view bytes) {
    if (auto opened = out.open(); !opened) return fl::error(opened.error_message());
    if (auto written = out.write(bytes); !written) return written;
    if (auto still = inputs.check_output(option, out.path()); !still) return still;
    return out.commit();
}

}  // namespace bw
