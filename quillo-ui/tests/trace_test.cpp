/*
 * Tests TraceRenderer::draw, which blends a polyline of TracePoints into a four-byte-per-pixel
 * Pixmap within a clip at a given scale. It draws an anti-aliased core of the style's width, an
 * optional glow beneath it and optional dashes. Canvas owns a filled pixmap and reads it back;
 * drawn() renders into a fresh canvas with a fresh renderer on the widest instruction set and
 * returns the bytes. The tests pin exact alphas for core, glow and dashes, and check that
 * non-finite points and short inputs are left out and that nothing lands outside pixmap or clip.
 * They also check that drawing strip by strip matches a whole draw, and that tables and segments
 * are rebuilt only when needed, across draws and moves.
 */
#include "quillo-ui/trace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <vector>

#include "frescoline-base/alloc_counter.hpp"
#include "frescoline-core/png.hpp"

namespace quillo {
namespace {

// Used both as points that must be left out and as a dash length that must give a solid core.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// The scope's trace: a soft glow under a 1.3-unit core.
const TraceStyle SCOPE{
    .glow = GlowStyle{.width = 2.5f, .radius = 2.0f, .gain = 0.75f, .max_alpha = 0.3f},
    .opacity = 1.0f,
    .width = 1.3f,
    .colour = {111, 224, 196}};

// A pixmap owned by the test, filled with one byte value, with a view for drawing and readers for
// pixels, alpha and a byte copy.
struct Canvas {
    // Dereferencing create's result assumes the pixmap was made.
    Canvas(uint32_t w, uint32_t h, uint8_t fill = 0)
        : owned(*fl::OwnedPixmap::create(w, h)), px(owned.view()) {
        std::fill(owned.bytes().begin(), owned.bytes().end(), fill);
    }
    fl::PixelRect all() const {
        return {0, 0, static_cast<int32_t>(px.width()), static_cast<int32_t>(px.height())};
    }
    std::array<uint8_t, 4> at(uint32_t x, uint32_t y) const {
        const uint8_t* p = px.pixel(x, y);
        return {p[0], p[1], p[2], p[3]};
    }
    uint8_t alpha(uint32_t x, uint32_t y) const { return px.pixel(x, y)[3]; }
    // A copy, so later draws into the canvas leave the returned bytes alone.
    std::vector<uint8_t> bytes() const { return {px.bytes().begin(), px.bytes().end()}; }

    // owned must stay declared before px: members initialise in declaration order, and px is built
    // from owned.view().
    fl::OwnedPixmap owned;
    fl::Pixmap px;
};

std::vector<TracePoint> horizontal(float x0, float x1, float y) {
    return {{x0, y}, {x1, y}};
}

// A smooth wave of n points across [x0, x1], one and a half cycles.
std::vector<TracePoint> wave(size_t n, float x0, float x1, float mid, float amp) {
    std::vector<TracePoint> pts;
    for (size_t i = 0; i < n; ++i) {
        const float u = static_cast<float>(i) / static_cast<float>(n - 1);
        // sin(3πu) goes through one and a half cycles as u runs from 0 to 1; unlike the golden
        // tests, this uses the maths library.
        pts.push_back({x0 + u * (x1 - x0),
                       mid - amp * static_cast<float>(std::sin(3.0 * std::numbers::pi * u))});
    }
    return pts;
}

// The canvas starts at zero and the renderer is new, so the bytes depend only on the points, style
// and scale.
std::vector<uint8_t> drawn(const std::vector<TracePoint>& pts, const TraceStyle& style, uint32_t w,
                           uint32_t h, float scale = 1.0f) {
    Canvas c(w, h);
    TraceRenderer r(fl::widest_isa());
    r.draw(c.px, pts, style, c.all(), scale);
    return c.bytes();
}

bool any_drawn(const std::vector<uint8_t>& bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; });
}

