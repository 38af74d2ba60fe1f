/*
 * Tests the engine as a host drives it. Creation limits rate and fade length. Output must be
 * bit-identical whatever the block size or instruction set. Channel layouts are checked, and so is
 * the reset request that fades out and then resets. During that fade, events are held back,
 * replayed later, or flushed early when the queue overflows. MIDI, transport and allocation-free
 * running are also covered. A scripted renderer cuts host blocks at event times. Fresh engines
 * given the same events serve as references, so each test compares one path through the engine
 * against another that should give the same samples.
 */
#include "brindlewax-engine/engine.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine_support.hpp"
#include "frescoline-base/alloc_counter.hpp"

using namespace bw;
using namespace bw::test;

namespace {

// --- construction -------------------------------------------------------------------

TEST(EngineCreate, RefusesRatesTheUnitsCannotServe) {
    struct Case {
        float rate;
        // A null message_part marks a rate that must be accepted; otherwise the error message must
        // contain that text.
        const char* message_part;  // nullptr: accepted
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {std::nanf(""), "not a finite number"},
        {inf, "not a finite number"},
        {-inf, "not a finite number"},
        {0.0f, "below the lowest supported rate of 88.9 Hz"},
        {-48000.0f, "below"},
        {88.8f, "below"},
        {768001.0f, "above the highest supported rate of 768000 Hz"},
        {1e30f, "above"},
        {88.9f, nullptr},
        {22050.0f, nullptr},
        {768000.0f, nullptr},
    };
    for (const Case& c : cases) {
        const fl::Result<std::unique_ptr<Engine>> made = Engine::create(c.rate);
        SCOPED_TRACE(c.rate);
        if (c.message_part == nullptr) {
            EXPECT_TRUE(made.ok());
        } else {
            ASSERT_FALSE(made.ok());
            EXPECT_NE(made.error_message().find(c.message_part), std::string::npos)
                << made.error_message();
        }
    }
}

TEST(EngineCreate, FadeLengthIsSixMilliseconds) {
    // Six milliseconds in samples, rounded: 48000 × 0.006 = 288, 44100 × 0.006 = 264.6 becomes
    // 265, and 100 × 0.006 = 0.6 becomes 1.
    const std::pair<float, uint64_t> cases[] = {{48000.0f, 288}, {44100.0f, 265}, {100.0f, 1}};
    for (const auto& [rate, samples] : cases) EXPECT_EQ(make_engine(rate)->fade_length(), samples);
}

// --- splitting ----------------------------------------------------------------------

struct ScriptStep {
    // Sample time, counted from the start of the render, at which apply runs.
    size_t at;
    std::function<void(Engine&)> apply;
};

// A busy script: chords, the pedal, bends, parameter changes, two reset requests (one
// with a key pressed in the same instant) and the transport.
std::vector<ScriptStep> busy_script() {
    auto msg = [](EngineMessage m) { return [m](Engine& e) { e.handle_event(m); }; };
    auto param = [](uint32_t i, float v) { return [i, v](Engine& e) { e.set_param(i, v); }; };
    // Steps must stay sorted by time, because render_script walks them with a single cursor. Steps
    // sharing a time run in the listed order, so the key at 4100 and at 9001 arrives just after
    // its reset request.
    return {
        {0, set_busy_patch},
        {0, msg(note_on(48))},
        {0, msg(note_on(55, 0.5f))},
        {0, msg(note_on(60))},
        {333, msg(note_on(64, 1.0f))},
        {700, msg(control(64, 127))},
        {1500, msg(note_off(55))},
        {3000, param(global(GlobalParam::Volume), 3)},
        {3000, msg(EngineMessage{EngineMessage::PITCH_BEND, 0, 0, 0, 0.5f})},
        {4100, [](Engine& e) { e.request_reset(); }},
        {4100, msg(note_on(67))},
        {4200, param(osc(0, OscParam::Morph), 0.7f)},
        {5000, msg(control(1, 90))},
        {6000, [](Engine& e) { e.set_transport(140.0, true); }},
        {8000, msg(control(64, 0))},
        {8000, msg(note_off(48))},
        {9001, [](Engine& e) { e.request_reset(); }},
        {9001, msg(note_on(72))},
        {12000, [](Engine& e) { e.set_transport(140.0, false); }},
    };
}

// Renders the script the way the processor does: host blocks of `block` frames, each
// cut at the event times inside it, with the inner loops in the instruction set isa.
Stereo render_script(size_t block, size_t frames, fl::Isa isa = fl::widest_isa()) {
    FlushToZero ftz;
    std::unique_ptr<Engine> e = make_engine(48000.0f, isa);
    const std::vector<ScriptStep> script = busy_script();
    Stereo out{std::vector<float>(frames), std::vector<float>(frames)};
    size_t next = 0;
    // Skips empty stretches, such as two steps at the same time or a step on a block boundary, so
    // process is called only with frames to render.
    auto run = [&](size_t from, size_t to) {
        if (to == from) return;
        std::array<float*, 2> ch{out.left.data() + from, out.right.data() + from};
        e->process(ch, to - from);
    };
    for (size_t start = 0; start < frames; start += block) {
        const size_t end = std::min(frames, start + block);
        size_t pos = start;
        // Splits the host block at each step inside it. With blocks of 256, the step at 333 falls
        // in [256, 512): the engine renders 256..333, applies the step, then renders 333..512.
        // Steps at 0 are applied before any audio.
        while (next < script.size() && script[next].at < end) {
            run(pos, script[next].at);
            pos = script[next].at;
            script[next].apply(*e);
            ++next;
        }
        run(pos, end);
    }
    return out;
}

void expect_same_bits(const Stereo& got, const Stereo& want) {
    ASSERT_EQ(got.left.size(), want.left.size());
    for (size_t i = 0; i < want.left.size(); ++i) {
        // memcmp compares bit patterns, so +0 and −0, or two NaNs, count as different, where ==
        // would treat them otherwise. Only the first difference is reported.
        if (std::memcmp(&got.left[i], &want.left[i], sizeof(float)) != 0 ||
            std::memcmp(&got.right[i], &want.right[i], sizeof(float)) != 0) {
            ADD_FAILURE() << "first difference at sample " << i;
            return;
        }
    }
}

TEST(EngineSplit, OutputIsBitIdenticalForEveryHostBlockSize) {
    constexpr size_t FRAMES = 16384;
    // Block size 1 is the reference: every sample gets its own process call.
    const Stereo reference = render_script(1, FRAMES);
    float peak = 0.0f;
    for (float x : reference.left) peak = std::max(peak, std::abs(x));
    EXPECT_GT(peak, 0.1f);  // the script is loud enough to hit the limiter
    for (size_t block : {100u, 256u, 1024u, 4096u}) {
        SCOPED_TRACE(block);
        expect_same_bits(render_script(block, FRAMES), reference);
    }
}

// Every narrower instruction set this processor has against the widest, through the synth,
// the curve builds and the effects with the oversampled drive.
TEST(EngineIsa, EveryInstructionSetGivesTheSameBits) {
    constexpr size_t FRAMES = 16384;
    const Stereo reference = render_script(256, FRAMES);
    for (const fl::Isa isa : {fl::Isa::Sse2, fl::Isa::Avx2}) {
        // Relies on fl::Isa ordering from narrowest to widest. The widest set is the reference
        // itself and is not repeated.
        if (isa >= fl::widest_isa()) break;
        SCOPED_TRACE(static_cast<int>(isa));
        expect_same_bits(render_script(256, FRAMES, isa), reference);
    }
}

// --- channels -----------------------------------------------------------------------

TEST(EngineChannels, MonoIsTheLeftChannelAndExtraChannelsAreSilent) {
    // Each call builds an identical engine in the same state, so the three layouts below start
    // from the same point.
    auto playing = [] {
        std::unique_ptr<Engine> e = make_engine();
        set_busy_patch(*e);
        e->handle_event(note_on(60));
        return e;
    };
    const size_t n = 2500;
    const Stereo stereo = render(*playing(), n);

    std::unique_ptr<Engine> mono = playing();
    std::vector<float> m(n);
    std::array<float*, 1> one{m.data()};
    {
        FlushToZero ftz;
        mono->process(one, n);
    }
    EXPECT_EQ(m, stereo.left);

    std::unique_ptr<Engine> three = playing();
    // The extra channel starts at 7 so the test can tell whether the engine wrote zeros into it.
    std::vector<float> l(n), r(n), extra(n, 7.0f);
    const std::array<std::span<float>, 3> spans{l, r, extra};
    {
        FlushToZero ftz;
        three->process(spans);
    }
    EXPECT_EQ(l, stereo.left);
    EXPECT_EQ(r, stereo.right);
    EXPECT_EQ(extra, std::vector<float>(n, 0.0f));
}

TEST(EngineChannels, UnequalChannelsRenderWhatBothCoverAndSilenceTheRest) {
    std::unique_ptr<Engine> e = make_engine();
    set_busy_patch(*e);
    e->handle_event(note_on(60));
    // The right channel covers 700 frames, so only 700 frames are rendered. The left channel's
    // remaining 800 must be set to silence, not left at 7.
    std::vector<float> l(1500, 7.0f), r(700, 7.0f);
    const std::array<std::span<float>, 2> spans{l, r};
    {
        FlushToZero ftz;
        e->process(spans);
    }
    std::unique_ptr<Engine> same = make_engine();
    set_busy_patch(*same);
    same->handle_event(note_on(60));
    const Stereo ref = render(*same, 700);
    EXPECT_TRUE(std::equal(ref.left.begin(), ref.left.end(), l.begin()));
    EXPECT_EQ(r, ref.right);
    EXPECT_TRUE(std::all_of(l.begin() + 700, l.end(), [](float x) { return x == 0.0f; }));
}

// --- reset --------------------------------------------------------------------------

float fade_gain(uint64_t i, uint64_t length) {
    // A raised cosine from 1 at i = 0 down to 0.5·cos(π) + 0.5 at i = length − 1. For length 288,
    // i = 287 gives x = 1. For length 1 the divisor is clamped to 1, so the single sample keeps
    // gain 1.
    const float x = static_cast<float>(i) / static_cast<float>(std::max<uint64_t>(length - 1, 1));
    return 0.5f * std::cos(3.1415927f * std::min(x, 1.0f)) + 0.5f;
}

std::unique_ptr<Engine> sounding_engine(float rate = 48000.0f) {
    // Renders 1000 frames after two keys so the engine has produced audio. A reset request then
    // fades instead of waiting as ResetPending.
    std::unique_ptr<Engine> e = make_engine(rate);
    set_busy_patch(*e);
    e->handle_event(note_on(57));
    e->handle_event(note_on(64));
    render(*e, 1000);
    return e;
}

// A freshly reset engine with the busy patch that got `events` at its reset.
Stereo fresh_with(float rate, std::span<const EngineMessage> events, size_t frames) {
    std::unique_ptr<Engine> e = make_engine(rate);
    set_busy_patch(*e);
    // Resets again after the patch, so the patch is the state a reset starts from. This is also
    // what the engine must reach at the end of a fade.
    e->reset();
    for (const EngineMessage& m : events) e->handle_event(m);
    return render(*e, frames);
}

Stereo fresh_with_key(float rate, uint8_t key, size_t frames) {
    const EngineMessage on = note_on(key);
    return fresh_with(rate, std::span(&on, 1), frames);
}

TEST(EngineReset, FadesOutOverSixMillisecondsThenResetsAndPlaysTheKeyPressedWithIt) {
    std::unique_ptr<Engine> faded = sounding_engine();
    std::unique_ptr<Engine> untouched = sounding_engine();
    faded->request_reset();
    EXPECT_EQ(faded->run_state(), EngineRunState::Fading);
    // The key arrives during the fade. It is held back and replayed after the reset.
    faded->handle_event(note_on(69));  // same block as the reset request
    const Stereo got = render(*faded, 512);
    const Stereo ref = render(*untouched, 512);

    for (size_t i = 0; i < 288; ++i) {
        // Exact float equality: during the 288-sample fade, the output is the untouched engine's
        // output times fade_gain, sample for sample.
        ASSERT_EQ(got.left[i], ref.left[i] * fade_gain(i, 288)) << i;
        ASSERT_EQ(got.right[i], ref.right[i] * fade_gain(i, 288)) << i;
    }
    EXPECT_NE(got.left[0], 0.0f);
    EXPECT_EQ(got.left[287], 0.0f);
    EXPECT_EQ(faded->run_state(), EngineRunState::Running);
    EXPECT_EQ(faded->synth().sounding_count(), 1u);  // the key survived the reset

    const Stereo after = fresh_with_key(48000.0f, 69, 224);
    // The 512 − 288 = 224 samples after the fade must match a fresh engine that got key 69 at its
    // reset.
    EXPECT_TRUE(std::equal(after.left.begin(), after.left.end(), got.left.begin() + 288));
    EXPECT_TRUE(std::equal(after.right.begin(), after.right.end(), got.right.begin() + 288));
    EXPECT_NE(after.left[223], 0.0f);
}

TEST(EngineReset, ParameterChangesDuringTheFadeWaitForTheReset) {
    std::unique_ptr<Engine> e = sounding_engine();
    const float gain_before = e->fx().gain().target;
    e->request_reset();
    render(*e, 100);
    // Parameters set during the fade reach the engine's stored params at once. The synth and the
    // effects keep their old values until the reset.
    e->set_param(global(GlobalParam::Volume), -20);
    e->set_param(osc(1, OscParam::Morph), 0.25f);
    render(*e, 100);
    EXPECT_EQ(e->run_state(), EngineRunState::Fading);
    EXPECT_EQ(e->fx().gain().target, gain_before);
    EXPECT_NE(e->synth().params(), e->params());

    // 300 rendered samples are past the 288-sample fade, so the reset has applied the new
    // parameters.
    render(*e, 100);  // the fade ends at sample 288
    EXPECT_EQ(e->synth().params(), e->params());
    EXPECT_EQ(e->fx().gain().target, volume_gain(-20.0f));
    EXPECT_EQ(e->fx().gain().current, volume_gain(-20.0f));  // snapped, no glide
}

TEST(EngineReset, NoFadeBeforeAnyAudioOrRightAfterAReset) {
    std::unique_ptr<Engine> e = make_engine();
    // With no audio produced yet there is nothing to fade, so the request only marks a reset as
    // pending. The next event performs it and the engine is running again.
    e->request_reset();
    EXPECT_EQ(e->run_state(), EngineRunState::ResetPending);
    e->handle_event(note_on(60));
    EXPECT_EQ(e->run_state(), EngineRunState::Running);
    EXPECT_EQ(e->synth().sounding_count(), 1u);

    std::unique_ptr<Engine> played = sounding_engine();
    played->reset();
    played->request_reset();
    EXPECT_EQ(played->run_state(), EngineRunState::ResetPending);
    std::unique_ptr<Engine> empty_block = sounding_engine();
    empty_block->reset();
    // A zero-frame render counts as producing no audio, so the request after it still leaves the
    // reset pending.
    render(*empty_block, 0);  // no frames: still no audio produced
    empty_block->request_reset();
    EXPECT_EQ(empty_block->run_state(), EngineRunState::ResetPending);
    // Requests during a fade change nothing.
    std::unique_ptr<Engine> fading = sounding_engine();
    fading->request_reset();
    render(*fading, 10);
    fading->request_reset();
    // 288 − 10 = 278: the second request neither restarted nor shortened the fade.
    EXPECT_EQ(fading->fade_remaining(), 278u);
}

TEST(EngineReset, FadeEndingAtAChunkEndLeavesTheResetForTheNextCall) {
    std::unique_ptr<Engine> e = sounding_engine();
    e->request_reset();
    e->handle_event(note_on(69));
    // Exactly the fade length. The fade ends on the last sample of the call, and the reset waits
    // for the next call.
    render(*e, 288);
    EXPECT_EQ(e->run_state(), EngineRunState::ResetPending);
    EXPECT_EQ(e->synth().sounding_count(), 2u);  // not reset yet
    const Stereo next = render(*e, 300);
    EXPECT_EQ(e->run_state(), EngineRunState::Running);
    EXPECT_EQ(next.left, fresh_with_key(48000.0f, 69, 300).left);
}

TEST(EngineReset, FadeFillingAWholeChunkResetsAtTheStartOfTheNextChunk) {
    // 170667 × 0.006 = 1024.002, which rounds to a fade of 1024 samples, one chunk.
    const float rate = 170667.0f;  // a fade of exactly one chunk
    std::unique_ptr<Engine> e = sounding_engine(rate);
    ASSERT_EQ(e->fade_length(), Engine::CHUNK);
    e->request_reset();
    e->handle_event(note_on(69));
    const Stereo got = render(*e, 2048);
    EXPECT_EQ(got.left[1023], 0.0f);
    const Stereo after = fresh_with_key(rate, 69, 1024);
    EXPECT_TRUE(std::equal(after.left.begin(), after.left.end(), got.left.begin() + 1024));
}

TEST(EngineReset, SingleSampleFadeKeepsItsGain) {
    // At 100 Hz the fade is one sample. Its gain is 1, so that sample matches an engine with no
    // reset request.
    std::unique_ptr<Engine> faded = sounding_engine(100.0f);
    std::unique_ptr<Engine> untouched = sounding_engine(100.0f);
    faded->request_reset();
    const Stereo got = render(*faded, 1);
    EXPECT_EQ(got.left[0], render(*untouched, 1).left[0]);
    EXPECT_EQ(faded->run_state(), EngineRunState::ResetPending);
}

TEST(EngineReset, NotesAndPedalDuringTheFadeReplayInOrderAfterTheReset) {
    std::unique_ptr<Engine> e = sounding_engine();
    e->request_reset();
    e->handle_event(control(64, 127));
    e->handle_event(note_on(60));
    e->handle_event(note_on(62));
    // Held back with the other events, so it is not yet visible in sounding_count.
    e->handle_event(note_off(60));               // sustained by the pedal
    EXPECT_EQ(e->synth().sounding_count(), 2u);  // the fading voices only
    render(*e, 300);
    EXPECT_TRUE(e->synth().sustain_down());
    // After the reset, keys 60 (held by the pedal) and 62 are the two voices sounding.
    EXPECT_EQ(e->synth().sounding_count(), 2u);

    std::unique_ptr<Engine> stopped = sounding_engine();
    stopped->set_transport(120.0, true);
    stopped->request_reset();
    stopped->handle_event(note_on(60));
    stopped->set_transport(120.0, false);  // the stop releases the held-back key too
    render(*stopped, 300);
    for (size_t i = 0; i < STACKS; ++i)
        EXPECT_NE(stopped->synth().stack(i).state, StackState::Held);

    std::unique_ptr<Engine> flood = sounding_engine();
    flood->request_reset();
    for (size_t i = 0; i < 2 * Engine::DEFERRED_CAPACITY; ++i) {
        flood->handle_event(note_on(static_cast<uint8_t>(i % 128)));
    }
    // The 257th key overflowed the queue and ended the fade ahead: the keys after it and this
    // all notes off reach the fresh synth at once, so none is left held.
    flood->handle_event(control(123, 0));
    render(*flood, 300);
    for (size_t i = 0; i < STACKS; ++i) EXPECT_NE(flood->synth().stack(i).state, StackState::Held);

    std::unique_ptr<Engine> host_reset = sounding_engine();
    host_reset->request_reset();
    host_reset->handle_event(note_on(60));
    // A host reset discards the held-back key as well as the fade, so nothing sounds afterwards.
    host_reset->reset();
    render(*host_reset, 300);
    EXPECT_EQ(host_reset->synth().sounding_count(), 0u);
}

// --- the fade rendered ahead when the held-back events overflow -------------------------

// Keys, note offs and the pedal, more than the queue holds: the order they reach the fresh
// synth in matters.
std::vector<EngineMessage> burst_messages() {
    std::vector<EngineMessage> m;
    // 44 more events than the queue holds. key(j) = 36 + (j·7 mod 48) gives keys 36 to 83. Each
    // eighth event releases the key from three events earlier, for example i = 7 releases key(4) =
    // 64. Indices 20 and 45 in every 50 press and lift the pedal. Velocity rises with i, so each
    // note on differs.
    for (size_t i = 0; i < Engine::DEFERRED_CAPACITY + 44; ++i) {
        const auto key = [](size_t j) { return static_cast<uint8_t>(36 + j * 7 % 48); };
        if (i % 50 == 20) {
            m.push_back(control(64, 127));
        } else if (i % 50 == 45) {
            m.push_back(control(64, 0));
        } else if (i % 8 == 7) {
            m.push_back(note_off(key(i - 3)));
        } else {
            m.push_back(note_on(key(i), 0.3f + 0.002f * static_cast<float>(i)));
        }
    }
    return m;
}

// A burst's events spread evenly from `start` samples after the load over `span` samples.
struct Burst {
    size_t start, span;
};

struct Loaded {
    Stereo out;
    size_t overflows = 0;  // times an event found the queue full
};

// Loads (a reset request) and renders `frames` samples in blocks of at most 500, cut at
// every event of the burst (none when burst is null), as a host would give them.
Loaded load_and_play(Engine& e, const Burst* burst, size_t frames) {
    FlushToZero ftz;
    const std::vector<EngineMessage> events =
        burst ? burst_messages() : std::vector<EngineMessage>{};
    // Integer division spreads the events over `span` samples, so several may share a sample. For
    // {100, 150} with 300 events, event 0 lands at 100 and event 299 at 100 + 299·150/300 = 249. A
    // span of 0 puts all of them at `start`. burst is dereferenced only when events is non-empty.
    auto time = [&](size_t i) { return burst->start + i * burst->span / events.size(); };
    Loaded got{{std::vector<float>(frames), std::vector<float>(frames)}};
    e.request_reset();
    size_t next = 0;
    for (size_t at = 0; at < frames;) {
        for (; next < events.size() && time(next) == at; ++next) {
            const EngineRunState before = e.run_state();
            e.handle_event(events[next]);
            // A change from Fading to FadeTail during an event is counted as one overflow of the
            // queue.
            if (before == EngineRunState::Fading && e.run_state() == EngineRunState::FadeTail)
                ++got.overflows;
        }
        // Each render stops at the next event's time, or after at most 500 samples, whichever
        // comes first.
        const size_t end = std::min(at + 500, next < events.size() ? time(next) : frames);
        std::array<float*, 2> ch{got.out.left.data() + at, got.out.right.data() + at};
        e.process(ch, end - at);
        at = end;
    }
    return got;
}

Stereo slice(const Stereo& s, size_t from, size_t to) {
    return {{s.left.begin() + from, s.left.begin() + to},
            {s.right.begin() + from, s.right.begin() + to}};
}

// Largest magnitude of the left channel only.
float peak(const Stereo& s) {
    float p = 0.0f;
    for (float x : s.left) p = std::max(p, std::abs(x));
    return p;
}

// However far into the fade the queue overflows, the fade sounds as the same load's fade with
// no events, and from its end the output is a fresh engine's that got every event at once.
TEST(EngineReset, AnOverflowingBurstKeepsTheFadeAndThenPlaysAsWithoutTheLoad) {
    struct Row {
        const char* name;
        float rate;
        std::vector<Burst> bursts;  // one load each, the next after the last has played out
    };
    // At 192 kHz the fade is 1152 samples, over a chunk; the queue overflows at the 257th event.
    const Row rows[] = {
        {"48 kHz, overflow mid-fade", 48000.0f, {{100, 150}}},
        {"192 kHz, all at the load: the whole fade ahead", 192000.0f, {{0, 0}}},
        {"192 kHz, overflow early: a tail over a chunk", 192000.0f, {{20, 90}}},
        {"192 kHz, overflow late", 192000.0f, {{200, 900}}},
        {"192 kHz, two overflows, the second shorter", 192000.0f, {{20, 90}, {400, 700}}},
        {"192 kHz, two overflows, the second longer", 192000.0f, {{600, 500}, {0, 0}}},
    };
    const std::vector<EngineMessage> events = burst_messages();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Six milliseconds: 288 samples at 48 kHz, 1152 at 192 kHz.
        const size_t fade = make_engine(row.rate)->fade_length();
        const size_t frames = fade + 3000;
        // The reference for everything after the fade: a fresh engine that got every burst event
        // at its reset.
        const Stereo fresh = fresh_with(row.rate, events, frames - fade);
        EXPECT_GT(peak(fresh), 0.01f);
        std::unique_ptr<Engine> e = sounding_engine(row.rate);
        for (size_t n = 0; n < row.bursts.size(); ++n) {
            SCOPED_TRACE(n);
            // Every event must land inside the fade, or it would not be held back.
            ASSERT_LT(row.bursts[n].start + row.bursts[n].span, fade);
            // The same engine up to this load, which gets no burst.
            std::unique_ptr<Engine> quiet = sounding_engine(row.rate);
            // Replays the earlier loads on a second engine, so quiet is in the same state as e
            // before load n, apart from this load's burst.
            for (size_t k = 0; k < n; ++k) load_and_play(*quiet, &row.bursts[k], frames);
            const Stereo quiet_fade = slice(load_and_play(*quiet, nullptr, frames).out, 0, fade);
            EXPECT_GT(peak(quiet_fade), 0.01f);

            const Loaded got = load_and_play(*e, &row.bursts[n], frames);
            EXPECT_EQ(got.overflows, 1u);
            // The overflow must not change the fade itself: it matches the fade of the same load
            // with no events, bit for bit.
            expect_same_bits(slice(got.out, 0, fade), quiet_fade);
            expect_same_bits(slice(got.out, fade, frames), fresh);
        }
    }
}

