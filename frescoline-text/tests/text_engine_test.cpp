/*
 * Tests for TextEngine: which size key a glyph is cached under, that measuring agrees with
 * drawing, kerning, coverage blending, clipping, extreme positions and sizes, invalid UTF-8, line
 * metrics, per-thread engines, and the aborts on a bad font or a nested cache borrow. The fixture
 * builds one engine over embedded font 0 and shares its face and glyph cache across a case's
 * steps. Drawing always goes into pixmaps that `filled` pre-paints, so each assertion can compare
 * written bytes against a known background.
 */
#include "frescoline-text/text_engine.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace fl {
namespace {

constexpr const char* SOMMERWIND = "Sommerwind \u2603 \u65E5\u672C\u8A9E";
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();
constexpr float INF_F = std::numeric_limits<float>::infinity();

class TextEngineTest : public ::testing::Test {
protected:
    TextEngine engine = TextEngine::create(embedded_font(), 0);
    const FontFace& face = *engine.face();
    const SharedCell<GlyphCache>& cache = engine.cache();

    // Measures with the fixture's cache and face; scale defaults to 1, so sizes are in device
    // pixels unless a case says otherwise.
    float measure(std::string_view text, float size, float scale = 1) {
        return TextEngine::measure(cache, face, text, size, scale);
    }
    TextStyle style(float size, std::array<float, 4> c = {1, 1, 1, 1}) const {
        return TextStyle{face, c[0], c[1], c[2], c[3], size};
    }
};

// Repeats the four bytes `px` across every pixel, as channels 0 to 3 in order.
OwnedPixmap filled(uint32_t w, uint32_t h, std::array<uint8_t, 4> px) {
    OwnedPixmap p = *OwnedPixmap::create(w, h);
    for (size_t i = 0; i < p.bytes().size(); ++i) p.bytes()[i] = px[i % 4];
    return p;
}

// A uniform scale by s followed by a translation of (tx, ty).
Transform scale_translate(float s, float tx, float ty) {
    return {s, 0, 0, s, tx, ty};
}

// The key is size times scale in quarter pixels, rounded to nearest: 11.1 × 1.5 = 16.65 px, × 4 =
// 66.6, giving 67, while 11.1 × 1 gives 44.4, giving 44. Negative and NaN sizes both fall to 0.
TEST_F(TextEngineTest, GlyphsAreKeyedByQuarterPixel) {
    struct Case {
        float size, scale;
        uint32_t quarter;
    };
    for (const Case c : {Case{11.0f, 1.0f, 44}, Case{11.1f, 1.0f, 44}, Case{11.0f, 1.5f, 66},
                         Case{11.1f, 1.5f, 67}, Case{-3.0f, 1.0f, 0}, Case{NAN_F, 1.0f, 0}}) {
        // A fresh engine per case, so the cache holds only the glyph this case adds.
        TextEngine fresh = TextEngine::create(embedded_font(), 0);
        TextEngine::measure(fresh.cache(), face, "a", c.size, c.scale);
        const auto& glyphs = fresh.cache().borrow()->glyphs;
        EXPECT_EQ(glyphs.size(), 1u) << c.size << " x " << c.scale;
        EXPECT_TRUE(glyphs.contains(GlyphKey{'a', 0, c.quarter})) << c.size << " x " << c.scale;
    }
    // 11.0 and 11.1 share one entry at scale 1 but not at 1.5.
    for (const auto& [scale, entries] : {std::pair{1.0f, 1u}, std::pair{1.5f, 2u}}) {
        TextEngine fresh = TextEngine::create(embedded_font(), 0);
        TextEngine::measure(fresh.cache(), face, "a", 11.0f, scale);
        TextEngine::measure(fresh.cache(), face, "a", 11.1f, scale);
        EXPECT_EQ(fresh.cache().borrow()->glyphs.size(), entries) << scale;
    }
}

// The advance comes back in the pen's own units: the transform's scale or translation never adds
// to it, so pen 7.25 always ends at 7.25 plus the measured width.
TEST_F(TextEngineTest, MeasureEqualsTheAdvanceDrawingReturns) {
    OwnedPixmap pixmap = filled(200, 40, {0, 0, 0, 0});
    Pixmap view = pixmap.view();
    for (const char* text :
         {"", "AV", "Filter cutoff 1.25 kHz", "To wavy Te", "\xff", SOMMERWIND, "A\u2603V"}) {
        for (const float scale : {1.0f, 1.5f, 2.0f}) {
            const float width = measure(text, 11, scale);
            const float end =
                TextEngine::draw(cache, view, text, 0, 12, style(11), Transform::from_scale(scale));
            EXPECT_EQ(end, width) << text << " x " << scale;
            const float shifted = TextEngine::draw(cache, view, text, 7.25f, 12, style(11),
                                                   scale_translate(scale, 3, 1));
            EXPECT_NEAR(shifted, 7.25f + width, 1e-4f) << text << " x " << scale;
        }
    }
    EXPECT_EQ(measure("", 11), 0.0f);
    // Empty text leaves the pen where it started.
    EXPECT_EQ(TextEngine::draw(cache, view, "", 5.5f, 12, style(11), Transform::identity()), 5.5f);
}

TEST_F(TextEngineTest, KerningComesFromTheFontsPairTable) {
    // The font kerns these pairs by -100 units of 1000 and leaves "HH" alone.
    struct Case {
        const char* pair;
        float units;
    };
    for (const Case c : {Case{"AV", -100}, Case{"To", -100}, Case{"HH", 0}}) {
        const std::string first(c.pair, 1), second(c.pair + 1, 1);
        const float apart = measure(first, 11) + measure(second, 11);
        // A pair's width minus its letters' separate widths is the kern scaled to the size, e.g.
        // -100 × 11 / 1000 = -1.1 px for "AV".
        EXPECT_NEAR(measure(c.pair, 11) - apart, c.units * 11 / 1000, 1e-4f) << c.pair;
    }
    EXPECT_LT(measure("AV", 11), measure("A", 11) + measure("V", 11));
    // Nothing is added before the first glyph.
    const float advance = TextEngine::glyph(*cache.borrow_mut(), face, 'V', 11).advance;
    EXPECT_EQ(measure("V", 11), advance);
}

TEST_F(TextEngineTest, CoverageOverTransparentGivesThatAlpha) {
    OwnedPixmap pixmap = filled(40, 30, {0, 0, 0, 0});
    Pixmap view = pixmap.view();
    // Colour (1, 0.5, 0, 1) over transparent: each pixel becomes the premultiplied colour times
    // its coverage n.
    TextEngine::draw(cache, view, "H", 3.4f, 20, style(16, {1, 0.5f, 0, 1}), Transform::identity());
    const CachedGlyph g = TextEngine::glyph(*cache.borrow_mut(), face, 'H', 16);
    ASSERT_GT(g.height, 0u);
    // The pen at 3.4 puts the bitmap's left edge at column 3 + xmin; its top row sits ymin +
    // height above the baseline.
    const int left = 3 + g.xmin;
    const int top = 20 - (g.ymin + int(g.height));
    int covered = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            const bool inside =
                x >= left && x < left + int(g.width) && y >= top && y < top + int(g.height);
            const uint32_t n = inside ? g.coverage[size_t(y - top) * g.width + (x - left)] : 0;
            covered += n != 0;
            const uint8_t* p = view.pixel(x, y);
            // The green channel is n × 128 / 255 rounded: at n = 255 it is (32640 + 127) / 255 =
            // 128.
            const std::array<uint32_t, 4> want = {n, (n * 128 + 127) / 255, 0, n};
            ASSERT_EQ((std::array<uint32_t, 4>{p[0], p[1], p[2], p[3]}), want)
                << "at " << x << "," << y;
        }
    }
    // Guards against a glyph placed so that nothing overlaps the checked area, which would pass
    // the per-pixel loop vacuously.
    EXPECT_GT(covered, 20);
}

