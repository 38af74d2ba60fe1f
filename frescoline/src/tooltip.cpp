#include "frescoline/tooltip.hpp"

#include <algorithm>

#include "frescoline-core/draw.hpp"
#include "frescoline-core/palette.hpp"
#include "frescoline-core/vector_painters.hpp"
#include "widget_paint.hpp"

namespace fl {

Tooltip::Tooltip(std::string text, const Rect& control, float editor_width, float editor_height,
                 float scale, const TextEngine& engine)
    : content_(std::move(text)), engine_(engine) {
    const FontFace& face = *engine_.face();
    const float text_width =
        TextEngine::measure(engine_.cache(), face, content_, widget_paint::TEXT_SIZE, scale);
    const LineMetrics metrics = TextEngine::line_metrics(face, widget_paint::TEXT_SIZE);
    const float w = text_width + 12;
    const float h = metrics.ascent - metrics.descent + 6;

    const float below = control.y + control.height + 4;
    const float y = below + h <= editor_height - 2 ? below : std::max(control.y - 4 - h, 2.0f);
    float x = control.x + control.width / 2 - w / 2;
    x = std::min(x, editor_width - 2 - w);
    x = std::max(x, 2.0f);  // the left edge wins in an editor narrower than the box

    rect_ = {x, y, w, h};
    origin_x_ = x + 6;
    baseline_ = y + 3 + metrics.ascent;
}

void Tooltip::paint(Pixmap& target, const Transform& transform) {
    const Palette& palette = current_palette();
    const float px = 1.0f / device_scale(transform);
    const Rect box{rect_.x + px / 2, rect_.y + px / 2, rect_.width - px, rect_.height - px};
    if (const auto path = rounded_rect_path(box, 3.0f)) {
        fill_path(target, *path, Paint::solid(to_colour(palette.background)), transform);
        stroke_path(target, *path, Paint::solid(to_colour(palette.outline)),
                    Stroke{.width = px, .miter_limit = 4.0f}, transform);
    }
    const ColorF text = to_colour(palette.text);
    const TextStyle style{*engine_.face(), text.r, text.g, text.b, text.a, widget_paint::TEXT_SIZE};
    TextEngine::draw(engine_.cache(), target, content_, origin_x_, baseline_, style, transform);
}

}  // namespace fl
