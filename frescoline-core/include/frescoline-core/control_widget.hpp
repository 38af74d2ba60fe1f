#pragma once
// The painter of one control, held by the compositor one per control and
// called on the UI thread for every damaged rectangle the control touches.
#include <optional>

#include "frescoline-core/pixel_rect.hpp"
#include "frescoline-core/pixmap.hpp"
#include "frescoline-model/binding_records.hpp"

namespace fl {

class ControlWidget {
public:
    virtual ~ControlWidget() = default;
    // [main-thread] Draws the control. `rect` is the control's rectangle in
    // logical pixels; `transform` maps logical pixels to the target's pixels.
    virtual void paint(Pixmap& target, const Rect& rect, const Transform& transform,
                       const ControlState& state) = 0;
    // [main-thread] True when the painter draws the dimmed look itself, so
    // the compositor must not dim it again. Asked only for dimmed controls.
    virtual bool hover_sensitive() const = 0;
    // [main-thread] Draws only what falls in `area` (target pixels, inside
    // the control's reach) over the background already there, giving there
    // the pixels a whole paint gives, and returns true. False when the
    // painter can only paint whole; it has then drawn nothing.
    virtual bool paint_part(Pixmap& target, const Rect& rect, const Transform& transform,
                            const ControlState& state, const PixelRect& area) {
        (void)target, (void)rect, (void)transform, (void)state, (void)area;
        return false;
    }
    // [main-thread] The part of `area` that a paint now would fill with
    // pixels of its own, whatever lies under them; none when unknown.
    virtual std::optional<PixelRect> covers(const Rect& rect, const Transform& transform,
                                            const PixelRect& area) {
        (void)rect, (void)transform, (void)area;
        return std::nullopt;
    }
};

}  // namespace fl
