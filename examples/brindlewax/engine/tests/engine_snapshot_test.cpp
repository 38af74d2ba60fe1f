/*
 * Tests what the engine publishes for display and metering, and when it publishes it. Small
 * recorders stand in for the frame and meter sinks. RecordingFrames keeps the last published words
 * and reads them back as floats. RecordingMeters keeps one value per meter index. Each test drives
 * an engine from engine_support.hpp, calls publish_frame or publish_meters, and checks the
 * recorded words against the synth's own display and voice state. The last test sends a frame and
 * meters through a frescoline telemetry writer and reader pair.
 */
#include "brindlewax-engine/engine_snapshot.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "engine_support.hpp"
#include "frescoline-bridge/telemetry.hpp"

using namespace bw;
using namespace bw::test;

namespace {

// Counts publications and keeps a copy of the most recent one, so a test can tell whether a
// publish_frame call published anything.
struct RecordingFrames {
    uint64_t published = 0;
    std::vector<uint32_t> last;
    void publish(std::span<const uint32_t> words) {
        ++published;
        last.assign(words.begin(), words.end());
    }
    // Reinterprets the stored 32-bit word as a float. at() throws on an index past the frame, so a
    // short frame fails the test instead of reading stray memory.
    float at(size_t word) const { return std::bit_cast<float>(last.at(word)); }
};

struct RecordingMeters {
    // One slot per engine meter. Bounds-checked writes in set_meter catch any meter index at or
    // past ENGINE_METERS.
    std::array<float, ENGINE_METERS> values{};
    uint64_t calls = 0;
    void set_meter(uint64_t k, float v) {
        values.at(k) = v;
        ++calls;
    }
};

// Samples a curve at 256 evenly spaced 32-bit phases. i << 24 steps through the whole range: i = 1
// gives 0x01000000 and i = 255 gives 0xFF000000. This matches the 256-word curve blocks in the
// frame.
std::vector<float> sampled(const Curve& c) {
    std::vector<float> out;
    for (uint32_t i = 0; i < 256; ++i) out.push_back(c.value_at(i << 24));
    return out;
}

// Reads `count` consecutive frame words as floats, starting at `first`, for comparison with
// sampled().
std::vector<float> words_at(const RecordingFrames& f, size_t first, size_t count) {
    std::vector<float> out;
    for (size_t i = 0; i < count; ++i) out.push_back(f.at(first + i));
    return out;
}

// Block number (1-based) of each publication while rendering blocks of `block` frames.
std::vector<size_t> publishing_blocks(size_t block, size_t blocks) {
    // make_engine has already reset the engine, so the first publish_frame must publish straight
    // away.
    std::unique_ptr<Engine> e = make_engine();
    RecordingFrames frames;
    e->publish_frame(frames);
    EXPECT_EQ(frames.published, 1u);  // at once after the reset
    std::vector<size_t> at;
    for (size_t b = 1; b <= blocks; ++b) {
        render(*e, block);
        const uint64_t before = frames.published;
        e->publish_frame(frames);
        // Records a block only if publish_frame actually published after it.
        if (frames.published != before) at.push_back(b);
    }
    return at;
}

// At the default 48 kHz, with 64-frame blocks, the first frame after the reset frame comes at
// block 13 (832 frames), not block 12 (768). With 800-frame blocks it comes every second block, so
// exactly 800 frames is not yet enough. Once published, the count starts again: 26 − 13 = 13
// blocks.
TEST(EngineFrame, PublishedAtMostSixtyTimesASecond) {
    EXPECT_EQ(publishing_blocks(64, 40), (std::vector<size_t>{13, 26, 39}));
    EXPECT_EQ(publishing_blocks(800, 6), (std::vector<size_t>{2, 4, 6}));
    EXPECT_EQ(publishing_blocks(4096, 3), (std::vector<size_t>{1, 2, 3}));
}

// A second call with no audio in between publishes nothing. A host reset() allows an immediate
// frame again.
TEST(EngineFrame, PublishedAtOnceAfterAResetOnly) {
    std::unique_ptr<Engine> e = make_engine();
    RecordingFrames frames;
    e->publish_frame(frames);
    e->publish_frame(frames);
    EXPECT_EQ(frames.published, 1u);
    render(*e, 64);
    e->reset();
    e->publish_frame(frames);
    EXPECT_EQ(frames.published, 2u);
    // The reset that ends a fade is not a host reset: the frame keeps its pace.
    e->handle_event(note_on(60));
    render(*e, 500);
    // The fade runs through the 800 frames rendered after this request, and the engine resets
    // itself at its end. That is still not past the pace measured from the frame published at the
    // host reset, so nothing is published.
    e->request_reset();
    render(*e, 300);
    e->publish_frame(frames);
    EXPECT_EQ(frames.published, 2u);
}

TEST(EngineFrame, LayoutFollowsTheFocusedVoice) {
    std::unique_ptr<Engine> e = make_engine();
    set_busy_patch(*e);  // 8 copies and a morph spread of 0.4
    e->set_param(osc(1, OscParam::Points), 3);
    e->handle_event(note_on(62));
    render(*e, 1000);
    RecordingFrames frames;
    e->publish_frame(frames);
    // The layout checked below has two words of note state, then 786 words per oscillator: morph,
    // segment count, 7 starts, 256 curve samples, a spread flag, 256 low-edge samples, 256
    // high-edge samples and 8 nodes.
    ASSERT_EQ(frames.last.size(), EngineSnapshot::WORDS);
    // Word 0 is 1 here with a note sounding, and 0 in the no-note test below. Word 1 carries the
    // focused key.
    EXPECT_EQ(frames.at(0), 1.0f);
    EXPECT_EQ(frames.at(1), 62.0f);
    for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const OscDisplay& d = e->synth().display(k);
        const size_t base = 2 + 786 * k;
        EXPECT_EQ(frames.at(base), d.morph);
        EXPECT_EQ(frames.at(base + 1), static_cast<float>(d.current.count));
        for (size_t i = 0; i < 7; ++i) {
            // Segment starts are 32-bit phases, scaled into [0, 1) by dividing by 2^32.
            EXPECT_EQ(frames.at(base + 2 + i), static_cast<float>(d.current.starts[i]) / 0x1p32f);
        }
        EXPECT_EQ(words_at(frames, base + 9, 256), sampled(d.current));
        // Spread flag: 1 when the low and high edge curves that follow are current.
        EXPECT_EQ(frames.at(base + 265), 1.0f);
        ASSERT_TRUE(d.spread_shown);
        EXPECT_EQ(words_at(frames, base + 266, 256), sampled(d.spread_low));
        EXPECT_EQ(words_at(frames, base + 522, 256), sampled(d.spread_high));
        EXPECT_NE(sampled(d.spread_low), sampled(d.spread_high));
        EXPECT_EQ(words_at(frames, base + 778, 8),
                  std::vector<float>(d.nodes.begin(), d.nodes.end()));
    }
    // Oscillator 0 keeps the busy patch's Points 4 and shows five segments. Oscillator 1 was set
    // to Points 3 and shows four.
    EXPECT_EQ(frames.at(2 + 1), 5.0f);          // Points 4: five segments
    EXPECT_EQ(frames.at(788 + 1), 4.0f);        // Points 3
    EXPECT_EQ(frames.at(788 + 778 + 5), 0.0f);  // start, points 1-3, end, then zeros

