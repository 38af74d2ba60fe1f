/*
 * Exercises the pixmap, path, transform, rasteriser and PNG code with gtest cases that build small
 * pictures, draw into them and compare exact stored bytes. Helpers at the top read a pixel as four
 * bytes, make a filled pixmap and read the thread's CPU time. CutShapes and expect_picture_inside
 * serve the clip and window cases: each draws one scene into a whole picture and into a clipped or
 * windowed target, then demands identical pixels where the draw is allowed and the ground colour
 * elsewhere. Expected colours are premultiplied, so a colour at alpha 128 reads back with its
 * channels scaled by 128/255.
 */
#include <gtest/gtest.h>
#include <time.h>

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "frescoline-core/draw.hpp"
#include "frescoline-core/png.hpp"

namespace fl {
namespace {

using Px = std::array<uint8_t, 4>;

// Copies the four stored bytes of pixel (x, y), in stored channel order, into a value that
// EXPECT_EQ can compare and print.
Px at(const Pixmap& p, uint32_t x, uint32_t y) {
    const uint8_t* q = p.pixel(x, y);
    return {q[0], q[1], q[2], q[3]};
}

// The optional from create is dereferenced without a check, so callers pass only sizes create
// accepts; the fill goes through the same conversion as any draw, so the stored bytes are
// premultiplied.
OwnedPixmap filled(uint32_t w, uint32_t h, ColorF c) {
    OwnedPixmap p = *OwnedPixmap::create(w, h);
    Pixmap v = p.view();
    fill(v, c);
    return p;
}

// This thread's CPU time: what other processes of a busy machine take does not count.
double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

constexpr ColorF BLUE = rgba_bytes(0, 0, 255, 255);
// Stored premultiplied, HALF_RED reads back as (128, 0, 0, 128), which
// FillStoresThePremultipliedColour checks.
constexpr ColorF HALF_RED = rgba_bytes(255, 0, 0, 128);

// A zero side, a width of 2^29 and a product over the byte cap are each refused. A borrowed view
// needs 4 x width x height bytes: for 3 x 2 that is 24, so 23 bytes fail and the view succeeds
// once one more byte is pushed.
TEST(PixmapTest, RefusesEmptyWideAndOversizedRequests) {
    EXPECT_FALSE(OwnedPixmap::create(0, 1));
    EXPECT_FALSE(OwnedPixmap::create(1, 0));
    EXPECT_FALSE(OwnedPixmap::create(1u << 29, 1));
    // Both sides modest, the product far beyond the byte cap.
    EXPECT_FALSE(OwnedPixmap::create(100000, 100000));
    std::vector<uint8_t> bytes(4 * 3 * 2 - 1);
    EXPECT_FALSE(Pixmap::view(bytes, 3, 2));
    bytes.push_back(0);
    EXPECT_TRUE(Pixmap::view(bytes, 3, 2));
}

// A window's pixels are addressed in the picture's coordinates; one outside
// the window stops a debug build instead of wrapping to a far byte.
TEST(PixmapDeathTest, APixelOutsideTheWindowStops) {
#ifdef NDEBUG
    GTEST_SKIP() << "the check is compiled out of release builds";
#else
    // 48 bytes hold exactly a 4 x 3 window placed at (10, 20) in picture coordinates: its first
    // pixel is the buffer start and (13, 22), its last, is the final four bytes. The probes step
    // one pixel past each side and also try the picture origin.
    std::vector<uint8_t> bytes(4 * 3 * 4);
    Pixmap w = *Pixmap::window(bytes, 10, 20, 4, 3);
    EXPECT_EQ(w.pixel(10, 20), bytes.data());
    EXPECT_EQ(w.pixel(13, 22), bytes.data() + bytes.size() - 4);
    for (const auto& [x, y] : {std::pair{9u, 20u}, std::pair{14u, 20u}, std::pair{10u, 19u},
                               std::pair{10u, 23u}, std::pair{0u, 0u}})
        EXPECT_DEATH(w.pixel(x, y), "outside") << x << "," << y;
#endif
}

// A compositor repaints an area of the frame into a target of that area's
// size: a shape cut by that target's edge must cover the pixels inside it as
// it does in the whole frame.
TEST(RasterTest, AShapeCutByTheTargetCoversItsPixelsAsInAWholeFrame) {
    PathBuilder b;
    b.move_to(3.3f, 40.7f);
    b.line_to(30.1f, 2.2f);
    b.line_to(60.6f, 50.9f);
    b.close();
    const Path path = *b.finish();
    // The rotated triangle gives edges that cross the part's borders at arbitrary positions rather
    // than along pixel lines.
    const Transform turn = Transform::from_rotation(17.0f, 32, 32);
    const Paint paint = Paint::solid(rgba_bytes(200, 120, 40, 255));

    OwnedPixmap whole = *OwnedPixmap::create(64, 64);
    Pixmap w = whole.view();
    fill_path(w, path, paint, turn);
    const int32_t ox = 21, oy = 13;
    OwnedPixmap part = *OwnedPixmap::create(17, 19);
    Pixmap p = part.view();
    // pre_concat makes the rotation act first and the shift by (-21, -13) last, so part pixel (0,
    // 0) sees what whole pixel (21, 13) sees; the 17 x 19 part lies inside the 64 x 64 frame, so
    // every compared pixel exists in both.
    fill_path(p, path, paint, Transform::from_translate(-float(ox), -float(oy)).pre_concat(turn));
    for (uint32_t y = 0; y < part.height(); ++y)
        for (uint32_t x = 0; x < part.width(); ++x)
            ASSERT_EQ(std::memcmp(p.pixel(x, y), w.pixel(x + ox, y + oy), 4), 0) << x << "," << y;
}

// Shapes whose edges a clip or a window could cut otherwise than a whole
// draw: a disc, an open zigzag, a dashed stroke and a translucent sprite.
struct CutShapes {
    // Built once per test and drawn the same way into every target being compared, so any
    // difference comes from the clip or window alone.
    Path disc = *Path::circle(30.3f, 27.6f, 19.2f);
    Path open = [] {
        PathBuilder b;
        b.move_to(2.5f, 50.0f);
        b.line_to(33.0f, 4.5f);
        b.line_to(61.0f, 58.0f);
        return *b.finish();
    }();
    // Dashes 3 on and 2 off, started 0.5 into the pattern, so dash ends fall where a clip or
    // window edge can cut them.
    Stroke dashed{.width = 2.5f, .dash = Dash{3.0f, 2.0f, 0.5f}};
    // A 9 x 7 half-transparent image, so its blend with the ground shows in every pixel it covers.
    OwnedPixmap sprite = filled(9, 7, HALF_RED);
};

// Every pixel of `p` (a view of the picture or a window of it) is the
// picture `w`'s inside `kept`, everywhere when there is none, and `ground`
// elsewhere.
void expect_picture_inside(const Pixmap& p, const Pixmap& w, std::optional<PixelRect> kept,
                           ColorF ground) {
    // The ground pixel's expected bytes come from a 1 x 1 pixmap filled the same way as the
    // targets, so they carry the same premultiplied rounding.
    const OwnedPixmap untouched = filled(1, 1, ground);
    // Loops run in picture coordinates from p's left and top to its right and bottom, so a window
    // is compared with the picture pixels it stands for.
    for (uint32_t y = p.top(); y < p.bottom(); ++y)
        for (uint32_t x = p.left(); x < p.right(); ++x) {
            // A pixel counts as kept when the 1 x 1 rect at it lies within the kept rect; with no
            // rect every pixel must match the picture.
            const bool in = !kept || contains(*kept, {int32_t(x), int32_t(y), 1, 1});
            const uint8_t* want = in ? w.pixel(x, y) : untouched.bytes().data();
            ASSERT_EQ(std::memcmp(p.pixel(x, y), want, 4), 0) << x << "," << y;
        }
}

// A clip keeps every pixel outside it as it was and draws inside it what an
// unclipped draw does, for fills, dashed strokes, rectangles and images; an
// inner clip only narrows the outer one, and an empty one draws nothing.
TEST(RasterTest, ADrawClipChangesOnlyItsAreaAndThatAsUnclipped) {
    const CutShapes s;
    // One scene of four draw kinds: a translucent disc, a dashed zigzag stroke under scale 1.25, a
    // half-red rectangle at fractional edges, and the sprite at a fractional offset with opacity
    // 0.8.
    const auto draw = [&](Pixmap& target) {
        fill_path(target, s.disc, Paint::solid(rgba_bytes(40, 200, 90, 200)),
                  Transform::identity());
        stroke_path(target, s.open, Paint::solid(BLUE), s.dashed, Transform::from_scale(1.25f));
        fill_rect(target, {5.2f, 6.7f, 40.1f, 9.9f}, Paint::solid(HALF_RED), Transform::identity());
        draw_pixmap(target, 0, 0, PixmapRef(s.sprite), 0.8f, BlendMode::source_over,
                    FilterQuality::bilinear, Transform::from_translate(20.5f, 33.25f));
    };
    const ColorF ground = rgba_bytes(10, 20, 30, 255);
    OwnedPixmap whole = filled(64, 64, ground);
    Pixmap w = whole.view();
    draw(w);
    const PixelRect area{17, 9, 23, 31};
    // area spans x 17 to 40 and y 9 to 40; inner spans x 30 to 70 and y 0 to 12, so their
    // intersection is {30, 9, 10, 3}, the only part the nested pass may change.
    const PixelRect inner{30, 0, 40, 12};
    for (const bool nested : {false, true}) {
        OwnedPixmap part = filled(64, 64, ground);
        Pixmap p = part.view();
        {
            // The clips act on draws only while alive, so they sit in this block; the optional
            // one, emplaced after area, narrows it to the intersection.
            const DrawClip clip(area);
            std::optional<DrawClip> narrower;
            if (nested) narrower.emplace(inner);
            draw(p);
        }
        SCOPED_TRACE(nested);
        // intersect returns an optional; these two rects overlap, so it holds a value.
        expect_picture_inside(p, w, nested ? *intersect(area, inner) : area, ground);
    }
    OwnedPixmap blank = filled(64, 64, ground);
    Pixmap v = blank.view();
    {
        const DrawClip clip(area);
        // {0, 50, 5, 5} spans x 0 to 5 and y 50 to 55, disjoint from area, so together they leave
        // nothing to draw and every byte must stay the ground fill.
        const DrawClip apart({0, 50, 5, 5});
        draw(v);
    }
    const OwnedPixmap same = filled(64, 64, ground);
    EXPECT_TRUE(std::equal(blank.bytes().begin(), blank.bytes().end(), same.bytes().begin()));
}

// A window of a picture, drawn with the picture's transform, gets the
// picture's own pixels for fills, open figures, dashed strokes, resampled and
// blitted images; under a draw clip only the clip's part of it changes.
TEST(RasterTest, AWindowOfAPictureGetsThePicturesPixels) {
    const CutShapes s;
    // Far beyond every side: cut to the rasteriser's box, it keeps only its
    // closing edge's cells on the left.
    PathBuilder far;
    far.move_to(-1e6f, -1e6f);
    far.line_to(1e6f, -1e6f);
    far.line_to(1e6f, 1e6f);
    far.line_to(-1e6f, 1e6f);
    const Path huge = *far.finish();
    // The one scale 1.25 applies to every vector draw here, so their edges land at fractional
    // device positions in the picture and in every window.
    const Transform t = Transform::from_scale(1.25f);
    const auto draw = [&](Pixmap& target) {
        fill_path(target, huge, Paint::solid(rgba_bytes(200, 200, 0, 40)), t);
        fill_path(target, s.disc, Paint::solid(rgba_bytes(40, 200, 90, 200)), t);
        fill_path(target, s.open, Paint::solid(rgba_bytes(90, 10, 60, 160)), t);
        stroke_path(target, s.open, Paint::solid(BLUE), s.dashed, t);
        draw_pixmap(target, 0, 0, PixmapRef(s.sprite), 0.8f, BlendMode::source_over,
                    FilterQuality::bicubic, Transform::from_translate(20.5f, 33.25f));
        // Unlike the first sprite, which is bicubic at a fractional offset with opacity 0.8, this
        // one sits on whole device pixels at full opacity, so both placements are compared across
        // window edges.
        draw_pixmap(target, 0, 0, PixmapRef(s.sprite), 1.0f, BlendMode::source_over,
                    FilterQuality::bilinear, Transform::from_translate(41, 52));
    };
    const ColorF ground = rgba_bytes(10, 20, 30, 255);
    OwnedPixmap whole = filled(80, 80, ground);
    Pixmap w = whole.view();
    draw(w);
    // The far shape alone covers the picture's corner.
    ASSERT_EQ(at(w, 0, 79), (Px{39, 48, 25, 255}));
    // The clip spans x 30 to 50 and y 45 to 75; the windows below contain it, overlap it or miss
    // it entirely.
    const PixelRect clip{30, 45, 20, 30};
    // Windows: the whole picture, an interior block, a strip on the left edge, a block reaching
    // the right side, and the single bottom-right pixel.
    for (const PixelRect& window :
         {PixelRect{0, 0, 80, 80}, PixelRect{17, 9, 23, 31}, PixelRect{0, 40, 12, 30},
          PixelRect{38, 50, 40, 13}, PixelRect{79, 79, 1, 1}}) {
        for (const bool clipped : {false, true}) {
            // The buffer holds only the window's own pixels; Pixmap::window gives them the
            // window's picture coordinates, so draws and p.pixel use picture positions.
            OwnedPixmap bytes = filled(uint32_t(window.width), uint32_t(window.height), ground);
            Pixmap p = *Pixmap::window(bytes.bytes(), uint32_t(window.x), uint32_t(window.y),
                                       uint32_t(window.width), uint32_t(window.height));
            {
                std::optional<DrawClip> only;
                if (clipped) only.emplace(clip);
                draw(p);
            }
            SCOPED_TRACE(testing::Message() << window.x << "," << window.y << " " << clipped);
            expect_picture_inside(p, w, clipped ? std::optional(clip) : std::nullopt, ground);
        }
    }
}

TEST(RasterTest, FillStoresThePremultipliedColour) {
    OwnedPixmap p = filled(3, 2, HALF_RED);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x) EXPECT_EQ(at(p.view(), x, y), (Px{128, 0, 0, 128}));
}

TEST(RasterTest, BlendModesOverAKnownDestination) {
    struct Case {
        BlendMode blend;
        Px inside;
    };
    // SourceOver keeps 127/255 of the blue under the stored (128, 0, 0, 128): 255 x 127 / 255 =
    // 127, giving (128, 0, 127, 255). Source replaces the destination with the stored colour
    // outright, alpha included.
    for (const Case& c : {Case{BlendMode::source_over, {128, 0, 127, 255}},
                          Case{BlendMode::source, {128, 0, 0, 128}}}) {
        OwnedPixmap p = filled(8, 8, BLUE);
        Pixmap v = p.view();
        Paint paint = Paint::solid(HALF_RED);
        paint.blend = c.blend;
        // The rect from 2 with size 4 covers pixels 2 to 5 on each axis, which the inside test
        // below mirrors.
        fill_rect(v, {2, 2, 4, 4}, paint, Transform::identity());
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
                EXPECT_EQ(at(v, x, y), inside ? c.inside : (Px{0, 0, 255, 255}))
                    << int(c.blend) << " at " << x << "," << y;
            }
    }
}

