/*
 * Tests ParamKey, which maps between flat parameter indices and structured keys. A key is either a
 * global number or an oscillator with one of its parameters, and curve parameters also carry a
 * curve shape and an element. from_index returns nullopt past the table, and index() stops the
 * process with a message on keys outside the layout. range() must copy the matching param_table
 * record field for field.
 */
#include "brindlewax-engine/param_key.hpp"

#include <gtest/gtest.h>

#include "brindlewax-engine/param_table.hpp"
#include "frescoline-base/alloc_counter.hpp"

namespace {

using bw::OscParam;
using bw::ParamKey;

TEST(ParamKey, FromIndexTable) {
    struct Case {
        uint32_t index;
        ParamKey key;
    };
    // Layout traced from these cases: globals take 0..63, then each oscillator takes 87 indices.
    // Those are 13 plain parameters (Level at 64 to Closed at 76) and two curve shapes of 37 each:
    // 7 segment weights, 8 point Ys, 7 segment shapes, 7 segment walks and 8 point walks. Shape 1
    // starts at 64 + 13 + 37 = 114, and oscillator 1 at 151.
    const Case cases[] = {
        {0, ParamKey::global_param(0)},
        {63, ParamKey::global_param(63)},
        {64, ParamKey::osc_param(0, OscParam::Level)},
        {73, ParamKey::osc_param(0, OscParam::Fine)},
        {75, ParamKey::osc_param(0, OscParam::Points)},
        {76, ParamKey::osc_param(0, OscParam::Closed)},
        {77, ParamKey::osc_param(0, OscParam::SegWeight, 0, 0)},
        {83, ParamKey::osc_param(0, OscParam::SegWeight, 0, 6)},
        {84, ParamKey::osc_param(0, OscParam::PointY, 0, 0)},
        {91, ParamKey::osc_param(0, OscParam::PointY, 0, 7)},
        {92, ParamKey::osc_param(0, OscParam::SegShape, 0, 0)},
        {99, ParamKey::osc_param(0, OscParam::SegWalk, 0, 0)},
        {106, ParamKey::osc_param(0, OscParam::PointWalk, 0, 0)},
        {113, ParamKey::osc_param(0, OscParam::PointWalk, 0, 7)},
        {114, ParamKey::osc_param(0, OscParam::SegWeight, 1, 0)},
        {121, ParamKey::osc_param(0, OscParam::PointY, 1, 0)},
        {135, ParamKey::osc_param(0, OscParam::SegShape, 1, 6)},
        {150, ParamKey::osc_param(0, OscParam::PointWalk, 1, 7)},
        {151, ParamKey::osc_param(1, OscParam::Level)},
        {153, ParamKey::osc_param(1, OscParam::Morph)},
        {162, ParamKey::osc_param(1, OscParam::Points)},
        {163, ParamKey::osc_param(1, OscParam::Closed)},
        {237, ParamKey::osc_param(1, OscParam::PointWalk, 1, 7)},
    };
    for (const Case& c : cases) {
        const auto key = ParamKey::from_index(c.index);
        ASSERT_TRUE(key.has_value()) << c.index;
        EXPECT_EQ(*key, c.key) << c.index;
        // The reverse direction is checked too, so index() and from_index agree both ways.
        EXPECT_EQ(c.key.index(), c.index);
    }
    EXPECT_EQ(ParamKey::from_index(238), std::nullopt);
    EXPECT_EQ(ParamKey::from_index(0xFFFFFFFFu), std::nullopt);
}

TEST(ParamKey, EveryIndexRoundTripsAndRangeRepeatsItsRecord) {
    // The scope counts allocations while it lives; the final check expects from_index, index and
    // range to allocate nothing across the whole table.
    fl::testing::AllocationScope scope;
    size_t curve_keys = 0;
    for (uint32_t i = 0; i < bw::PARAM_COUNT; ++i) {
        const auto key = ParamKey::from_index(i);
        ASSERT_TRUE(key.has_value());
        ASSERT_EQ(key->index(), i);
        // Two oscillators with 2 curve shapes of 37 keys each give 2 × 2 × 37 = 148 curve keys.
        curve_keys += !key->is_global() && bw::is_curve_param(key->param);
        const bw::ParamRange r = key->range();
        const fl::ParamSpec& s = bw::param_table()[i];
        ASSERT_TRUE(r.kind == s.kind && r.taper == s.taper && r.centre == s.centre &&
                    r.unit == s.unit && r.min == s.min && r.max == s.max &&
                    r.automatable == s.automatable && r.decimals == s.decimals)
            << s.name;
    }
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(curve_keys, 148u);
    // range() takes the unit from the record, such as Hz for Walk Rate and ms for global 49.
    EXPECT_EQ(ParamKey::osc_param(0, OscParam::WalkRate).range().unit, "Hz");
    EXPECT_EQ(ParamKey::global_param(49).range().unit, "ms");
}

TEST(ParamKeyDeathTest, OutOfRangeKeysStop) {
    // index() stops the process with these messages instead of returning a value.
    EXPECT_DEATH(ParamKey::osc_param(2, OscParam::Level).index(), "oscillator 2 out of range");
    EXPECT_DEATH(ParamKey::osc_param(0, OscParam::SegWeight, 0, 7).index(),
                 "curve element 7 out of range");
    EXPECT_DEATH(ParamKey::osc_param(1, OscParam::PointY, 1, 8).index(),
                 "curve element 8 out of range");
    // The curve shape must be 0 or 1, and global numbers stop at 63.
    EXPECT_DEATH(ParamKey::osc_param(0, OscParam::PointY, 2, 0).index(), "curve shape 2");
    EXPECT_DEATH(ParamKey::global_param(64).index(), "global parameter 64 out of range");
    // Point keys take element 7, segment keys stop at 6.
    EXPECT_EQ(ParamKey::osc_param(0, OscParam::PointWalk, 0, 7).index(), 113u);
}

}  // namespace
