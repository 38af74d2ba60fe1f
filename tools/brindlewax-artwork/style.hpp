/*
 * Defines the artwork's colours as float ColorF values built from 8-bit channels, plus the text
 * sizes. The ground and accent come from a default-constructed theme palette; all other colours
 * are fixed here.
 */
#pragma once
// The artwork's colours: a dark, calm panel with one accent, the theme
// palette's own.
#include "frescoline-core/colour.hpp"
#include "frescoline-core/palette.hpp"

namespace bw::art {

using fl::ColorF;

// Each 8-bit channel is divided by 255, so 255 becomes 1.0 and 31 becomes about 0.122. Alpha is
// passed through as given.
constexpr ColorF rgb(uint8_t r, uint8_t g, uint8_t b, float alpha = 1.0f) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, alpha};
}

// Drops the palette colour's own alpha, if any, in favour of the given one.
constexpr ColorF from_theme(fl::Rgba8 c, float alpha = 1.0f) {
    return rgb(c.r, c.g, c.b, alpha);
}

// A default-constructed palette, so its default colours are the ones used.
inline constexpr fl::Palette THEME{};

inline constexpr ColorF GROUND = from_theme(THEME.background);
inline constexpr ColorF HEADER = rgb(17, 17, 19);
inline constexpr ColorF PANEL = rgb(31, 31, 35);
inline constexpr ColorF PANEL_EDGE = rgb(255, 255, 255, 0.06f);
inline constexpr ColorF INSET = rgb(13, 13, 15);
inline constexpr ColorF INSET_EDGE = rgb(0, 0, 0, 0.55f);
inline constexpr ColorF INSET_LIP = rgb(255, 255, 255, 0.05f);
inline constexpr ColorF FACE = rgb(46, 46, 52);
inline constexpr ColorF FACE_EDGE = rgb(255, 255, 255, 0.09f);
inline constexpr ColorF LABEL = rgb(200, 200, 207);
inline constexpr ColorF CAPTION = rgb(138, 138, 148);
inline constexpr ColorF TITLE = rgb(236, 236, 238);
inline constexpr ColorF TICK = rgb(255, 255, 255, 0.16f);
inline constexpr ColorF TICK_MARK = rgb(255, 255, 255, 0.34f);
inline constexpr ColorF ACCENT = from_theme(THEME.accent);

// Keeps the colour channels and replaces only the alpha.
constexpr ColorF with_alpha(ColorF c, float alpha) {
    return {c.r, c.g, c.b, alpha};
}

// Text sizes in logical pixels.
inline constexpr float LABEL_SIZE = 8.5f;
// Captions are drawn smaller than labels and spaced out by CAPTION_TRACKING.
inline constexpr float CAPTION_SIZE = 7.5f;
inline constexpr float CAPTION_TRACKING = 1.2f;

}  // namespace bw::art
