/*
 * Imports presets dropped onto the editor. Dropped items go to preset_io. Dropped files are kept
 * if their path is valid UTF-8 and ends in .preset or .presetbank, in any case; each is read up to
 * PRESET_IMPORT_LIMIT and handed to import_bytes. The drop ends with a single notice built from
 * the per-file outcomes.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "frescoline-base/file_io.hpp"
#include "frescoline-base/utf8.hpp"
#include "frescoline/editor/editor_state.hpp"
#include "frescoline/editor/preset_file.hpp"

namespace fl {

namespace {

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    const std::string_view tail = text.substr(text.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
        // Only the text side is lowercased, so suffix must be given in lowercase: "Pad.PRESET"
        // matches ".preset".
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

bool names_preset_file(std::string_view path) {
    return ends_with_ignoring_case(path, ".preset") || ends_with_ignoring_case(path, ".presetbank");
}

// The file's bytes, or why not after `prefix`.
Result<std::string> read_import(const std::filesystem::path& path, std::string_view prefix) {
    FileRead read = read_regular_file(path, PRESET_IMPORT_LIMIT);
    // Each non-ok status becomes a message after prefix; failed drops out of the switch and
    // reports the OS error.
    switch (read.status) {
        case FileRead::Status::ok:
            return std::move(read.bytes);
        case FileRead::Status::not_regular:
            return error(fmt::format("{}not a regular file", prefix));
        case FileRead::Status::too_large:
            return error(fmt::format("{}the file is larger than 16 MiB", prefix));
        case FileRead::Status::failed:
            break;
    }
    return error(fmt::format("{}{}", prefix, os_error(read.err)));
}

}  // namespace

Result<std::string> read_preset_file(const std::filesystem::path& path) {
    return read_import(path, "Couldn't import: ");
}

bool EditorState::accept_drop(const InputEvent& event) {
    if (const auto* items = std::get_if<input_event::ItemsDropped>(&event.payload))
        return preset_io && preset_io->drop_items(items->items);
    const auto* files = std::get_if<input_event::FilesDropped>(&event.payload);
    if (!files) return false;

    // matched counts files taken up, presets sums what they imported, and the first failure's
    // notice is kept.
    uint64_t matched = 0;
    uint64_t presets = 0;
    std::optional<std::string> first_failure;
    std::string last_notice;
    for (const std::string& path : files->paths) {
        if (!utf8::is_valid(path) || !names_preset_file(path)) continue;
        ++matched;
        // A drop may hold many files: the notice names the one that could not be read.
        auto bytes = read_import(path, fmt::format("Couldn't import: {}: ", path));
        // A read error counts as a failed import of zero presets, with the read message as its
        // notice.
        Imported outcome = bytes ? import_bytes(*bytes) : Imported{bytes.error_message(), true, 0};
        presets += outcome.presets;
        if (outcome.failed && !first_failure) first_failure = outcome.notice;
        last_notice = std::move(outcome.notice);
    }
    // False when no dropped path named a preset file, so the drop is not accepted.
    if (matched == 0) return false;
    // One notice for the whole drop, so a failure is not hidden by a later success.
    if (matched == 1)
        notice = std::move(last_notice);
    else if (first_failure)
        notice = fmt::format("{} ({} imported)", *first_failure, presets);
    else
        notice = fmt::format("Imported {} preset{}", presets, presets == 1 ? "" : "s");
    // For example, three files of which the second cannot be read and the others import 2 each
    // give "Couldn't import: <path>: … (4 imported)".
    return true;
}

}  // namespace fl
