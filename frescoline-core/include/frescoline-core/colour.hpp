/*
 * Colours kept as four straight (not premultiplied) floats, built from byte channels at compile
 * time.
 */
#pragma once
#include <cstdint>

namespace fl {

// Straight RGBA in 0..1.
struct ColorF {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 0;
    bool operator==(const ColorF&) const = default;
};

// Divides each byte by 255, so 255 gives 1.0 and 128 about 0.502.
constexpr ColorF rgba_bytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

}  // namespace fl
