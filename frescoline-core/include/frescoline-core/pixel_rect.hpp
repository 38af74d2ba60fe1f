#pragma once
// The one rule that snaps a logical rectangle onto device pixels: everything
// that damages, hit-tests or draws a region in device pixels snaps it the same
// way, so they always agree. Intersections and unions come with the rectangle.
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

}  // namespace fl