// --- events and transport -----------------------------------------------------------

TEST(EngineEvents, MidiMessages) {
    std::unique_ptr<Engine> e = make_engine();
    // A velocity of 0 still starts a voice; it is not treated as a note off.
    e->handle_event(note_on(60, 0.0f));
    EXPECT_EQ(e->synth().sounding_count(), 1u);
    // The pedal is down from a value of 64 and up at 63 or below.
    e->handle_event(control(64, 64));
    EXPECT_TRUE(e->synth().sustain_down());
    e->handle_event(control(64, 63));
    EXPECT_FALSE(e->synth().sustain_down());
    // Status 0x93 is a note on for channel 4, so controller number and value bytes of 64 and 127
    // do not move the pedal.
    e->handle_event({EngineMessage::OTHER_MIDI, 0x93, 64, 127, 0.0f});  // not a control change
    EXPECT_FALSE(e->synth().sustain_down());
    e->handle_event(control(123, 0));
    EXPECT_EQ(e->synth().stack(*e->synth().focused_stack()).state, StackState::Released);

    const EngineParams before = e->params();
    // PARAM_COUNT and above are out of range and must leave every parameter unchanged.
    e->set_param(PARAM_COUNT, 1.0f);
    e->set_param(0xFFFFFFFFu, 1.0f);
    EXPECT_EQ(e->params(), before);
}

