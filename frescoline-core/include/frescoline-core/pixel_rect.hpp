#pragma once
// Rectangles in device pixels of the frame, and the one rule that snaps a
// logical rectangle onto them: everything that damages, hit-tests or draws a
// region in device pixels snaps it the same way, so they always agree.
#include <cstdint>
#include <optional>

#include "frescoline-model/binding_records.hpp"

namespace fl {

struct PixelRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;   // never negative
    int32_t height = 0;  // never negative

    // Edges in 64 bits, where x + width cannot overflow.
    int64_t right() const { return int64_t{x} + width; }
    int64_t bottom() const { return int64_t{y} + height; }
    bool empty() const { return width <= 0 || height <= 0; }

    bool operator==(const PixelRect&) const = default;
};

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
