/*
 * Checks the telemetry channel, one shared word bank that the audio-side TelemetryWriter fills and
 * the TelemetryReader polls. The bank holds output peaks, peak pairs, meters, a scope ring and two
 * alternating frame buffers. Layout builds the bank by hand so tests can read single words and pin
 * the layout, while Channel uses TelemetryChannel::create. Peaks gather by maximum until a take
 * clears them, and frames carry a sequence number that lets the reader accept each frame once. The
 * writer calls allocate nothing.
 */
#include "frescoline-bridge/telemetry.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <limits>
#include <thread>
#include <vector>

#include "frescoline-base/alloc_counter.hpp"

using namespace fl;
namespace tw = telemetry_words;

namespace {

constexpr uint64_t F = 1574;

// Raw bit pattern of a float, for comparing with words stored in the bank.
uint32_t bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

// The writer and reader plus a plain view of the same bank to check the layout.
struct Channel {
    explicit Channel(uint64_t f = F) : pair(TelemetryChannel::create(f)) {}
    std::pair<TelemetryWriter, TelemetryReader> pair;
    TelemetryWriter& w() { return pair.first; }
    TelemetryReader& r() { return pair.second; }
};

// A bank shared with a channel's writer, built the way the channel builds it.
struct Layout {
    // Gives the bank room for two frame buffers of f words on top of the fixed area, as the
    // channel does.
    explicit Layout(uint64_t f = F) : bank(tw::FIXED + 2 * f), writer(make(bank, f)) {}
    static TelemetryWriter make(SharedWords& bank, uint64_t f) {
        // The reader takes its frame capacity from this word, so it is stored here as the channel
        // would store it.
        bank.store(tw::FRAME_CAPACITY, static_cast<uint32_t>(f));
        return TelemetryWriter(bank, 0, f);
    }
    // The reader gets a copy of the SharedWords, and copies share one block, so the reader sees
    // every word the writer stores.
    TelemetryReader reader() { return TelemetryReader(std::make_unique<SharedWords>(bank), 0); }
    SharedWords bank;
    TelemetryWriter writer;
};

void publish(TelemetryWriter& w, const std::vector<std::vector<float>>& chans) {
    std::vector<std::span<const float>> spans(chans.begin(), chans.end());
    w.publish_output(spans);
}

// Plays the engine's part in publish_block: it sets meters 0 to 7 to 0.5 * k and publishes one
// full frame of F words, all 7.
struct RecordingEngine {
    void publish_meters(MeterSink& s) {
        for (uint64_t k = 0; k < 8; ++k) s.set_meter(k, 0.5f * static_cast<float>(k));
    }
    void publish_frame(FrameSink& s) {
        std::vector<uint32_t> words(F, 7);
        s.publish(words);
    }
};

}  // namespace

TEST(Telemetry, BankSizeAndCapacity) {
    Layout l;
    // The fixed area plus two buffers of F words: 7276 - 2 * 1574 leaves 4128 fixed words.
    EXPECT_EQ(l.bank.len(), 7276u);
    EXPECT_EQ(l.bank.load(tw::FRAME_CAPACITY), F);
    EXPECT_EQ(l.reader().frame_capacity(), F);
    // A bank too short for its stated capacity gives the reader only what fits.
    SharedWords small(tw::FIXED + 2 * 10);
    small.store(tw::FRAME_CAPACITY, 500);
    // The stated capacity is 500, but only 20 words lie past FIXED, so the reader takes 20 / 2 =
    // 10. A bank of 100 words is shorter than the fixed area and gives 0.
    EXPECT_EQ(TelemetryReader(std::make_unique<SharedWords>(small), 0).frame_capacity(), 10u);
    EXPECT_EQ(TelemetryReader(std::make_unique<SharedWords>(SharedWords(100)), 0).frame_capacity(),
              0u);
}

TEST(TelemetryDeath, FrameOverMaxStops) {
    EXPECT_DEATH(TelemetryChannel::create(MAX_FRAME + 1),
                 "a frame of 65537 words is over MAX_FRAME");
    EXPECT_EQ(TelemetryChannel::create(MAX_FRAME).second.frame_capacity(), MAX_FRAME);
}

