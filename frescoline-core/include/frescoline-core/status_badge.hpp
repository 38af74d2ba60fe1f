#pragma once
// The small dark box at the bottom left of the editor with one line of
// status text in the pixel font.
#include <cstdint>
#include <string_view>

#include "frescoline-base/rect.hpp"
#include "frescoline-core/pixmap.hpp"

namespace fl {

// The badge of a text of `chars` characters on a layout `layout_height`
// logical pixels high: 13.5 high, 4 from the left and bottom edges, 3 pixels
// of box around the text.
Rect status_badge_rect(uint64_t chars, float layout_height);

// Draws the box and the text through `transform`, whose scale sets how many
// whole device pixels a font pixel takes. Characters count as Unicode scalar
// values; one without a glyph leaves its cell empty.
void draw_status_badge(Pixmap& target, std::string_view text, float layout_height,
                       const Transform& transform);

}  // namespace fl