TEST(TraceCore, CoversItsRowAndHalfAColumnAtEachEnd) {
    const TraceStyle style{.width = 1.0f, .colour = {200, 100, 50}};
    Canvas c(32, 20);
    TraceRenderer r(fl::widest_isa());
    // The line at y = 10.5 runs through the centre of row 10, and its ends at x = 2.5 and 28.5 are
    // the centres of columns 2 and 28.
    r.draw(c.px, horizontal(2.5f, 28.5f, 10.5f), style, c.all(), 1.0f);
    // Pins the reach at 1.5 for a width-1 core with no glow.
    EXPECT_EQ(r.reach(), 1.5f);

    // At an end column the core covers half: 200 × 0.5 = 100, 100 × 0.5 = 50, 50 × 0.5 = 25, and
    // alpha 255 × 0.5 = 127.5 rounds up to 128.
    const std::array<uint8_t, 4> none{0, 0, 0, 0}, full{200, 100, 50, 255}, half{100, 50, 25, 128};
    for (uint32_t y = 0; y < 20; ++y) {
        for (uint32_t x = 0; x < 32; ++x) {
            // A width-1 core centred on row 10 reaches no neighbouring row. Past each end column
            // there is nothing.
            const auto want = y != 10               ? none
                              : (x == 2 || x == 28) ? half
                              : (x > 2 && x < 28)   ? full
                                                    : none;
            ASSERT_EQ(c.at(x, y), want) << x << "," << y;
        }
    }
}

TEST(TraceCore, ColumnCoverageFollowsTheSlope) {
    // An anti-aliased line of width 1 covers sqrt(1 + slope^2) pixels of a
    // column on average over many phases, however many segments and row groups it crosses.
    const TraceStyle style{.width = 1.0f, .colour = {255, 255, 255}};
    for (const float slope : {0.0f, 0.53f, 1.27f, 3.31f}) {
        std::vector<TracePoint> pts;
        // Points are 4 apart in x. The steepest line ends at y = 5.3 + 3.31 × 64 ≈ 217, inside the
        // 220 rows.
        for (int i = 0; i <= 16; ++i) pts.push_back({4.0f * i, 5.3f + slope * 4.0f * i});
        Canvas c(64, 220);
        TraceRenderer r(fl::widest_isa());
        r.draw(c.px, pts, style, c.all(), 1.0f);
        double total = 0;
        // Columns 8 to 55 stay clear of both ends, giving the 48 columns averaged below.
        for (uint32_t x = 8; x < 56; ++x) {
            for (uint32_t y = 0; y < 220; ++y) total += c.alpha(x, y) / 255.0;
        }
        const double want = std::sqrt(1.0 + slope * slope);
        // Within 2% of the exact area for each slope.
        EXPECT_NEAR(total / 48.0, want, 0.02 * want) << "slope " << slope;
    }
}

TEST(TraceGlow, ScopeProfileIsCappedAndEndsWithinSevenAndThreeQuarterPixels) {
    Canvas c(120, 42);
    TraceRenderer r(fl::widest_isa());
    r.draw(c.px, horizontal(0.5f, 119.5f, 20.5f), SCOPE, c.all(), 1.0f);
    // The profile starts at max_alpha, 0.3, so the glow is capped there.
    EXPECT_EQ(r.glow_profile().front(), 0.3f);
    EXPECT_GT(r.reach(), 6.0f);
    EXPECT_LE(r.reach(), 7.75f);

    // The core fully covers the line's own pixel, so the glow under it does not show.
    EXPECT_EQ(c.at(60, 20), (std::array<uint8_t, 4>{111, 224, 196, 255}));
    // Alpha by whole-pixel distance from the line: the core's edge over the
    // capped glow, then the glow's tail.
    const std::array<uint8_t, 9> by_distance{255, 103, 58, 36, 18, 6, 1, 0, 0};
    for (uint32_t d = 0; d < by_distance.size(); ++d) {
        EXPECT_EQ(c.alpha(60, 20 + d), by_distance[d]) << d;
        EXPECT_EQ(c.alpha(60, 20 - d), by_distance[d]) << d;
    }
    for (uint32_t y = 0; y < 42; ++y) {
        // Rows more than 7 from row 20 are untouched, matching the reach of at most 7.75.
        if (y < 13 || y > 27) {
            ASSERT_EQ(c.alpha(60, y), 0) << y;
        }
    }
}

TEST(TraceGlow, FadesAtTheEndsOfTheTrace) {
    Canvas c(120, 42);
    TraceRenderer r(fl::widest_isa());
    r.draw(c.px, horizontal(20.5f, 100.5f, 20.5f), SCOPE, c.all(), 1.0f);
    struct Case {
        uint32_t x;
        uint8_t on_line, two_away;
    };
    // At an end the core is half covered and the glow about half as strong;
    // three pixels beyond it almost nothing is left.
    for (const Case k : {Case{14, 0, 0}, Case{17, 3, 2}, Case{20, 147, 30}, Case{23, 255, 54},
                         Case{60, 255, 58}, Case{100, 147, 30}, Case{103, 3, 2}}) {
        EXPECT_EQ(c.alpha(k.x, 20), k.on_line) << k.x;
        EXPECT_EQ(c.alpha(k.x, 22), k.two_away) << k.x;
    }
}