TEST(Telemetry, OneChannelBlockLayout) {
    Layout l;
    publish(l.writer, {{0.25f, -0.75f, 0.5f}});
    // A single channel goes to the scope unchanged, starting at word 28. Its peak, the largest
    // absolute sample 0.75, goes to word 2, and word 3, the right peak, stays 0.
    EXPECT_EQ(l.bank.load(tw::SCOPE_COUNT), 3u);
    EXPECT_EQ(l.bank.load(tw::CHANNELS), 1u);
    EXPECT_EQ(l.bank.load(28), bits(0.25f));
    EXPECT_EQ(l.bank.load(29), bits(-0.75f));
    EXPECT_EQ(l.bank.load(30), bits(0.5f));
    EXPECT_EQ(l.bank.load(2), bits(0.75f));
    EXPECT_EQ(l.bank.load(3), 0u);
    l.bank.store(3, bits(0.125f));  // a stale right peak is not taken with one channel
    auto r = l.reader();
    auto p = r.take_output_peaks();
    EXPECT_EQ(p.channels, 1u);
    EXPECT_EQ(p.peak[0], 0.75f);
    EXPECT_EQ(p.peak[1], 0.0f);
    // The take clears only the peaks it reports, so word 2 goes to 0 while word 3 keeps its stale
    // value.
    EXPECT_EQ(l.bank.load(2), 0u);
    EXPECT_EQ(l.bank.load(3), bits(0.125f));
}

TEST(Telemetry, PeakPairAndMeterWords) {
    Layout l;
    // Peak pair k lands in words 4 + 2k and 5 + 2k as absolute values, so pair 2 fills words 8 and
    // 9 with 0.5 and 0.25. Meter k lands in word 12 + k, so meter 15 is word 27.
    l.writer.peaks().peak_pair(2, -0.5f, 0.25f);
    l.writer.meters().set_meter(15, -3.0f);
    for (uint64_t w = 4; w < 12; ++w)
        EXPECT_EQ(l.bank.load(w), w == 8 ? bits(0.5f) : w == 9 ? bits(0.25f) : 0u) << w;
    EXPECT_EQ(l.bank.load(27), bits(-3.0f));
    EXPECT_EQ(l.bank.load(26), 0u);
}

TEST(Telemetry, ThreeChannelsUseTheFirstTwo) {
    Layout l;
    float nan = std::numeric_limits<float>::quiet_NaN();
    publish(l.writer, {{1.0f, 0.5f}, {0.0f, -1.5f, 9.0f}, {100.0f, 100.0f}});
    EXPECT_EQ(l.bank.load(tw::SCOPE_COUNT), 2u);  // the shortest of the first two
    EXPECT_EQ(l.bank.load(tw::CHANNELS), 2u);
    // With two channels the scope holds their mean: (1.0 + 0.0) / 2 = 0.5 and (0.5 - 1.5) / 2 =
    // -0.5. Peaks cover only the two common frames, so the right peak is 1.5 and the 9.0 past the
    // common length is never seen.
    EXPECT_EQ(l.bank.load(28), bits(0.5f));
    EXPECT_EQ(l.bank.load(29), bits(-0.5f));
    EXPECT_EQ(l.bank.load(2), bits(1.0f));
    EXPECT_EQ(l.bank.load(3), bits(1.5f));
    // Peaks gather by maximum until read; NaN samples are skipped.
    publish(l.writer, {{0.25f, nan}, {2.0f, nan}});
    // 0.25 is below the gathered 1.0, so the left peak stays, while 2.0 raises the right one.
    EXPECT_EQ(l.bank.load(2), bits(1.0f));
    EXPECT_EQ(l.bank.load(3), bits(2.0f));
    auto r = l.reader();
    auto p = r.take_output_peaks();
    EXPECT_EQ(p.channels, 2u);
    EXPECT_EQ(p.peak[0], 1.0f);
    EXPECT_EQ(p.peak[1], 2.0f);
    // A second take finds the peaks the first take cleared.
    p = r.take_output_peaks();
    EXPECT_EQ(p.peak[0], 0.0f);
    EXPECT_EQ(p.peak[1], 0.0f);
    // An empty block keeps the peaks; no channels at all touches nothing.
    l.bank.store(2, bits(0.5f));
    publish(l.writer, {{}, {}});
    EXPECT_EQ(l.bank.load(2), bits(0.5f));
    publish(l.writer, {});
    EXPECT_EQ(l.bank.load(tw::CHANNELS), 2u);
    EXPECT_EQ(r.take_output_peaks().channels, 2u);
    // A channel nothing was ever published to reports no channels.
    EXPECT_EQ(Channel().r().take_output_peaks().channels, 0u);
}

