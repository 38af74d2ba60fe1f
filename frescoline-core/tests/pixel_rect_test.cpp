/*
 * Tests the conversion of logical rectangles to whole device pixels and the integer rectangle
 * helpers. to_pixel_rect scales, then floors the left and top edges and ceils the right and
 * bottom. Infinite and too-large values saturate to int32, and a NaN edge gives zero.
 */
#include "frescoline-core/pixel_rect.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace fl {
namespace {

TEST(PixelSnapTest, OutwardToWholePixels) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr int32_t big = std::numeric_limits<int32_t>::max();
    struct Case {
        Rect rect;
        float scale;
        PixelRect want;
    };
    for (const Case& c : {
             // At scale 2 the first rectangle spans x 201 to 265 and y 200.5 to 264.5; y floors to
             // 200 and the bottom ceils to 265, so the height is 65.
             Case{{100.5f, 100.25f, 32, 32}, 1, {100, 100, 33, 33}},
             Case{{100.5f, 100.25f, 32, 32}, 2, {201, 200, 64, 65}},
             Case{{10, 20, 30, 40}, 1.25f, {12, 25, 38, 50}},
             Case{{-3.5f, 0, 2, 1}, 1, {-4, 0, 3, 1}},
             Case{{5, 5, -2, 3}, 1, {5, 5, 0, 3}},
             Case{{nan, 1, 2, nan}, 1, {0, 1, 0, 0}},
             Case{{-inf, 0, inf, 1}, 1, {std::numeric_limits<int32_t>::min(), 0, big, 1}},
             Case{{0, 0, 3e9f, 1}, 1, {0, 0, big, 1}},
         })
        EXPECT_EQ(to_pixel_rect(c.rect, c.scale), c.want)
            << c.rect.x << "," << c.rect.y << " " << c.rect.width << "x" << c.rect.height << " at "
            << c.scale;
}

TEST(PixelRectTest, IntersectionAndContainment) {
    const PixelRect a{0, 0, 10, 10};
    struct Case {
        PixelRect b;
        std::optional<PixelRect> common;
        bool a_contains_b;
    };
    for (const Case& c : {
             Case{{2, 2, 3, 3}, PixelRect{2, 2, 3, 3}, true},
             Case{{0, 0, 10, 10}, PixelRect{0, 0, 10, 10}, true},
             Case{{8, 8, 4, 4}, PixelRect{8, 8, 2, 2}, false},
             Case{{10, 0, 4, 4}, std::nullopt, false},  // edges touch, no area
             Case{{3, 3, 0, 2}, std::nullopt, false},   // empty is inside nothing
             Case{{INT32_MAX - 1, 0, INT32_MAX, 1}, std::nullopt, false},
         }) {
        EXPECT_EQ(intersect(a, c.b), c.common) << c.b.x << "," << c.b.y;
        EXPECT_EQ(contains(a, c.b), c.a_contains_b) << c.b.x << "," << c.b.y;
    }
    // Clipping to a 1120 x 1140 frame moves the left edge to 0, leaving width 15, and cuts the
    // bottom at 1140, leaving 40.
    EXPECT_EQ(clip_to_frame({-5, 1100, 20, 100}, 1120, 1140), (PixelRect{0, 1100, 15, 40}));
}

}  // namespace
}  // namespace fl
