/*
 * Checks PixelRect's intersect, overlaps, unite, contains, from_edges and inflate against tables
 * of cases. Each pair is tried in both orders, including empty and negative sizes and coordinates
 * near the i32 limits.
 */
#include "frescoline-base/rect.hpp"

#include <gtest/gtest.h>

#include <optional>

using namespace fl;

namespace {

constexpr int32_t MIN = INT32_MIN;
constexpr int32_t MAX = INT32_MAX;

// Prints x, y, width and height for the failure traces.
std::string text(const PixelRect& r) {
    return "{" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) +
           "," + std::to_string(r.height) + "}";
}

}  // namespace

// Intersection works at compile time; the overlap runs from 2 to 4 on each axis.
static_assert(intersect({0, 0, 4, 4}, {2, 2, 4, 4}) == PixelRect{2, 2, 2, 2});

// Each pair both ways round: the common part, the box round both, and
// whether the first holds the second.
TEST(PixelRectOps, IntersectUniteContain) {
    struct Case {
        PixelRect a, b;
        // nullopt where the two rectangles share no area.
        std::optional<PixelRect> common;
        PixelRect both;
        bool a_contains_b;
    };
    const PixelRect a{0, 0, 10, 10};
    for (const Case& c : {
             // For {8,8,4,4} against a, the overlap runs from 8 to 10 (width 2) and the union
             // reaches 12.
             Case{a, {2, 2, 3, 3}, PixelRect{2, 2, 3, 3}, a, true},
             Case{a, a, a, a, true},
             Case{a, {8, 8, 4, 4}, PixelRect{8, 8, 2, 2}, {0, 0, 12, 12}, false},
             Case{a, {10, 0, 4, 4}, std::nullopt, {0, 0, 14, 10}, false},  // edges touch
             Case{a, {0, -3, 10, 3}, std::nullopt, {0, -3, 10, 13}, false},
             Case{a, {20, 30, 5, 5}, std::nullopt, {0, 0, 25, 35}, false},
             // Empty is inside nothing and adds nothing.
             Case{a, {3, 3, 0, 2}, std::nullopt, a, false},
             Case{a, {3, 3, -5, 2}, std::nullopt, a, false},
             Case{{4, 4, 0, 0}, {5, 5, -1, 3}, std::nullopt, {}, false},
             Case{{4, 4, 0, 9}, {5, 5, 1, 1}, std::nullopt, {5, 5, 1, 1}, false},
             // Near the i32 limits: edges are worked out in 64 bits and a
             // side past the range saturates.
             Case{a, {MAX - 1, 0, MAX, 1}, std::nullopt, {0, 0, MAX, 10}, false},
             Case{{MAX - 5, MAX - 5, MAX, MAX},
                  {MAX - 3, MAX - 3, 2, 2},
                  PixelRect{MAX - 3, MAX - 3, 2, 2},
                  {MAX - 5, MAX - 5, MAX, MAX},
                  true},
             Case{
                 {MIN, MIN, MAX, MAX}, {0, 0, MAX, MAX}, std::nullopt, {MIN, MIN, MAX, MAX}, false},
             Case{{-10, -10, MAX, MAX},
                  {MIN, 0, MAX, 5},
                  PixelRect{-10, 0, 9, 5},
                  {MIN, -10, MAX, MAX},
                  false},
         }) {
        SCOPED_TRACE(text(c.a) + " " + text(c.b));
        // Edges are half-open: a ending at 10 and a box starting at 10 share nothing.
        EXPECT_EQ(intersect(c.a, c.b), c.common);
        EXPECT_EQ(intersect(c.b, c.a), c.common);
        EXPECT_EQ(overlaps(c.a, c.b), c.common.has_value());
        // In the last case, b's right edge is MIN + MAX = -1, so the common width is -1 - (-10) =
        // 9. The union's width, MAX - 10 - MIN, exceeds the range and saturates to MAX.
        EXPECT_EQ(unite(c.a, c.b), c.both);
        EXPECT_EQ(unite(c.b, c.a), c.both);
        EXPECT_EQ(contains(c.a, c.b), c.a_contains_b);
    }
}

TEST(PixelRectOps, EdgesAndInflateSaturate) {
    constexpr int64_t FAR = int64_t{1} << 40;
    struct Case {
        PixelRect got, want;
    };
    for (const Case& c : {
             // from_edges takes left, top, right and bottom. A right edge left of the left one
             // gives width 0, and edges past the i32 range clamp first, so FAR and FAR + 4 both
             // become MAX.
             Case{PixelRect::from_edges(-3, 2, 5, 9), {-3, 2, 8, 7}},
             Case{PixelRect::from_edges(5, 5, 2, 9), {5, 5, 0, 4}},
             Case{PixelRect::from_edges(-FAR, 0, FAR, 1), {MIN, 0, MAX, 1}},
             Case{PixelRect::from_edges(FAR, -FAR, FAR + 4, -FAR + 4), {MAX, MIN, 0, 0}},
             Case{inflate({0, 0, 4, 4}, 1), {-1, -1, 6, 6}},
             Case{inflate({0, 0, 4, 4}, -1), {1, 1, 2, 2}},
             Case{inflate({0, 0, 2, 6}, -2), {2, 2, 0, 2}},
             Case{inflate({MIN, 0, MAX, MAX}, 1), {MIN, -1, MAX, MAX}},
         }) {
        // inflate moves every edge out by n, or in when n is negative. A width of 2 shrunk by 2 on
        // each side would be -2 and stays 0, and an edge at MIN cannot move further out.
        EXPECT_EQ(c.got, c.want) << text(c.got);
    }
    EXPECT_TRUE(inflate({0, 0, 2, 6}, -2).empty());
    // right() is int64, and MAX - 1 plus width 1 is exactly MAX.
    EXPECT_EQ(PixelRect::from_edges(MAX - 1, 0, MAX, 1).right(), int64_t{MAX});
}
