#pragma once
#include <cstdint>

namespace fl {

// A rectangle in device pixels of the editor frame; sizes are never negative.
struct PixelRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool operator==(const PixelRect&) const = default;
};

}  // namespace fl
