/*
 * Tests TelemetryView, which pulls what a TelemetryWriter publishes through a channel and turns it
 * into meter states, a scope window and generation counters. The published data is output audio,
 * numbered meter values, peak pairs and frames of words. Telemetry ties the two ends of a channel
 * to a view over three controls, two of them meters. pull() takes a time in milliseconds, and a
 * pull that finds nothing new leaves every counter unchanged.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "frescoline/editor/telemetry_view.hpp"

namespace fl {
namespace {

// Two meters and a knob between them.
const ControlSpec CONTROLS[] = {
    {.id = "out", .kind = ControlKind::meter, .index = 0},
    {.id = "k", .kind = ControlKind::knob, .index = 1},
    {.id = "gr", .kind = ControlKind::meter, .index = 2},
};

struct Telemetry {
    // writer and reader are references into ends, so a copy of Telemetry would still point at the
    // original's ends.
    std::pair<TelemetryWriter, TelemetryReader> ends = TelemetryChannel::create(8);
    TelemetryWriter& writer = ends.first;
    TelemetryReader& reader = ends.second;
    TelemetryView view{CONTROLS};

    // Each channel gets n copies of its level, published together as one two-channel block.
    void publish(float left, float right, size_t n = 256) {
        std::vector<float> l(n, left), r(n, right);
        const std::span<const float> outs[] = {l, r};
        writer.publish_output(outs);
    }
};

// Meters are found by control index: 0 and 2 have meter states, and the knob at 1 has none.
TEST(EditorTelemetryView, OneMeterStatePerMeterControl) {
    Telemetry t;
    ASSERT_EQ(t.view.meters.size(), 2u);
    EXPECT_EQ(t.view.meters[0].control, 0);
    EXPECT_EQ(t.view.meters[1].control, 2);
    EXPECT_EQ(t.view.meter_of(1), nullptr);
    EXPECT_EQ(t.view.scope_ring.size(), SCOPE_LEN);
    EXPECT_EQ(t.view.meter_style, MeterStyle{});
    EXPECT_EQ(t.view.meters[0].shown.channels, 0u);
}

// Reading silence a second time counts as a read but leaves the scope window as it was, so
// scope_generation stays 1; scope_read_at records the last pull's time.
TEST(EditorTelemetryView, SilenceReadTwiceChangesTheWindowOnce) {
    Telemetry t;
    t.publish(0, 0);
    t.view.pull(t.reader, 10);
    EXPECT_EQ(t.view.scope_reads, 1u);
    EXPECT_EQ(t.view.scope_generation, 1u);
    EXPECT_EQ(t.view.scope_window.size(), SCOPE_WINDOW);
    t.publish(0, 0);
    t.view.pull(t.reader, 26);
    EXPECT_EQ(t.view.scope_reads, 2u);
    EXPECT_EQ(t.view.scope_generation, 1u);
    EXPECT_EQ(t.view.scope_read_at, 26.0);
}

// After one pull takes everything published, two more pulls with nothing new keep every counter at
// its value.
TEST(EditorTelemetryView, NothingNewLeavesEveryCounterAlone) {
    Telemetry t;
    t.publish(0.5f, 0.25f);
    t.writer.meters().set(3, 0.75f);
    // Frame words carry float bit patterns, which the view turns back into floats.
    const uint32_t words[] = {std::bit_cast<uint32_t>(1.0f), std::bit_cast<uint32_t>(-2.5f)};
    t.writer.frames().publish(words);
    t.view.pull(t.reader, 0);
    EXPECT_EQ(t.view.frame, (std::vector<float>{1.0f, -2.5f}));
    EXPECT_EQ(t.view.meter_values[3], 0.75f);
    const auto before = std::make_tuple(t.view.scope_reads, t.view.scope_generation,
                                        t.view.frame_generation, t.view.meter_values_generation);
    EXPECT_EQ(before, std::make_tuple(1u, 1u, 1u, 1u));
    t.view.pull(t.reader, 100);
    t.view.pull(t.reader, 200);
    EXPECT_EQ(std::make_tuple(t.view.scope_reads, t.view.scope_generation, t.view.frame_generation,
                              t.view.meter_values_generation),
              before);
}

// Both meters use the default source and so show the same levels, while peak pairs are taken away
// once read.
TEST(EditorTelemetryView, MetersOfOneSourceSeeTheSamePeaks) {
    Telemetry t;
    t.publish(0.5f, 0.25f);
    t.writer.peaks().peak_pair(1, 0.1f, 0.2f);
    t.view.pull(t.reader, 0);
    const MeterState& a = t.view.meters[0];
    const MeterState& b = t.view.meters[1];
    EXPECT_EQ(a.shown, b.shown);
    EXPECT_EQ(a.shown.channels, 2u);
    // A level of 0.5 shows as 20·log10(0.5), about -6.02 dB.
    EXPECT_NEAR(a.shown.level[0], 20 * std::log10(0.5f), 1e-4);
    EXPECT_EQ(t.view.peak_pairs[1], (std::array<float, 2>{0.1f, 0.2f}));
    // Taken: the next tick sees zeros.
    t.view.pull(t.reader, 16);
    EXPECT_EQ(t.view.peak_pairs[1], (std::array<float, 2>{0.0f, 0.0f}));
}

// A meter sourced from pair 2 shows the pair's right value 1.0 as 0 dB. The out-of-range pair 7
// still gives two channels, both silent.
TEST(EditorTelemetryView, PeakPairSourcesAndOutOfRangePairs) {
    Telemetry t;
    t.view.meters[0].source = MeterSource::peak_pair(2);
    t.view.meters[1].source = MeterSource::peak_pair(7);
    t.writer.peaks().peak_pair(2, 0.5f, 1.0f);
    t.view.pull(t.reader, 0);
    EXPECT_NEAR(t.view.meters[0].shown.level[1], 0.0f, 1e-6);
    EXPECT_EQ(t.view.meters[1].shown.channels, 2u);
    EXPECT_EQ(t.view.meters[1].shown.level[0], METER_SILENT);
    EXPECT_EQ(t.view.meters[1].shown.peak[1], METER_SILENT);
}

}  // namespace
}  // namespace fl

namespace fl {
namespace {

// A swell of under 3 dB/s moves less than 0.05 dB per 16 ms tick: the meter
// must still follow it, measured against what it shows.
TEST(EditorTelemetryView, MetersFollowASlowFadeIn) {
    // Over 10 s the input rises linearly in dB from -25 to 0, with one publish and pull per 16 ms
    // tick. The shown level must stay within 0.1 dB on every tick, and the meter's generation must
    // pass 100.
    Telemetry t;
    const double seconds = 10.0, tick_ms = 16.0;
    uint64_t generation = 0;
    for (double now = 0; now <= seconds * 1000; now += tick_ms) {
        // Halfway, now = 5000 gives -25 + 25·0.5 = -12.5 dB.
        const float db = -25.0f + 25.0f * static_cast<float>(now / (seconds * 1000));
        // Converts dB to linear amplitude: -12.5 dB is about 0.237.
        const float peak = std::pow(10.0f, db / 20);
        t.publish(peak, peak);
        t.view.pull(t.reader, now);
        const MeterState& out = t.view.meters[0];
        EXPECT_NEAR(out.shown.level[0], db, 0.1) << now;
        generation = out.generation;
    }
    EXPECT_GT(generation, 100u);
}

}  // namespace
}  // namespace fl