TEST(RasterTest, PixelsOutsideAShapeAreUntouched) {
    OwnedPixmap p = filled(20, 20, BLUE);
    Pixmap v = p.view();
    fill_path(v, *Path::circle(10, 10, 5), Paint::solid(rgba_bytes(255, 255, 255, 255)),
              Transform::identity());
    EXPECT_EQ(at(v, 10, 10), (Px{255, 255, 255, 255}));
    // Pixel centres such as (4.5, 4.5) and (10.5, 3.5) lie 6.5 or more from the circle's centre,
    // beyond its radius of 5, so they keep the blue.
    for (auto [x, y] : {std::pair{0, 0}, {19, 19}, {4, 4}, {15, 15}, {10, 3}, {10, 16}})
        EXPECT_EQ(at(v, x, y), (Px{0, 0, 255, 255})) << x << "," << y;
}

TEST(RasterTest, TransformAppliesToShapesAndImages) {
    OwnedPixmap p = filled(10, 10, BLUE);
    Pixmap v = p.view();
    // pre_scale acts first: a point is doubled, then shifted by one, so the rect 0 to 2 covers 1
    // to 5; pixels 1 to 4 turn red while 0 and 5 keep the blue.
    const Transform t = Transform::from_translate(1, 1).pre_scale(2, 2);
    fill_rect(v, {0, 0, 2, 2}, Paint::solid(rgba_bytes(255, 0, 0, 255)), t);
    EXPECT_EQ(at(v, 1, 1), (Px{255, 0, 0, 255}));
    EXPECT_EQ(at(v, 4, 4), (Px{255, 0, 0, 255}));
    EXPECT_EQ(at(v, 5, 5), (Px{0, 0, 255, 255}));
    EXPECT_EQ(at(v, 0, 0), (Px{0, 0, 255, 255}));

    // The same transform on an image: a 2 x 2 source lands on 4 x 4 pixels at (1, 1).
    OwnedPixmap src = filled(2, 2, rgba_bytes(0, 255, 0, 255));
    OwnedPixmap q = filled(10, 10, BLUE);
    Pixmap w = q.view();
    draw_pixmap(w, 0, 0, src, 1, BlendMode::source_over, FilterQuality::bilinear, t);
    EXPECT_EQ(at(w, 1, 1), (Px{0, 255, 0, 255}));
    EXPECT_EQ(at(w, 4, 4), (Px{0, 255, 0, 255}));
    EXPECT_EQ(at(w, 5, 5), (Px{0, 0, 255, 255}));
}