TEST(EngineTransport, StopReleasesHeldVoicesEvenUnderThePedal) {
    std::unique_ptr<Engine> e = make_engine();
    e->set_transport(120.0, true);
    e->handle_event(control(64, 127));
    e->handle_event(note_on(60));
    e->handle_event(note_on(64));
    e->handle_event(note_off(64));
    render(*e, 256);
    // A second "playing" report changes nothing; the note stays held by the pedal.
    e->set_transport(120.0, true);
    EXPECT_EQ(e->synth().stack(*e->synth().focused_stack()).state, StackState::Held);
    e->set_transport(120.0, false);
    EXPECT_FALSE(e->synth().sustain_down());
    for (size_t i = 0; i < STACKS; ++i) EXPECT_NE(e->synth().stack(i).state, StackState::Held);
    // Stopping lifts the pedal and releases the held voices. Both voices are still counted as
    // sounding while they release.
    EXPECT_EQ(e->synth().sounding_count(), 2u);  // releasing, not cut
}

TEST(EngineTransport, InvalidTemposAreIgnored) {
    std::unique_ptr<Engine> e = make_engine();
    const double invalid[] = {
        0.0, -90.0, std::nan(""), 1e39, std::numeric_limits<double>::infinity(), 1e-46};
    for (double t : invalid) {
        e->set_transport(t, false);
        EXPECT_EQ(e->tempo(), 120.0f) << t;
        EXPECT_EQ(e->synth().tempo(), 120.0f) << t;
    }
    e->set_transport(93.5, false);
    EXPECT_EQ(e->tempo(), 93.5f);
    EXPECT_EQ(e->synth().tempo(), 93.5f);
    EXPECT_EQ(e->fx().delay().tempo(), 93.5f);
}

