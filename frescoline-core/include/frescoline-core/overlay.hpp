#pragma once
// A layer the compositor draws over the controls: an open menu, list or
// dialog, or the tooltip.
#include <optional>

#include "frescoline-base/rect.hpp"
#include "frescoline-core/pixmap.hpp"

namespace fl {

class Overlay {
public:
    virtual ~Overlay() = default;
    // [main-thread] The overlay's bounds in logical pixels.
    virtual Rect rect() const = 0;
    // [main-thread] Draws the overlay; `transform` maps logical pixels to the
    // target's pixels.
    virtual void paint(Pixmap& target, const Transform& transform) = 0;
    // [main-thread] The part the overlay paints fully opaque, so nothing below
    // it needs painting.
    virtual std::optional<Rect> opaque_rect() const = 0;
};

}  // namespace fl