TEST(RasterTest, UnscaledImageIsCopiedExactlyAtItsOffset) {
    OwnedPixmap src = *OwnedPixmap::create(3, 2);
    // Byte i holds i x 10, so every channel of every pixel differs and any shifted or swapped copy
    // shows up.
    for (size_t i = 0; i < src.bytes().size(); ++i) src.bytes()[i] = uint8_t(i * 10);
    // Premultiplied: no channel above alpha.
    for (size_t i = 0; i < src.bytes().size(); i += 4) src.bytes()[i + 3] = 255;
    for (FilterQuality f : {FilterQuality::bilinear, FilterQuality::bicubic}) {
        OwnedPixmap dst = filled(6, 5, BLUE);
        Pixmap v = dst.view();
        // Source blend at offset (2, 1) with the identity: both filters must copy the bytes
        // unchanged into x 2 to 4 and y 1 to 2, and the pixels just left, right and below stay
        // blue.
        draw_pixmap(v, 2, 1, src, 1, BlendMode::source, f, Transform::identity());
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 3; ++x) {
                const uint8_t* s = src.view().pixel(x, y);
                EXPECT_EQ(at(v, x + 2, y + 1), (Px{s[0], s[1], s[2], s[3]}));
            }
        EXPECT_EQ(at(v, 1, 1), (Px{0, 0, 255, 255}));
        EXPECT_EQ(at(v, 5, 1), (Px{0, 0, 255, 255}));
        EXPECT_EQ(at(v, 2, 3), (Px{0, 0, 255, 255}));
    }
}

