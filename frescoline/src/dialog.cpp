/*
 * Shared drawing and hit-testing for dialogs and popups: rounded boxes, vertically centred labels,
 * buttons, the close cross, and popup placement inside the layout. The two dialog buttons sit at
 * fixed offsets from the dialog's bottom-right corner. dialog_button_rect is the one source for
 * their rectangles, so painting, hit-testing, hover damage and the cursor all agree.
 */
#include "frescoline/dialog.hpp"

#include <cmath>

#include "frescoline-base/numeric.hpp"
#include "frescoline-core/draw.hpp"
#include "frescoline-core/vector_painters.hpp"
#include "widget_paint.hpp"

namespace fl {

namespace wp = widget_paint;

void fill_rounded_rect(Pixmap& target, const Rect& rect, Rgba8 colour, const Transform& t) {
    wp::fill_shape(target, rounded_rect_path(rect, wp::BOX_RADIUS), colour, t);
}

void stroke_rounded_rect(Pixmap& target, const Rect& rect, Rgba8 colour, float width,
                         const Transform& t) {
    // The path is inset by half the stroke width so the stroke stays inside rect: a width-2 stroke
    // on a 100-wide rect follows a 98-wide path starting 1 in.
    const float h = width / 2;
    wp::stroke_shape(
        target,
        rounded_rect_path({rect.x + h, rect.y + h, rect.width - width, rect.height - width},
                          wp::BOX_RADIUS),
        colour, width, t);
}

// Centres the popup on the anchor, then clamps it to a 2-pixel margin inside the layout and rounds
// to whole pixels. An anchor centred at x 10 with width 100 gives x -40, clamped to 2. A popup
// larger than the layout has its upper bound raised to 2, so it sits at 2.
Rect place_popup(const Rect& anchor, float width, float height, float layout_width,
                 float layout_height) {
    float x = anchor.x + anchor.width / 2 - width / 2;
    float y = anchor.y + anchor.height / 2 - height / 2;
    x = fl::fmin(fl::fmax(x, 2.0f), fl::fmax(layout_width - 2 - width, 2.0f));
    y = fl::fmin(fl::fmax(y, 2.0f), fl::fmax(layout_height - 2 - height, 2.0f));
    return {round_half_away(x), round_half_away(y), width, height};
}

void draw_more_dots(Pixmap& target, float cx, float cy, Rgba8 colour, const Transform& t) {
    // Three dots, radius 1.2 and 4 apart, centred on cx.
    for (const float dx : {-4.0f, 0.0f, 4.0f})
        wp::fill_shape(target, Path::circle(cx + dx, cy, 1.2f), colour, t);
}

void draw_label(const TextEngine& engine, Pixmap& target, std::string_view text, float x,
                const Rect& rect, Rgba8 colour, const Transform& t) {
    const LineMetrics m = wp::line_metrics(engine);
    // The baseline is the box's middle shifted by half of ascent plus descent, and the text is
    // clipped to rect.
    const float baseline = rect.y + rect.height / 2 + (m.ascent + m.descent) / 2;
    TextEngine::draw_text(engine.cache(), target, text, x, baseline, wp::text_style(engine, colour),
                          t, rect);
}

void draw_lines(const TextEngine& engine, Pixmap& target, std::span<const PlacedLine> lines,
                Rgba8 colour, const Transform& t) {
    for (const PlacedLine& line : lines)
        draw_label(engine, target, line.text, line.x, line.box, colour, t);
}

void draw_button(const TextEngine& engine, Pixmap& target, std::string_view label, const Rect& rect,
                 bool hovered, bool primary, const Transform& t) {
    const Palette& pal = current_palette();
    const float s = wp::device_scale(t);
    // The primary fill goes down first and the hover fill over it, so a hovered primary button
    // shows both.
    if (primary) fill_rounded_rect(target, rect, pal.selection, t);
    if (hovered) fill_rounded_rect(target, rect, pal.hover, t);
    // 1/s gives an outline one device pixel wide at any scale.
    stroke_rounded_rect(target, rect, pal.outline, 1 / s, t);
    const float width =
        TextEngine::measure(engine.cache(), *engine.face(), label, wp::TEXT_SIZE, s);
    draw_label(engine, target, label, rect.x + rect.width / 2 - width / 2, rect, pal.text, t);
}

float close_cross_half_size(const Rect& rect) {
    // Half the arm length is a fifth of the shorter side, at least 2.5: a 20x16 box gives 3.2.
    return fl::fmax(0.2f * fl::fmin(rect.width, rect.height), 2.5f);
}

void draw_close_box(Pixmap& target, const Rect& rect, bool hovered, const Transform& t) {
    const Palette& pal = current_palette();
    if (hovered) fill_rounded_rect(target, rect, pal.hover, t);
    const float cx = rect.x + rect.width / 2, cy = rect.y + rect.height / 2;
    const float k = close_cross_half_size(rect);
    PathBuilder b;
    b.move_to(cx - k, cy - k);
    b.line_to(cx + k, cy + k);
    b.move_to(cx + k, cy - k);
    b.line_to(cx - k, cy + k);
    const auto cross = b.finish();
    // If the builder yields no path, only the hover fill is drawn.
    if (!cross) return;
    stroke_path(
        target, *cross, wp::solid(hovered ? pal.text : pal.idle_icon),
        Stroke{.width = 1.4f, .miter_limit = 4.0f, .cap = LineCap::round, .join = LineJoin::miter},
        t);
}

Rect dialog_button_rect(const Rect& dialog, uint8_t button) {
    const float right = dialog.x + dialog.width - 10;
    const float bottom = dialog.y + dialog.height - 10;
    // Both buttons are 72x22, 10 in from the bottom right, and 6 apart. A dialog at x 0, 400 wide,
    // has right edge 390, so Cancel starts at 240 and the action button at 318.
    return {right - (button == CANCEL_BUTTON ? 150.0f : 72.0f), bottom - 22, 72, 22};
}

std::optional<uint8_t> dialog_button_at(const Rect& dialog, float px, float py) {
    for (const uint8_t b : {CANCEL_BUTTON, ACTION_BUTTON})
        if (dialog_button_rect(dialog, b).contains(px, py)) return b;
    return std::nullopt;
}

WidgetResponse hover_dialog_button(const Rect& dialog, std::optional<uint8_t>& hover, float px,
                                   float py) {
    // Returns nothing when the hovered button is unchanged. Otherwise it damages the old and new
    // buttons and updates the caller's hover in place.
    const auto now = dialog_button_at(dialog, px, py);
    if (now == hover) return WidgetResponse::nothing();
    std::vector<Rect> damage;
    if (hover) damage.push_back(dialog_button_rect(dialog, *hover));
    if (now) damage.push_back(dialog_button_rect(dialog, *now));
    hover = now;
    return WidgetResponse::damage(std::move(damage));
}

void draw_dialog_buttons(const TextEngine& engine, Pixmap& target, const Rect& dialog,
                         std::string_view action_label, std::optional<uint8_t> hover,
                         const Transform& t) {
    draw_button(engine, target, "Cancel", dialog_button_rect(dialog, CANCEL_BUTTON),
                hover == CANCEL_BUTTON, false, t);
    draw_button(engine, target, action_label, dialog_button_rect(dialog, ACTION_BUTTON),
                hover == ACTION_BUTTON, true, t);
}

void draw_dialog_box(Pixmap& target, const Rect& dialog, const Transform& t) {
    const Palette& pal = current_palette();
    fill_rounded_rect(target, dialog, pal.background, t);
    // The outline is one device pixel wide.
    stroke_rounded_rect(target, dialog, pal.outline, 1 / wp::device_scale(t), t);
}

uint8_t dialog_cursor(const Rect& dialog, float px, float py) {
    return dialog_button_at(dialog, px, py) ? CURSOR_POINTING_HAND : CURSOR_ARROW;
}

}  // namespace fl
