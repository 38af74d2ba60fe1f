#pragma once
// Small drawing steps shared by the framework's widgets: palette colours as
// paints, the 11 px text style and the one-device-pixel box outline.
#include <optional>

#include "frescoline-core/colour.hpp"
#include "frescoline-core/draw.hpp"
#include "frescoline-core/palette.hpp"
#include "frescoline-core/path.hpp"
#include "frescoline-text/text_engine.hpp"

namespace fl::widget_paint {

inline constexpr float TEXT_SIZE = 11.0f;
inline constexpr float BOX_RADIUS = 3.0f;

inline ColorF colour(Rgba8 c) {
    return rgba_bytes(c.r, c.g, c.b, c.a);
}

inline Paint solid(Rgba8 c) {
    return Paint::solid(colour(c));
}

inline TextStyle text_style(const TextEngine& engine, Rgba8 c) {
    const ColorF f = colour(c);
    return TextStyle{*engine.face(), f.r, f.g, f.b, f.a, TEXT_SIZE};
}

inline LineMetrics line_metrics(const TextEngine& engine) {
    return TextEngine::line_metrics(*engine.face(), TEXT_SIZE);
}

// The device scale of a paint transform: its horizontal scale.
inline float device_scale(const Transform& t) {
    return t.sx;
}

// The rounded box of radius 3 on `rect` itself.
std::optional<Path> box_path(const Rect& rect);
// The rounded box of radius 3 on `rect` inset by half a device pixel, so that
// its one-device-pixel outline falls on whole pixels.
std::optional<Path> inset_box_path(const Rect& rect, float s);

void fill_shape(Pixmap& target, const std::optional<Path>& path, Rgba8 c, const Transform& t);
// Miter limit 4, miter joins.
void stroke_shape(Pixmap& target, const std::optional<Path>& path, Rgba8 c, float width,
                  const Transform& t, LineCap cap = LineCap::butt);
// An empty rectangle draws nothing.
void fill_plain_rect(Pixmap& target, const Rect& rect, Rgba8 c, const Transform& t);

}  // namespace fl::widget_paint