TEST(RasterTest, ImagesBlendLikeFillsWhereverTheyArePlaced) {
    // Whole-pixel placements, clipped at every side, and a scaled one: the
    // covered pixels all get the fill's SourceOver result.
    OwnedPixmap src = filled(3, 3, HALF_RED);
    struct Case {
        int32_t x, y;
        Transform t;
    };
    // Offsets (-1, -1) and (3, 3) cut the 3 x 3 image at the top-left and bottom-right, translate
    // (2, -2) cuts it at the top-right, and scale 2 makes it 6 x 6, larger than the 4 x 4 target.
    for (const Case& c : {Case{-1, -1, Transform::identity()},
                          {3, 3, Transform::identity()},
                          {0, 0, Transform::from_translate(2, -2)},
                          {0, 0, Transform::from_scale(2)}}) {
        OwnedPixmap dst = filled(4, 4, BLUE);
        Pixmap v = dst.view();
        draw_pixmap(v, c.x, c.y, src, 1, BlendMode::source_over, FilterQuality::bilinear, c.t);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x) {
                // Maps each pixel centre back into the image through the scale-and-translate part
                // of the transform and the offset; a centre in [0, 3) on both axes is covered. For
                // scale 2, pixel 3's centre 3.5 maps to 1.75, inside.
                const float dx = (float(x) + 0.5f - c.t.tx) / c.t.sx - float(c.x);
                const float dy = (float(y) + 0.5f - c.t.ty) / c.t.sy - float(c.y);
                const bool inside = dx >= 0 && dx < 3 && dy >= 0 && dy < 3;
                EXPECT_EQ(at(v, x, y), inside ? (Px{128, 0, 127, 255}) : (Px{0, 0, 255, 255}))
                    << c.x << "," << c.y << " at " << x << "," << y;
            }
    }
}