TEST(TraceGlow, RadiusZeroBlursLikeOnePixel) {
    TraceStyle zero = SCOPE, one = SCOPE;
    zero.glow->radius = 0.0f;
    one.glow->radius = 1.0f;
    const auto pts = wave(40, 3.0f, 90.0f, 20.0f, 12.0f);
    const auto bytes = drawn(pts, zero, 96, 40);
    // Radius 0 must draw exactly as radius 1.
    EXPECT_EQ(bytes, drawn(pts, one, 96, 40));
    TraceStyle core = SCOPE;
    core.glow.reset();
    // Removing the glow changes the bytes, so the compared glows are really drawn.
    EXPECT_NE(bytes, drawn(pts, core, 96, 40));
}

TEST(TraceDash, FourOnFourOffAtOneAndAHalfRepeatsEveryTwelvePixels) {
    const TraceStyle style{.dashed = true,
                           .dash_on = 4.0f,
                           .dash_off = 4.0f,
                           .width = 1.0f,
                           .colour = {255, 255, 255}};
    Canvas c(110, 12);
    TraceRenderer r(fl::widest_isa());
    // Three points: the arc length runs on across the joint at x = 37.25.
    const std::vector<TracePoint> pts{{0.25f, 5.5f}, {37.25f, 5.5f}, {108.25f, 5.5f}};
    r.draw(c.px, pts, style, c.all(), 1.5f);
    // Six pixels on, six off, dash edges anti-aliased over one pixel.
    const std::array<uint8_t, 12> period{191, 255, 255, 255, 255, 255, 64, 0, 0, 0, 0, 0};
    // Starts at 12 and stops before 108, keeping clear of the faded trace ends.
    for (uint32_t x = 12; x < 108; ++x) {
        ASSERT_EQ(c.alpha(x, 5), period[x % 12]) << x;
    }
}

TEST(TraceDash, PeriodOfZeroOrLessDrawsASolidCore) {
    struct Case {
        float on, off;
    };
    const auto pts = wave(30, 2.0f, 70.0f, 16.0f, 10.0f);
    TraceStyle solid = SCOPE;
    const auto want = drawn(pts, solid, 72, 32, 1.5f);
    // 0 + 0 and 4 - 4 give a period of zero, -1 - 2 a negative one, and NaN compares false. All
    // must match the undashed draw.
    for (const Case k : {Case{0, 0}, Case{4, -4}, Case{-1, -2}, Case{NaN, 4}}) {
        TraceStyle dashed = SCOPE;
        dashed.dashed = true;
        dashed.dash_on = k.on;
        dashed.dash_off = k.off;
        EXPECT_EQ(drawn(pts, dashed, 72, 32, 1.5f), want) << k.on << " " << k.off;
    }
}

TEST(TracePoints, NonFinitePointsAreLeftOut) {
    TraceStyle style = SCOPE;
    // Dashed, so a left-out point must also leave the arc length, and thus the dash phase,
    // unchanged.
    style.dashed = true;
    style.dash_on = 3.0f;
    style.dash_off = 2.0f;
    const auto pts = wave(20, 4.0f, 60.0f, 16.0f, 10.0f);
    const auto want = drawn(pts, style, 64, 32);
    ASSERT_TRUE(any_drawn(want));
    const std::array<TracePoint, 4> bad{TracePoint{NaN, 10.0f}, TracePoint{30.0f, NaN},
                                        TracePoint{INF, 10.0f}, TracePoint{30.0f, -INF}};
    // Inserted before the first point, in the middle and after the last.
    for (const size_t at : {size_t{0}, size_t{10}, pts.size()}) {
        for (const TracePoint b : bad) {
            auto with = pts;
            with.insert(with.begin() + static_cast<std::ptrdiff_t>(at), b);
            EXPECT_EQ(drawn(with, style, 64, 32), want) << at << ": " << b.x << "," << b.y;
        }
    }
    // Only one finite point remains, so nothing is drawn.
    EXPECT_FALSE(any_drawn(drawn({{NaN, 1.0f}, {10.0f, 10.0f}, {20.0f, INF}}, style, 64, 32)));
}

