/*
 * Tests the meter and scope painters against fixed pixel layouts. MeterFixture writes levels into
 * the LedMeter's cell, paints a 21 x 134 canvas and checks one pixel per segment against the
 * premultiplied zone colour. meter_zone_colour is tested on its own along the default stops. trace
 * paints a HistoryTrace, and ink_rows reduces one of its columns to a bitmask of inked rows.
 */
#include "frescoline-core/meter_painters.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "painter_probe.hpp"

namespace fl {
namespace {

using probe::at;
using probe::canvas;
using probe::Px;

constexpr float INF = std::numeric_limits<float>::infinity();

// Rounds each channel times alpha to a byte, giving the premultiplied bytes a painted colour reads
// back as.
Px premul(ColorF c) {
    const auto b = [](float v) { return uint8_t(std::round(v * 255)); };
    return {b(c.r * c.a), b(c.g * c.a), b(c.b * c.a), b(c.a)};
}

// 21 x 134: two columns 10 wide, 27 segments 4 high with 1 between; segment
// i spans rows 130 - 5i to 134 - 5i.
struct MeterFixture : ::testing::Test {
    MeterStyle style;
    LedMeter meter{style};

    OwnedPixmap draw(MeterLevels levels) {
        *meter.levels().borrow_mut() = levels;
        OwnedPixmap p = canvas(21, 134);
        Pixmap v = p.view();
        meter.paint(v, {0, 0, 21, 134}, Transform::identity(), {});
        return p;
    }
    static bool lit(const Pixmap& v, uint32_t column, uint32_t segment) {
        // Segment i is compared with the zone colour at -47 + 2i dB, the middle of its 2 dB span.
        const ColorF zone = meter_zone_colour(MeterStyle{}, -47 + 2.0f * float(segment));
        // Probes the middle of a column (x 5 or 15) at row 132 - 5i, inside the segment's 4 rows.
        return at(v, column == 0 ? 5 : 15, 132 - 5 * segment) == premul(zone);
    }
};

TEST_F(MeterFixture, PeakLightsOnlyTheSegmentHoldingIt) {
    struct Case {
        uint64_t channels;
        float level0, peak0, level1, peak1;
        uint32_t lit0, lit1;  // segments lit from the bottom, per column
    };
    // The cases fit segment i covering -48 + 2i to -46 + 2i dB. A level of -30 fills segments 0 to
    // 8, -0.5 fills 24, and a peak of -20.5 falls in segment 13. Zero channels or NaN light
    // nothing, and +inf fills all 27.
    for (const Case& c : {
             Case{2, -INF, -47.5f, -INF, -INF, 1, 0},
             Case{2, -INF, -46.0f, -INF, 6.5f, 1, 0},  // -46 tops segment 0; 6.5 is off the scale
             Case{2, -30.0f, -INF, -0.5f, -INF, 9, 24},
             Case{1, -30.0f, -INF, 0.0f, 0.0f, 9, 9},  // one channel shows in both columns
             Case{0, 6.0f, 6.0f, 6.0f, 6.0f, 0, 0},
             Case{2, std::nanf(""), std::nanf(""), INF, INF, 0, 27},
         }) {
        // Channel count, then the two levels, then the two peaks.
        OwnedPixmap p = draw({c.channels, {c.level0, c.level1}, {c.peak0, c.peak1}});
        const Pixmap v = p.view();
        for (uint32_t i = 0; i < 27; ++i) {
            EXPECT_EQ(lit(v, 0, i), i < c.lit0) << "left segment " << i << " level " << c.level0;
            EXPECT_EQ(lit(v, 1, i), i < c.lit1) << "right segment " << i << " level " << c.level1;
        }
    }
    // A peak alone lights its own segment and no other.
    OwnedPixmap p = draw({2, {-INF, -INF}, {-20.5f, -INF}});
    for (uint32_t i = 0; i < 27; ++i) EXPECT_EQ(lit(p.view(), 0, i), i == 13) << i;
}

TEST_F(MeterFixture, DarkSegmentsShowTheirZoneFaintlyOverTheBackground) {
    OwnedPixmap p = draw({});
    // Segment 0 is green: 20 + (47 - 20) x 0.18 and so on.
    EXPECT_EQ(at(p.view(), 5, 132), (Px{25, 50, 29, 255}));
    // The gap rows and the gap column stay clear.
    EXPECT_EQ(at(p.view(), 5, 129)[3], 0);
    // x 10 is the one-pixel gap between the two 10-wide columns.
    EXPECT_EQ(at(p.view(), 10, 132)[3], 0);
}

TEST(MeterZoneTest, GreenAmberRedAlongTheStops) {
    const MeterStyle s;
    struct Case {
        float db;
        ColorF colour;
    };
    const ColorF green = rgba_bytes(47, 196, 75, 255), amber = rgba_bytes(242, 165, 26, 255),
                 red = rgba_bytes(226, 38, 46, 255);
    const auto mid = [](ColorF a, ColorF b, float t) {
        return ColorF{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1};
    };
    // Colours are pure at -18, -6 and 0 dB and linear between them, so -12 and -3 are halfway
    // mixes; above 0 the colour stays red.
    for (const Case& c :
         {Case{-47, green}, Case{-18, green}, Case{-12, mid(green, amber, 0.5f)}, Case{-6, amber},
          Case{-3, mid(amber, red, 0.5f)}, Case{0, red}, Case{5, red}}) {
        const ColorF z = meter_zone_colour(s, c.db);
        EXPECT_NEAR(z.r, c.colour.r, 1e-6) << c.db;
        EXPECT_NEAR(z.g, c.colour.g, 1e-6) << c.db;
        EXPECT_NEAR(z.b, c.colour.b, 1e-6) << c.db;
    }
    // A mix outside 0..1 falls back to the lower stop.
    MeterStyle wild;
    wild.stops[1].colour = {2, 0, 0, 1};
    EXPECT_EQ(meter_zone_colour(wild, -12), wild.stops[0].colour);
}

// 100 x 20 with the default width 1: the centre line is y 10, the edges y 1 and 19.
OwnedPixmap trace(std::vector<float> samples, ScopeStyle style = {}) {
    HistoryTrace t(style);
    *t.samples().borrow_mut() = std::move(samples);
    OwnedPixmap p = canvas(100, 20);
    Pixmap v = p.view();
    t.paint(v, {0, 0, 100, 20}, Transform::identity(), {});
    return p;
}

// Bit y is set when pixel (x, y) has alpha above 64; a one-pixel line centred on a row boundary
// shows as two bits.
uint32_t ink_rows(const Pixmap& v, uint32_t x) {
    uint32_t mask = 0;
    for (uint32_t y = 0; y < 20; ++y)
        if (at(v, x, y)[3] > 64) mask |= 1u << y;
    return mask;
}

TEST(HistoryTraceTest, SamplesSpanTheRectangleWithinTheEdges) {
    struct Case {
        std::vector<float> samples;
        uint32_t rows_at_left, rows_at_right;  // rows inked at x 0 and 99
    };
    // 3u << 9 is rows 9 and 10, which the line at y 10 straddles; 1u << 5 is row 5 alone, filled
    // by a line at 5.5.
    for (const Case& c : {
             Case{{}, 3u << 9, 3u << 9},  // a flat line through the middle
             Case{{0, 0}, 3u << 9, 3u << 9},
             Case{{5, -5}, 3u << 0, 3u << 18},  // clamped to the edge lines
             Case{{0.5f, 0.5f, 0.5f}, 1u << 5, 1u << 5},
         }) {
        OwnedPixmap p = trace(c.samples);
        EXPECT_EQ(ink_rows(p.view(), 0), c.rows_at_left) << c.samples.size();
        EXPECT_EQ(ink_rows(p.view(), 99), c.rows_at_right) << c.samples.size();
    }
}

TEST(HistoryTraceTest, OneSampleDrawsNothing) {
    // A single sample gives no segment to draw.
    OwnedPixmap p = trace({0.3f});
    for (uint8_t b : p.bytes()) ASSERT_EQ(b, 0);
}

TEST(HistoryTraceTest, BaselineIsDrawnOverTheTrace) {
    ScopeStyle s;
    s.baseline = ScopeBaseline{rgba_bytes(0, 0, 255, 255), 2};
    OwnedPixmap p = trace({0, 0}, s);
    // Blue on both rows of the flat trace shows the 2-wide baseline is painted after the trace.
    EXPECT_EQ(at(p.view(), 50, 9), (Px{0, 0, 255, 255}));
    EXPECT_EQ(at(p.view(), 50, 10), (Px{0, 0, 255, 255}));
}

TEST(HistoryTraceDeathTest, NegativeRangeOrABorrowedListStops) {
    ScopeStyle s;
    s.range = -1;
    EXPECT_DEATH(trace({0, 1}, s), "scope range");
    HistoryTrace t{ScopeStyle{}};
    OwnedPixmap p = canvas(4, 4);
    Pixmap v = p.view();
    EXPECT_DEATH(
        {
            auto held = t.samples().borrow_mut();
            t.paint(v, {0, 0, 4, 4}, Transform::identity(), {});
        },
        "borrowed");
}

}  // namespace
}  // namespace fl