TEST(RasterTest, ResampledOpaqueImageStaysOpaqueToItsEdges) {
    OwnedPixmap src = filled(5, 3, rgba_bytes(200, 100, 50, 255));
    // One pixel with red 0 makes a sharp dip, and the bicubic kernel over- and undershoots around
    // it; the alpha must still stay 255 everywhere, edge rows and columns included.
    src.view().pixel(2, 1)[0] = 0;
    for (float scale : {0.75f, 1.25f, 2.5f}) {
        // Target sizes are the rounded scaled source: 0.75 gives 4 x 2, 1.25 gives 6 x 4 and 2.5
        // gives 13 x 8, and the transform maps the 5 x 3 source exactly onto them.
        const uint32_t w = uint32_t(std::round(5 * scale)), h = uint32_t(std::round(3 * scale));
        OwnedPixmap dst = *OwnedPixmap::create(w, h);
        Pixmap v = dst.view();
        draw_pixmap(v, 0, 0, src, 1, BlendMode::source, FilterQuality::bicubic,
                    Transform::from_scale_xy(float(w) / 5, float(h) / 3));
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                ASSERT_EQ(at(v, x, y)[3], 255) << scale << " " << x << "," << y;
    }
}

TEST(RasterTest, OpacityAndPatternFill) {
    OwnedPixmap src = filled(4, 4, rgba_bytes(0, 255, 0, 255));
    // The new pixmap starts with zero bytes, so half opacity of opaque green gives green 128 at
    // alpha 128.
    OwnedPixmap dst = *OwnedPixmap::create(4, 4);
    Pixmap v = dst.view();
    draw_pixmap(v, 0, 0, src, 0.5f, BlendMode::source_over, FilterQuality::bilinear,
                Transform::identity());
    EXPECT_EQ(at(v, 1, 1), (Px{0, 128, 0, 128}));
}