TEST(Telemetry, ScopeReadsOldestFirstAcrossTheWrap) {
    Channel c;
    std::vector<float> block(3000);
    uint32_t n = 0;
    for (int b = 0; b < 2; ++b) {
        for (float& s : block) s = static_cast<float>(n++);
        publish(c.w(), {block});
    }
    std::vector<float> out(SCOPE_LEN);
    // 6000 samples pass through a 4096-sample scope, so the read returns samples 1904 to 5999,
    // oldest first, as 6000 - 4096 + j.
    EXPECT_TRUE(c.r().read_scope(std::span<float, SCOPE_LEN>(out)));
    for (uint32_t j = 0; j < SCOPE_LEN; ++j) ASSERT_EQ(out[j], 6000.0f - 4096.0f + j) << j;
    // A second read with nothing published in between returns false.
    EXPECT_FALSE(c.r().read_scope(std::span<float, SCOPE_LEN>(out)));
}

TEST(Telemetry, PeakPairsGatherAndClearOnRead) {
    Channel c;
    auto sink = c.w().peaks();
    PeakSink& s = sink;
    s.peak_pair(2, -0.5f, 0.25f);
    s.peak_pair(2, 0.125f, -0.75f);
    s.peak_pair(4, 1.0f, 1.0f);  // ignored
    // Each side gathers its largest absolute value: max(0.5, 0.125) = 0.5 and max(0.25, 0.75) =
    // 0.75. Pair 4 lies past the four pairs in words 4 to 11, so it is dropped and reads as zeros.
    EXPECT_EQ(c.r().take_peak_pair(2), std::make_pair(0.5f, 0.75f));
    EXPECT_EQ(c.r().take_peak_pair(2), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(c.r().take_peak_pair(4), std::make_pair(0.0f, 0.0f));
    s.peak_pair(3, 0.0f, 2.0f);
    EXPECT_EQ(c.r().take_peak_pair(3), std::make_pair(0.0f, 2.0f));
}

TEST(Telemetry, MetersAndFrameThroughTheEngineViews) {
    Channel c;
    RecordingEngine engine;
    std::vector<std::span<const float>> none;
    // With no output channels, publish_block still runs the engine's meter and frame publishing,
    // as the values read back below show.
    c.w().publish_block(engine, none);
    auto m = c.r().read_meters();
    for (uint64_t k = 0; k < 16; ++k) EXPECT_EQ(m[k], k < 8 ? 0.5f * k : 0.0f);
    auto meters = c.w().meters();
    // Only meters 0 to 15 exist, so index 16 is dropped.
    meters.set(16, 1.0f);  // ignored
    meters.set(15, -3.0f);
    EXPECT_EQ(c.r().read_meters()[15], -3.0f);
    ASSERT_TRUE(c.r().read_frame());
    EXPECT_EQ(c.r().frame().size(), F);
    EXPECT_EQ(c.r().frame()[F - 1], 7u);
}

TEST(Telemetry, FrameSequenceSkipsZeroAndBuffersAlternate) {
    Layout l;
    auto frames = l.writer.frames();
    std::vector<uint32_t> ten(10, 5);
    frames.publish(ten);
    // The first frame gets sequence 1 and lands in buffer 1, whose length word is at 4127 + F with
    // the data right after it.
    EXPECT_EQ(l.bank.load(tw::FRAME_SEQUENCE), 1u);
    const uint64_t buf1 = 4127 + F;
    EXPECT_EQ(l.bank.load(buf1), 10u);
    EXPECT_EQ(l.bank.load(buf1 + 1), 5u);

    std::vector<uint32_t> big(2000, 9);
    frames.publish(big);
    EXPECT_EQ(l.bank.load(tw::FRAME_SEQUENCE), 2u);
    // Sequence 2 uses buffer 0 at word 4126. The 2000-word frame is cut to F, so the length word
    // holds F and the last data word, 4126 + F, is filled.
    EXPECT_EQ(l.bank.load(4126), F);
    EXPECT_EQ(l.bank.load(4126 + F), 9u);
    EXPECT_EQ(l.bank.load(buf1), 10u);  // the other buffer keeps the older frame

    // A short frame leaves the rest of its buffer as it was.
    frames.publish(ten);
    frames.publish(ten);
    // Sequences 3 and 4 alternate back to buffer 0 with length 10, and data word 10, at 4126 + 11,
    // still holds a 9 from the 2000-word frame.
    EXPECT_EQ(l.bank.load(4126), 10u);
    EXPECT_EQ(l.bank.load(4126 + 11), 9u);

    // A writer continuing from 0xFFFFFFFF goes on with 2, buffer 0.
    l.bank.store(tw::FRAME_SEQUENCE, 0xFFFFFFFF);
    TelemetryWriter late(l.bank, 0, F);
    late.frames().publish(ten);
    // Past 0xFFFFFFFF the sequence goes to 2, not to 0, the value left while nothing is published.
    // Even sequences keep using buffer 0.
    EXPECT_EQ(l.bank.load(tw::FRAME_SEQUENCE), 2u);
    EXPECT_EQ(l.bank.load(4126), 10u);

    // No capacity, no frame.
    Layout none(0);
    // With capacity 0, publish does nothing and the sequence stays 0.
    none.writer.frames().publish(ten);
    EXPECT_EQ(none.bank.load(tw::FRAME_SEQUENCE), 0u);
}

TEST(Telemetry, ReadFrameOncePerPublish) {
    Channel c;
    // Nothing is published yet, so there is no frame to read.
    EXPECT_FALSE(c.r().read_frame());
    std::vector<uint32_t> words{1, 2, 3};
    c.w().frames().publish(words);
    ASSERT_TRUE(c.r().read_frame());
    EXPECT_EQ(std::vector<uint32_t>(c.r().frame().begin(), c.r().frame().end()), words);
    EXPECT_FALSE(c.r().read_frame());
    EXPECT_EQ(c.r().frame().size(), 3u);  // keeps the previous frame
    c.w().frames().publish(std::vector<uint32_t>{4});
    EXPECT_TRUE(c.r().read_frame());
    EXPECT_EQ(c.r().frame()[0], 4u);
}

TEST(Telemetry, WriterAllocatesNothing) {
    Channel c;
    std::vector<float> left(512, 0.5f), right(512, -0.25f);
    std::vector<std::span<const float>> outs{left, right};
    std::vector<uint32_t> words(F, 3);
    // Counting starts after the inputs are built, so only the writer calls are measured.
    fl::testing::AllocationScope scope;
    c.w().publish_output(outs);
    c.w().peaks().peak_pair(0, 1.0f, 1.0f);
    c.w().meters().set_meter(0, 1.0f);
    c.w().frames().publish(words);
    EXPECT_EQ(scope.count(), 0u);
}

// A reader polling while the writer publishes as fast as it can never accepts a
// torn frame: every frame holds its own sequence number in every word.
TEST(TelemetryConcurrency, ReaderNeverAcceptsATornFrame) {
    constexpr uint64_t CAP = 256;
    auto [writer, reader] = TelemetryChannel::create(CAP);
    std::atomic<bool> stop{false};
    std::thread audio([&, w = &writer] {
        std::vector<uint32_t> words(CAP);
        auto frames = w->frames();
        for (uint32_t n = 1; !stop.load(std::memory_order_relaxed); ++n) {
            // The length 1 + n % CAP runs from 1 to CAP, so a torn read shows up as a wrong length
            // as well as mixed words.
            uint32_t len = 1 + n % CAP;
            for (uint32_t i = 0; i < len; ++i) words[i] = n;
            frames.publish(std::span(words).first(len));
        }
    });
    uint64_t accepted = 0, torn = 0;
    uint32_t last = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    // Polling goes on past the time limit until at least 50 frames are accepted.
    while (std::chrono::steady_clock::now() < until || accepted < 50) {
        if (!reader.read_frame()) continue;
        auto f = reader.frame();
        uint32_t n = f.empty() ? 0 : f[0];
        // A frame counts as whole only if its number is newer than the last accepted one, its
        // length is 1 + n % CAP and every word equals n.
        bool whole = n > last && f.size() == 1 + n % CAP;
        for (uint32_t w : f) whole = whole && w == n;
        torn += !whole;
        last = n;
        ++accepted;
    }
    stop = true;
    audio.join();
    EXPECT_EQ(torn, 0u);
    EXPECT_GE(accepted, 50u);
}
