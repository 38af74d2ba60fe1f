/*
 * Checks how EngineParams decodes flat parameter values from param_table(). defaults() must equal
 * decoding the table's default values, and from_values must take every value. set() must round,
 * clamp and threshold each parameter type, and NaN or minus infinity must act as the minimum. No
 * two keys may write the same field, set() must not allocate, and bad keys are fatal. The
 * sync-division beat table and the tempo-synced rate and period are also checked.
 */
#include "brindlewax-engine/engine_params.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "brindlewax-engine/sync_divisions.hpp"
#include "frescoline-base/alloc_counter.hpp"

namespace {

using bw::EngineParams;
using bw::GlobalParam;
using bw::OscParam;
using bw::PARAM_COUNT;
using bw::ParamKey;
using bw::SegmentShape;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Every table entry's default value, in index order, as from_values expects.
std::array<float, PARAM_COUNT> table_defaults() {
    std::array<float, PARAM_COUNT> v{};
    for (uint32_t i = 0; i < PARAM_COUNT; ++i) v[i] = bw::param_table()[i].default_value;
    return v;
}

ParamKey global(GlobalParam g) {
    return ParamKey::global_param(static_cast<uint8_t>(g));
}

// Defaults with a single parameter changed through set().
EngineParams with(const ParamKey& key, float value) {
    EngineParams p = EngineParams::defaults();
    p.set(key, value);
    return p;
}

TEST(EngineParams, DefaultsDecodeTheTable) {
    const EngineParams d = EngineParams::defaults();
    // Ties defaults() to the table, so the two cannot drift apart.
    EXPECT_EQ(EngineParams::from_values(table_defaults()), d);

    EXPECT_EQ(d.amp_attack, 0.01f);
    EXPECT_EQ(d.seed, 1u);
    EXPECT_EQ(d.width, 1u);
    EXPECT_FALSE(d.solo);
    EXPECT_EQ(d.lfo1_division, 6u);
    EXPECT_EQ(d.delay_division, 10u);
    EXPECT_EQ(d.lfo2_shape, bw::LfoShape::Tri);
    EXPECT_TRUE(d.delay_sync);
    EXPECT_TRUE(d.reverb_on);
    EXPECT_FALSE(d.limiter);
    EXPECT_EQ(d.volume, -20.0f);
    EXPECT_EQ(d.delay_time, 375.0f);

    const bw::OscParams& o1 = d.oscs[0];
    EXPECT_EQ(o1.points, 3u);
    EXPECT_EQ(o1.octave, 0);
    EXPECT_EQ(o1.semi, 0);
    EXPECT_TRUE(o1.closed);
    EXPECT_EQ(o1.walk_rate, 0.7f);
    EXPECT_EQ(o1.morph_lfo2_depth, 0.25f);
    EXPECT_EQ(o1.shapes[0].weights[3], 0.2f);
    EXPECT_EQ(o1.shapes[0].y, (std::array<float, 8>{-1, -0.35f, 0.25f, 1, 0.1428572f, 0.42857146f,
                                                    0.71428573f, -1}));
    EXPECT_EQ(o1.shapes[0].shapes[3], SegmentShape::Smooth);
    EXPECT_EQ(o1.shapes[0].shapes[4], SegmentShape::Linear);
    EXPECT_EQ(o1.shapes[1].shapes[0], SegmentShape::Smooth);
    EXPECT_EQ(o1.walks[0].segment_walks[6], 0.15f);
    EXPECT_EQ(o1.walks[1].point_walks[7], 0.04f);

    const bw::OscParams& o2 = d.oscs[1];
    EXPECT_EQ(o2.points, 1u);
    EXPECT_EQ(o2.octave, 1);
    EXPECT_EQ(o2.fine, 4.0f);
    EXPECT_EQ(o2.level, 0.35f);
    EXPECT_EQ(o2.morph_env_depth, -0.6f);
    EXPECT_EQ(o2.shapes[0].y[0], 0.7f);
    EXPECT_EQ(o2.shapes[1].y[7], -0.8f);
    EXPECT_EQ(o2.shapes[1].shapes[0], SegmentShape::Sine);
    EXPECT_EQ(o2.walks[0].point_walks[0], 0.03f);
}

TEST(EngineParams, FromValuesTakesEveryValue) {
    std::array<float, PARAM_COUNT> v{};
    for (uint32_t i = 0; i < PARAM_COUNT; ++i) v[i] = bw::param_table()[i].max;
    const EngineParams p = EngineParams::from_values(v);
    // Seed's maximum is 2^24 - 1.
    EXPECT_EQ(p.seed, 16777215u);
    EXPECT_EQ(p.width, 8u);
    EXPECT_EQ(p.oscs[1].octave, 3);
    EXPECT_EQ(p.oscs[1].semi, 12);
    EXPECT_EQ(p.oscs[1].shapes[1].shapes[6], SegmentShape::Smooth);
    EXPECT_EQ(p.oscs[1].walks[1].point_walks[7], 0.5f);
    EXPECT_EQ(p.lfo1_shape, bw::LfoShape::SampleHold);
    EXPECT_EQ(p.delay_feedback, 0.95f);
}

TEST(EngineParams, SetConversions) {
    const ParamKey octave = ParamKey::osc_param(0, OscParam::Octave);
    // The value counts up from the lowest octave and rounds half up. 0 gives -3, 2.5 and 3.4 both
    // give 0, and 99 clamps to 3.
    EXPECT_EQ(with(octave, 0.0f).oscs[0].octave, -3);
    EXPECT_EQ(with(octave, 3.4f).oscs[0].octave, 0);
    EXPECT_EQ(with(octave, 2.5f).oscs[0].octave, 0);
    EXPECT_EQ(with(octave, 99.0f).oscs[0].octave, 3);
    const ParamKey semi = ParamKey::osc_param(1, OscParam::Semi);
    EXPECT_EQ(with(semi, 0.0f).oscs[1].semi, -12);
    EXPECT_EQ(with(semi, 24.0f).oscs[1].semi, 12);
    // -0.5 clamps or rounds to the lowest step, -12.
    EXPECT_EQ(with(semi, -0.5f).oscs[1].semi, -12);

    // Width counts from 1, so 7 gives 8 and negative values clamp to 1.
    EXPECT_EQ(with(global(GlobalParam::Width), 7.0f).width, 8u);
    EXPECT_EQ(with(global(GlobalParam::Width), -5.0f).width, 1u);
    EXPECT_FALSE(with(global(GlobalParam::Mode), 0.4f).solo);
    // Switches turn on at 0.5 and above.
    EXPECT_TRUE(with(global(GlobalParam::Mode), 0.5f).solo);
    EXPECT_FALSE(with(global(GlobalParam::Legato), 0.49f).legato);
    EXPECT_TRUE(with(global(GlobalParam::Legato), 0.5f).legato);
    EXPECT_FALSE(with(ParamKey::osc_param(1, OscParam::Closed), 0.49f).oscs[1].closed);

    // Seed rounds half up and clamps at 2^24 - 1.
    EXPECT_EQ(with(global(GlobalParam::Seed), 2.5f).seed, 3u);
    EXPECT_EQ(with(global(GlobalParam::Seed), 2.4f).seed, 2u);
    EXPECT_EQ(with(global(GlobalParam::Seed), 1e9f).seed, 16777215u);
    // Feedback is capped at 0.95 even at 1.0.
    EXPECT_EQ(with(global(GlobalParam::DelayFeedback), 1.0f).delay_feedback, 0.95f);
    EXPECT_EQ(with(global(GlobalParam::Lfo1Division), 16.6f).lfo1_division, 17u);
    EXPECT_EQ(with(global(GlobalParam::Lfo2Shape), 4.5f).lfo2_shape, bw::LfoShape::SampleHold);
    EXPECT_EQ(with(global(GlobalParam::AmpShape), 1.0f).amp_shape, bw::EnvShape::Exp);
    EXPECT_EQ(
        with(ParamKey::osc_param(0, OscParam::SegShape, 1, 2), 3.0f).oscs[0].shapes[1].shapes[2],
        SegmentShape::Cosine);
    EXPECT_EQ(with(ParamKey::osc_param(0, OscParam::Points), 5.5f).oscs[0].points, 6u);
    // Continuous values are stored as they are, without rounding.
    EXPECT_EQ(with(global(GlobalParam::HpCutoff), 440.25f).hp_cutoff, 440.25f);
    EXPECT_EQ(with(ParamKey::osc_param(1, OscParam::PointY, 0, 3), -0.3f).oscs[1].shapes[0].y[3],
              -0.3f);
}

TEST(EngineParams, NaNAndValuesBelowTheMinimumStoreTheMinimum) {
    const EngineParams d = EngineParams::defaults();
    for (uint32_t i = 0; i < PARAM_COUNT; ++i) {
        const ParamKey key = *ParamKey::from_index(i);
        const float min = bw::param_table()[i].min;
        const EngineParams at_min = with(key, min);
        EXPECT_EQ(with(key, NaN), at_min) << bw::param_table()[i].name;
        EXPECT_EQ(with(key, -std::numeric_limits<float>::infinity()), at_min);
        // Setting a parameter to its default must leave the whole struct equal to defaults().
        EXPECT_EQ(with(key, bw::param_table()[i].default_value), d);
    }
    EXPECT_EQ(with(global(GlobalParam::AmpAttack), NaN).amp_attack, 0.001f);
    EXPECT_EQ(with(global(GlobalParam::Volume), NaN).volume, -60.0f);
}

// Two parameters that wrote one field would make one of the pair's edits vanish.
TEST(EngineParams, EveryParameterWritesItsOwnField) {
    const EngineParams d = EngineParams::defaults();
    std::vector<ParamKey> keys;
    std::vector<float> other;  // a value whose decoding differs from the default's
    for (uint32_t i = 0; i < PARAM_COUNT; ++i) {
        const fl::ParamSpec& s = bw::param_table()[i];
        keys.push_back(*ParamKey::from_index(i));
        // The maximum, unless the default already is the maximum, in which case the minimum.
        other.push_back(s.default_value == s.max ? s.min : s.max);
        // Each single edit must change the struct at all.
        ASSERT_NE(with(keys[i], other[i]), d) << s.name;
    }
    for (uint32_t i = 0; i < PARAM_COUNT; ++i) {
        EngineParams only_i = d;
        only_i.set(keys[i], other[i]);
        for (uint32_t j = i + 1; j < PARAM_COUNT; ++j) {
            EngineParams both = only_i;
            both.set(keys[j], other[j]);
            EngineParams only_j = d;
            only_j.set(keys[j], other[j]);
            // both != only_i shows j's edit survives; both != only_j shows i's edit is not
            // overwritten by j's. Together they catch two keys sharing one field.
            ASSERT_NE(both, only_i) << i << " and " << j;
            ASSERT_NE(both, only_j) << i << " and " << j;
        }
    }
}

TEST(EngineParams, SetAllocatesNothing) {
    EngineParams p = EngineParams::defaults();
    fl::testing::AllocationScope scope;
    // Every key is set once inside the allocation scope.
    for (uint32_t i = 0; i < PARAM_COUNT; ++i) p.set(*ParamKey::from_index(i), 0.5f);
    EXPECT_EQ(scope.count(), 0u);
}

TEST(EngineParamsDeathTest, BadKeysStop) {
    EngineParams p = EngineParams::defaults();
    // Only oscillators 0 and 1 exist.
    EXPECT_DEATH(p.set(ParamKey::osc_param(2, OscParam::Level), 0.5f), "oscillator 2");
    // Segment-level arrays have elements 0..6, so element 7 is out of range.
    EXPECT_DEATH(p.set(ParamKey::osc_param(0, OscParam::SegWalk, 0, 7), 0.5f), "curve element 7");
}

TEST(SyncDivisions, BeatsAndSyncedRates) {
    const std::array<float, 18> beats = bw::sync_division_beats();
    // Groups of three, halving each time: a straight value, dotted (×1.5) and triplet (×2/3), in
    // beats.
    const float expected[18] = {4,     6,      8.0f / 3, 2,      3,       4.0f / 3,
                                1,     1.5f,   2.0f / 3, 0.5f,   0.75f,   1.0f / 3,
                                0.25f, 0.375f, 1.0f / 6, 0.125f, 0.1875f, 1.0f / 12};
    for (size_t i = 0; i < 18; ++i) EXPECT_EQ(beats[i], expected[i]) << i;
    EXPECT_EQ(bw::SYNC_DIVISIONS[8].label, "1/4T");
    EXPECT_EQ(bw::SYNC_DIVISIONS[17].label, "1/32T");

    // Rate is tempo/60 divided by beats. At 120 BPM, 1 beat gives 2 Hz, 1/3 beat gives 6 Hz and 4
    // beats give 0.5 Hz.
    EXPECT_EQ(bw::synced_rate_hz(6, 120.0f), 2.0f);         // "1/4"
    EXPECT_FLOAT_EQ(bw::synced_rate_hz(11, 120.0f), 6.0f);  // "1/8T"
    EXPECT_EQ(bw::synced_rate_hz(0, 120.0f), 0.5f);         // "1/1"
    // Indexes past 17 clamp to the last division.
    EXPECT_EQ(bw::synced_rate_hz(18, 120.0f), bw::synced_rate_hz(17, 120.0f));
    EXPECT_EQ(bw::synced_rate_hz(UINT64_MAX, 120.0f), bw::synced_rate_hz(17, 120.0f));
    // Period is beats × 60/tempo: 0.75 beats at 120 BPM is 0.375 s.
    EXPECT_EQ(bw::synced_period_s(10, 120.0f), 0.375f);  // "1/8." is the Delay's 375 ms
    // Index 99 clamps to 1/12 of a beat, which at 60 BPM is 1/12 s.
    EXPECT_EQ(bw::synced_period_s(99, 60.0f), 1.0f / 12);
}

}  // namespace
