/*
 * Sizes and places a one-line tooltip box near a control, then paints it. The constructor measures
 * the text at the given scale, pads it 6 px on each side and 3 px above and below, and prefers a
 * spot 4 px under the control. When that would cross the bottom 2 px margin it flips above, and it
 * centres on the control while clamping to 2 px from each side. paint draws the box and text from
 * the rectangle, origin and baseline stored at construction, so nothing is measured again.
 */
#include "frescoline/tooltip.hpp"

#include <algorithm>

#include "frescoline-core/palette.hpp"
#include "frescoline/fit_text.hpp"
#include "widget_paint.hpp"

namespace fl {

namespace wp = widget_paint;

Tooltip::Tooltip(std::string text, const Rect& control, float editor_width, float editor_height,
                 float scale, const TextEngine& engine)
    : content_(std::move(text)), engine_(engine) {
    const float text_width = widget_text_measure(engine_, scale)(content_);
    const LineMetrics metrics = wp::line_metrics(engine_);
    const float w = text_width + 12;
    const float h = metrics.ascent - metrics.descent + 6;

    const float below = control.y + control.height + 4;
    // Below unless the box would pass editor_height - 2. Example: control y 100, height 20, h 19,
    // editor height 140 gives below = 124, and 124 + 19 > 138, so y = max(100 - 4 - 19, 2) = 77.
    const float y = below + h <= editor_height - 2 ? below : std::max(control.y - 4 - h, 2.0f);
    float x = control.x + control.width / 2 - w / 2;
    x = std::min(x, editor_width - 2 - w);
    x = std::max(x, 2.0f);  // the left edge wins in an editor narrower than the box

    rect_ = {x, y, w, h};
    // The 6 px text inset is half of the 12 added to the width, so the text is centred
    // horizontally.
    origin_x_ = x + 6;
    // The baseline sits 3 px under the top plus the ascent, which matches the 6 px added to the
    // height.
    baseline_ = y + 3 + metrics.ascent;
}

void Tooltip::paint(Pixmap& target, const Transform& transform) {
    const Palette& palette = current_palette();
    const float s = wp::device_scale(transform);
    const auto box = wp::inset_box_path(rect_, s);
    wp::fill_shape(target, box, palette.background, transform);
    // A width of 1 / s is one device pixel in these units, and it pairs with inset_box_path's
    // half-pixel inset.
    wp::stroke_shape(target, box, palette.outline, 1 / s, transform);
    TextEngine::draw(engine_.cache(), target, content_, origin_x_, baseline_,
                     wp::text_style(engine_, palette.text), transform);
}

}  // namespace fl
