#pragma once
// The status badge's own 3 x 5 font for the codes '+' to 'z'. Each row value
// holds three pixels, bit 2 the left one; letters exist only in lower case.
#include <array>
#include <cstdint>
#include <optional>

namespace fl {

inline constexpr char32_t PIXEL_FONT_FIRST = U'+';
inline constexpr size_t PIXEL_FONT_GLYPHS = 80;

using PixelGlyph = std::array<uint8_t, 5>;  // rows, top first

// The glyph of a character, upper-case letters folded to lower case; none
// outside the table. Codes inside it without a glyph give blank rows.
std::optional<PixelGlyph> pixel_glyph(char32_t c);

}  // namespace fl
