#include "run_inputs.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "frescoline/preset_store.hpp"

namespace bw {

namespace {

namespace fs = std::filesystem;

// Enough for any preset folder a person keeps; a drop of "/" is not walked whole.
constexpr size_t MOST_LISTED = 100000;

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

}  // namespace bw
