#pragma once
// The small text box shown next to a control while the pointer rests on it or
// drags it; the compositor draws it above every other overlay. It lays itself
// out once, when built. [main-thread]
#include <string>

#include "frescoline-core/overlay.hpp"
#include "frescoline-text/text_engine.hpp"

namespace fl {

class Tooltip final : public Overlay {
public:
    // Below the control when it fits, else above it; centred on the control
    // and kept 2 px inside the editor of `editor_width` x `editor_height`.
    Tooltip(std::string text, const Rect& control, float editor_width, float editor_height,
            float scale, const TextEngine& engine);

    Rect rect() const override { return rect_; }
    void paint(Pixmap& target, const Transform& transform) override;
    // The box has rounded corners, so what is under it always shows.
    std::optional<Rect> opaque_rect() const override { return std::nullopt; }

    const std::string& content() const { return content_; }
    float origin_x() const { return origin_x_; }
    float baseline() const { return baseline_; }

private:
    std::string content_;
    TextEngine engine_;
    Rect rect_;
    float origin_x_ = 0;
    float baseline_ = 0;
};

}  // namespace fl
