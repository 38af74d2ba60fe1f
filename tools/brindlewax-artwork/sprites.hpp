#pragma once
#include <string_view>

#include "canvas.hpp"

namespace bw::art {

// Draws layer `layer` of the sprite `name` ("knob_32", "fader_18x62",
// "key_44x17", ...) filling the canvas's logical size.
void draw_sprite(Canvas& canvas, std::string_view name, size_t layer, float width, float height);

}  // namespace bw::art