    // One copy: no spread edges; their words keep what the last frame put there.
    const std::vector<uint32_t> earlier = frames.last;
    // Width 0 leaves a single copy, so no oscillator has a spread to show.
    e->set_param(global(GlobalParam::Width), 0);
    e->handle_event(note_on(70));
    render(*e, 1000);
    e->publish_frame(frames);
    EXPECT_EQ(frames.at(1), 70.0f);
    for (size_t k = 0; k < 2; ++k) {
        const size_t base = 2 + 786 * k;
        EXPECT_EQ(frames.at(base + 265), 0.0f);
        // The edge words are compared with the previous frame. With the flag at 0 they are left
        // unwritten rather than cleared.
        EXPECT_TRUE(std::equal(earlier.begin() + base + 266, earlier.begin() + base + 778,
                               frames.last.begin() + base + 266));
    }
}

TEST(EngineFrame, NoSpreadEdgesWithoutMorphSpread) {
    std::unique_ptr<Engine> e = make_engine();
    set_busy_patch(*e);
    // Only oscillator 0 loses its spread. Oscillator 1's flag, at base 788, stays 1.
    e->set_param(osc(0, OscParam::MorphSpread), 0);
    e->handle_event(note_on(62));
    render(*e, 1000);
    RecordingFrames frames;
    e->publish_frame(frames);
    EXPECT_EQ(frames.at(2 + 265), 0.0f);
    EXPECT_EQ(frames.at(788 + 265), 1.0f);
}

TEST(EngineFrame, WithoutANoteTheCurvesComeFromTheParameters) {
    std::unique_ptr<Engine> e = make_engine();
    e->set_param(osc(0, OscParam::Morph), 0.3f);
    e->set_param(osc(0, OscParam::Points), 2);
    render(*e, 256);
    RecordingFrames frames;
    e->publish_frame(frames);
    RecordingMeters meters;
    e->publish_meters(meters);
    // With no note, words 0 and 1 are both 0, and word 2 is oscillator 0's Morph parameter itself.
    EXPECT_EQ(frames.at(0), 0.0f);
    EXPECT_EQ(frames.at(1), 0.0f);
    EXPECT_EQ(frames.at(2), 0.3f);
    const OscParams& p = e->params().oscs[0];
    Curve expected;
    // Builds the curve the display should show from the parameters alone, at DISPLAY_MIN_WIDTH.
    Curve::build(expected, p.shapes[0], p.shapes[1], 2, 0.3f, DISPLAY_MIN_WIDTH);
    EXPECT_EQ(words_at(frames, 2 + 9, 256), sampled(expected));
    // Meters 2 to 4 follow the focused voice's amp, mod and LFO 1 (see FocusedVoiceAndModulation),
    // so they read 0 with no voice. Meters 6 and 7 still show each oscillator's morph.
    EXPECT_EQ(meters.values[2], 0.0f);
    EXPECT_EQ(meters.values[3], 0.0f);
    EXPECT_EQ(meters.values[4], 0.0f);
    EXPECT_EQ(meters.values[6], 0.3f);
    EXPECT_EQ(meters.values[7], e->params().oscs[1].morph);
}