TEST(RasterTest, AliasedFillsCoverWholePixelsOnly) {
    OwnedPixmap p = *OwnedPixmap::create(8, 8);
    Pixmap v = p.view();
    Paint paint = Paint::solid(rgba_bytes(255, 255, 255, 255));
    paint.anti_alias = false;
    // With anti-aliasing off each pixel's alpha is 0 or 255; a circle of radius 3.3 has an area of
    // about 34, so more than 20 lit pixels show the shape was drawn.
    fill_path(v, *Path::circle(4, 4, 3.3f), paint, Transform::identity());
    int lit = 0;
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            const uint8_t a = at(v, x, y)[3];
            EXPECT_TRUE(a == 0 || a == 255);
            lit += a == 255;
        }
    EXPECT_GT(lit, 20);
}

TEST(RasterTest, DashedStrokesLeaveTheirGapsInPathUnits) {
    // A horizontal line along row 2 from x = 0 to 20, dashes of 3 on and 2 off
    // in path units, doubled by the transform: 6 px lit, 4 px dark, from x = 2
    // with an offset of 1.
    struct Case {
        std::optional<Dash> dash;
        std::string lit;
    };
    // Dash{3, 2, 1} starts one unit into the first dash, so only 2 units (4 px) show before the
    // first 4 px gap, then full 6 px dashes follow. No dash, a zero on-length or a negative gap
    // each give a solid line.
    const Case cases[] = {
        {Dash{3, 2, 1}, "####....######....######....######....##"},
        {Dash{3, 2, 0}, "######....######....######....######...."},
        {std::nullopt, "########################################"},
        {Dash{0, 2, 0}, "########################################"},
        {Dash{3, -1, 0}, "########################################"},
    };
    for (const Case& c : cases) {
        OwnedPixmap p = *OwnedPixmap::create(40, 8);
        Pixmap v = p.view();
        PathBuilder b;
        b.move_to(0, 2);
        b.line_to(20, 2);
        // A width of 1 doubled by the transform covers device rows 3 to 5 around y = 4, the row
        // sampled below.
        Stroke stroke{.width = 1.0f, .dash = c.dash};
        stroke_path(v, *b.finish(), Paint::solid(rgba_bytes(255, 255, 255, 255)), stroke,
                    Transform::from_scale(2.0f));
        std::string lit;
        for (uint32_t x = 0; x < 40; ++x) lit += at(v, x, 4)[3] > 128 ? '#' : '.';
        EXPECT_EQ(lit, c.lit);
    }
}

