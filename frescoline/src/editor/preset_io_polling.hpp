#pragma once
#include "frescoline/editor/editor_state.hpp"

namespace fl {

// Takes what the preset file service finished since the last poll: a file
// read is imported, a file written or a failure becomes the notice.
void poll_preset_io(EditorState& editor);

}  // namespace fl
