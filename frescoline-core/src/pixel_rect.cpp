#include "frescoline-core/pixel_rect.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "frescoline-base/numeric.hpp"

namespace fl {

namespace {

// A side from two saturated edges: their difference can exceed the i32 range.
int32_t side(int64_t from, int64_t to) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(to - from, 0, std::numeric_limits<int32_t>::max()));
}

}  // namespace

PixelRect to_pixel_rect(const Rect& rect, float scale) {
    const int32_t left = sat_cast<int32_t>(std::floor(rect.x * scale));
    const int32_t top = sat_cast<int32_t>(std::floor(rect.y * scale));
    const int32_t right = sat_cast<int32_t>(std::ceil((rect.x + rect.width) * scale));
    const int32_t bottom = sat_cast<int32_t>(std::ceil((rect.y + rect.height) * scale));
    return {left, top, side(left, right), side(top, bottom)};
}

std::optional<PixelRect> clip_to_frame(const PixelRect& rect, uint32_t width, uint32_t height) {
    return intersect(rect, PixelRect{0, 0, side(0, width), side(0, height)});
}

std::optional<PixelRect> intersect(const PixelRect& a, const PixelRect& b) {
    const int64_t x0 = std::max(a.x, b.x);
    const int64_t y0 = std::max(a.y, b.y);
    const int64_t x1 = std::min(a.right(), b.right());
    const int64_t y1 = std::min(a.bottom(), b.bottom());
    if (x0 >= x1 || y0 >= y1) return std::nullopt;
    return PixelRect{static_cast<int32_t>(x0), static_cast<int32_t>(y0), side(x0, x1),
                     side(y0, y1)};
}

bool contains(const PixelRect& a, const PixelRect& b) {
    const auto common = intersect(a, b);
    return common && *common == b;
}

}  // namespace fl
