#pragma once
// The two rectangles everything draws, hit-tests and lays out with: one in
// logical pixels, one in device pixels of a frame. Drawing and the model both
// speak them, so they sit below both.
#include <algorithm>
#include <cstdint>
#include <optional>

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

    // [left, right) x [top, bottom) from edges in 64 bits, cut to the i32
    // range (a side longer than that range saturates); a far edge before the
    // near one gives a side of 0.
    static constexpr PixelRect from_edges(int64_t left, int64_t top, int64_t right,
                                          int64_t bottom) {
        constexpr int64_t lo = INT32_MIN, hi = INT32_MAX;
        const int64_t x0 = std::clamp(left, lo, hi), y0 = std::clamp(top, lo, hi);
        const auto side = [&](int64_t from, int64_t to) {
            return int32_t(std::clamp(std::clamp(to, lo, hi) - from, int64_t{0}, hi));
        };
        return {int32_t(x0), int32_t(y0), side(x0, right), side(y0, bottom)};
    }

    // Edges in 64 bits, where x + width cannot overflow.
    constexpr int64_t right() const { return int64_t{x} + width; }
    constexpr int64_t bottom() const { return int64_t{y} + height; }
    constexpr bool empty() const { return width <= 0 || height <= 0; }

    bool operator==(const PixelRect&) const = default;
};

// The common part of two rectangles; none unless both its sides are positive.
constexpr std::optional<PixelRect> intersect(const PixelRect& a, const PixelRect& b) {
    const int64_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int64_t x1 = std::min(a.right(), b.right()), y1 = std::min(a.bottom(), b.bottom());
    if (x0 >= x1 || y0 >= y1) return std::nullopt;
    // Both far edges lie within one rectangle's reach of its near edge.
    return PixelRect{int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
}

constexpr bool overlaps(const PixelRect& a, const PixelRect& b) {
    return intersect(a, b).has_value();
}

// True when `b` is not empty and lies wholly inside `a`.
constexpr bool contains(const PixelRect& a, const PixelRect& b) {
    return !b.empty() && a.x <= b.x && a.y <= b.y && b.right() <= a.right() &&
           b.bottom() <= a.bottom();
}

// The smallest rectangle holding both; an empty one adds nothing. A side
// beyond the i32 range saturates.
constexpr PixelRect unite(const PixelRect& a, const PixelRect& b) {
    if (b.empty()) return a.empty() ? PixelRect{} : a;
    if (a.empty()) return b;
    const int32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const auto side = [](int32_t from, int64_t to) {
        return int32_t(std::min(to - from, int64_t{INT32_MAX}));
    };
    return {x0, y0, side(x0, std::max(a.right(), b.right())),
            side(y0, std::max(a.bottom(), b.bottom()))};
}

// Every side moved out by `by` pixels, or in when it is negative; edges
// saturate, and sides moved past each other leave it empty.
constexpr PixelRect inflate(const PixelRect& r, int32_t by) {
    return PixelRect::from_edges(int64_t{r.x} - by, int64_t{r.y} - by, r.right() + by,
                                 r.bottom() + by);
}

}  // namespace fl