TEST_F(TextEngineTest, FullCoverageBlendsTheStyleColour) {
    // At a fully covered pixel the result is a source-over composite of the premultiplied style
    // colour: half-alpha white gives 128 per channel, and over opaque blue the blue channel stays
    // 255.
    struct Case {
        std::array<uint8_t, 4> dest;
        std::array<float, 4> colour;
        std::array<uint8_t, 4> want;
    };
    const Case cases[] = {
        {{0, 0, 255, 255}, {1, 0, 0, 1}, {255, 0, 0, 255}},         // opaque replaces
        {{0, 0, 0, 0}, {1, 1, 1, 0.5f}, {128, 128, 128, 128}},      // half alpha premultiplies
        {{0, 0, 255, 255}, {1, 1, 1, 0.5f}, {128, 128, 255, 255}},  // and composites over
        {{40, 50, 60, 255}, {1, 1, 1, 0}, {40, 50, 60, 255}},       // transparent leaves it
    };
    // A tall stem: its middle column is covered fully.
    const CachedGlyph g = TextEngine::glyph(*cache.borrow_mut(), face, 'l', 40);
    size_t full = g.coverage.size();
    for (size_t i = 0; i < g.coverage.size(); ++i) {
        if (g.coverage[i] == 255) {
            full = i;
            break;
        }
    }
    ASSERT_LT(full, g.coverage.size());
    // The first fully covered index, turned into the device pixel it lands on when drawn at pen
    // 10, baseline 45.
    const uint32_t x = 10 + g.xmin + full % g.width;
    const uint32_t y = 45 - (g.ymin + g.height) + full / g.width;
    for (const Case& c : cases) {
        OwnedPixmap pixmap = filled(40, 60, c.dest);
        Pixmap view = pixmap.view();
        TextEngine::draw(cache, view, "l", 10, 45, style(40, c.colour), Transform::identity());
        const uint8_t* p = view.pixel(x, y);
        EXPECT_EQ((std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]}), c.want) << c.colour[3];
    }
}

