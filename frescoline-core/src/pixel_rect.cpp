#include "frescoline-core/pixel_rect.hpp"

#include <cmath>

#include "frescoline-base/numeric.hpp"

namespace fl {

// Flooring the left and top edges and ceiling the right and bottom edges covers every pixel the
// rect touches. Example: x 1.2 and width 2 at scale 2 give edges 2 and 7. Values out of range
// saturate.
PixelRect to_pixel_rect(const Rect& rect, float scale) {
    const int32_t left = sat_cast<int32_t>(std::floor(rect.x * scale));
    const int32_t top = sat_cast<int32_t>(std::floor(rect.y * scale));
    const int32_t right = sat_cast<int32_t>(std::ceil((rect.x + rect.width) * scale));
    const int32_t bottom = sat_cast<int32_t>(std::ceil((rect.y + rect.height) * scale));
    return PixelRect::from_edges(left, top, right, bottom);
}

std::optional<PixelRect> clip_to_frame(const PixelRect& rect, uint32_t width, uint32_t height) {
    return intersect(rect, PixelRect::from_edges(0, 0, width, height));
}

}  // namespace fl
