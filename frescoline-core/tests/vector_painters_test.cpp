/*
 * Tests the vector control painters and the path helpers they use by painting each control kind
 * onto a cleared canvas and sampling chosen pixels against exact colours or clear. paint_kind
 * builds the painter through make_vector_widget and calls its paint with a rectangle, transform
 * and state, so each case rests on the geometry given in the comments ahead of the tests. NaN and
 * out-of-range inputs check that the helpers refuse them or fall back to a bounded value.
 */
#include "frescoline-core/vector_painters.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

#include "frescoline-core/meter_painters.hpp"
#include "painter_probe.hpp"

namespace fl {
namespace {

using probe::at;
using probe::canvas;
using probe::opaque;
using probe::Px;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
const Px CLEAR{0, 0, 0, 0};
// Colours are compared exactly, so fully covered pixels must hit these bytes.
const Px POINTER = opaque(236, 236, 236);
const Px ACCENT = opaque(255, 154, 46);
const Px TRACK = opaque(70, 70, 74);

// Paints one control of the given kind onto a cleared w x h canvas and hands the canvas back for
// sampling.
OwnedPixmap paint_kind(ControlKind kind, Rect rect, ControlState s, uint32_t w, uint32_t h,
                       Transform t = Transform::identity()) {
    OwnedPixmap p = canvas(w, h);
    Pixmap v = p.view();
    make_vector_widget(kind)->paint(v, rect, t, s);
    return p;
}

TEST(RoundedRectTest, RadiusIsLimitedByBothSidesAndRaisedToZero) {
    struct Case {
        Rect rect;
        float radius;
        float used;
    };
    // The radius is clamped to half the shorter side and raised to 0: a 12 x 8 rect allows at most
    // 4, -1 becomes 0, 2 stays, and NaN on a 6 x 20 rect takes the limit 3.
    for (const Case& c : {Case{{0, 0, 12, 8}, 10, 4}, Case{{0, 0, 12, 8}, -1, 0},
                          Case{{0, 0, 12, 8}, 2, 2}, Case{{0, 0, 6, 20}, NaN, 3}}) {
        const auto path = rounded_rect_path(c.rect, c.radius);
        ASSERT_TRUE(path);
        // The outline starts where the top edge leaves the first corner.
        EXPECT_EQ(path->points().front(), (PathPoint{c.used, 0})) << c.radius;
        EXPECT_EQ(path->points()[1], (PathPoint{c.rect.width - c.used, 0})) << c.radius;
    }
    // A NaN in the rect itself gives no path.
    EXPECT_FALSE(rounded_rect_path({NaN, 0, 4, 4}, 1));
}

TEST(ArcPathTest, SegmentsOfAboutThreeDevicePixelsWithinTwoAnd512) {
    struct Case {
        float radius, sweep, scale;
        size_t segments;
    };
    // Segments are the arc's device length over 3, rounded up, within 2 and 512: radius 10 over
    // 270 degrees is 47.1 long, 15.7 so 16 at scale 1, 31.4 so 32 at scale 2; scale 0.05 is raised
    // to 2, radius 1e9 hits 512, and a NaN scale or zero sweep gives 2.
    for (const Case& c : {Case{10, 270, 1, 16}, Case{10, 270, 0.05f, 2}, Case{10, 270, 2, 32},
                          Case{1e9f, 270, 1, 512}, Case{10, 270, NaN, 2}, Case{10, 0, 1, 2}}) {
        const auto path = arc_path(0, 0, c.radius, -c.sweep / 2, c.sweep / 2, c.scale);
        ASSERT_TRUE(path) << c.radius;
        // One move plus one line per segment, so the path ends on a line.
        EXPECT_EQ(path->verbs().size(), c.segments + 1) << c.radius << " " << c.scale;
        EXPECT_EQ(path->verbs().back(), PathVerb::line);
    }
}

TEST(ArcPathTest, ZeroDegreesPointsUpAndAnglesGrowClockwise) {
    // Radius 9 over 180 degrees: 10 segments, the sixth point at 0 degrees.
    const auto path = arc_path(50, 50, 9, -90, 90, 1);
    const auto& pts = path->points();
    ASSERT_EQ(pts.size(), 11u);
    // -90 degrees lies left of the centre, 0 straight above and 90 to the right, so angles grow
    // clockwise on screen.
    for (auto [i, x, y] : {std::tuple{0, 41.0f, 50.0f}, {5, 50.0f, 41.0f}, {10, 59.0f, 50.0f}}) {
        EXPECT_NEAR(pts[size_t(i)].x, x, 1e-4) << i;
        EXPECT_NEAR(pts[size_t(i)].y, y, 1e-4) << i;
    }
}

TEST(FillPillTest, NothingForARectangleWithoutArea) {
    // A negative width, a zero height and a NaN width each leave every pixel clear.
    for (Rect r : {Rect{2, 2, -4, 4}, Rect{2, 2, 4, 0}, Rect{2, 2, NaN, 4}}) {
        OwnedPixmap p = canvas(8, 8);
        Pixmap v = p.view();
        fill_pill(v, rgba_bytes(255, 0, 0, 255), r, Transform::identity());
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) ASSERT_EQ(at(v, x, y), CLEAR);
    }
}

// An 80 x 80 knob: pointer 3.6 wide from 7.2 to 22.4 from the centre, body
// of radius 26.4.
TEST(VectorKnobTest, PointerTurnsWithTheValueAcrossTheDial) {
    struct Case {
        ControlState state;
        float degrees;  // where the pointer should be
        Px pointer, body;
    };
    const Px body = opaque(38, 38, 42), body_lit = opaque(52, 52, 58);
    // Values 0 to 1 span -135 to 135 degrees with 0.5 straight up, and -3 is clamped to the start.
    // Hover lightens the body; pressing does too and turns the pointer to the accent.
    for (const Case& c :
         {Case{{.value = 0.5f}, 0, POINTER, body}, Case{{.value = 0}, -135, POINTER, body},
          Case{{.value = 1}, 135, POINTER, body},
          Case{{.value = -3, .hovered = 1}, -135, POINTER, body_lit},
          Case{{.value = 0.5f, .pressed = 1}, 0, ACCENT, body_lit}}) {
        OwnedPixmap p = paint_kind(ControlKind::knob, {0, 0, 80, 80}, c.state, 80, 80);
        // Turns an angle (0 up, clockwise) and a distance from the centre (40, 40) into the pixel
        // there; 16 lies inside the pointer's span from 7.2 to 22.4.
        const auto point = [](float deg, float r) {
            const float a = deg * 3.14159265f / 180;
            return std::pair{uint32_t(40 + r * std::sin(a)), uint32_t(40 - r * std::cos(a))};
        };
        const auto [px, py] = point(c.degrees, 16);
        EXPECT_EQ(at(p.view(), px, py), c.pointer) << c.state.value;
        // A quarter turn away is body.
        const auto [bx, by] = point(c.degrees + 90, 16);
        EXPECT_EQ(at(p.view(), bx, by), c.body) << c.state.value;
    }
}

TEST(VectorKnobTest, ValueArcRunsFromTheOriginToTheValue) {
    struct Case {
        float value, origin;
        Px top, left_end;  // the arc at 0 degrees and at -120 degrees
    };
    // A value's angle is -135 + 270 v. From origin 0.5 (0 degrees) to 0.25 (-67.5) the arc covers
    // the top but not -120; from 0.5 to 0 (-135) it covers both; a value equal to its origin draws
    // no accent.
    for (const Case& c : {Case{0.5f, 0.5f, TRACK, TRACK}, Case{1, 0, ACCENT, ACCENT},
                          Case{0.25f, 0.5f, ACCENT, TRACK}, Case{0, 0.5f, ACCENT, ACCENT}}) {
        OwnedPixmap p = paint_kind(ControlKind::knob, {0, 0, 40, 40},
                                   {.value = c.value, .origin = c.origin}, 40, 40);
        EXPECT_EQ(at(p.view(), 20, 2), c.top) << c.value << " from " << c.origin;
        // -120 degrees: left and a little below the centre.
        EXPECT_EQ(at(p.view(), uint32_t(20 - 17.6f * 0.866f), uint32_t(20 + 17.6f * 0.5f)),
                  c.left_end)
            << c.value << " from " << c.origin;
    }
}

// The 18 x 62 fader: thumb 10.8 high over a travel of 51.2; the track 3.24
// wide from x = 7.38.
TEST(VectorFaderTest, ThumbAndValueFillFollowTheValue) {
    struct Case {
        float value;
        uint32_t thumb_y;  // a row inside the thumb, off the grip
        Px track_at_30;
    };
    // The thumb's top is (1 - v) x 51.2: 0 for v = 1, 51.2 for v = 0 and 25.6 for v = 0.5, so rows
    // 9, 53 and 28 fall inside it. Column 8 lies in the track from 7.38 to 10.62.
    for (const Case& c : {Case{1, 9, ACCENT}, Case{0, 53, TRACK}, Case{0.5f, 28, TRACK}}) {
        OwnedPixmap p = paint_kind(ControlKind::fader, {0, 0, 18, 62}, {.value = c.value}, 18, 62);
        const Pixmap v = p.view();
        EXPECT_EQ(at(v, 3, c.thumb_y), opaque(58, 58, 64)) << c.value;
        // At 0.5 the thumb covers 25.6 to 36.4, hiding row 30 of the track, so it is not checked.
        if (c.value != 0.5f) {
            EXPECT_EQ(at(v, 8, 30), c.track_at_30) << c.value;
        }
        // Outside the track's column nothing but the thumb is drawn.
        EXPECT_EQ(at(v, 3, c.thumb_y > 30 ? 10 : 50), CLEAR) << c.value;
    }
    // Value 1: the fill starts at the thumb centre (5.4) and ends 5.4 above
    // the bottom; the track is grey above the thumb centre only under the thumb.
    OwnedPixmap top = paint_kind(ControlKind::fader, {0, 0, 18, 62}, {.value = 1}, 18, 62);
    // The fill ends at 62 - 5.4 = 56.6, so row 54 is accent and row 58 clear.
    EXPECT_EQ(at(top.view(), 8, 54), ACCENT);
    EXPECT_EQ(at(top.view(), 8, 58), CLEAR);
    // Hovered thumbs are lighter; the grip runs through the thumb's centre.
    OwnedPixmap lit =
        paint_kind(ControlKind::fader, {0, 0, 18, 62}, {.value = 1, .hovered = 1}, 18, 62);
    // Hover raises the thumb from (58, 58, 64) to (74, 74, 82); the grip pixel at (9, 5) is opaque
    // with red 236.
    EXPECT_EQ(at(lit.view(), 3, 9), opaque(74, 74, 82));
    EXPECT_EQ(at(lit.view(), 9, 5).data()[3], 255);
    EXPECT_EQ(at(lit.view(), 9, 5)[0], 236);
}

TEST(SteppedTrackTest, OneTickPairPerStepAlongTheTravel) {
    // 40 x 100: thumb 24, travel 76, ticks 1.2 high centred on y = 12 + (1 - t) 76.
    struct Case {
        uint16_t steps;
        size_t ticks;
    };
    // Fewer than 3 steps still give the two end ticks; 3 and 5 give one per step. Ticks are
    // counted as runs of non-clear pixels in columns 2 and 37, at both sides of the track.
    for (const Case& c : {Case{0, 2}, Case{1, 2}, Case{2, 2}, Case{3, 3}, Case{5, 5}}) {
        OwnedPixmap p = canvas(40, 100);
        Pixmap v = p.view();
        paint_stepped_track(VectorControl(ControlKind::selector).palette(), v, {0, 0, 40, 100},
                            Transform::identity(), c.steps);
        for (uint32_t x : {2u, 37u}) {
            size_t runs = 0;
            for (uint32_t y = 0; y < 100; ++y)
                if (at(v, x, y)[3] != 0 && (y == 0 || at(v, x, y - 1)[3] == 0)) ++runs;
            EXPECT_EQ(runs, c.ticks) << c.steps << " at x " << x;
        }
        // 1.2 high ticks cover 0.6 of their centre row.
        EXPECT_NEAR(at(v, 2, 88)[3], 153, 2) << "bottom tick centred on y 88";
        EXPECT_NEAR(at(v, 2, 12)[3], 153, 2) << "top tick centred on y 12";
    }
}

TEST(VectorToggleTest, ThreeStateMiddleIsADot) {
    // 40 x 40: ring radius 9, dot radius 3.52, lever 4.4 wide up to 17 from the centre.
    struct Case {
        uint16_t steps;
        float value;
        bool dot, up;
    };
    // With 3 steps 0.5 and 0.74 show the dot, 0.75 puts the lever up and 0.25 down; with 2 steps
    // 0.5 is already up, and with 0 steps 0.2 is down.
    for (const Case& c :
         {Case{3, 0.5f, true, false}, Case{3, 0.74f, true, false}, Case{3, 0.75f, false, true},
          Case{3, 0.25f, false, false}, Case{2, 0.5f, false, true}, Case{0, 0.2f, false, false}}) {
        OwnedPixmap p = paint_kind(ControlKind::toggle, {0, 0, 40, 40},
                                   {.value = c.value, .steps = c.steps}, 40, 40);
        const Pixmap v = p.view();
        EXPECT_EQ(at(v, 20, 20), POINTER) << c.value;
        EXPECT_EQ(at(v, 20, 14), c.up ? POINTER : TRACK) << c.value;
        EXPECT_EQ(at(v, 20, 26), !c.dot && !c.up ? POINTER : TRACK) << c.value;
        // Row 5 is 15 above the centre, beyond the ring of radius 9, so only a raised lever
        // reaching 17 paints it.
        EXPECT_EQ(at(v, 20, 5), c.up ? POINTER : CLEAR) << c.value;
    }
}

TEST(VectorPainterTest, ColourByStateForButtonsTabsAndActions) {
    struct Case {
        ControlKind kind;
        ControlState state;
        Px centre;
    };
    const Px none = CLEAR;
    for (const Case& c : {
             // action draws nothing at rest and translucent premultiplied grey when hovered or
             // pressed; canvas draws nothing at all.
             Case{ControlKind::button, {}, opaque(70, 70, 76)},
             Case{ControlKind::button, {.hovered = 1}, opaque(88, 88, 96)},
             Case{ControlKind::radio, {.value = 1, .pressed = 1}, ACCENT},
             Case{ControlKind::action, {}, none},
             Case{ControlKind::action, {.hovered = 1}, Px{22, 22, 22, 22}},
             Case{ControlKind::action, {.hovered = 1, .pressed = 1}, Px{48, 48, 48, 48}},
             Case{ControlKind::tab, {}, opaque(24, 24, 27)},
             // A flag byte of 2 still means set.
             Case{ControlKind::tab, {.selected = 2}, opaque(58, 58, 64)},
             Case{ControlKind::canvas, {.value = 1, .hovered = 1}, none},
         }) {
        OwnedPixmap p = paint_kind(c.kind, {0, 0, 40, 20}, c.state, 40, 20);
        EXPECT_EQ(at(p.view(), 12, 10), c.centre) << control_kind_name(c.kind);
    }
    // The tab's lamp: diameter 6 with its centre 0.8 x 6 + 3 from the right edge.
    for (auto [value, lamp] : {std::pair{0.0f, opaque(70, 70, 76)}, {1.0f, ACCENT}}) {
        OwnedPixmap p = paint_kind(ControlKind::tab, {0, 0, 40, 20}, {.value = value}, 40, 20);
        EXPECT_EQ(at(p.view(), 32, 10), lamp) << value;
    }
}

TEST(VectorPainterTest, ActionAtRestTouchesNoPixel) {
    OwnedPixmap p = paint_kind(ControlKind::action, {0, 0, 30, 30}, {.value = 1}, 30, 30);
    // Every byte stays zero, not just the centre.
    for (uint8_t b : p.bytes()) ASSERT_EQ(b, 0);
}

TEST(FieldControlTest, OutlineIsOneDevicePixelOnWholePixels) {
    // At scale 2 the field (1, 1, 30, 10) starts at device pixel 2.
    OwnedPixmap p =
        paint_kind(ControlKind::dropdown, {1, 1, 30, 10}, {}, 64, 24, Transform::from_scale(2));
    const Pixmap v = p.view();
    // Scaled by 2 the field spans device x 2 to 62 and y 2 to 22: rows 2 and 21 and column 2 are
    // the one-pixel outline, row 1, row 22 and column 1 stay clear, and the fill starts at row 3
    // and column 3.
    EXPECT_EQ(at(v, 20, 1), CLEAR);
    EXPECT_NE(at(v, 20, 2), CLEAR);
    EXPECT_EQ(at(v, 20, 3), opaque(24, 24, 27));
    EXPECT_EQ(at(v, 20, 20), opaque(24, 24, 27));
    EXPECT_NE(at(v, 20, 21), CLEAR);
    EXPECT_EQ(at(v, 20, 22), CLEAR);
    EXPECT_EQ(at(v, 1, 10), CLEAR);
    EXPECT_NE(at(v, 2, 10), CLEAR);
    EXPECT_EQ(at(v, 3, 10), opaque(24, 24, 27));
    // The chevron sits in the last min(h, 16) = 10 pixels, at their centre.
    EXPECT_EQ(at(v, 52, 12)[0], 237);
}

TEST(MakeVectorWidgetTest, EachKindGetsItsPainter) {
    // Kinds 0 to 12: scope and meter get their own painter types, canvas is only checked for not
    // reacting to hover, and every other kind is a VectorControl reporting that kind.
    for (uint16_t k = 0; k <= 12; ++k) {
        const auto kind = ControlKind(k);
        const auto w = make_vector_widget(kind);
        EXPECT_FALSE(w->hover_sensitive());
        if (kind == ControlKind::scope) {
            EXPECT_TRUE(dynamic_cast<HistoryTrace*>(w.get()));
        } else if (kind == ControlKind::meter) {
            EXPECT_TRUE(dynamic_cast<LedMeter*>(w.get()));
        } else if (kind != ControlKind::canvas) {
            ASSERT_EQ(dynamic_cast<VectorControl*>(w.get())->kind(), kind);
        }
    }
}

}  // namespace
}  // namespace fl
