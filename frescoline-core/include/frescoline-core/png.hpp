#pragma once
// PNG files to and from premultiplied RGBA8 pixmaps.
#include <cstdint>
#include <span>
#include <vector>

#include "frescoline-base/result.hpp"
#include "frescoline-core/draw.hpp"
#include "frescoline-core/pixmap.hpp"

namespace fl {

// Any colour type and depth; images larger than a new pixmap may be are
// refused before anything is inflated.
Result<OwnedPixmap> decode_png(std::span<const uint8_t> bytes);

// An 8-bit RGBA PNG of the straight colours; the same pixels give the same
// bytes.
Result<std::vector<uint8_t>> encode_png(PixmapRef image);

}  // namespace fl
