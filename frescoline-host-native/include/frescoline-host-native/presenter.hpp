#pragma once
// Shows the editor's premultiplied RGBA8 frame in the editor window through a
// buffer of 0x00RRGGBB words that a frame surface owns and copies to the
// window, whole or rectangle by rectangle. [main-thread]
#include <cstdint>
#include <memory>
#include <span>

#include "frescoline-base/result.hpp"
#include "frescoline-core/pixel_rect.hpp"
#include "frescoline-core/pixmap.hpp"

namespace fl {

// The platform side of presenting: a buffer of width x height words, word
// index y x width + x, and the copies of it into the window.
class FrameSurface {
public:
    virtual ~FrameSurface() = default;
    // Makes a new buffer, dropping the old one.
    virtual Result<void> make_buffer(int32_t width, int32_t height) = 0;
    virtual std::span<uint32_t> words() = 0;
    virtual Result<void> show_all() = 0;
    // Every rectangle lies inside the buffer and is not empty.
    virtual Result<void> show_rects(std::span<const PixelRect> rects) = 0;
};

class SoftPresenter {
public:
    explicit SoftPresenter(std::unique_ptr<FrameSurface> surface);

    // A new buffer when the size differs; the same size keeps the buffer and
    // what it shows. Sides are never 0.
    Result<void> resize(uint32_t width, uint32_t height);

    // Converts and shows the frame: whole (answers true) when full is set,
    // the buffer is fresh or there is no damage; else only the damaged
    // rectangles, all shown when repaint is set. The frame has the size of
    // the last resize.
    Result<bool> present(const Pixmap& frame, std::span<const PixelRect> damage, bool full,
                         bool repaint);

    FrameSurface& surface() { return *surface_; }

private:
    std::unique_ptr<FrameSurface> surface_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    bool has_buffer_ = false;
    bool presented_ = false;
};

// One frame pixel as a buffer word: R << 16 | G << 8 | B, alpha dropped.
inline uint32_t frame_word(const uint8_t* rgba) {
    return uint32_t{rgba[0]} << 16 | uint32_t{rgba[1]} << 8 | uint32_t{rgba[2]};
}

}  // namespace fl
