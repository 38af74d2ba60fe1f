#pragma once
// The two rectangles everything draws, hit-tests and lays out with: one in
// logical pixels, one in device pixels of a frame. Drawing and the model both
// speak them, so they sit below both.
#include <cstdint>

namespace fl {

// Logical-pixel rectangle: x to the right, y downwards. Contains a point when
// x <= px < x + width and y <= py < y + height.
struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;

    bool contains(float px, float py) const {
        return x <= px && px < x + width && y <= py && py < y + height;
    }
    bool operator==(const Rect&) const = default;
};

// Device-pixel rectangle. The snapping and clipping functions never give it a
// negative side; a side that is not positive makes it empty.
struct PixelRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    // Edges in 64 bits, where x + width cannot overflow.
    int64_t right() const { return int64_t{x} + width; }
    int64_t bottom() const { return int64_t{y} + height; }
    bool empty() const { return width <= 0 || height <= 0; }

    bool operator==(const PixelRect&) const = default;
};

}  // namespace fl
