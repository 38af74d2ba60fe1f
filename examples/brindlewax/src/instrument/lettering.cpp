/*
 * Draws display text: a Lettering holds the face and glyph cache of the displays' text engine, and
 * draw_text_at measures a string and then draws it in a display colour.
 */
#include "brindlewax/lettering.hpp"

namespace bw {

Lettering Lettering::for_displays() {
    const fl::TextEngine& engine = fl::ui_text_engine(fl::TextUser::Displays);
    return {engine.face(), engine.cache()};
}

void draw_text_at(const Lettering& lettering, fl::Pixmap& target, std::string_view text, float x,
                  float y, float align, float size, DisplayColour colour,
                  const fl::Transform& transform) {
    const float width =
        fl::TextEngine::measure(lettering.cache, *lettering.face, text, size, transform.sx);
    const fl::ColorF c = colour.colour();
    const fl::TextStyle style{
        .face = *lettering.face, .red = c.r, .green = c.g, .blue = c.b, .alpha = c.a, .size = size};
    // align shifts the start left by that fraction of the measured width: 0 starts at x, 0.5
    // centres the text on x, and 1 ends it at x.
    fl::TextEngine::draw(lettering.cache, target, text, x - width * align, y, style, transform);
}

}  // namespace bw
