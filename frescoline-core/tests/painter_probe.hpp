#pragma once
// Pixel probes for the painter tests.
#include <array>
#include <cstdint>
#include <ostream>

#include "frescoline-core/draw.hpp"

namespace fl::probe {

using Px = std::array<uint8_t, 4>;

inline Px at(const Pixmap& p, uint32_t x, uint32_t y) {
    const uint8_t* q = p.pixel(x, y);
    return {q[0], q[1], q[2], q[3]};
}

// An opaque colour as its premultiplied bytes.
inline Px opaque(uint8_t r, uint8_t g, uint8_t b) {
    return {r, g, b, 255};
}

inline OwnedPixmap canvas(uint32_t w, uint32_t h, ColorF fill_colour = {0, 0, 0, 0}) {
    OwnedPixmap p = *OwnedPixmap::create(w, h);
    Pixmap v = p.view();
    fill(v, fill_colour);
    return p;
}

}  // namespace fl::probe

namespace std {
inline ostream& operator<<(ostream& o, const array<uint8_t, 4>& p) {
    return o << '(' << int(p[0]) << ',' << int(p[1]) << ',' << int(p[2]) << ',' << int(p[3]) << ')';
}
}  // namespace std
