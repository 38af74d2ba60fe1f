/*
 * Drains every finished preset file job on each call, until poll has nothing more: the bytes of a
 * read file are imported, and an export or a failure replaces the editor's notice, so only the
 * last of these in one poll remains shown.
 */
#include "preset_io_polling.hpp"

#include <fmt/format.h>

#include <memory>
#include <variant>

namespace fl {

void poll_preset_io(EditorState& editor) {
    const std::shared_ptr<PresetIo> io = editor.preset_io;
    if (!io) return;
    while (auto outcome = io->poll()) {
        if (auto* read = std::get_if<PresetFileRead>(&*outcome)) {
            editor.import_data(
                {reinterpret_cast<const char*>(read->bytes.data()), read->bytes.size()});
        } else if (auto* written = std::get_if<PresetFileWritten>(&*outcome)) {
            editor.notice = fmt::format("Exported \u201c{}\u201d", written->path);
        } else {
            editor.notice = std::get<PresetFileFailed>(*outcome).message;
        }
    }
}

}  // namespace fl
