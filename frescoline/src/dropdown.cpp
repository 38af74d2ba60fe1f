/*
 * Paints a dropdown control showing the label its current value selects. Background, blended
 * hover, outline and text colours go to the shared field painter. The value, clamped to 0..1, is
 * then mapped onto the control's steps to pick a label index.
 */
#include "frescoline/dropdown.hpp"

#include <array>
#include <cmath>

#include "frescoline-base/numeric.hpp"
#include "frescoline-core/vector_painters.hpp"
#include "widget_paint.hpp"

namespace fl {

namespace wp = widget_paint;

std::vector<std::string_view> param_labels(const ParamSpec& spec) {
    std::vector<std::string_view> labels;
    // Entry i is the label of step i, in the order the parameter defines.
    for (size_t i = 0; i < spec.kind.label_count(); ++i) labels.push_back(spec.kind.label(i));
    return labels;
}

Rgba8 hover_over_background(const Palette& p) {
    const uint32_t a = p.hover.a;
    const auto mix = [a](uint8_t over, uint8_t under) {
        // Blends each channel of the hover colour over the background by hover's alpha, rounding
        // to nearest, and keeps the background's alpha. With alpha 128, a channel of 255 over 0
        // gives (32640+127)/255 = 128.
        return static_cast<uint8_t>((over * a + under * (255 - a) + 127) / 255);
    };
    return {mix(p.hover.r, p.background.r), mix(p.hover.g, p.background.g),
            mix(p.hover.b, p.background.b), p.background.a};
}

Dropdown::Dropdown(std::vector<std::string_view> labels)
    : labels_(std::move(labels)), engine_(ui_text_engine(TextUser::Widgets)) {}

void Dropdown::paint(Pixmap& target, const Rect& rect, const Transform& t,
                     const ControlState& state) {
    const Palette& pal = current_palette();
    const std::array<ColorF, 4> colours = {wp::colour(pal.background),
                                           wp::colour(hover_over_background(pal)),
                                           wp::colour(pal.outline), wp::colour(pal.text)};
    paint_field_control(colours, target, rect, t, state);

    // With 5 steps, a value of 0.6 gives 0.6*4 = 2.4, which rounds to index 2. Zero steps always
    // gives index 0.
    const float last = state.steps == 0 ? 0.0f : static_cast<float>(state.steps - 1);
    const float position = fl::fmin(1.0f, fl::fmax(0.0f, state.value));
    const auto index = sat_cast<uint64_t>(round_half_away(position * last));
    // An index past the labels paints only the field, with no text.
    if (index >= labels_.size()) return;
    const LineMetrics m = wp::line_metrics(engine_);
    // The text is clipped short of a chevron zone at the right, at most 16 wide.
    const float chevron_zone = fl::fmin(rect.height, 16.0f);
    TextEngine::draw_text(engine_.cache(), target, labels_[index], rect.x + 6,
                          rect.y + rect.height / 2 + (m.ascent + m.descent) / 2,
                          wp::text_style(engine_, pal.text), t,
                          Rect{rect.x, rect.y, rect.width - chevron_zone, rect.height});
}

}  // namespace fl