// The clip is a rectangle (x, y, width, height) in user units; only device pixels wholly inside
// its transformed bounds may change.
TEST_F(TextEngineTest, NothingIsWrittenOutsideTheClip) {
    constexpr std::array<uint8_t, 4> GROUND = {7, 9, 11, 200};
    constexpr uint32_t W = 96, H = 48;
    struct Case {
        const char* what;
        Transform transform;
        float baseline;
        std::optional<Rect> clip;
        // The clip in device pixels, the pixmap where there is none.
        int x0, y0, x1, y1;
        bool writes;
    };
    // For "scaled": x from 3 × 2 + 4 = 10 to (3 + 9.2) × 2 + 4 = 28.4, so column 28, only partly
    // inside, must stay untouched. A negative width clips everything, as does a clip the line lies
    // wholly outside.
    const Case cases[] = {
        {"inside", Transform::identity(), 30, Rect{10, 5, 30, 19}, 10, 5, 40, 24, true},
        {"scaled", scale_translate(2, 4, 2), 16, Rect{3, 2, 9.2f, 8}, 10, 6, 28, 22, true},
        {"past the edges", Transform::identity(), 30, Rect{-50, -50, 550, 550}, 0, 0, W, H, true},
        {"no clip", Transform::identity(), 30, std::nullopt, 0, 0, W, H, true},
        {"right left of left", Transform::identity(), 30, Rect{40, 5, -30, 19}, 0, 0, 0, 0, false},
        {"line below the clip", Transform::identity(), 40, Rect{0, 0, W, 8}, 0, 0, 0, 0, false},
        {"line above the clip", Transform::identity(), 10, Rect{0, 35, W, H - 35}, 0, 0, 0, 0,
         false},
    };
    // Glyphs of the embedded font, of a fallback font and (U+10FFFD) the box.
    constexpr const char* TEXT = "WM\u2603\u65E5WM\U0010FFFDWMWM";
    for (const Case& c : cases) {
        OwnedPixmap pixmap = filled(W, H, GROUND);
        Pixmap view = pixmap.view();
        const float end = TextEngine::draw_text(cache, view, TEXT, -6, c.baseline, style(24),
                                                c.transform, c.clip);
        // The returned pen is unaffected by the clip; measuring at the transform's scale matches
        // how drawing keys its glyphs.
        EXPECT_NEAR(end, -6 + measure(TEXT, 24, c.transform.sx), 1e-3f) << c.what;
        int changed = 0;
        for (uint32_t y = 0; y < H; ++y) {
            for (uint32_t x = 0; x < W; ++x) {
                const uint8_t* p = view.pixel(x, y);
                const bool same = std::equal(GROUND.begin(), GROUND.end(), p);
                const bool inside =
                    int(x) >= c.x0 && int(x) < c.x1 && int(y) >= c.y0 && int(y) < c.y1;
                // Every pixel outside the allowed bounds must still equal the background; inside,
                // at least one must change exactly when the case expects writing.
                if (!inside) {
                    ASSERT_TRUE(same) << c.what << " wrote " << x << "," << y;
                }
                changed += !same;
            }
        }
        EXPECT_EQ(changed > 0, c.writes) << c.what;
    }
}

