#include "frescoline-core/status_badge.hpp"

#include <algorithm>
#include <cmath>

#include "frescoline-base/utf8.hpp"
#include "frescoline-core/draw.hpp"
#include "frescoline-core/pixel_font.hpp"

namespace fl {

namespace {

constexpr ColorF BOX = rgba_bytes(0, 0, 0, 200);
constexpr ColorF INK = rgba_bytes(230, 230, 230, 255);
constexpr float DOT = 1.5f;  // one font pixel in logical pixels

// Each font pixel is a whole number of device pixels, the same for every
// square, so the glyphs stay crisp and even at every scale. Rounded down: a
// larger square would run long texts out of the box.
int64_t dot_pixels(float scale) {
    const float d = std::floor(DOT * scale + 1e-3f);
    return d >= 1 ? int64_t(std::min(d, 4096.0f)) : 1;
}

}  // namespace

Rect status_badge_rect(uint64_t chars, float layout_height) {
    const float width = chars > 0 ? 6 + DOT * float(4 * chars - 1) : 6;
    return {4, layout_height - 17.5f, width, 13.5f};
}

void draw_status_badge(Pixmap& target, std::string_view text, float layout_height,
                       const Transform& transform) {
    const Rect box = status_badge_rect(utf8::count_code_points(text), layout_height);
    if (auto r = make_rect(box.x, box.y, box.width, box.height))
        fill_rect(target, *r, Paint::solid(BOX), transform);
    Paint ink = Paint::solid(INK);
    ink.anti_alias = false;
    // Squares are placed in device pixels: 3 logical pixels in from the box's
    // left, centred on its height.
    const float s = transform.sx;
    const int64_t dot = dot_pixels(s);
    const float left = std::round((box.x + 3) * s);
    const float top = std::round((box.y + box.height / 2) * s - float(5 * dot) / 2);
    const Transform device = Transform::from_translate(transform.tx, transform.ty);
    uint64_t k = 0;
    utf8::for_each(text, [&](char32_t c) {
        if (const auto glyph = pixel_glyph(c))
            for (uint32_t row = 0; row < 5; ++row)
                for (uint32_t col = 0; col < 3; ++col) {
                    if (!((*glyph)[row] >> (2 - col) & 1)) continue;
                    const float x = left + float(int64_t(4 * k + col) * dot);
                    const float y = top + float(int64_t(row) * dot);
                    if (auto sq = make_rect(x, y, float(dot), float(dot)))
                        fill_rect(target, *sq, ink, device);
                }
        ++k;
    });
}

}  // namespace fl