// --- real time ----------------------------------------------------------------------

struct NullMeters {
    // Set without a bounds check, unlike RecordingMeters.
    std::array<float, 8> values{};
    void set_meter(uint64_t k, float v) { values[k] = v; }
};
struct NullFrames {
    uint64_t count = 0;
    // Counts words instead of copying them, so publishing does not allocate inside the scope the
    // way RecordingFrames' vector could.
    void publish(std::span<const uint32_t> words) { count += words.size(); }
};

TEST(EngineRealTime, NothingAllocatesAfterConstruction) {
    std::unique_ptr<Engine> e = make_engine();
    std::vector<float> a(5000), b(5000), c(5000);
    std::array<float*, 3> three{a.data(), b.data(), c.data()};
    const std::array<std::span<float>, 2> unequal{std::span(a).first(3000), std::span(b)};
    NullMeters meters;
    NullFrames frames;
    FlushToZero ftz;
    // Counts allocations from here on. The engine, buffers and sinks are created before this line
    // so they are not counted.
    fl::testing::AllocationScope scope;
    // Sets the first 240 indices to 0.7 before the busy patch.
    for (uint32_t i = 0; i < 240; ++i) e->set_param(i, 0.7f);
    set_busy_patch(*e);
    e->set_transport(128.0, true);
    for (uint8_t k = 40; k < 70; k += 3) e->handle_event(note_on(k));
    e->handle_event(control(64, 127));
    e->handle_event(control(1, 64));
    e->handle_event({EngineMessage::PITCH_BEND, 0, 0, 0, -0.3f});
    // Process calls from 1 to 5000 frames, each followed by a meter and frame publication.
    for (size_t n : {1u, 64u, 700u, 5000u}) {
        e->process(std::span(three).first(2), n);
        e->publish_meters(meters);
        e->publish_frame(frames);
    }
    e->process(three, 5000);
    e->process(std::span(three).first(1), 3000);
    e->process(unequal);
    e->request_reset();
    e->handle_event(note_on(60));
    e->process(std::span(three).first(2), 500);
    e->set_transport(90.0, false);
    e->reset();
    e->publish_frame(frames);
    // No allocation on any path exercised: three channels, mono, unequal lengths, a fading reset
    // with a held-back key, a transport stop and a host reset.
    EXPECT_EQ(scope.count(), 0u);
    // Confirms that frames were actually published, so the allocation count also covers frame
    // publication.
    EXPECT_GT(frames.count, 0u);
}

}  // namespace