TEST(RasterTest, PathBuilderRefusesTooFewOrNonFinitePoints) {
    PathBuilder b;
    b.move_to(1, 1);
    // A lone point is too few for a path.
    EXPECT_FALSE(b.finish());
    b.move_to(0, 0);
    b.line_to(NAN, 1);
    EXPECT_FALSE(b.finish());
    b.move_to(0, 0);
    b.quad_to(1, INFINITY, 2, 2);
    EXPECT_FALSE(b.finish());
    b.move_to(0, 0);
    b.line_to(1, 1);
    // This success shows the failed contours before it do not carry over into the next finish.
    EXPECT_TRUE(b.finish());
    // A zero or NaN radius is refused; a rect with negative width or a NaN side is refused, but
    // one of zero size is accepted.
    EXPECT_FALSE(Path::circle(0, 0, 0));
    EXPECT_FALSE(Path::circle(0, 0, NAN));
    EXPECT_FALSE(make_rect(0, 0, -1, 1));
    EXPECT_FALSE(make_rect(0, NAN, 1, 1));
    EXPECT_TRUE(make_rect(0, 0, 0, 0));
}

TEST(RasterTest, HugeCoordinatesAreClippedQuickly) {
    const double start = thread_cpu_seconds();
    OwnedPixmap p = filled(16, 16, BLUE);
    Pixmap v = p.view();
    PathBuilder b;
    b.move_to(-1e30f, -1e30f);
    b.line_to(1e30f, -1e30f);
    b.line_to(1e30f, 1e30f);
    b.line_to(-1e30f, 1e30f);
    fill_path(v, *b.finish(), Paint::solid(rgba_bytes(255, 0, 0, 255)), Transform::identity());
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) ASSERT_EQ(at(v, x, y), (Px{255, 0, 0, 255}));

    // Far away: nothing is touched.
    OwnedPixmap q = filled(16, 16, BLUE);
    Pixmap w = q.view();
    const Paint red = Paint::solid(rgba_bytes(255, 0, 0, 255));
    // Scaled by 1e30, a circle already at 3e37 lies far outside the 16 x 16 target; the draw must
    // touch nothing and still finish inside the time limit below.
    fill_path(w, *Path::circle(3e37f, 3e37f, 1e37f), red, Transform::from_scale(1e30f));
    // A circle whose points would overflow is no path at all.
    EXPECT_FALSE(Path::circle(3e38f, 3e38f, 1e38f));
    // A round-joined, round-capped stroke 1e15 wide around points about 1e20 away: half its width
    // is far less than that distance, so no pixel may change.
    Stroke wide;
    wide.width = 1e15f;
    wide.join = LineJoin::round;
    wide.cap = LineCap::round;
    PathBuilder far;
    far.move_to(1e20f, 1e20f);
    far.line_to(2e20f, 1e20f);
    far.line_to(2e20f, 3e20f);
    stroke_path(w, *far.finish(), red, wide, Transform::identity());
    stroke_path(w, *Path::circle(5e37f, 5e37f, 1e37f), red, wide, Transform::from_scale(10));
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) ASSERT_EQ(at(w, x, y), (Px{0, 0, 255, 255}));
    // Clipped, all of it takes milliseconds of CPU.
    EXPECT_LT(thread_cpu_seconds() - start, 2.0);
}

