#pragma once
// The one rule that snaps a logical rectangle onto device pixels, and what is
// worked out with device rectangles: everything that damages, hit-tests or
// draws a region in device pixels snaps it the same way, so they always agree.
#include <cstdint>
#include <optional>

#include "frescoline-base/rect.hpp"

namespace fl {

// Outward to whole device pixels: floor of the top-left corner, ceil of the
// bottom-right one, at `scale` device pixels per logical pixel. NaN gives 0,
// edges beyond the i32 range saturate.
PixelRect to_pixel_rect(const Rect& rect, float scale);

// The part of `rect` inside a frame of `width` x `height`; none when empty.
std::optional<PixelRect> clip_to_frame(const PixelRect& rect, uint32_t width, uint32_t height);

// The common part of two rectangles; none unless both its sides are positive.
std::optional<PixelRect> intersect(const PixelRect& a, const PixelRect& b);

inline bool overlaps(const PixelRect& a, const PixelRect& b) {
    return intersect(a, b).has_value();
}

// True when `b` is not empty and lies wholly inside `a`.
bool contains(const PixelRect& a, const PixelRect& b);

}  // namespace fl
