/*
 * Pins down editor sizing: side_length scales a base side by zoom and host scale, rounding half
 * away from zero and clamping to the uint32 range. snap_zoom picks a zoom step, keeping the
 * smaller step on a tie and using 0.75 for negative or NaN input. editor_size_for answers a
 * requested window with the nearest of five sizes.
 */
#include "frescoline-clap/editor_size.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace fl {
namespace {

TEST(EditorSize, SideLengths) {
    EXPECT_EQ(side_length(1120, 1.0f, 1.0), 1120u);
    EXPECT_EQ(side_length(570, 1.0f, 1.0), 570u);
    EXPECT_EQ(side_length(1120, 1.5f, 2.0), 3360u);
    EXPECT_EQ(side_length(570, 1.5f, 2.0), 1710u);
    // 570 * 1.25 = 712.5, which rounds up to 713.
    EXPECT_EQ(side_length(570, 1.25f, 1.0), 713u);  // 712.5 rounds away from zero
    // A negative scale gives 0, and so does NaN below.
    EXPECT_EQ(side_length(570, 1.0f, -1.0), 0u);
    // An overflowing product is clamped to the largest uint32.
    EXPECT_EQ(side_length(570, 1.0f, 1e30), std::numeric_limits<uint32_t>::max());
    EXPECT_EQ(side_length(570, 1.0f, std::nan("")), 0u);
}

TEST(EditorSize, SnapZoomKeepsTheSmallerStepOnATie) {
    struct Case {
        float z, want;
    } cases[] = {{1.125f, 1.0f}, {0.875f, 0.75f}, {3.0f, 2.0f},  {1.3f, 1.25f},
                 {-5.0f, 0.75f}, {1.75f, 1.5f},   {1.76f, 2.0f}, {std::nanf(""), 0.75f}};
    for (const Case& c : cases) EXPECT_EQ(snap_zoom(c.z), c.want) << c.z;
}

TEST(EditorSize, RequestsAnsweredWithTheNearestOfFiveSizes) {
    struct Case {
        uint32_t w, h;
        double scale;
        float zoom;
        uint32_t want_w, want_h;
    } cases[] = {
        {1000, 1000, 1.0, 1.25f, 1400, 713},
        {1, 1, 1.0, 0.75f, 840, 428},
        {100000, 100000, 1.0, 2.0f, 2240, 1140},
        {1000, 1000, 0.0, 1.0f, 0, 0},
        {0, 0, 0.0, 1.0f, 0, 0},
        {2240, 1140, 2.0, 1.0f, 2240, 1140},
        {1120, 570, 1.0, 1.0f, 1120, 570},
    };
    for (const Case& c : cases) {
        const EditorSize s = editor_size_for(c.w, c.h, c.scale);
        EXPECT_EQ(s.zoom, c.zoom) << c.w << "x" << c.h << " at " << c.scale;
        EXPECT_EQ(s.width, c.want_w);
        EXPECT_EQ(s.height, c.want_h);
    }
}

}  // namespace
}  // namespace fl