TEST(TracePoints, FewerThanTwoDrawNothing) {
    for (const auto& pts : {std::vector<TracePoint>{}, std::vector<TracePoint>{{20.0f, 10.0f}}}) {
        // The fill 0x5A shows any byte the draw writes.
        Canvas c(40, 20, 0x5A);
        TraceRenderer r(fl::widest_isa());
        r.draw(c.px, pts, SCOPE, c.all(), 1.0f);
        EXPECT_EQ(c.bytes(), std::vector<uint8_t>(40 * 20 * 4, 0x5A)) << pts.size();
    }
}

TEST(TraceClip, NothingIsWrittenOutsideThePixmapOrTheClip) {
    constexpr uint32_t W = 40, H = 30;
    // Guard bytes on both sides of the pixmap's span catch writes outside it.
    constexpr size_t GUARD = 256;
    constexpr int32_t BIG = std::numeric_limits<int32_t>::max();
    constexpr int32_t SMALL = std::numeric_limits<int32_t>::min();
    const TraceStyle style{
        .glow = GlowStyle{.width = 8.0f, .radius = 4.0f, .gain = 2.0f, .max_alpha = 0.8f},
        .opacity = 1.0f,
        .width = 6.0f,
        .colour = {250, 10, 90}};
    // Far beyond every edge of the pixmap.
    std::vector<TracePoint> pts;
    // x runs from -40 to 80 and y from -10 to 45.2, past every edge of the 40 × 30 pixmap.
    for (int i = 0; i <= 24; ++i) pts.push_back({-40.0f + 5.0f * i, -10.0f + 2.3f * i});

    // The clips include ones inside, covering, reaching past the pixmap, near the int32 limits, of
    // negative width and empty.
    const std::array<fl::PixelRect, 8> clips{fl::PixelRect{5, 4, 20, 15},
                                             fl::PixelRect{-100, -100, 1000, 1000},
                                             fl::PixelRect{30, 20, 100, 100},
                                             fl::PixelRect{BIG - 5, 0, 100, 10},
                                             fl::PixelRect{SMALL, SMALL, BIG, BIG},
                                             fl::PixelRect{10, 10, -5, 8},
                                             fl::PixelRect{0, 0, 0, 0},
                                             fl::PixelRect{-BIG, -BIG, BIG, BIG}};
    for (const fl::PixelRect clip : clips) {
        std::vector<uint8_t> buffer(GUARD + W * H * 4 + GUARD, 0x33);
        auto px = *fl::Pixmap::view(std::span(buffer).subspan(GUARD, W * H * 4), W, H);
        TraceRenderer r(fl::widest_isa());
        r.draw(px, pts, style, clip, 1.0f);

        // The clip's overlap with the pixmap, computed in 64 bits so extreme clips cannot wrap.
        const int64_t x0 = std::max<int64_t>(clip.x, 0), y0 = std::max<int64_t>(clip.y, 0);
        const int64_t x1 = std::min<int64_t>(clip.right(), W);
        const int64_t y1 = std::min<int64_t>(clip.bottom(), H);
        size_t changed = 0;
        for (size_t i = 0; i < buffer.size(); ++i) {
            if (buffer[i] == 0x33) continue;
            ++changed;
            // Every changed byte must lie in the pixmap's span, and its pixel inside the overlap.
            ASSERT_TRUE(i >= GUARD && i < GUARD + W * H * 4) << "byte " << i;
            const int64_t p = static_cast<int64_t>(i - GUARD) / 4;
            ASSERT_TRUE(p % W >= x0 && p % W < x1 && p / W >= y0 && p / W < y1)
                << "pixel " << p % W << "," << p / W << " clip " << clip.x << "," << clip.y;
        }
        // Some byte must change exactly when the overlap is not empty.
        EXPECT_EQ(changed > 0, x0 < x1 && y0 < y1) << clip.x << "," << clip.y;
    }
}

