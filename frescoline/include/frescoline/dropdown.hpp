#pragma once
// The painter of dropdown controls: a field showing the label of its
// parameter's value, with a chevron at the right edge. [main-thread]
#include <string_view>
#include <vector>

#include "frescoline-core/control_widget.hpp"
#include "frescoline-core/palette.hpp"
#include "frescoline-model/param_spec.hpp"
#include "frescoline-text/text_engine.hpp"

namespace fl {

// The labels a parameter's values show: a stepped parameter's own, a
// toggle's own pair or "Off" and "On", none for a continuous one. They live
// as long as the parameter table.
std::vector<std::string_view> param_labels(const ParamSpec& spec);

// The palette's hover colour over its background, in 8-bit arithmetic: the
// field's lit fill.
Rgba8 hover_over_background(const Palette& palette);

class Dropdown final : public ControlWidget {
public:
    explicit Dropdown(std::vector<std::string_view> labels);

    void paint(Pixmap& target, const Rect& rect, const Transform& transform,
               const ControlState& state) override;
    bool hover_sensitive() const override { return false; }

private:
    std::vector<std::string_view> labels_;
    TextEngine engine_;
};

}  // namespace fl
