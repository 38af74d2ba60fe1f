#include "frescoline-text/font_fallback.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "frescoline-base/utf8.hpp"
#include "frescoline-text/text_engine.hpp"

namespace fl {
namespace {

constexpr const char* SNOWMAN = "\u2603";
constexpr const char* NIHONGO = "\u65E5\u672C\u8A9E";
// Debian's fonts-dejavu-core and fonts-wqy-microhei put their fonts here.
const std::string DEJAVU = "/usr/share/fonts/truetype/dejavu";
const std::string WQY = "/usr/share/fonts/truetype/wqy";

TextEngine engine_over(std::vector<std::string> dirs) {
    return TextEngine::create(embedded_font(), 0, FontFallback::from_directories(dirs));
}

OwnedPixmap drawn(const TextEngine& engine, std::string_view text, float scale) {
    OwnedPixmap pixmap = *OwnedPixmap::create(uint32_t(240 * scale), uint32_t(24 * scale));
    Pixmap view = pixmap.view();
    const TextStyle style{*engine.face(), 1, 1, 1, 1, 13};
    TextEngine::draw(engine.cache(), view, text, 2, 17, style, Transform::from_scale(scale));
    return pixmap;
}

const CachedGlyph& glyph_of(const TextEngine& engine, char32_t c, float px = 22) {
    return TextEngine::glyph(*engine.cache().borrow_mut(), *engine.face(), c, px);
}

// Characters the embedded font has never reach a fallback: whatever fonts the
// system has, such text draws the same bytes.
TEST(FontFallback, TextOfTheEmbeddedFontIgnoresIt) {
    const TextEngine none = engine_over({});
    const TextEngine dejavu = engine_over({DEJAVU});
    const TextEngine system = TextEngine::create(embedded_font(), 0);
    for (const char* text :
         {"Amber Glass", "Pad/Amber Glass \u2014 k\u00FChl, \u00E9t\u00E9 \u2026",
          "AVATAR Tower 0123456789 +-=/%"}) {
        for (const float scale : {1.0f, 1.5f, 2.0f}) {
            const OwnedPixmap want = drawn(none, text, scale);
            EXPECT_TRUE(std::ranges::equal(drawn(dejavu, text, scale).bytes(), want.bytes()))
                << text << " x " << scale;
            EXPECT_TRUE(std::ranges::equal(drawn(system, text, scale).bytes(), want.bytes()))
                << text << " x " << scale;
        }
        utf8::for_each(text, [&](char32_t c) { EXPECT_EQ(glyph_of(system, c).slot, 0u); });
    }
}

TEST(FontFallback, MissingCharactersComeFromASystemFont) {
    struct Case {
        const char* what;
        std::vector<std::string> dirs;
        const char* text;
    };
    const Case cases[] = {
        {"dejavu", {DEJAVU}, SNOWMAN},
        {"wqy", {WQY}, NIHONGO},
        {"both", {DEJAVU, WQY}, "\u2603\u65E5\u672C\u8A9E"},
    };
    for (const Case& c : cases) {
        const TextEngine engine = engine_over(c.dirs);
        utf8::for_each(c.text, [&](char32_t ch) {
            const CachedGlyph& g = glyph_of(engine, ch);
            ASSERT_NE(g.slot, 0u) << c.what;
            // The fallback face's own glyph, rasterised by the same engine.
            const FontFace& from = engine.face()->fallback()->face(g.slot);
            const CachedGlyph own = from.rasterise(from.glyph_index(ch), 88);
            EXPECT_NE(own.glyph_index, 0u) << c.what;
            EXPECT_EQ(g.coverage, own.coverage) << c.what;
            EXPECT_EQ(g.advance, own.advance) << c.what;
            EXPECT_GT(g.height, 4u) << c.what;
        });
    }
    // The system's fonts (what the project's setup installs) have them all.
    const TextEngine system = TextEngine::create(embedded_font(), 0);
    utf8::for_each("Sommerwind \u2603 \u65E5\u672C\u8A9E", [&](char32_t ch) {
        if (ch != U' ') {
            EXPECT_GT(glyph_of(system, ch).height, 4u) << uint32_t(ch);
        }
    });
}

// The font a character comes from depends on the fonts there are, never on
// what was drawn first.
TEST(FontFallback, TheChoiceDoesNotDependOnOrder) {
    const TextEngine a = engine_over({DEJAVU, WQY});
    const TextEngine b = engine_over({DEJAVU, WQY});
    const std::u32string order = U"\u2603\u65E5\u00A4\u0416\u672C";
    for (const char32_t c : order) glyph_of(a, c);
    for (auto it = order.rbegin(); it != order.rend(); ++it) glyph_of(b, *it);
    for (const char32_t c : order) {
        EXPECT_EQ(glyph_of(a, c).coverage, glyph_of(b, c).coverage) << uint32_t(c);
    }
}

TEST(FontFallback, NoKerningAcrossFonts) {
    const TextEngine engine = engine_over({DEJAVU, WQY});
    const auto width = [&](const char* text) {
        return TextEngine::measure(engine.cache(), *engine.face(), text, 11, 1.5f);
    };
    // "AV" kerns in the embedded font; a snowman between them does not.
    EXPECT_LT(width("AV"), width("A") + width("V"));
    EXPECT_FLOAT_EQ(width("A\u2603V"), width("A") + width(SNOWMAN) + width("V"));
    EXPECT_FLOAT_EQ(width("\u65E5A"), width("\u65E5") + width("A"));
}

uint64_t fnv1a(std::span<const uint8_t> bytes) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (const uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
    return h;
}

// The pictures of text that needs the fallback fonts, pinned as they were
// drawn when every engine still read and parsed fonts of its own.
TEST(FontFallback, FallbackTextDrawsAsItAlwaysHas) {
    struct Case {
        const char* what;
        std::vector<std::string> dirs;  // none: the system's setup
        const char* text;
        std::array<uint64_t, 3> hashes;  // at scales 1, 1.5 and 2
    };
    const Case cases[] = {
        {"wqy",
         {WQY},
         "Pad \u6696\u304B\u3044\u30D1\u30C3\u30C9 07",
         {10622669274615385285ull, 2948199616697627373ull, 99273239724247009ull}},
        {"both",
         {DEJAVU, WQY},
         "A\u2603V \u65E5\u672C\u8A9E \u0416\u00A4",
         {17452100568382735153ull, 8964251635235045421ull, 14290293803135082193ull}},
        {"system",
         {},
         "Sommerwind \u2603 \u65E5\u672C\u8A9E",
         {1313679167427260497ull, 9574427993371410773ull, 17059504479961384289ull}},
    };
    for (const Case& c : cases) {
        const TextEngine engine =
            c.dirs.empty() ? TextEngine::create(embedded_font(), 0) : engine_over(c.dirs);
        const float scales[] = {1.0f, 1.5f, 2.0f};
        for (size_t i = 0; i < 3; ++i) {
            const OwnedPixmap pixmap = drawn(engine, c.text, scales[i]);
            EXPECT_EQ(fnv1a(pixmap.bytes()), c.hashes[i]) << c.what << " x " << scales[i];
        }
    }
}

// The system's fonts are found, mapped and parsed once per process: every
// engine on every thread draws from the same faces, and drawing from them on
// two threads at once gives what one thread alone gives.
TEST(FontFallback, OneSystemFallbackForEveryEngineAndThread) {
    const std::u32string characters = U"\u65E5\u672C\u8A9E\u6696\u304B\u30D1\u30C3\u2603";
    const float sizes[] = {9.0f, 16.5f, 22.0f, 33.0f};
    struct Drawn {
        const FontFallback* fallback = nullptr;
        std::vector<const FontFace*> faces;
        std::vector<std::vector<uint8_t>> coverage;
    };
    const auto draw_all = [&](const TextEngine& engine) {
        Drawn out;
        out.fallback = engine.face()->fallback();
        for (int round = 0; round < 8; ++round) {
            for (const float px : sizes) {
                for (const char32_t c : characters) {
                    // A fresh size each round, so every round rasterises.
                    const CachedGlyph& g = glyph_of(engine, c, px + float(round) * 0.25f);
                    EXPECT_NE(g.slot, 0u) << uint32_t(c);
                    if (g.slot == 0) continue;
                    out.faces.push_back(&out.fallback->face(g.slot));
                    out.coverage.push_back(g.coverage);
                }
            }
        }
        return out;
    };
    const FontFallback* system = FontFallback::system().get();
    EXPECT_EQ(ui_text_engine(TextUser::Widgets).face()->fallback(), system);
    EXPECT_EQ(ui_text_engine(TextUser::Displays).face()->fallback(), system);

    Drawn on_threads[2];
    std::thread a([&] { on_threads[0] = draw_all(ui_text_engine(TextUser::Widgets)); });
    std::thread b([&] { on_threads[1] = draw_all(ui_text_engine(TextUser::Displays)); });
    a.join();
    b.join();
    const Drawn alone = draw_all(TextEngine::create(embedded_font(), 0));
    for (const Drawn& d : on_threads) {
        EXPECT_EQ(d.fallback, system);
        EXPECT_EQ(d.faces, alone.faces);
        EXPECT_TRUE(d.coverage == alone.coverage);
    }
    EXPECT_EQ(alone.faces.size(), characters.size() * std::size(sizes) * 8);
}

// With no font to be found, a missing character is a hollow box in the
// advance of the embedded font's missing glyph: never blank space.
TEST(FontFallback, NoFontHasItDrawsTheBox) {
    const TextEngine engine = engine_over({});
    for (const float px : {9.0f, 13.0f, 22.0f, 33.0f}) {
        for (const char32_t c : {U'\u2603', U'\u65E5', U'\U0010FFFD'}) {
            const CachedGlyph& g = glyph_of(engine, c, px);
            EXPECT_EQ(g.slot, 0u);
            EXPECT_EQ(g.advance, engine.face()->rasterise(0, uint32_t(px * 4)).advance);
            ASSERT_GE(g.width, 3u) << px;
            ASSERT_GE(g.height, 3u) << px;
            EXPECT_GE(g.xmin, 0);
            EXPECT_LE(g.xmin + int(g.width), int(g.advance) + 1) << px;
            const auto at = [&](uint32_t x, uint32_t y) { return g.coverage[y * g.width + x]; };
            // Its edges are drawn and its middle is empty.
            EXPECT_EQ(at(0, 0), 255);
            EXPECT_EQ(at(g.width - 1, g.height - 1), 255);
            EXPECT_EQ(at(g.width / 2, 0), 255);
            EXPECT_EQ(at(0, g.height / 2), 255);
            EXPECT_EQ(at(g.width / 2, g.height / 2), 0) << px;
        }
    }
    // Drawn, it writes pixels; measured, it keeps its advance.
    const OwnedPixmap pixmap = drawn(engine, SNOWMAN, 2);
    EXPECT_TRUE(std::any_of(pixmap.bytes().begin(), pixmap.bytes().end(),
                            [](uint8_t b) { return b != 0; }));
    EXPECT_FLOAT_EQ(TextEngine::measure(engine.cache(), *engine.face(), NIHONGO, 11, 1),
                    3 * glyph_of(engine, U'\u65E5', 11).advance);
}

}  // namespace
}  // namespace fl
