#pragma once
// What a control's painter may offer beyond a whole paint: painting part of
// its rectangle, and telling which pixels a paint would fill. Both the
// compositor's control widgets and the instrument's displays offer it.
#include <optional>

#include "frescoline-base/rect.hpp"
#include "frescoline-core/pixmap.hpp"
#include "frescoline-model/binding_records.hpp"

namespace fl {

class PartialPainter {
public:
    virtual ~PartialPainter() = default;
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
