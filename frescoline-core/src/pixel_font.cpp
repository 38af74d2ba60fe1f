/*
 * Serves a small built-in pixel font. The table of drawn codes is turned, at compile time, into an
 * array covering every code from PIXEL_FONT_FIRST onward. pixel_glyph folds case and looks a code
 * up in that array.
 */
#include "frescoline-core/pixel_font.hpp"

namespace fl {

namespace {

// One character and the five row values of its glyph.
struct Drawn {
    char code;
    PixelGlyph rows;
};

// Every code of the table not listed here (',' and ';' to '`', the
// upper-case letters among them) is blank.
constexpr Drawn DRAWN[] = {
    {'+', {0, 2, 7, 2, 0}}, {'-', {0, 0, 7, 0, 0}}, {'.', {0, 0, 0, 0, 2}}, {'/', {1, 1, 2, 4, 4}},
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 3, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 2, 2, 2}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {':', {0, 2, 0, 2, 0}}, {'a', {2, 5, 7, 5, 5}},
    {'b', {6, 5, 6, 5, 6}}, {'c', {3, 4, 4, 4, 3}}, {'d', {6, 5, 5, 5, 6}}, {'e', {7, 4, 6, 4, 7}},
    {'f', {7, 4, 6, 4, 4}}, {'g', {3, 4, 5, 5, 3}}, {'h', {5, 5, 7, 5, 5}}, {'i', {7, 2, 2, 2, 7}},
    {'j', {1, 1, 1, 5, 2}}, {'k', {5, 5, 6, 5, 5}}, {'l', {4, 4, 4, 4, 7}}, {'m', {5, 7, 7, 5, 5}},
    {'n', {6, 5, 5, 5, 5}}, {'o', {2, 5, 5, 5, 2}}, {'p', {6, 5, 6, 4, 4}}, {'q', {2, 5, 5, 6, 3}},
    {'r', {6, 5, 6, 5, 5}}, {'s', {3, 4, 2, 1, 6}}, {'t', {7, 2, 2, 2, 2}}, {'u', {5, 5, 5, 5, 7}},
    {'v', {5, 5, 5, 5, 2}}, {'w', {5, 5, 7, 7, 5}}, {'x', {5, 5, 2, 5, 5}}, {'y', {5, 5, 2, 2, 2}},
    {'z', {7, 1, 2, 4, 7}},
};

// Array entries with no listed character stay zero-initialised.
constexpr std::array<PixelGlyph, PIXEL_FONT_GLYPHS> GLYPHS = [] {
    std::array<PixelGlyph, PIXEL_FONT_GLYPHS> t{};
    for (const Drawn& d : DRAWN) t[size_t(d.code - PIXEL_FONT_FIRST)] = d.rows;
    return t;
}();

}  // namespace

std::optional<PixelGlyph> pixel_glyph(char32_t c) {
    // ASCII upper-case letters map to their lower-case glyphs.
    if (c >= U'A' && c <= U'Z') c += 32;
    // Codes outside the table give nothing; codes in the table with no listed drawing give a blank
    // glyph.
    if (c < PIXEL_FONT_FIRST || c - PIXEL_FONT_FIRST >= PIXEL_FONT_GLYPHS) return std::nullopt;
    return GLYPHS[c - PIXEL_FONT_FIRST];
}

}  // namespace fl
