/*
 * Copies a software-rendered RGBA Pixmap into a FrameSurface's 32-bit word buffer and has the
 * surface show it. resize must succeed before present. It makes a new buffer only when the size
 * changes, and then clears presented_ so that the next present converts and shows the whole frame.
 * Later presents check the damage rectangles, convert only those, and show either those rectangles
 * or the whole surface. present returns true after a full present and false after a damage-only
 * one.
 */
#include "frescoline-host-native/presenter.hpp"

#include <fmt/format.h>

#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fl {

namespace {

// The frame's R, G, B, A bytes as the surface's 0x00RRGGBB words.
void convert_rows(const Pixmap& frame, std::span<uint32_t> words, const PixelRect& r) {
    // The frame's width is also the row pitch in `words`, so the pixel at (x, y) goes to index
    // y*width+x and words must hold width*height entries.
    const size_t width = frame.width();
    for (int32_t y = r.y; y < r.y + r.height; ++y) {
        // Each row's source is looked up through frame.pixel, since the frame's stride may differ
        // from width*4.
        const uint8_t* src = frame.pixel(static_cast<uint32_t>(r.x), static_cast<uint32_t>(y));
        uint32_t* dst = words.data() + static_cast<size_t>(y) * width + static_cast<size_t>(r.x);
        int32_t x = 0;
        // On little-endian hosts the bytes R,G,B,A load as 0xAABBGGRR. For example, bytes 11 22 33
        // 44 load as 0x44332211, and swapping the low and third bytes while dropping alpha gives
        // 0x00112233.
        if constexpr (std::endian::native == std::endian::little) {
#if defined(__SSE2__)
            // Prefetches the next source row, except while on the last row.
            if (y + 1 < r.y + r.height)
                prefetch_row(src + frame.stride(), size_t(r.width) * 4, false);
            // Most of a playing editor's presents are this loop: four pixels a step.
            const __m128i low = _mm_set1_epi32(0xff), mid = _mm_set1_epi32(0xff00);
            for (; x + 4 <= r.width; x += 4) {
                const __m128i w =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + size_t(x) * 4));
                const __m128i rb = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(w, low), 16),
                                                _mm_and_si128(_mm_srli_epi32(w, 16), low));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x),
                                 _mm_or_si128(rb, _mm_and_si128(w, mid)));
            }
#endif
            // Handles the 0–3 pixels left after the SSE loop, or every pixel when SSE2 is absent.
            for (; x < r.width; ++x) {
                uint32_t w;
                // memcpy reads the four bytes without assuming the source is aligned for uint32_t.
                std::memcpy(&w, src + size_t(x) * 4, 4);
                dst[x] = (w & 0xffu) << 16 | (w & 0xff00u) | (w >> 16 & 0xffu);
            }
        } else {
            for (; x < r.width; ++x) dst[x] = frame_word(src + size_t(x) * 4);
        }
    }
}

// The sums are taken in int64 so they cannot overflow. x = INT32_MAX with width 1 gives 2^31,
// which exceeds any int32 width and is rejected. Empty rectangles pass.
bool inside(const PixelRect& r, int32_t width, int32_t height) {
    if (r.x < 0 || r.y < 0 || r.width < 0 || r.height < 0) return false;
    return int64_t{r.x} + r.width <= width && int64_t{r.y} + r.height <= height;
}

}  // namespace

SoftPresenter::SoftPresenter(std::unique_ptr<FrameSurface> surface)
    : surface_(std::move(surface)) {}

// A zero size is fatal. Sizes above INT32_MAX are returned as an error because the buffer's sides
// are stored as int32.
Result<void> SoftPresenter::resize(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) fatalf("presenter resized to {}x{}", width, height);
    constexpr uint32_t max_side = std::numeric_limits<int32_t>::max();
    if (width > max_side || height > max_side) {
        return error(fmt::format("Surface size {}x{} out of range for backend.", width, height));
    }
    const auto w = static_cast<int32_t>(width);
    const auto h = static_cast<int32_t>(height);
    // Same size with a live buffer: nothing is remade and presented_ is kept, so damage-only
    // presents continue.
    if (has_buffer_ && w == width_ && h == height_) return success();
    // Cleared first so that a failed make_buffer leaves present aborting instead of writing with
    // the old dimensions.
    has_buffer_ = false;
    if (auto made = surface_->make_buffer(w, h); !made) return made;
    has_buffer_ = true;
    width_ = w;
    height_ = h;
    // The new buffer holds no frame yet, so the next present must convert everything.
    presented_ = false;
    return success();
}

Result<bool> SoftPresenter::present(const Pixmap& frame, std::span<const PixelRect> damage,
                                    bool full, bool repaint) {
    if (!has_buffer_) fatal("Must set size of surface before calling `buffer_mut()`");
    // convert_rows indexes `words` with the frame's width, so any other frame size would misplace
    // rows.
    if (frame.width() != static_cast<uint32_t>(width_) ||
        frame.height() != static_cast<uint32_t>(height_)) {
        fatalf("frame {}x{} presented on a {}x{} surface", frame.width(), frame.height(), width_,
               height_);
    }
    // A rectangle reaching past the buffer would be written outside it.
    for (const PixelRect& r : damage) {
        if (!inside(r, width_, height_)) {
            return error(fmt::format("Damage rect {}x{} at ({}, {}) out of range for backend.",
                                     r.width, r.height, r.x, r.y));
        }
    }
    std::span<uint32_t> words = surface_->words();
    // Full path when asked for, on the first present after a resize, or when no damage was given.
    if (full || !presented_ || damage.empty()) {
        convert_rows(frame, words, PixelRect{0, 0, width_, height_});
        if (auto shown = surface_->show_all(); !shown) return error(shown.error_message());
        presented_ = true;
        return true;
    }
    std::vector<PixelRect> kept;
    kept.reserve(damage.size());
    // The last rectangles drawn are the likeliest still in the cache: they go first.
    for (auto r = damage.rbegin(); r != damage.rend(); ++r) convert_rows(frame, words, *r);
    // Zero-area rectangles converted nothing and are left out of what is shown.
    for (const PixelRect& r : damage)
        if (r.width != 0 && r.height != 0) kept.push_back(r);
    // With repaint the whole surface is shown although only damaged pixels were rewritten; the
    // rest keeps the previous frame's pixels.
    Result<void> shown = repaint ? surface_->show_all() : surface_->show_rects(kept);
    if (!shown) return error(shown.error_message());
    presented_ = true;
    return false;
}

}  // namespace fl
