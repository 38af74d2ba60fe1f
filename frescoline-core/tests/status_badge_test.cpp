/*
 * Tests the status badge's box geometry, its text placement and the pixel font behind it, drawing
 * onto canvases from the shared probe helpers. The pixel checks model each glyph as five rows of
 * three bits, leftmost column in the highest bit, in cells four font pixels wide, and expect every
 * font pixel to be a whole square of device pixels that is either INK or the box colour, never a
 * blend.
 */
#include "frescoline-core/status_badge.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "frescoline-core/pixel_font.hpp"
#include "painter_probe.hpp"

namespace fl {
namespace {

using probe::at;
using probe::canvas;
using probe::Px;

// Pixels are compared to this text colour exactly, so any blending at a glyph edge fails the
// tests.
const Px INK{230, 230, 230, 255};

TEST(StatusBadgeTest, WidthGrowsBySixPerCharacter) {
    // The box sits 4 from the left and 17.5 above the layout's bottom (570 - 17.5 = 552.5), 13.5
    // high; its width grows by 6 per character, 40.5 for six and 10.5 for one, while no characters
    // still give 6.
    EXPECT_EQ(status_badge_rect(6, 570), (Rect{4, 552.5f, 40.5f, 13.5f}));
    EXPECT_EQ(status_badge_rect(1, 570), (Rect{4, 552.5f, 10.5f, 13.5f}));
    EXPECT_EQ(status_badge_rect(0, 100), (Rect{4, 82.5f, 6, 13.5f}));
}

TEST(PixelFontTest, FortyOneGlyphsAndLettersInLowerCase) {
    size_t drawn = 0;
    // Counts characters from '+' to 'z', upper case skipped, whose glyph has a lit row; ';' has a
    // glyph that is blank, so it is not counted.
    for (char32_t c = U'+'; c <= U'z'; ++c)
        if ((c < U'A' || c > U'Z') && *pixel_glyph(c) != PixelGlyph{}) ++drawn;
    EXPECT_EQ(drawn, 41u);
    EXPECT_EQ(pixel_glyph(U'Q'), pixel_glyph(U'q'));
    EXPECT_EQ(*pixel_glyph(U'q'), (PixelGlyph{2, 5, 5, 6, 3}));
    EXPECT_EQ(*pixel_glyph(U';'), PixelGlyph{});
    for (char32_t c : {U'*', U'{', U' ', U'é', char32_t(0x1F600)}) EXPECT_FALSE(pixel_glyph(c));
}

// The badge at scale 2 on a 100-pixel layout over an opaque background.
OwnedPixmap badge(std::string_view text, Px under, float scale = 2) {
    // The canvas is 60 x 100 layout units times the scale, opaque in under; the badge is drawn for
    // a layout 100 high.
    OwnedPixmap p = canvas(uint32_t(60 * scale), uint32_t(100 * scale),
                           rgba_bytes(under[0], under[1], under[2], 255));
    Pixmap v = p.view();
    draw_status_badge(v, text, 100, Transform::from_scale(scale));
    return p;
}

TEST(StatusBadgeTest, GlyphSquaresAreExactDeviceBlocksOverTheBox) {
    // Over an opaque colour c the box leaves c x 55 / 255.
    for (Px under : {Px{255, 255, 255, 255}, Px{0, 0, 0, 255}, Px{102, 51, 204, 255}}) {
        OwnedPixmap p = badge("18:z", under);
        const Pixmap v = p.view();
        // Over opaque under the box keeps 55/255 of each channel: white becomes 55, and (102, 51,
        // 204) becomes (22, 11, 44).
        const Px box{uint8_t(under[0] * 55 / 255), uint8_t(under[1] * 55 / 255),
                     uint8_t(under[2] * 55 / 255), 255};
        // Box: x 8 to 8 + 2 x 28.5, y 165 to 192; text from (14, 171), 3 device
        // pixels per font pixel.
        for (uint32_t y = 165; y < 192; ++y)
            for (uint32_t x = 8; x < 65; ++x) {
                Px want = box;
                // Font pixel coordinates at 3 device pixels each; a cell is 4 font pixels wide
                // with its fourth column blank, so 16 columns hold the 4 characters and 5 rows the
                // glyph height.
                const int fx = (int(x) - 14) / 3, fy = (int(y) - 171) / 3;
                if (x >= 14 && y >= 171 && fy < 5 && fx < 16 && fx % 4 < 3) {
                    const char c = "18:z"[fx / 4];
                    // Row fy holds 3 bits with bit 2 the left column, so column fx % 4 is tested
                    // by shifting right by 2 - fx % 4.
                    if ((*pixel_glyph(char32_t(c)))[size_t(fy)] >> (2 - fx % 4) & 1) want = INK;
                }
                ASSERT_EQ(at(v, x, y), want) << x << "," << y;
            }
        // One pixel past each side of the box keeps the background.
        EXPECT_EQ(at(v, 7, 170), under);
        EXPECT_EQ(at(v, 65, 170), under);
        EXPECT_EQ(at(v, 20, 164), under);
        EXPECT_EQ(at(v, 20, 192), under);
    }
}

TEST(StatusBadgeTest, SquaresOffTheGridAreStillEitherInkOrBox) {
    // At scale 1 a font pixel is 1.5 device pixels: no pixel gets a blend.
    const Px under{0, 0, 0, 255};
    OwnedPixmap p = badge("8888", under, 1);
    size_t ink = 0;
    // Under black the box colour is black too, so ink or under covers every pixel around the text.
    for (uint32_t y = 86; y < 93; ++y)
        for (uint32_t x = 7; x < 29; ++x) {
            const Px px = at(p.view(), x, y);
            ASSERT_TRUE(px == INK || px == under) << x << "," << y << " " << px;
            ink += px == INK;
        }
    EXPECT_GT(ink, 40u);
}

// At every zoom and host scale a font pixel is the same whole number of device
// pixels (1.5 logical pixels rounded down), so no glyph comes out uneven, and
// the text stays inside the box.
TEST(StatusBadgeTest, FontPixelsAreWholeEvenSquaresAtEveryScale) {
    struct Case {
        float scale;
        int dot;
    };
    const Px under{0, 0, 0, 255};
    constexpr const char* TEXT = "v0.1.7 c2accda 00:16";
    const Rect box = status_badge_rect(20, 100);
    // The dot sizes are floor(1.5 x scale): 0.75 gives 1.125 so 1, 1.5 gives 2.25 so 2, 2 gives 3,
    // and 3 gives 4.5 so 4.
    for (const Case c : {Case{0.75f, 1}, Case{1, 1}, Case{1.125f, 1}, Case{1.25f, 1}, Case{1.5f, 2},
                         Case{1.875f, 2}, Case{2, 3}, Case{2.25f, 3}, Case{3, 4}}) {
        OwnedPixmap p = canvas(uint32_t(150 * c.scale), uint32_t(100 * c.scale),
                               rgba_bytes(under[0], under[1], under[2], 255));
        Pixmap v = p.view();
        draw_status_badge(v, TEXT, 100, Transform::from_scale(c.scale));
        const int left = int(std::round(7 * c.scale));
        // Text starts 7 layout units in, scaled and rounded, and its five rows are centred on
        // 89.25: at scale 2 with dot 3, top = round(178.5 - 7.5) = 171, as the scale 2 test
        // expects.
        const int top = int(std::round(89.25f * c.scale - 2.5f * float(c.dot)));
        for (uint32_t y = 0; y < v.height(); ++y)
            for (uint32_t x = 0; x < v.width(); ++x) {
                const int fx = (int(x) - left) / c.dot, fy = (int(y) - top) / c.dot;
                bool ink = false;
                // 20 characters of 4 columns give 80 font columns.
                if (int(x) >= left && int(y) >= top && fy < 5 && fx < 80 && fx % 4 < 3) {
                    if (const auto g = pixel_glyph(char32_t(TEXT[fx / 4])))
                        ink = (*g)[size_t(fy)] >> (2 - fx % 4) & 1;
                }
                ASSERT_EQ(at(v, x, y) == INK, ink) << c.scale << " at " << x << "," << y;
                if (ink) {
                    ASSERT_GE(float(x), box.x * c.scale) << c.scale;
                    ASSERT_LT(float(x), (box.x + box.width) * c.scale) << c.scale;
                    ASSERT_GE(float(y), box.y * c.scale) << c.scale;
                    ASSERT_LT(float(y), (box.y + box.height) * c.scale) << c.scale;
                }
            }
    }
}

TEST(StatusBadgeTest, CharactersWithoutGlyphKeepTheirCell) {
    const Px under{40, 40, 40, 255};
    // Upper case draws as lower case; '_' and space both leave a blank cell; the two-byte 'é' and
    // the four-byte emoji each take exactly one cell as a space does, so the whole badges match
    // byte for byte.
    for (auto [a, b] : {std::pair{"Build A", "build a"},
                        {"a b", "a_b"},
                        {"\xc3\xa9z", " z"},
                        {"x\xf0\x9f\x98\x80y", "x y"}}) {
        OwnedPixmap pa = badge(a, under), pb = badge(b, under);
        EXPECT_TRUE(std::equal(pa.bytes().begin(), pa.bytes().end(), pb.bytes().begin()))
            << a << " / " << b;
    }
}

}  // namespace
}  // namespace fl
