#pragma once
// How a preset control looks: a box with the current preset's name, a "*"
// while the sound differs from it, and an arrow in each end zone. While the
// editor shows a notice, the notice takes the name's place. [main-thread]
#include <optional>
#include <string>

#include "frescoline-text/text_engine.hpp"
#include "frescoline/editor/display.hpp"

namespace fl {

// The width of each end zone of a bar `width` wide.
float preset_bar_end_zone(float width);

class PresetBar final : public Display {
public:
    explicit PresetBar(const TextEngine& engine) : engine_(engine) {}

    bool update(const EditorState& editor) override;
    void paint(Pixmap& target, const Rect& rect, const Transform& transform,
               const ControlState& state) override;

    // What the bar shows in its text area, and whether the asterisk shows.
    const std::string& label() const;
    bool shows_asterisk() const { return !notice_ && modified_; }
    // The label as it fits a bar on `rect`: shortened inside its quoted name
    // (a path in its middle), else at its end; measured at the device scale.
    std::string fitted_label(const Rect& rect, float scale) const;

private:
    std::optional<std::string> name_;
    std::optional<std::string> notice_;
    bool modified_ = false;
    TextEngine engine_;
};

}  // namespace fl
