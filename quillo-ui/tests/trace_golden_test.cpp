// The renderer's exact output, byte for byte, for a table of traces: any
// change to how it rasterises must leave these hashes alone. The points are
// built without the maths library so they are the same everywhere.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "quillo-ui/trace.hpp"

namespace quillo {
namespace {

// The same glow as SCOPE in trace_test.cpp. Most cases draw with it, so changing these values
// changes their hashes.
constexpr GlowStyle SCOPE_GLOW{.width = 2.5f, .radius = 2.0f, .gain = 0.75f, .max_alpha = 0.3f};
constexpr std::array<uint8_t, 3> LIVE{111, 224, 196};

// A background with every byte value somewhere, so blends start from varied pixels.
std::vector<uint8_t> background(uint32_t w, uint32_t h) {
    // The size is computed in size_t so w * h * 4 cannot wrap in 32 bits; four bytes per pixel.
    std::vector<uint8_t> bytes(size_t{w} * h * 4);
    // Each byte is x * 7 + y * 13 + c * 61 truncated to 8 bits; pixel (1, 2) channel 3 gives 7 +
    // 26 + 183 = 216.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t c = 0; c < 4; ++c)
                bytes[(size_t{y} * w + x) * 4 + c] = static_cast<uint8_t>(x * 7 + y * 13 + c * 61);
    return bytes;
}

// FNV-1a over the bytes in order, wrapping modulo 2^64, so a moved or swapped pixel changes the
// hash as surely as a changed one.
uint64_t fnv1a(std::span<const uint8_t> bytes) {
    uint64_t h = 14695981039346656037ull;
    for (const uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

// A wave of n points across [x0, x1]: a cubic through one and a half swings.
std::vector<TracePoint> wave(size_t n, float x0, float x1, float mid, float amp) {
    std::vector<TracePoint> pts;
    for (size_t i = 0; i < n; ++i) {
        // u runs from 0 to 1 inclusive; every caller passes n of at least 20, so n - 1 is never
        // zero.
        const float u = static_cast<float>(i) / static_cast<float>(n - 1);
        const float s = 2.0f * u - 1.0f;
        // The cubic 2.6s³ - 1.6s is -1 at s = -1, 0 at s = 0 and 1 at s = 1, so the ends sit at
        // mid ± amp. Its inner turns, near s = ±0.45, reach only about 0.48 amp. Only arithmetic
        // is used, so the points match on every platform.
        pts.push_back({x0 + u * (x1 - x0), mid - amp * (2.6f * s * s * s - 1.6f * s)});
    }
    return pts;
}

// A square wave with vertical edges: pairs of points at the same x.
std::vector<TracePoint> square(float x0, float x1, float top, float bottom, int cycles) {
    std::vector<TracePoint> pts;
    // Each of the 2 * cycles levels spans half; square(5, 295, 20, 120, 3) gives levels 290 / 6 ≈
    // 48.3 wide.
    const float half = (x1 - x0) / static_cast<float>(2 * cycles);
    for (int k = 0; k < 2 * cycles; ++k) {
        // Even levels sit at top and odd ones at bottom. Each level pushes both its ends, so
        // consecutive pairs share an x and join with a vertical edge.
        const float y = k % 2 == 0 ? top : bottom;
        const float xa = x0 + half * static_cast<float>(k);
        pts.push_back({xa, y});
        pts.push_back({xa + half, y});
    }
    return pts;
}

// Deterministic noise: steep segments in every direction.
std::vector<TracePoint> noise(size_t n, float x0, float x1, float top, float bottom) {
    std::vector<TracePoint> pts;
    // A fixed seed gives the same points on every run.
    uint32_t state = 12345;
    for (size_t i = 0; i < n; ++i) {
        // Linear congruential step wrapping modulo 2^32.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits over 2^24 give r in [0, 1).
        const float r = static_cast<float>(state >> 8) / 16777216.0f;
        const float u = static_cast<float>(i) / static_cast<float>(n - 1);
        // Each y is drawn anew anywhere between top and bottom, so neighbouring segments slope
        // steeply up or down.
        pts.push_back({x0 + u * (x1 - x0), top + r * (bottom - top)});
    }
    return pts;
}

// Fields not named here keep TraceStyle's own defaults.
TraceStyle style(float width, std::optional<GlowStyle> glow, float opacity = 1.0f) {
    return {.glow = glow, .opacity = opacity, .width = width, .colour = LIVE};
}

// The dash lengths are given before scaling; the scale passed to draw multiplies them.
TraceStyle dashed(TraceStyle s, float on, float off) {
    s.dashed = true;
    s.dash_on = on;
    s.dash_off = off;
    return s;
}

// hash is the FNV-1a of the whole frame after drawing the case over background().
struct Case {
    std::string name;
    uint32_t w, h;
    std::vector<TracePoint> points;
    TraceStyle style;
    fl::PixelRect clip;
    float scale;
    uint64_t hash;
};

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
// A clip far larger than any pixmap here, so these cases are limited only by the pixmap's edges.
constexpr fl::PixelRect ALL{0, 0, 1 << 20, 1 << 20};

std::vector<Case> cases() {
    const GlowStyle wide{.width = 4.0f, .radius = 3.0f, .gain = 1.5f, .max_alpha = 0.8f};
    // tight has no blur radius and an uncapped max alpha of 1.
    const GlowStyle tight{.width = 0.5f, .radius = 0.0f, .gain = 2.0f, .max_alpha = 1.0f};
    // The cases cover scales from 0.75 to 2, with and without glow and dashes, a zero dash period,
    // clips inside and past every edge, and points off or right of the pixmap. They also cover two
    // equal points, a single point and NaN points.
    return {
        {"scope_glow_scale_1", 180, 72, wave(300, 1, 177, 36, 30), style(1.3f, SCOPE_GLOW), ALL,
         1.0f, 1560469292162423457ull},
        {"scope_glow_scale_0_75", 140, 60, wave(256, 1, 130, 28, 24), style(1.3f, SCOPE_GLOW), ALL,
         0.75f, 16646673457167801626ull},
        {"live_glow_scale_1_25", 220, 90, wave(256, 4, 215, 45, 40), style(1.3f, SCOPE_GLOW, 0.95f),
         ALL, 1.25f, 15308503871323492876ull},
        {"live_glow_scale_1_5", 260, 110, noise(90, 3, 255, 5, 105), style(1.3f, SCOPE_GLOW), ALL,
         1.5f, 3335673256041700473ull},
        {"live_glow_scale_2", 400, 160, wave(256, 10, 390, 80, 70), style(1.3f, SCOPE_GLOW, 0.95f),
         ALL, 2.0f, 7453147949499495114ull},
        {"wide_glow_square_scale_2", 300, 140, square(5, 295, 20, 120, 3), style(2.0f, wide), ALL,
         2.0f, 16784242032157472322ull},
        {"tight_glow_scale_1_5", 200, 80, noise(60, 0, 200, 10, 70), style(0.7f, tight, 0.8f), ALL,
         1.5f, 13006186980950104060ull},
        {"dashed_no_glow_scale_2", 400, 160, wave(256, 10, 390, 80, 70),
         dashed(style(1.2f, std::nullopt, 0.6f), 4, 3), ALL, 2.0f, 12146664876975443789ull},
        {"dashed_glow_scale_1_5", 260, 110, wave(256, 2, 258, 55, 50),
         dashed(style(1.3f, SCOPE_GLOW), 4, 4), ALL, 1.5f, 9517592102642480290ull},
        {"dashed_square_scale_0_75", 150, 70, square(2, 148, 8, 62, 4),
         dashed(style(1.0f, std::nullopt), 2, 1.5f), ALL, 0.75f, 421509228797593214ull},
        {"zero_period_dashes_are_solid", 120, 50, wave(40, 2, 118, 25, 20),
         dashed(style(1.5f, std::nullopt), 0, 0), ALL, 1.0f, 11645534736280143312ull},
        {"thick_core_half_opacity", 160, 80, wave(50, 0, 160, 40, 35),
         style(6.0f, std::nullopt, 0.5f), ALL, 1.0f, 6808247393903951906ull},
        {"hair_core", 160, 80, noise(70, 0, 160, 5, 75), style(0.3f, std::nullopt), ALL, 1.25f,
         10672997391014529013ull},
        {"clip_inside",
         200,
         100,
         wave(256, 0, 200, 50, 45),
         style(1.3f, SCOPE_GLOW),
         {37, 11, 71, 29},
         1.0f,
         9263227682129349105ull},
        {"clip_past_every_edge",
         120,
         60,
         wave(100, -30, 150, 30, 40),
         style(1.3f, SCOPE_GLOW),
         {-17, -9, 500, 300},
         1.0f,
         624648645875846535ull},
        {"clip_one_column",
         100,
         60,
         wave(80, 0, 100, 30, 25),
         style(1.3f, SCOPE_GLOW),
         {50, 0, 1, 60},
         2.0f,
         11804971048571646750ull},
        {"clip_odd_rows",
         100,
         60,
         wave(80, 0, 100, 30, 25),
         style(1.3f, SCOPE_GLOW),
         {0, 13, 100, 5},
         1.0f,
         13110582867800069146ull},
        {"points_off_the_pixmap", 100, 50, noise(40, -60, 170, -40, 95), style(1.3f, SCOPE_GLOW),
         ALL, 1.0f, 11461331700111138239ull},
        {"trace_right_of_the_pixmap", 100, 50, wave(20, 101, 180, 25, 20), style(1.3f, SCOPE_GLOW),
         ALL, 1.0f, 16519558480233850614ull},
        {"short_trace_ends",
         100,
         50,
         {{40.3f, 20.2f}, {47.9f, 31.6f}},
         style(1.3f, SCOPE_GLOW),
         ALL,
         2.0f,
         17463902114744440541ull},
        {"equal_points",
         60,
         40,
         {{30.5f, 20.5f}, {30.5f, 20.5f}},
         style(1.3f, SCOPE_GLOW),
         ALL,
         1.0f,
         12027835619336703984ull},
        {"single_point_draws_nothing",
         60,
         40,
         {{30.5f, 20.5f}},
         style(1.3f, SCOPE_GLOW),
         ALL,
         1.0f,
         9816756550616963637ull},
        {"not_a_number_skipped",
         120,
         50,
         {{2, 10}, {30, NaN}, {60, 40}, {NaN, 5}, {118, 12}},
         style(1.3f, SCOPE_GLOW),
         ALL,
         1.0f,
         8437771941841666479ull},
    };
}

TEST(TraceGolden, OutputIsByteIdenticalForEveryCaseAndInstructionSet) {
    // Both instruction sets must give the same hash from the same table. AVX2 is skipped when the
    // processor lacks it.
    for (const fl::Isa isa : {fl::Isa::Sse2, fl::Isa::Avx2}) {
        if (isa == fl::Isa::Avx2 && fl::widest_isa() < fl::Isa::Avx2) continue;
        for (const Case& c : cases()) {
            auto frame = *fl::OwnedPixmap::create(c.w, c.h);
            const std::vector<uint8_t> bg = background(c.w, c.h);
            // The frame starts as the varied background, so every blend reads a different starting
            // pixel.
            std::copy(bg.begin(), bg.end(), frame.bytes().begin());
            fl::Pixmap px = frame.view();
            // A fresh renderer per case, so no cached tables or segments carry over between cases.
            TraceRenderer renderer(isa);
            renderer.draw(px, c.points, c.style, c.clip, c.scale);
            EXPECT_EQ(fnv1a(frame.bytes()), c.hash)
                << c.name << " (isa " << static_cast<int>(isa) << ")";
            // Only the single point leaves the background alone.
            EXPECT_EQ(fnv1a(frame.bytes()) == fnv1a(bg), c.points.size() < 2) << c.name;
        }
    }
}

}  // namespace
}  // namespace quillo
