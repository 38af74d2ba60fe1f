#pragma once
// Premultiplied RGBA8 pixels (bytes R, G, B, A), rows top to bottom with no
// gaps. A painter draws into a `Pixmap` view over someone else's bytes; an
// `OwnedPixmap` holds its own storage and hands out such views.
//
// A view may stand for a window of a larger picture (the compositor's
// scratch is one damaged rectangle of the frame): its first byte is then the
// picture's pixel (left, top), and `pixel` takes the picture's coordinates.
// Whoever writes pixels directly keeps to [left, right) x [top, bottom).
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace fl {

// Sides at or beyond this many pixels are refused: the row size in bytes must
// stay far inside 32 bits.
inline constexpr uint32_t PIXMAP_MAX_SIDE = 1u << 29;
// A new pixmap above this many bytes is refused instead of failing an
// allocation inside the host (64 Mpx covers an 8x editor frame).
inline constexpr uint64_t PIXMAP_MAX_BYTES = uint64_t{256} << 20;

// A writable view of caller-owned premultiplied RGBA8 pixels.
class Pixmap {
public:
    // None when a side is 0, the width is 2^29 or more, or `bytes` holds fewer
    // than width x height x 4 bytes.
    static std::optional<Pixmap> view(std::span<uint8_t> bytes, uint32_t width, uint32_t height) {
        if (width == 0 || height == 0 || width >= PIXMAP_MAX_SIDE) return std::nullopt;
        const uint64_t need = uint64_t{width} * height * 4;
        if (bytes.size() < need) return std::nullopt;
        return Pixmap(bytes.data(), width, height, 0, 0);
    }
    // The window of `width` x `height` pixels whose first pixel is the
    // picture's (left, top); none as for `view`, or when its far edge would
    // lie at or beyond PIXMAP_MAX_SIDE.
    static std::optional<Pixmap> window(std::span<uint8_t> bytes, uint32_t left, uint32_t top,
                                        uint32_t width, uint32_t height) {
        if (uint64_t{left} + width >= PIXMAP_MAX_SIDE || uint64_t{top} + height >= PIXMAP_MAX_SIDE)
            return std::nullopt;
        auto v = view(bytes, width, height);
        if (v) v->left_ = left, v->top_ = top;
        return v;
    }

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    uint32_t left() const { return left_; }
    uint32_t top() const { return top_; }
    uint32_t right() const { return left_ + width_; }
    uint32_t bottom() const { return top_ + height_; }
    size_t stride() const { return size_t{width_} * 4; }
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    std::span<uint8_t> bytes() { return {data_, stride() * height_}; }
    std::span<const uint8_t> bytes() const { return {data_, stride() * height_}; }
    uint8_t* pixel(uint32_t x, uint32_t y) { return data_ + offset(x, y); }
    const uint8_t* pixel(uint32_t x, uint32_t y) const { return data_ + offset(x, y); }

private:
    Pixmap(uint8_t* data, uint32_t width, uint32_t height, uint32_t left, uint32_t top)
        : data_(data), width_(width), height_(height), left_(left), top_(top) {}
    // Debug builds stop at a pixel outside the view: one left of it or above
    // it would wrap to a far byte. Release builds check nothing here.
    size_t offset(uint32_t x, uint32_t y) const {
        assert(x - left_ < width_ && y - top_ < height_ && "pixel outside the pixmap's window");
        return size_t{y - top_} * stride() + size_t{x - left_} * 4;
    }
    uint8_t* data_;
    uint32_t width_;
    uint32_t height_;
    uint32_t left_;
    uint32_t top_;
};

// A pixmap with its own storage, all bytes 0 when new.
class OwnedPixmap {
public:
    // None when a side is 0, the width is 2^29 or more, or the pixmap would
    // exceed PIXMAP_MAX_BYTES.
    static std::optional<OwnedPixmap> create(uint32_t width, uint32_t height) {
        if (width == 0 || height == 0 || width >= PIXMAP_MAX_SIDE) return std::nullopt;
        const uint64_t need = uint64_t{width} * height * 4;
        if (need > PIXMAP_MAX_BYTES) return std::nullopt;
        return OwnedPixmap(width, height);
    }

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    std::span<uint8_t> bytes() { return bytes_; }
    std::span<const uint8_t> bytes() const { return bytes_; }
    // The view stays valid while this pixmap lives and is not moved from.
    Pixmap view() { return *Pixmap::view(bytes_, width_, height_); }

private:
    OwnedPixmap(uint32_t width, uint32_t height)
        : bytes_(size_t{width} * height * 4, 0), width_(width), height_(height) {}
    std::vector<uint8_t> bytes_;
    uint32_t width_;
    uint32_t height_;
};

// A 2-D affine map: x' = sx*x + kx*y + tx, y' = ky*x + sy*y + ty.
struct Transform {
    float sx = 1, ky = 0, kx = 0, sy = 1, tx = 0, ty = 0;

    static constexpr Transform identity() { return {}; }
    static constexpr Transform from_scale(float s) { return {s, 0, 0, s, 0, 0}; }
    static constexpr Transform from_translate(float x, float y) { return {1, 0, 0, 1, x, y}; }
    static constexpr Transform from_scale_xy(float x, float y) { return {x, 0, 0, y, 0, 0}; }
    // Turns by `degrees` about (cx, cy); positive is clockwise on screen, where
    // y grows downwards.
    static Transform from_rotation(float degrees, float cx, float cy);

    // This map applied after `inner`: the result maps p to this(inner(p)).
    Transform pre_concat(const Transform& inner) const;
    Transform pre_translate(float x, float y) const { return pre_concat(from_translate(x, y)); }
    Transform pre_scale(float x, float y) const { return pre_concat(from_scale_xy(x, y)); }
    // The inverse map; none when the map is singular or not finite.
    std::optional<Transform> invert() const;
    bool is_finite() const;

    bool operator==(const Transform&) const = default;
};

// Asks for the cache lines of `bytes` bytes from `at`, to be read (or written
// when `write`). Rows of a damaged strip are short and a stride apart, which
// the hardware's own prefetch does not follow: a copy asks for the next row
// while it does this one.
inline void prefetch_row(const void* at, size_t bytes, bool write) {
    const auto* p = static_cast<const uint8_t*>(at);
    for (size_t k = 0; k < bytes; k += 64) {
        if (write)
            __builtin_prefetch(p + k, 1, 3);
        else
            __builtin_prefetch(p + k, 0, 3);
    }
}

}  // namespace fl
