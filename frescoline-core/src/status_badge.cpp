#include "frescoline-core/status_badge.hpp"

#include "frescoline-base/utf8.hpp"
#include "frescoline-core/draw.hpp"
#include "frescoline-core/pixel_font.hpp"

namespace fl {

namespace {

constexpr ColorF BOX = rgba_bytes(0, 0, 0, 200);
constexpr ColorF INK = rgba_bytes(230, 230, 230, 255);
constexpr float DOT = 1.5f;  // one font pixel in logical pixels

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
    // The squares land on whole device pixels at whole scales; no edge blending.
    Paint ink = Paint::solid(INK);
    ink.anti_alias = false;
    const float top = layout_height - 14.5f;
    uint64_t k = 0;
    utf8::for_each(text, [&](char32_t c) {
        if (const auto glyph = pixel_glyph(c))
            for (uint32_t row = 0; row < 5; ++row)
                for (uint32_t col = 0; col < 3; ++col) {
                    if (!((*glyph)[row] >> (2 - col) & 1)) continue;
                    const float x = 7 + float(4 * k + col) * DOT;
                    if (auto sq = make_rect(x, top + float(row) * DOT, DOT, DOT))
                        fill_rect(target, *sq, ink, transform);
                }
        ++k;
    });
}

}  // namespace fl