// A partial repaint draws the trace once a damaged strip, each clipped to
// the strip's band of rows, with one renderer, into a scratch that reaches
// just to the strip's far corner: every strip must hold the bytes a whole draw
// gives there, on a background that is not blank, whatever the renderer drew
// before, and the trace's segments are built once.
TEST(TraceClip, EachStripHoldsWhatAWholeDrawGivesThere) {
    constexpr uint32_t W = 300, H = 120;
    const std::vector<TracePoint> pts = wave(256, 3.0f, 297.0f, 60.0f, 45.0f);
    TraceStyle dashed = SCOPE;
    dashed.dashed = true;
    dashed.dash_on = 4.0f;
    dashed.dash_off = 3.0f;
    TraceStyle plain = SCOPE;
    plain.glow = std::nullopt;
    plain.width = 2.0f;
    TraceStyle dashed_plain = plain;
    dashed_plain.dashed = true;
    dashed_plain.dash_on = 2.5f;
    dashed_plain.dash_off = 1.5f;
    struct Look {
        const char* name;
        TraceStyle style;
        float scale;
    };
    const std::array<Look, 5> looks{Look{"glow", SCOPE, 2.0f}, Look{"glow", SCOPE, 0.75f},
                                    Look{"dashed glow", dashed, 1.5f}, Look{"plain", plain, 1.0f},
                                    Look{"dashed plain", dashed_plain, 1.25f}};
    for (const Look& look : looks) {
        Canvas whole(W, H, 0x46);
        // The whole draw uses SSE2 as the reference for both instruction sets' strips.
        TraceRenderer(fl::Isa::Sse2).draw(whole.px, pts, look.style, whole.all(), look.scale);
        for (const fl::Isa isa : {fl::Isa::Sse2, fl::Isa::Avx2}) {
            if (isa == fl::Isa::Avx2 && fl::widest_isa() < fl::Isa::Avx2) continue;
            for (const int32_t width : {64, 37, 1}) {
                Canvas strips(W, H, 0x46);
                TraceRenderer r(isa);
                // Another trace drawn first, into a larger pixmap: the
                // renderer must not reuse its segments for this one.
                Canvas other(W + 80, H + 60);
                // A larger pixmap and a slightly different wave, so segments kept from this draw
                // would give wrong bytes for pts.
                r.draw(other.px, wave(256, 3.0f, 297.0f, 58.0f, 45.0f), look.style, other.all(),
                       look.scale);
                std::vector<fl::PixelRect> clips;
                // Strips start at x = -5 and run past the right edge.
                for (int32_t x = -5, k = 0; x < static_cast<int32_t>(W); x += width, ++k) {
                    // Bands of rows that start and end at odd places, some
                    // cutting through the glow.
                    const int32_t top = (k * 29) % 70 - 9, rows = 17 + (k * 41) % 90;
                    clips.push_back({x, top, width, rows});
                }
                for (const fl::PixelRect clip : clips) {
                    // The clip's far edge clamped to [1, most], so the scratch reaches just to the
                    // clip's far corner within the pixmap.
                    const auto far = [](int32_t at, int32_t size, uint32_t most) {
                        return static_cast<uint32_t>(std::clamp(at + size, 1, int32_t(most)));
                    };
                    Canvas scratch(far(clip.x, clip.width, W), far(clip.y, clip.height, H), 0x46);
                    // Scratch and whole share the origin, so clip coordinates mean the same pixels
                    // in both.
                    r.draw(scratch.px, pts, look.style, clip, look.scale);
                    const uint32_t x0 = static_cast<uint32_t>(std::max(clip.x, 0));
                    for (uint32_t y = static_cast<uint32_t>(std::max(clip.y, 0));
                         y < scratch.px.height(); ++y)
                        for (uint32_t x = x0; x < scratch.px.width(); ++x)
                            std::memcpy(strips.px.pixel(x, y), scratch.px.pixel(x, y), 4);
                }
                // Two builds over the other trace and every strip draw of pts.
                EXPECT_EQ(r.segment_builds(), 2u);
                for (uint32_t y = 0; y < H; ++y) {
                    for (uint32_t x = 0; x < W; ++x) {
                        const bool inside =
                            std::any_of(clips.begin(), clips.end(), [&](fl::PixelRect c) {
                                return int64_t{x} >= c.x && int64_t{x} < c.right() &&
                                       int64_t{y} >= c.y && int64_t{y} < c.bottom();
                            });
                        // Pixels inside some clip must hold the whole draw's bytes; all others
                        // keep the 0x46 fill.
                        const std::array<uint8_t, 4> want =
                            inside ? whole.at(x, y)
                                   : std::array<uint8_t, 4>{0x46, 0x46, 0x46, 0x46};
                        ASSERT_EQ(strips.at(x, y), want)
                            << look.name << " at scale " << look.scale << ", strips " << width
                            << " wide, isa " << static_cast<int>(isa) << ", pixel " << x << ","
                            << y;
                    }
                }
            }
        }
    }
}

