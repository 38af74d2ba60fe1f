#pragma once
#include <cstdint>

#include "frescoline/editor/editor_state.hpp"

namespace fl {

// Drops the log's events that every reader has passed: the flush cursor and,
// while a window shows, the redraw cursor. Without a shown window nobody moves
// the redraw cursor; holding events for it would grow the log for as long as
// the host automates.
inline void release_read_events(EditorState& editor) {
    if (editor.redraw_reader_open()) {
        const uint64_t cursors[] = {editor.flush_cursor, editor.redraw_cursor};
        editor.model.events().release(cursors);
    } else {
        const uint64_t cursors[] = {editor.flush_cursor};
        editor.model.events().release(cursors);
    }
}

}  // namespace fl