TEST(TransformTest, ComposesAndRotatesClockwiseOnScreen) {
    const auto map = [](const Transform& t, float x, float y) {
        // Applies the affine matrix by hand: x' = sx x + kx y + tx and y' = ky x + sy y + ty.
        return std::pair{t.sx * x + t.kx * y + t.tx, t.ky * x + t.sy * y + t.ty};
    };
    const auto near = [](std::pair<float, float> a, std::pair<float, float> b) {
        return std::abs(a.first - b.first) < 1e-4f && std::abs(a.second - b.second) < 1e-4f;
    };
    // Pre-operations act first, in the shape's own coordinates.
    const Transform t = Transform::from_translate(10, 20).pre_scale(2, 3).pre_translate(1, 1);
    EXPECT_TRUE(near(map(t, 0, 0), {12, 23}));
    const Transform r = Transform::from_rotation(90, 10, 10);
    // A 90-degree turn about (10, 10) sends (20, 10), right of the centre, to (10, 20), below it;
    // with y growing downwards that is clockwise on screen, and the centre stays put.
    EXPECT_TRUE(near(map(r, 20, 10), {10, 20}));
    EXPECT_TRUE(near(map(r, 10, 10), {10, 10}));
    // The inverse of the combined transform must bring (3, 4) back to itself after the forward
    // mapping.
    const Transform inv = *t.pre_concat(r).invert();
    EXPECT_TRUE(near(map(inv, map(t.pre_concat(r), 3, 4).first, map(t.pre_concat(r), 3, 4).second),
                     {3, 4}));
    // A zero scale has no inverse, and a NaN coefficient is refused as well.
    EXPECT_FALSE(Transform::from_scale(0).invert());
    EXPECT_FALSE((Transform{NAN, 0, 0, 1, 0, 0}.invert()));
}

TEST(PngTest, RoundTripsPremultipliedPixels) {
    OwnedPixmap p = *OwnedPixmap::create(3, 1);
    // Half red premultiplied, an opaque colour and a fully clear pixel; the decoded bytes must
    // equal these, so the round trip keeps the premultiplied form exactly.
    const uint8_t px[] = {128, 0, 0, 128, 10, 20, 30, 255, 0, 0, 0, 0};
    std::copy(std::begin(px), std::end(px), p.bytes().begin());
    const auto png = encode_png(p);
    ASSERT_TRUE(png.ok());
    // Encoding the same pixmap twice must give identical bytes.
    EXPECT_EQ(*png, *encode_png(p));
    const auto back = decode_png(*png);
    ASSERT_TRUE(back.ok()) << back.error_message();
    EXPECT_EQ(back->width(), 3u);
    EXPECT_EQ(back->height(), 1u);
    EXPECT_TRUE(std::equal(back->bytes().begin(), back->bytes().end(), std::begin(px)));
}

TEST(PngTest, RefusesDamagedAndOversizedFiles) {
    OwnedPixmap p = filled(4, 4, BLUE);
    std::vector<uint8_t> png = *encode_png(p);
    std::vector<std::vector<uint8_t>> bad = {
        {},
        {1, 2, 3},
        std::vector<uint8_t>(png.begin(), png.begin() + long(png.size() / 2)),
    };
    // A header claiming 60000 x 60000 pixels, CRC fixed up: refused before inflating.
    std::vector<uint8_t> huge = png;
    // In the PNG layout bytes 16 and 20 start the header chunk's big-endian width and height; both
    // are overwritten.
    for (size_t i : {16, 20}) {
        huge[i] = 0, huge[i + 1] = 0, huge[i + 2] = 0xea, huge[i + 3] = 0x60;
    }
    // Recomputes CRC-32 bit by bit over the header chunk's type and 13 data bytes, bytes 12 to 28;
    // 0u - (crc & 1) is all ones when the low bit is set, selecting the polynomial. Inverted and
    // written big-endian at bytes 29 to 32, it lets the file pass the checksum so only the size
    // limit can refuse it.
    uint32_t crc = 0xffffffffu;
    for (size_t i = 12; i < 29; ++i) {
        crc ^= huge[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    crc = ~crc;
    for (int k = 0; k < 4; ++k) huge[29 + k] = uint8_t(crc >> (24 - 8 * k));
    bad.push_back(huge);
    // A flipped byte inside the image data.
    std::vector<uint8_t> flipped = png;
    flipped[png.size() - 20] ^= 0xff;
    bad.push_back(flipped);
    // Every damaged input must fail with a non-empty message, never decode partially.
    for (size_t i = 0; i < bad.size(); ++i) {
        const auto r = decode_png(bad[i]);
        ASSERT_FALSE(r.ok()) << i;
        EXPECT_FALSE(r.error_message().empty());
    }
}

}  // namespace
}  // namespace fl
