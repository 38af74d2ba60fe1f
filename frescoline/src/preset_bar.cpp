/*
 * Draws the preset bar: an outlined box with a chevron in each end zone and, between them, the
 * notice, the preset name or "Init", fitted to one line, followed by an asterisk when
 * shows_asterisk says so. update copies the editor's name, notice and modified flag and reports
 * whether any of them changed, so a caller can repaint only then. paint and fitted_label work from
 * those copies.
 */
#include "frescoline/preset_bar.hpp"

#include <algorithm>

#include "frescoline-base/lasting.hpp"
#include "frescoline-core/palette.hpp"
#include "frescoline/editor/editor_state.hpp"
#include "frescoline/fit_text.hpp"
#include "widget_paint.hpp"

namespace fl {

namespace wp = widget_paint;

namespace {

// An open chevron pointing left (-1) or right (+1).
void draw_arrow(Pixmap& target, float cx, float cy, float direction, Rgba8 colour,
                const Transform& transform) {
    PathBuilder b;
    // direction flips the x offsets, so -1 puts the point on the left and +1 on the right.
    b.move_to(cx - 1.5f * direction, cy - 3);
    b.line_to(cx + 1.5f * direction, cy);
    b.line_to(cx - 1.5f * direction, cy + 3);
    wp::stroke_shape(target, b.finish(), colour, 1.2f, transform, LineCap::round);
}

// The text area: from the left end zone to the asterisk's slot or the right end zone.
std::pair<float, float> text_span(const Rect& r, bool asterisk) {
    const float g = preset_bar_end_zone(r.width);
    // The asterisk's slot is 8 wide, taken from the right end of the text area.
    return {r.x + g, r.x + r.width - g - (asterisk ? 8.0f : 0.0f)};
}

}  // namespace

float preset_bar_end_zone(float width) {
    // A quarter of the width, at most 16: width 40 gives 10, width 200 gives 16.
    return std::min(0.25f * width, 16.0f);
}

bool PresetBar::update(const EditorState& editor) {
    if (modified_ == editor.modified && name_ == editor.preset_name && notice_ == editor.notice)
        return false;
    name_ = editor.preset_name;
    notice_ = editor.notice;
    modified_ = editor.modified;
    return true;
}

std::string PresetBar::fitted_label(const Rect& r, float scale) const {
    const auto [start, end] = text_span(r, shows_asterisk());
    // One line, as wide as the text area less the 2 units by which paint indents the label.
    const std::vector<float> one_line[] = {{end - (start + 2)}};
    return std::move(fit_message(label(), one_line, widget_text_measure(engine_, scale)).lines[0]);
}

const std::string& PresetBar::label() const {
    // A notice outranks the preset name; with neither, the label is "Init".
    if (notice_) return *notice_;
    if (name_) return *name_;
    // Never destroyed: the module registers no exit-time destructors.
    static const Lasting<std::string> init("Init");
    return *init;
}

void PresetBar::paint(Pixmap& target, const Rect& r, const Transform& transform,
                      const ControlState& state) {
    const Palette& palette = current_palette();
    const float s = wp::device_scale(transform);
    const auto box = wp::box_path(r);
    wp::fill_shape(target, box, palette.background, transform);
    if (state.hovered) wp::fill_shape(target, box, palette.hover, transform);
    // The outline is 1/s wide so it stays one device pixel at any scale.
    wp::stroke_shape(target, box, palette.outline, 1 / s, transform);

    const float g = preset_bar_end_zone(r.width);
    const float cy = r.y + r.height / 2;
    draw_arrow(target, r.x + g / 2, cy, -1, palette.text, transform);
    draw_arrow(target, r.x + r.width - g / 2, cy, 1, palette.text, transform);

    const LineMetrics m = wp::line_metrics(engine_);
    const float baseline = cy + (m.ascent + m.descent) / 2;
    const TextStyle style = wp::text_style(engine_, palette.text);
    const auto [start, end] = text_span(r, shows_asterisk());
    if (shows_asterisk()) {
        // The asterisk and the label are each clipped to their own slot, so a long label can't run
        // into the asterisk.
        TextEngine::draw_text(engine_.cache(), target, "*", end + 1, baseline, style, transform,
                              Rect{end, r.y, 8, r.height});
    }
    TextEngine::draw_text(engine_.cache(), target, fitted_label(r, s), start + 2, baseline, style,
                          transform, Rect{start, r.y, end - start, r.height});
}

}  // namespace fl