TEST(EngineMeters, LimiterReductionReturnsToZeroAfterLimitingEnds) {
    std::unique_ptr<Engine> e = make_engine();
    set_busy_patch(*e);
    // The delay, reverb and phaser are switched off so that, after the notes stop, no effect tail
    // keeps driving the limiter.
    for (GlobalParam off : {GlobalParam::DelayOn, GlobalParam::ReverbOn, GlobalParam::PhaserOn}) {
        e->set_param(global(off), 0);
    }
    for (uint8_t k : {48, 52, 55, 60, 64}) e->handle_event(note_on(k, 1.0f));
    render(*e, 4800);
    RecordingMeters meters;
    e->publish_meters(meters);
    // One set_meter call for each of the eight meters.
    EXPECT_EQ(meters.calls, 8u);
    EXPECT_LT(meters.values[0], -1.0f);  // limiting
    // Meter 1 counts the five keys pressed above.
    EXPECT_EQ(meters.values[1], 5.0f);
    EXPECT_GT(meters.values[2], 0.0f);

    // Controller 123 releases every note.
    e->handle_event(control(123, 0));
    size_t quiet_blocks = 0;
    // Renders 480-frame blocks (10 ms at 48 kHz), for at most 200 blocks, until meter 0 has read
    // exactly 0 ten blocks in a row. quiet_blocks falls back to 0 whenever the meter is nonzero
    // again.
    for (size_t block = 0; block < 200 && quiet_blocks < 10; ++block) {
        render(*e, 480);
        e->publish_meters(meters);
        quiet_blocks = meters.values[0] == 0.0f ? quiet_blocks + 1 : 0;
    }
    EXPECT_EQ(quiet_blocks, 10u);
    EXPECT_EQ(meters.values[1], 0.0f);
}

TEST(EngineMeters, FocusedVoiceAndModulation) {
    std::unique_ptr<Engine> e = make_engine();
    set_busy_patch(*e);
    e->set_param(global(GlobalParam::Lfo1Rate), 5);
    e->handle_event(note_on(60));
    render(*e, 3000);
    RecordingMeters meters;
    e->publish_meters(meters);
    // focused_stack() is dereferenced without a check. The note pressed above makes a focused
    // stack exist.
    const Stack& s = e->synth().stack(*e->synth().focused_stack());
    EXPECT_EQ(meters.values[2], s.amp.value);
    EXPECT_EQ(meters.values[3], s.mod.value);
    EXPECT_EQ(meters.values[4], s.lfo1.outputs[0]);
    EXPECT_EQ(meters.values[5], e->synth().lfo2_output());
    EXPECT_EQ(meters.values[6], e->synth().display(0).morph);
    EXPECT_EQ(meters.values[7], e->synth().display(1).morph);
}

TEST(EngineTelemetry, TheWritersViewsCarryMetersAndFramesToTheReader) {
    // The channel is sized to hold a whole engine frame. The writer and reader are its two ends.
    auto [writer, reader] = fl::TelemetryChannel::create(EngineSnapshot::WORDS);
    std::unique_ptr<Engine> e = make_engine();
    e->handle_event(note_on(64));
    const Stereo out = render(*e, 512);
    const std::array<std::span<const float>, 2> outputs{out.left, out.right};
    // Hands the writer the engine and the rendered block. The reader must then see the engine's
    // current frame words and meters.
    writer.publish_block(*e, outputs);
    ASSERT_TRUE(reader.read_frame());
    EXPECT_TRUE(std::equal(reader.frame().begin(), reader.frame().end(), e->frame().words.begin(),
                           e->frame().words.end()));
    EXPECT_EQ(reader.frame().size(), EngineSnapshot::WORDS);
    EXPECT_EQ(std::bit_cast<float>(reader.frame()[1]), 64.0f);
    const std::array<float, fl::METER_COUNT> meters = reader.read_meters();
    // Meter 1 reads 1 for the single key pressed.
    EXPECT_EQ(meters[1], 1.0f);
    EXPECT_EQ(meters[6], e->synth().display(0).morph);
}

}  // namespace
