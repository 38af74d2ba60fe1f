#pragma once
// Source-over of one premultiplied colour into a row of premultiplied RGBA8
// pixels, each pixel by its own coverage: the renderer's arithmetic exactly,
// several pixels a step.
#include <array>
#include <cstddef>
#include <cstdint>

namespace fl {

// `pixels` holds `count` pixels (R, G, B, A bytes), `covers` one coverage each.
// A colour whose alpha is 0 leaves them as they are.
void blend_solid_span(uint8_t* pixels, size_t count, const std::array<uint8_t, 4>& colour,
                      const uint8_t* covers);

}  // namespace fl
