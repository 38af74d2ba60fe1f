#pragma once
// The instrument's displays give colours as bytes with an opacity and letter
// their texts through one routine over the main thread's display text engine.
// [main-thread]
#include <cstdint>
#include <memory>
#include <string_view>

#include "frescoline-base/shared_cell.hpp"
#include "frescoline-core/draw.hpp"
#include "frescoline-text/text_engine.hpp"

namespace bw {

struct DisplayColour {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    float opacity = 1.0f;

    DisplayColour with_opacity(float a) const { return {r, g, b, a}; }
    fl::ColorF colour() const { return {r / 255.0f, g / 255.0f, b / 255.0f, opacity}; }
    // An anti-aliased source-over paint of the colour.
    fl::Paint paint() const { return fl::Paint::solid(colour()); }
};

// Colours several displays share, so an oscillator's shapes and the live
// curve read the same everywhere.
inline constexpr DisplayColour SHAPE_COLOURS[2] = {{232, 220, 192}, {183, 166, 224}};
inline constexpr DisplayColour LIVE_COLOUR{111, 224, 196};
// The envelope's morph range and the gain reduction share the warm accent.
inline constexpr DisplayColour ACCENT_COLOUR{232, 162, 60};

// The font and glyph cache of the thread's display text engine, taken when a
// display is made.
struct Lettering {
    std::shared_ptr<const fl::FontFace> face;
    fl::SharedCell<fl::GlyphCache> cache;

    static Lettering for_displays();
};

// Draws the text on the baseline y with x at the fraction `align` of its width
// from its left end: 0 left, 0.5 centred, 1 right. The width is measured at the
// transform's device scale.
void draw_text_at(const Lettering& lettering, fl::Pixmap& target, std::string_view text, float x,
                  float y, float align, float size, DisplayColour colour,
                  const fl::Transform& transform);

}  // namespace bw