// Pens and baselines far beyond the pixmap, or infinite, write nothing into a 32×32 target.
TEST_F(TextEngineTest, HugePenBaselineOrSizeStaySafe) {
    const std::pair<float, float> cases[] = {
        {3e9f, 20}, {-3e9f, 20}, {1e30f, 20}, {-INF_F, 20}, {INF_F, 20}, {2, 3e9f}, {2, -3e9f},
    };
    for (const auto& [x, baseline] : cases) {
        OwnedPixmap pixmap = filled(32, 32, {0, 0, 0, 0});
        Pixmap view = pixmap.view();
        TextEngine::draw(cache, view, "HiW", x, baseline, style(20), Transform::identity());
        for (const uint8_t b : pixmap.bytes()) ASSERT_EQ(b, 0) << x << " " << baseline;
    }
    // A glyph whose bitmap would take hundreds of megabytes keeps its advance
    // but is not rendered.
    const CachedGlyph huge = TextEngine::glyph(*cache.borrow_mut(), face, 'W', 20000);
    // At size 20000 the bitmap is left empty, yet the advance, about 1.02 of the size for 'W', is
    // still reported.
    EXPECT_EQ(huge.width * huge.height, 0u);
    EXPECT_NEAR(huge.advance, 20400, 1);
}

TEST_F(TextEngineTest, InvalidUtf8DrawsTheReplacementCharacter) {
    // Each bad sequence must draw exactly like its replacement: a stray 0xFF gives one U+FFFD, a
    // truncated three-byte lead consumes its two bytes as one, and the overlong pair C0 AF gives
    // two.
    const std::pair<const char*, const char*> cases[] = {
        {"a\xff"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xE2\x82z", "\xEF\xBF\xBDz"},
        {"\xC0\xAF!", "\xEF\xBF\xBD\xEF\xBF\xBD!"},
    };
    for (const auto& [bad, good] : cases) {
        OwnedPixmap a = filled(80, 30, {0, 0, 0, 0});
        OwnedPixmap b = filled(80, 30, {0, 0, 0, 0});
        Pixmap va = a.view(), vb = b.view();
        const float end_a = TextEngine::draw(cache, va, bad, 2, 20, style(16), {});
        const float end_b = TextEngine::draw(cache, vb, good, 2, 20, style(16), {});
        EXPECT_EQ(end_a, end_b) << good;
        EXPECT_TRUE(std::ranges::equal(a.bytes(), b.bytes())) << good;
    }
}

TEST_F(TextEngineTest, LineMetricsComeFromTheHorizontalHeader) {
    // At size 10 the header gives ascent 1.07 and descent -0.375 of the size, descent being
    // negative below the baseline.
    const LineMetrics m = TextEngine::line_metrics(face, 10);
    EXPECT_FLOAT_EQ(m.ascent, 10.7f);
    EXPECT_FLOAT_EQ(m.descent, -3.75f);
}

// ui_text_engine returns one engine per thread and user: the same reference on repeat calls, a
// different face and cache for another user, and a different face on another thread.
TEST(UiTextEngine, OnePerThreadAndUser) {
    const TextEngine& widgets = ui_text_engine(TextUser::Widgets);
    const TextEngine& displays = ui_text_engine(TextUser::Displays);
    EXPECT_EQ(&widgets, &ui_text_engine(TextUser::Widgets));
    EXPECT_NE(widgets.face(), displays.face());
    EXPECT_FALSE(widgets.cache().same_as(displays.cache()));
    EXPECT_EQ(widgets.face()->font_id(), 0u);
    const FontFace* other_thread = nullptr;
    std::thread([&] { other_thread = ui_text_engine(TextUser::Widgets).face().get(); }).join();
    EXPECT_NE(other_thread, widgets.face().get());
}

TEST(TextEngineDeathTest, StopsOnBadFontOrNestedUse) {
    const std::string junk = "this is not a font file at all";
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(junk.data()),
                                         junk.size());
    // The message must carry a lowercase reason after the colon, so a bare prefix does not satisfy
    // it.
    EXPECT_DEATH(TextEngine::create(bytes, 7), "embedded font 7 won't parse: [a-z]");
    const TextEngine engine = TextEngine::create(embedded_font(), 0);
    // Holding a mutable borrow while measure borrows the same cache again must abort rather than
    // alias it.
    EXPECT_DEATH(
        {
            auto held = engine.cache().borrow_mut();
            TextEngine::measure(engine.cache(), *engine.face(), "x", 11, 1);
        },
        "already borrowed");
}

}  // namespace
}  // namespace fl
