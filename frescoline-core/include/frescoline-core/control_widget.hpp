#pragma once
// The painter of one control, held by the compositor one per control and
// called for every damaged rectangle the control touches.
#include <optional>

#include "frescoline-core/partial_painter.hpp"
#include "frescoline-core/pixel_rect.hpp"
#include "frescoline-core/pixmap.hpp"
#include "frescoline-model/binding_records.hpp"

namespace fl {

class ControlWidget : public PartialPainter {
public:
    // [main-thread] Draws the control. `rect` is the control's rectangle in
    // logical pixels; `transform` maps logical pixels to the target's pixels.
    virtual void paint(Pixmap& target, const Rect& rect, const Transform& transform,
                       const ControlState& state) = 0;
    // [main-thread] True when the painter draws the dimmed look itself, so
    // the compositor must not dim it again. Asked only for dimmed controls.
    virtual bool hover_sensitive() const = 0;
};

}  // namespace fl
