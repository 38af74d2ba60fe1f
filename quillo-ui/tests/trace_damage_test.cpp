#include "quillo-ui/trace_damage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quillo {
namespace {

bool inside_some(const std::vector<fl::PixelRect>& rects, const fl::PixelRect& box) {
    // Every pixel of the box lies in one of the rectangles.
    for (int32_t y = box.y; y < box.bottom(); ++y)
        for (int32_t x = box.x; x < box.right(); ++x) {
            bool found = false;
            for (const fl::PixelRect& r : rects) found |= fl::contains(r, {x, y, 1, 1});
            if (!found) return false;
        }
    return true;
}

// The strips hold every pixel of every box; a flat trace comes as one
// rectangle and a steep one in several; a point that cannot be placed
// damages everything.
TEST(TraceDamage, StripsHoldEveryBoxAndAPointThatCannotBePlacedDamagesAll) {
    std::vector<TracePoint> flat, steep;
    for (int i = 0; i <= 40; ++i) {
        flat.push_back({10.0f + 10.0f * float(i), 50.0f + 0.1f * float(i)});
        steep.push_back({10.0f + 10.0f * float(i), 200.0f + 120.0f * std::sin(0.4f * float(i))});
    }
    for (const auto* points : {&flat, &steep}) {
        std::vector<fl::PixelRect> ink;
        add_trace_ink(ink, *points, 3.5f);
        ASSERT_EQ(ink.size(), points->size() - 1);
        const std::vector<fl::PixelRect> strips = ink_strips(ink, 0, 430, 64);
        for (const fl::PixelRect& box : ink) EXPECT_TRUE(inside_some(strips, box));
        if (points == &flat) {
            EXPECT_EQ(strips.size(), 1u);
        } else {
            EXPECT_GT(strips.size(), 1u);
        }
    }

    std::vector<TracePoint> broken = flat;
    broken[7].y = NAN;  // left out by the renderer, which joins its neighbours
    std::vector<fl::PixelRect> ink;
    add_trace_ink(ink, broken, 3.5f);
    EXPECT_EQ(ink.size(), flat.size() - 2);
    const fl::PixelRect anywhere = ink_box(0, 0, NAN, 5, 1);
    EXPECT_TRUE(fl::contains(anywhere, {-100000, -100000, 200000, 200000}));
}

}  // namespace
}  // namespace quillo