TEST(TraceStyleCache, ProfileIsRebuiltOnlyForANewWidthGlowOrScale) {
    struct Case {
        const char* what;
        void (*change)(TraceStyle&, float&);
        uint64_t builds;
    };
    // Dashes, opacity and colour reuse the profile; core width, any glow field and scale rebuild
    // it.
    const Case cases[] = {
        {"same", [](TraceStyle&, float&) {}, 1},
        {"dashes", [](TraceStyle& s, float&) { s.dashed = true, s.dash_on = 2, s.dash_off = 3; },
         1},
        {"opacity", [](TraceStyle& s, float&) { s.opacity = 0.5f; }, 1},
        {"colour",
         [](TraceStyle& s, float&) {
             s.colour = {1, 2, 3};
         },
         1},
        {"width", [](TraceStyle& s, float&) { s.width = 1.4f; }, 2},
        {"glow width", [](TraceStyle& s, float&) { s.glow->width = 3.0f; }, 2},
        {"radius", [](TraceStyle& s, float&) { s.glow->radius = 3.0f; }, 2},
        {"gain", [](TraceStyle& s, float&) { s.glow->gain = 0.5f; }, 2},
        {"max alpha", [](TraceStyle& s, float&) { s.glow->max_alpha = 0.4f; }, 2},
        {"no glow", [](TraceStyle& s, float&) { s.glow.reset(); }, 2},
        {"scale", [](TraceStyle&, float& scale) { scale = 2.0f; }, 2},
    };
    const auto pts = wave(64, 2.0f, 94.0f, 24.0f, 16.0f);
    for (const Case& k : cases) {
        Canvas c(96, 48);
        TraceRenderer r(fl::widest_isa());
        r.draw(c.px, pts, SCOPE, c.all(), 1.0f);
        TraceStyle style = SCOPE;
        float scale = 1.0f;
        k.change(style, scale);
        r.draw(c.px, pts, style, c.all(), scale);
        EXPECT_EQ(r.profile_builds(), k.builds) << k.what;
        // Drawing again with the same style and scale must neither rebuild nor allocate.
        fl::testing::AllocationScope allocations;
        r.draw(c.px, pts, style, c.all(), scale);
        EXPECT_EQ(r.profile_builds(), k.builds) << k.what;
        EXPECT_EQ(allocations.count(), 0u) << k.what;
    }
}

TEST(TraceStyleCache, AMoveTakesWhatWasBuiltAndWhatIsLeftStartsAgain) {
    const auto pts = wave(64, 2.0f, 94.0f, 24.0f, 16.0f);
    const std::vector<uint8_t> want = drawn(pts, SCOPE, 96, 48);
    TraceRenderer first(fl::widest_isa());
    Canvas c(96, 48);
    first.draw(c.px, pts, SCOPE, c.all(), 1.0f);
    TraceRenderer second(std::move(first));
    TraceRenderer third(fl::widest_isa());
    third = std::move(second);
    // Moved to, then moved from by construction and by assignment: each has
    // built its tables and segments once when it has drawn.
    for (TraceRenderer* r : {&third, &first, &second}) {
        Canvas again(96, 48);
        r->draw(again.px, pts, SCOPE, again.all(), 1.0f);
        // Every renderer, moved to or from, draws the same bytes as a fresh one.
        EXPECT_EQ(again.bytes(), want);
        EXPECT_EQ(r->profile_builds(), 1u);
        EXPECT_EQ(r->segment_builds(), 1u);
    }
}

TEST(TracePicture, GlowUnderADashedCore) {
    // A 200 x 80 plot at zoom 2 on the editor's dark ground, written for a look.
    Canvas c(400, 160);
    // Fills every pixel with an opaque dark colour (18, 22, 21).
    for (size_t i = 0; i < c.owned.bytes().size(); i += 4) {
        c.owned.bytes()[i] = 18, c.owned.bytes()[i + 1] = 22, c.owned.bytes()[i + 2] = 21;
        c.owned.bytes()[i + 3] = 255;
    }
    TraceStyle style = SCOPE;
    style.dashed = true;
    style.dash_on = 4.0f;
    style.dash_off = 3.0f;
    TraceRenderer r(fl::widest_isa());
    r.draw(c.px, wave(256, 12.0f, 388.0f, 80.0f, 56.0f), style, c.all(), 2.0f);
    const auto png = fl::encode_png(c.px);
    // Only a successful encoding is checked; the picture is written for viewing.
    ASSERT_TRUE(png.ok()) << png.error_message();
    // The directory must exist before the stream can open the file.
    std::filesystem::create_directories(QUILLO_UI_OUT_DIR);
    std::ofstream(QUILLO_UI_OUT_DIR "/trace_glow_dashed.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.value().data()),
               static_cast<std::streamsize>(png.value().size()));
}

}  // namespace
}  // namespace quillo
