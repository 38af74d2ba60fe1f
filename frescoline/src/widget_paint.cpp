/*
 * Turns optional paths and rectangles into fills and strokes with solid palette colours, and
 * builds the rounded box that widgets outline.
 */
#include "widget_paint.hpp"

#include "frescoline-core/vector_painters.hpp"

namespace fl::widget_paint {

std::optional<Path> box_path(const Rect& rect) {
    return rounded_rect_path(rect, BOX_RADIUS);
}

std::optional<Path> inset_box_path(const Rect& rect, float s) {
    // Half a device pixel in user units. With s = 2, d = 0.25, so the box shrinks by 0.5 in each
    // dimension.
    const float d = 0.5f / s;
    return box_path({rect.x + d, rect.y + d, rect.width - 2 * d, rect.height - 2 * d});
}

void fill_shape(Pixmap& target, const std::optional<Path>& path, Rgba8 c, const Transform& t) {
    // A path that could not be built draws nothing.
    if (path) fill_path(target, *path, solid(c), t);
}

void stroke_shape(Pixmap& target, const std::optional<Path>& path, Rgba8 c, float width,
                  const Transform& t, LineCap cap) {
    // An absent path is skipped, as with fill_shape.
    if (!path) return;
    stroke_path(target, *path, solid(c),
                Stroke{.width = width, .miter_limit = 4.0f, .cap = cap, .join = LineJoin::miter},
                t);
}

void fill_plain_rect(Pixmap& target, const Rect& rect, Rgba8 c, const Transform& t) {
    // Zero or negative sizes return before anything reaches fill_rect.
    if (!(rect.width > 0 && rect.height > 0)) return;
    fill_rect(target, rect, solid(c), t);
}

}  // namespace fl::widget_paint
