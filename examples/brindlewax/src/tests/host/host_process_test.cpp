/*
 * Drives the plug-in's process call through the host fixture and compares renders sample for
 * sample. render runs a number of blocks, lets a callback add events to each block, and joins the
 * outputs. first_difference finds the frame where two renders part, and audible says whether a
 * render is heard. Tests cover automation timing, CLAP and MIDI notes, choke, pitch bend, buffer
 * layouts, the SSE rounding mode, random input without allocation, activation, release by wildcard
 * and id, bursts after a state load, and out-of-range note fields. Plug-ins from make() are
 * initialised and activated, and they share one TestHost.
 */
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "frescoline-base/alloc_counter.hpp"
#include "host_fixture.hpp"

namespace bw::host {
namespace {

// Finds a parameter's id by scanning every index for a matching name. On a miss it records a
// failure that does not stop the test and returns 0, so the test goes on with parameter 0.
uint32_t param_id_named(const Plugin& plugin, const char* name) {
    const auto* params = plugin.params();
    for (uint32_t i = 0; i < params->count(plugin.p()); ++i) {
        clap_param_info_t info;
        if (params->get_info(plugin.p(), i, &info) && std::strcmp(info.name, name) == 0)
            return info.id;
    }
    ADD_FAILURE() << "no parameter " << name;
    return 0;
}

// Every block's samples, joined in order, per channel.
struct Render {
    std::vector<float> left, right;
};

// Renders blocks of n frames, each with the events the callback adds.
template <typename F>
Render render(Plugin& plugin, int blocks, uint32_t n, F&& events_for_block) {
    Render out;
    for (int b = 0; b < blocks; ++b) {
        // Each block gets new zeroed buffers of n frames.
        std::vector<float> l(n), r(n);
        EventList events;
        events_for_block(b, events);
        // Every block must return CONTINUE. A failure is recorded, but rendering goes on.
        EXPECT_EQ(plugin.process(l, r, events), CLAP_PROCESS_CONTINUE);
        out.left.insert(out.left.end(), l.begin(), l.end());
        out.right.insert(out.right.end(), r.begin(), r.end());
    }
    return out;
}

// First frame where the two renders differ; the length when they are equal.
size_t first_difference(const Render& a, const Render& b) {
    // memcmp compares the 4 bytes of each float, so 0.0 and -0.0 differ while NaNs with equal bits
    // match, unlike ==. The loop runs over a's length, so b must be at least as long as a.
    for (size_t i = 0; i < a.left.size(); ++i) {
        if (std::memcmp(&a.left[i], &b.left[i], 4) != 0 ||
            std::memcmp(&a.right[i], &b.right[i], 4) != 0)
            return i;
    }
    return a.left.size();
}

// Only the left channel is checked; a peak above 1e-4 counts as heard.
bool audible(const Render& r) {
    float peak = 0;
    for (float s : r.left) peak = std::fmax(peak, std::fabs(s));
    return peak > 1e-4f;
}

class HostProcess : public ::testing::Test {
protected:
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
    // that return void.
    std::unique_ptr<Plugin> make() {
        auto p = std::make_unique<Plugin>(host);
        EXPECT_TRUE(p->init());
        EXPECT_TRUE(p->activate());
        return p;
    }
    TestHost host;
};

// Both plug-ins play the same note. Only b gets Volume set to 6.0 at frame 100 of block 2, so the
// renders must first differ at 2 * 256 + 100 = 612.
TEST_F(HostProcess, AutomationTakesEffectAtItsFrame) {
    auto a = make();
    auto b = make();
    const uint32_t volume = param_id_named(*a, "Volume");
    auto notes = [](int block, EventList& e) {
        if (block == 0) e.note_on(0, 60, 1.0);
    };
    const Render ra = render(*a, 4, 256, notes);
    const Render rb = render(*b, 4, 256, [&](int block, EventList& e) {
        notes(block, e);
        if (block == 2) e.param(100, volume, 6.0);
    });
    ASSERT_TRUE(audible(ra));
    EXPECT_EQ(first_difference(ra, rb), 2 * 256 + 100u);
    EXPECT_NE(a->value(volume), 6.0);
    EXPECT_EQ(b->value(volume), 6.0);  // the host's change reached the editor's model
}

TEST_F(HostProcess, ClapAndMidiNotesPlayAlike) {
    auto a = make();
    auto b = make();
    const Render clap = render(*a, 8, 128, [](int block, EventList& e) {
        // The MIDI status 0x93 is a note on for channel 3. With key 64 and velocity 127 at frame
        // 5, it must render exactly as the CLAP note on with velocity 1.0 on channel 3.
        if (block == 0) e.note_on(5, 64, 1.0, 3);
        if (block == 4) e.note_off(7, 64, 0.0, 3);
    });
    const Render midi = render(*b, 8, 128, [](int block, EventList& e) {
        if (block == 0) e.midi(5, 0x93, 64, 127);
        // Identical bits for the whole render mean the two paths reach the voice in the same way.
        if (block == 4) e.midi(7, 0x93, 64, 0);  // note on with velocity 0 is a note off
    });
    EXPECT_TRUE(audible(clap));
    EXPECT_EQ(first_difference(clap, midi), clap.left.size());

    // MIDI on another port, and CLAP wildcards, play nothing.
    auto c = make();
    const Render other = render(*c, 4, 128, [](int block, EventList& e) {
        if (block == 0) {
            e.midi(0, 0x90, 64, 127, 1);
            e.note_on(0, 64, 1.0, -1);
            e.note_on(0, -1, 1.0);
            e.note_on(0, 64, 1.0, 0, 1);
        }
    });
    EXPECT_FALSE(audible(other));
}

// A choke at frame 10 of block 2 must render bit for bit as a note off with velocity 0 at the same
// frame.
TEST_F(HostProcess, ChokeIsANoteOffWithoutVelocity) {
    auto a = make();
    auto b = make();
    const Render choke = render(*a, 16, 256, [](int block, EventList& e) {
        if (block == 0) e.note_on(0, 60, 1.0);
        if (block == 2) e.note_choke(10, 60);
    });
    const Render off = render(*b, 16, 256, [](int block, EventList& e) {
        if (block == 0) e.note_on(0, 60, 1.0);
        if (block == 2) e.note_off(10, 60, 0.0);
    });
    EXPECT_TRUE(audible(choke));
    EXPECT_EQ(first_difference(choke, off), choke.left.size());
}

TEST_F(HostProcess, PitchBend) {
    auto plain = make();
    auto centre = make();
    auto up = make();
    auto note = [](int block, EventList& e) {
        if (block == 0) e.note_on(0, 57, 1.0);
    };
    const Render r0 = render(*plain, 6, 256, note);
    const Render rc = render(*centre, 6, 256, [&](int block, EventList& e) {
        note(block, e);
        // 0xE0 is a MIDI pitch bend, and data bytes 0x00, 0x40 give the centre value 8192, so the
        // render must not change at all.
        if (block == 1) e.midi(0, 0xE0, 0x00, 0x40);
    });
    const Render ru = render(*up, 6, 256, [&](int block, EventList& e) {
        note(block, e);
        // Data bytes 0x7F, 0x7F give full bend up, so the render must change, but not before block
        // 1 starts at frame 256.
        if (block == 1) e.midi(0, 0xE0, 0x7F, 0x7F);
    });
    EXPECT_EQ(first_difference(r0, rc), r0.left.size());
    const size_t d = first_difference(r0, ru);
    EXPECT_GE(d, 256u);
    EXPECT_LT(d, r0.left.size());
}

TEST_F(HostProcess, BuffersThatAreNotF32AreRefused) {
    auto plugin = make();
    double l64[64] = {}, r64[64] = {};
    double* ch64[2] = {l64, r64};
    clap_audio_buffer_t out{};
    out.data64 = ch64;
    out.channel_count = 2;
    EventList events;
    // The log is cleared so that its last line comes from this call.
    host.log.clear();
    EXPECT_EQ(plugin->process_ports(64, &out, events), CLAP_PROCESS_ERROR);
    ASSERT_FALSE(host.log.empty());
    EXPECT_EQ(host.log.back(), "expected f32 audio");

    // With channels but no 32-bit or 64-bit pointers, the call is refused as well.
    out.data64 = nullptr;  // channels without any buffer
    EXPECT_EQ(plugin->process_ports(64, &out, events), CLAP_PROCESS_ERROR);

    // No ports at all: events apply, nothing renders.
    EXPECT_EQ(plugin->process_ports(64, nullptr, events), CLAP_PROCESS_CONTINUE);
}

TEST_F(HostProcess, OneOutputChannelIsRenderedAlone) {
    auto plugin = make();
    // The buffer is filled with 7.0, so any sample left unwritten fails the != 7.0 check.
    std::vector<float> mono(256, 7.0f);
    float* ch[2] = {mono.data(), nullptr};
    clap_audio_buffer_t out{};
    out.data32 = ch;
    out.channel_count = 2;  // the second channel has no buffer
    EventList events;
    events.note_on(0, 60, 1.0);
    ASSERT_EQ(plugin->process_ports(256, &out, events), CLAP_PROCESS_CONTINUE);
    float peak = 0;
    for (float s : mono) {
        ASSERT_TRUE(std::isfinite(s));
        ASSERT_NE(s, 7.0f);
        peak = std::fmax(peak, std::fabs(s));
    }
    EXPECT_GT(peak, 0.0f);
}

TEST_F(HostProcess, RestoresTheCallersFloatingPointMode) {
    auto plugin = make();
    // _mm_getcsr reads the SSE control register. Each caller mode is set, used for a normal
    // process call and for a refused one, and must be back in place after each call.
    const unsigned before = _mm_getcsr();
    // Neither flag; and flush-to-zero alone with rounding toward zero.
    for (const unsigned caller : {before & ~0x8040u, (before & ~0x8040u) | 0x8000u | 0x6000u}) {
        _mm_setcsr(caller);
        std::vector<float> l(300), r(300);
        EventList events;
        events.note_on(0, 60);
        ASSERT_EQ(plugin->process(l, r, events), CLAP_PROCESS_CONTINUE);
        EXPECT_EQ(_mm_getcsr(), caller);
        // The refused way out restores it too.
        clap_audio_buffer_t no_buffers{};
        no_buffers.channel_count = 2;
        EXPECT_EQ(plugin->process_ports(16, &no_buffers, events), CLAP_PROCESS_ERROR);
        EXPECT_EQ(_mm_getcsr(), caller);
    }
    // Restores the starting mode so that later tests in the same run are not affected.
    _mm_setcsr(before);
}

TEST_F(HostProcess, RandomEventsAndBlockSizesGiveFiniteAudioWithoutAllocating) {
    auto plugin = make();
    // The fixed seed makes each failure reproducible from the call number in its message.
    std::mt19937 rng(1234);
    std::vector<float> l(4096), r(4096);
    {
        // This process call is made before any counting starts, so only the later calls are
        // measured.
        EventList first;
        ASSERT_EQ(plugin->process(l, r, first), CLAP_PROCESS_CONTINUE);
    }
    // The counter sees the module's allocations at all (a save allocates).
    {
        // A save is expected to allocate, so a count of zero here would mean the counter cannot
        // see the plug-in's allocations at all.
        fl::testing::AllocationScope scope;
        (void)plugin->save();
        EXPECT_GT(scope.count(), 0u);
    }
    uint64_t allocations = 0;
    for (int call = 0; call < 1000; ++call) {
        // About one call in five gets 0 frames; the rest take 0 to 4096 frames.
        const uint32_t frames = rng() % 5 == 0 ? 0 : rng() % 4097;
        l.assign(frames, 0.0f);
        r.assign(frames, 0.0f);
        EventList events;
        const int count = rng() % 12;
        std::vector<uint32_t> times;
        // Times run up to 19 frames past the block's end, so late events are covered too. They are
        // sorted because CLAP requires an input list to be in time order.
        for (int i = 0; i < count; ++i) times.push_back(rng() % (frames + 20));
        std::sort(times.begin(), times.end());
        for (uint32_t t : times) {
            switch (rng() % 7) {
                case 0:
                    // Keys run from -1 to 128, and velocities from 0 to 999/900, about 1.11, so
                    // both reach just outside their valid ranges.
                    events.note_on(t, int16_t(rng() % 130) - 1, (rng() % 1000) / 900.0);
                    break;
                case 1:
                    events.note_off(t, int16_t(rng() % 128));
                    break;
                case 2:
                    events.midi(t, uint8_t(rng()), uint8_t(rng()), uint8_t(rng()));
                    break;
                case 3: {
                    const double junk[] = {std::nan(""), INFINITY, -1e30, 1e30};
                    // Ids 0 to 239 include two past the table. One value in eight is NaN, infinity
                    // or ±1e30; the others run from -10.00 to 10.00 in steps of 0.01.
                    events.param(t, rng() % 240,
                                 rng() % 8 == 0 ? junk[rng() % 4] : (rng() % 2001) / 100.0 - 10.0);
                    break;
                }
                case 4:
                    events.note_choke(t, int16_t(rng() % 128));
                    break;
                case 5: {
                    // Wildcards, note ids and fields just out of range.
                    const uint16_t types[] = {CLAP_EVENT_NOTE_ON, CLAP_EVENT_NOTE_OFF,
                                              CLAP_EVENT_NOTE_CHOKE};
                    // Ports run from -1 to 1, channels from -1 to 16, keys from -1 to 128 and note
                    // ids from -1 to 4.
                    events.note(types[rng() % 3], t, int16_t(rng() % 3) - 1,
                                int16_t(rng() % 18) - 1, int16_t(rng() % 130) - 1,
                                int32_t(rng() % 6) - 1);
                    break;
                }
                default:
                    events.midi(t, 0xE0, uint8_t(rng() % 128), uint8_t(rng() % 128));
                    break;
            }
        }
        // The scope covers only the process call, so building the event list is not counted.
        fl::testing::AllocationScope scope;
        const auto status = plugin->process(l, r, events);
        allocations += scope.count();
        ASSERT_EQ(status, CLAP_PROCESS_CONTINUE);
        for (uint32_t i = 0; i < frames; ++i) {
            ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]))
                << "call " << call << " frame " << i;
        }
    }
    EXPECT_EQ(allocations, 0u);
}

TEST_F(HostProcess, ActivateDeactivateAndActivateAgain) {
    Plugin plugin(host);
    ASSERT_TRUE(plugin.init());
    const clap_plugin_t* p = plugin.p();
    // start_processing before activation must be refused.
    EXPECT_FALSE(p->start_processing(p));  // not active
    ASSERT_TRUE(plugin.activate(44100));
    // A second activation while already active must be refused.
    EXPECT_FALSE(p->activate(p, 44100, 1, 512));  // twice
    auto note = [](int block, EventList& e) {
        if (block == 0) e.note_on(0, 60, 1.0);
    };
    const Render first = render(plugin, 4, 256, note);
    plugin.deactivate();
    ASSERT_TRUE(plugin.activate(44100));
    const Render second = render(plugin, 4, 256, note);
    EXPECT_TRUE(audible(first));
    // Deactivating and activating again must give a bit-identical render of the same input, so no
    // voice state survives the cycle.
    EXPECT_EQ(first_difference(first, second), first.left.size());
    plugin.deactivate();
}

TEST_F(HostProcess, RefusedSampleRateFailsActivationWithAReason) {
    Plugin plugin(host);
    ASSERT_TRUE(plugin.init());
    const clap_plugin_t* p = plugin.p();
    for (double rate : {0.0, -48000.0, std::nan(""), 10.0}) {
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(p->activate(p, rate, 1, 512)) << rate;
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind("labs.quillo.brindlewax: ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    // A valid rate still activates after the refusals.
    EXPECT_TRUE(plugin.activate(48000));  // the link is still there
}

// ---- What a host's note off or choke names: wildcards, note ids, the pedal, legato.

// A note event's fields as the host sends them (-1: CLAP's wildcard). A port of MIDI
// stands for a MIDI note on of that channel and key.
struct Note {
    // The fields follow CLAP's note event order: port, channel, key, then the note id.
    int16_t port, channel, key;
    int32_t id;
};
// MIDI lies below CLAP's wildcard, so play() can tell a MIDI note on apart from any CLAP port
// value.
constexpr int16_t MIDI = -2;
constexpr int16_t ANY = -1;

struct ReleaseRow {
    const char* name;
    uint16_t type;  // CLAP_EVENT_NOTE_OFF or CLAP_EVENT_NOTE_CHOKE
    Note release;
    std::vector<int16_t> keys;  // the same type naming each of these keys sounds alike
    // By default there is one note on: port 0, channel 3, key 60, id 9.
    std::vector<Note> ons = {{0, 3, 60, 9}};
    bool pedal = false;   // down from the start, up four blocks after the release
    bool legato = false;  // Solo with Legato
};

class HostNoteRelease : public HostProcess {
protected:
    // Release events arrive at block 2, after two blocks of 256 frames of sound.
    static constexpr int RELEASE_BLOCK = 2;

    // The row's notes and pedal, with `release` adding its events at the release block.
    template <typename F>
    Render play(const ReleaseRow& row, F&& release) {
        auto plugin = make();
        const uint32_t mode = param_id_named(*plugin, "Mode");
        const uint32_t legato = param_id_named(*plugin, "Legato");
        return render(*plugin, 16, 256, [&](int block, EventList& e) {
            if (block == 0) {
                if (row.legato) {
                    e.param(0, mode, 1.0);
                    e.param(0, legato, 1.0);
                }
                // Controller 64 at 127 holds the sustain pedal down from frame 0.
                if (row.pedal) e.midi(0, 0xB0, 64, 127);
                for (const Note& n : row.ons) {
                    if (n.port == MIDI) {
                        // 0x90 | channel builds a MIDI note on for that channel, with velocity
                        // 100.
                        e.midi(0, uint8_t(0x90 | n.channel), uint8_t(n.key), 100);
                    } else {
                        e.note(CLAP_EVENT_NOTE_ON, 0, n.port, n.channel, n.key, n.id, 0.8);
                    }
                }
            }
            if (block == RELEASE_BLOCK) release(e);
            // The pedal goes up at frame 30 of block 6.
            if (row.pedal && block == RELEASE_BLOCK + 4) e.midi(30, 0xB0, 64, 0);
        });
    }
};

TEST_F(HostNoteRelease, ReleasesEveryHeldNoteItNames) {
    const uint16_t OFF = CLAP_EVENT_NOTE_OFF;
    const uint16_t CHOKE = CLAP_EVENT_NOTE_CHOKE;
    const std::vector<Note> three = {{0, 3, 60, 1}, {0, 5, 64, 2}, {0, 3, 67, 3}};
    const std::vector<Note> two = {{0, 3, 60, 9}, {0, 5, 64, 77}};
    const std::vector<Note> twice = {{0, 3, 60, 9}, {0, 3, 60, 12}};
    // As an example, "its key with another note's id" sends a note off for key 60 with id 8, but
    // key 60 was struck with id 9. keys is empty, so wild must render like a release of nothing.
    const ReleaseRow rows[] = {
        {"its key and channel", OFF, {0, 3, 60, ANY}, {60}},
        {"its key on another channel", OFF, {0, 5, 60, ANY}, {60}},
        {"its key and note id", OFF, {0, 3, 60, 9}, {60}},
        {"its key with another note's id", OFF, {0, 3, 60, 8}, {}},
        {"its key and an id, struck with none", OFF, {0, 3, 60, 8}, {60}, {{0, 3, 60, ANY}}},
        {"its key and an id, struck by MIDI", OFF, {0, 3, 60, 8}, {60}, {{MIDI, 3, 60, ANY}}},
        {"an id alone, struck with none", OFF, {ANY, ANY, ANY, 8}, {}, {{0, 3, 60, ANY}}},
        {"its key on any channel", OFF, {0, ANY, 60, ANY}, {60}},
        {"another key", OFF, {0, 3, 62, ANY}, {}},
        {"any key of its channel", OFF, {0, 3, ANY, ANY}, {60, 67}, three},
        {"any key of a channel nothing plays on", OFF, {0, 7, ANY, ANY}, {}, three},
        {"every field wild", OFF, {ANY, ANY, ANY, ANY}, {60, 64, 67}, three},
        {"the note id alone", OFF, {ANY, ANY, ANY, 77}, {64}, two},
        {"an id no note on gave", OFF, {ANY, ANY, ANY, 5}, {}, two},
        {"an id below -1 alone", OFF, {ANY, ANY, ANY, -2}, {}, three},
        {"its key and channel, an id below -1", OFF, {0, 3, 60, -2}, {60}},
        {"its key on any channel, the lowest id", OFF, {0, ANY, 64, INT32_MIN}, {64}, three},
        {"choke: the lowest id alone", CHOKE, {ANY, ANY, ANY, INT32_MIN}, {}, three},
        {"choke: any key of its channel, an id below -1", CHOKE, {0, 3, ANY, -2}, {}, three},
        {"another port", OFF, {1, ANY, ANY, ANY}, {}, two},
        {"a MIDI note", OFF, {ANY, ANY, ANY, ANY}, {60}, {{MIDI, 3, 60, ANY}}},
        {"the id of a key struck again", OFF, {ANY, ANY, ANY, 9}, {}, twice},
        {"the newest id of a key", OFF, {ANY, ANY, ANY, 12}, {60}, twice},
        {"choke: every field wild", CHOKE, {ANY, ANY, ANY, ANY}, {60, 64, 67}, three},
        {"choke: the note id alone", CHOKE, {ANY, ANY, ANY, 77}, {64}, two},
        {"choke: any key of its channel", CHOKE, {0, 5, ANY, ANY}, {64}, three},
        {"pedal: every field wild", OFF, {ANY, ANY, ANY, ANY}, {60, 64, 67}, three, true},
        {"pedal: the note id alone", OFF, {ANY, ANY, ANY, 77}, {64}, two, true},
        {"pedal: choke", CHOKE, {ANY, ANY, ANY, ANY}, {60, 64}, two, true},
        {"legato: every field wild", OFF, {ANY, ANY, ANY, ANY}, {60, 64, 67}, three, false, true},
        {"legato: the newest key's id", OFF, {ANY, ANY, ANY, 3}, {67}, three, false, true},
        {"legato: any key of a channel", OFF, {0, 3, ANY, ANY}, {60, 67}, three, false, true},
        {"legato, pedal: choke", CHOKE, {ANY, ANY, ANY, ANY}, {60, 64, 67}, three, true, true},
    };
    // For each row there are three renders. wild sends the row's release event as given, named
    // sends a plain event of the same type for each key listed, and untouched sends nothing. wild
    // must equal named bit for bit. If any key is listed, named must also differ from untouched,
    // so the release took effect.
    for (const ReleaseRow& row : rows) {
        SCOPED_TRACE(row.name);
        const Render wild = play(row, [&](EventList& e) {
            const Note& r = row.release;
            e.note(row.type, 50, r.port, r.channel, r.key, r.id, 0.5);
        });
        // Each named key's own note off, on the channel of the note on that struck it.
        const Render named = play(row, [&](EventList& e) {
            for (int16_t key : row.keys) {
                int16_t channel = 0;
                // Uses the channel of the last note on of that key, or 0 if no note on struck it.
                for (const Note& n : row.ons) channel = n.key == key ? n.channel : channel;
                e.note(row.type, 50, 0, channel, key, ANY, 0.5);
            }
        });
        const Render untouched = play(row, [](EventList&) {});
        ASSERT_TRUE(audible(untouched));
        EXPECT_EQ(first_difference(wild, named), wild.left.size());
        if (!row.keys.empty()) {
            EXPECT_LT(first_difference(named, untouched), wild.left.size());
        }
    }
}

// A burst sent while a state load fades the old sound out waits for the fresh one, as many
// events as a host sends: from the end of the fade the render is the one the same burst
// gives a plug-in that loaded nothing, and every note its note offs end has ended.
TEST_F(HostProcess, ABurstAfterAStateLoadPlaysAsWithoutTheLoad) {
    using Burst = std::function<void(EventList&)>;
    const uint16_t ON = CLAP_EVENT_NOTE_ON, OFF = CLAP_EVENT_NOTE_OFF;
    // Sends count note ons with ids 1 to count, cycling over keys 40 onward. strikes(300, 40)
    // strikes keys 40..59 eight times each and keys 60..79 seven times each.
    auto strikes = [=](int count, int keys) {
        return [=](EventList& e) {
            for (int i = 0; i < count; ++i) e.note(ON, 0, 0, 0, int16_t(40 + i % keys), i + 1);
        };
    };
    auto then = [](Burst first, Burst second) {
        return [=](EventList& e) {
            first(e);
            second(e);
        };
    };
    auto each_key_off = [=](int keys) {
        return [=](EventList& e) {
            for (int k = 0; k < keys; ++k) e.note(OFF, 0, 0, 0, int16_t(40 + k), ANY, 0.5);
        };
    };
    auto wild = [=](uint16_t type) {
        return [=](EventList& e) { e.note(type, 0, ANY, ANY, ANY, ANY, 0.5); };
    };
    auto off_with_id = [=](int16_t key, int32_t id) {
        return [=](EventList& e) { e.note(OFF, 0, 0, 0, key, id, 0.5); };
    };
    const struct {
        const char* name;
        Burst burst;
    } rows[] = {
        {"one key struck 256 times, then its note off",
         then(strikes(256, 1), off_with_id(40, 256))},
        {"one key struck 300 times, then its note off",
         then(strikes(300, 1), off_with_id(40, 300))},
        {"one key struck 300 times, then a wildcard note off", then(strikes(300, 1), wild(OFF))},
        {"300 note ons over 40 keys, then each key's note off",
         then(strikes(300, 40), each_key_off(40))},
        {"300 note ons over 40 keys, then a wildcard note off", then(strikes(300, 40), wild(OFF))},
        {"300 note ons over 40 keys, then a wildcard choke",
         then(strikes(300, 40), wild(CLAP_EVENT_NOTE_CHOKE))},
        {"one key struck 256 times, its note off, then a wildcard choke",
         then(then(strikes(256, 1), off_with_id(40, 256)), wild(CLAP_EVENT_NOTE_CHOKE))},
    };
    constexpr uint32_t BLOCK = 256;
    // 6 * 48000 / 256 = 1125 blocks, six seconds at 48 kHz.
    constexpr int BLOCKS = 6 * 48000 / BLOCK;
    constexpr size_t FADE = 288;  // 6 ms at 48 kHz
    // state is a default plug-in's save. Each loaded() plug-in is playing key 60 when it loads
    // that state.
    const std::vector<uint8_t> state = make()->save();
    // A plug-in sounding a key when the state is loaded, so that the load fades it out.
    auto loaded = [&] {
        auto plugin = make();
        render(*plugin, 2, BLOCK, [](int block, EventList& e) {
            if (block == 0) e.note_on(0, 60, 1.0);
        });
        EXPECT_TRUE(plugin->load(state));
        return plugin;
    };
    // The loaded plug-in rendered with no events; its first FADE frames are the fade-out heard
    // when no burst arrives.
    const Render quiet_fade = render(*loaded(), 2, BLOCK, [](int, EventList&) {});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A key struck after the burst sounds in both, and is let go a second after it starts.
        auto play = [&](size_t start) {
            return [&, start](int block, EventList& e) {
                if (block == 0) {
                    row.burst(e);
                    e.note(ON, 0, 0, 0, 90, 9999);
                }
                const size_t off = start + 48000;
                if (size_t(block) == off / BLOCK) e.note_off(uint32_t(off % BLOCK), 90);
            };
        };
        const Render after_load = render(*loaded(), BLOCKS, BLOCK, play(FADE));
        const Render no_load = render(*make(), BLOCKS, BLOCK, play(0));
        ASSERT_TRUE(audible(no_load));
        // The old sound fades out as it does under no burst at all.
        EXPECT_EQ(std::memcmp(after_load.left.data(), quiet_fade.left.data(), FADE * 4), 0);
        EXPECT_EQ(std::memcmp(after_load.right.data(), quiet_fade.right.data(), FADE * 4), 0);
        // after_load from frame 288 on must equal no_load from frame 0. n is no_load's length less
        // FADE, so both reads stay within their buffers.
        const size_t n = no_load.left.size() - FADE;
        EXPECT_EQ(std::memcmp(after_load.left.data() + FADE, no_load.left.data(), n * 4), 0);
        EXPECT_EQ(std::memcmp(after_load.right.data() + FADE, no_load.right.data(), n * 4), 0);
        float peak = 0;
        // The last block must be close to silent: every note ended by the burst's note offs or
        // chokes, and key 90, has finished.
        for (size_t i = after_load.left.size() - BLOCK; i < after_load.left.size(); ++i)
            peak = std::fmax(peak, std::fabs(after_load.left[i]));
        EXPECT_LT(peak, 1e-6f);
    }
}

// The event with its header's size set, in a record of that many bytes: never less than a
// header, never more than the event, so a read past what the size allows is caught.
template <typename T>
void add_record(EventList& e, T event, uint32_t size) {
    event.header.size = size;
    // The clamp keeps the bytes copied between one header and the whole event. A size of 0 copies
    // a header, and UINT32_MAX copies the full event while the header still claims 2^32-1 bytes.
    e.add(&event, std::clamp<size_t>(size, sizeof(clap_event_header_t), sizeof event));
}

TEST_F(HostProcess, NoteEventsOutOfRangeAreIgnoredOrClamped) {
    using Events = std::function<void(EventList&)>;
    const Events nothing = [](EventList&) {};
    const double inf = INFINITY, nan = std::nan("");
    auto on = [](int16_t port, int16_t channel, int16_t key, int32_t id, double v) -> Events {
        return [=](EventList& e) { e.note(CLAP_EVENT_NOTE_ON, 10, port, channel, key, id, v); };
    };
    auto off = [](uint16_t type, int16_t port, int16_t channel, int16_t key, int32_t id,
                  double v) -> Events {
        return [=](EventList& e) { e.note(type, 10, port, channel, key, id, v); };
    };
    auto midi = [](uint8_t s, uint8_t d1, uint8_t d2, uint16_t port = 0) -> Events {
        return [=](EventList& e) { e.midi(10, s, d1, d2, port); };
    };
    auto record = [](auto event, uint32_t size) -> Events {
        return [=](EventList& e) { add_record(e, event, size); };
    };
    auto expression = [](int32_t id, int16_t port, int16_t channel, int16_t key, int32_t note_id,
                         double value) -> Events {
        return [=](EventList& e) { e.note_expression(10, id, port, channel, key, note_id, value); };
    };
    const uint16_t OFF = CLAP_EVENT_NOTE_OFF, CHOKE = CLAP_EVENT_NOTE_CHOKE;
    // A note on for key 64 at frame 10 with velocity 0.8; the record rows below copy it and alter
    // its header.
    const auto note_on = EventList::note_record(CLAP_EVENT_NOTE_ON, 10, 0, 0, 64, -1, 0.8);
    clap_event_note_t other_space = note_on;
    other_space.header.space_id = 0xFFFF;
    clap_event_note_t unknown_type = note_on;
    unknown_type.header.type = 0xFFFF;
    clap_event_midi_t midi_on{};
    midi_on.header = {sizeof midi_on, 10, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    midi_on.data[0] = 0x90;
    midi_on.data[1] = 64;
    midi_on.data[2] = 100;
    clap_event_param_value_t param{};
    param.header = {sizeof param, 10, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    param.value = 1.0;

    // Each event comes while key 60 sounds and sounds as the one beside it (or as nothing).
    const struct {
        const char* name;
        Events event, same_as;
    } rows[] = {
        {"on: key 128", on(0, 0, 128, -1, 0.8), nothing},
        {"on: key 32767", on(0, 0, 32767, -1, 0.8), nothing},
        {"on: key -32768", on(0, 0, -32768, -1, 0.8), nothing},
        {"on: channel 16", on(0, 16, 64, -1, 0.8), nothing},
        {"on: channel -32768", on(0, -32768, 64, -1, 0.8), nothing},
        {"on: port 32767", on(32767, 0, 64, -1, 0.8), nothing},
        {"on: port -32768", on(-32768, 0, 64, -1, 0.8), on(0, 0, 64, -1, 0.8)},
        {"on: velocity inf", on(0, 0, 64, -1, inf), on(0, 0, 64, -1, 1.0)},
        {"on: velocity 1e308", on(0, 0, 64, -1, 1e308), on(0, 0, 64, -1, 1.0)},
        {"on: velocity -inf", on(0, 0, 64, -1, -inf), on(0, 0, 64, -1, 0.0)},
        {"on: velocity NaN", on(0, 0, 64, -1, nan), on(0, 0, 64, -1, 0.0)},
        {"on: velocity -1e-300", on(0, 0, 64, -1, -1e-300), on(0, 0, 64, -1, 0.0)},
        {"on: note id -2147483648", on(0, 0, 64, INT32_MIN, 0.8), on(0, 0, 64, -1, 0.8)},
        {"on: note id 2147483647", on(0, 0, 64, INT32_MAX, 0.8), on(0, 0, 64, -1, 0.8)},
        {"off: key 128", off(OFF, 0, 0, 128, -1, 0), nothing},
        {"off: key -2", off(OFF, 0, 0, -2, -1, 0), nothing},
        {"off: key 32767", off(OFF, 0, 0, 32767, -1, 0), nothing},
        {"off: channel 16", off(OFF, 0, 16, 60, -1, 0), nothing},
        {"off: channel -2", off(OFF, 0, -2, 60, -1, 0), nothing},
        {"off: port 1", off(OFF, 1, 0, 60, -1, 0), nothing},
        {"off: velocity NaN", off(OFF, 0, 0, 60, -1, nan), off(OFF, 0, 0, 60, -1, 0)},
        {"off: velocity -inf", off(OFF, 0, 0, 60, -1, -inf), off(OFF, 0, 0, 60, -1, 0)},
        {"off: velocity 1e308", off(OFF, 0, 0, 60, -1, 1e308), off(OFF, 0, 0, 60, -1, 0)},
        {"off: note id -2147483648", off(OFF, 0, 0, 60, INT32_MIN, 0), off(OFF, 0, 0, 60, -1, 0)},
        {"off: note id 2147483647", off(OFF, -1, -1, -1, INT32_MAX, 0), nothing},
        {"choke: key -32768", off(CHOKE, 0, 0, -32768, -1, 0), nothing},
        {"choke: velocity NaN", off(CHOKE, 0, 0, 60, -1, nan), off(OFF, 0, 0, 60, -1, 0)},
        {"end: every field wild", off(CLAP_EVENT_NOTE_END, -1, -1, -1, -1, 0), nothing},
        {"expression: NaN", expression(CLAP_NOTE_EXPRESSION_TUNING, 0, 0, 60, -1, nan), nothing},
        {"expression: -inf, every field wild",
         expression(CLAP_NOTE_EXPRESSION_VOLUME, -1, -1, -1, -1, -inf), nothing},
        {"expression: id 2147483647, key 32767",
         expression(INT32_MAX, 32767, 32767, 32767, INT32_MIN, 1e308), nothing},
        {"midi: data bytes above 127", midi(0x90, 0xC0, 0xFF), midi(0x90, 0x40, 0x7F)},
        {"midi: system status", midi(0xFF, 0xFF, 0xFF), nothing},
        {"midi: port 65535", midi(0x90, 64, 100, 0xFFFF), nothing},
        {"note on of no size", record(note_on, 0), nothing},
        {"note on of a header's size", record(note_on, sizeof(clap_event_header_t)), nothing},
        {"note on a byte short", record(note_on, sizeof note_on - 1), nothing},
        {"note on of size 2^32-1", record(note_on, UINT32_MAX), on(0, 0, 64, -1, 0.8)},
        {"note on of another space", record(other_space, sizeof note_on), nothing},
        {"event of an unknown type", record(unknown_type, sizeof note_on), nothing},
        {"midi a byte short", record(midi_on, sizeof midi_on - 1), nothing},
        {"parameter value a byte short", record(param, sizeof param - 1), nothing},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto a = make();
        auto b = make();
        // Each row gets two fresh plug-ins, so one row's events cannot affect another row.
        auto play = [](Plugin& p, const Events& at_one) {
            return render(p, 8, 256, [&](int block, EventList& e) {
                if (block == 0) e.note_on(0, 60, 0.8);
                if (block == 1) at_one(e);
            });
        };
        const Render got = play(*a, row.event);
        const Render want = play(*b, row.same_as);
        // want must be heard, so a plug-in that renders silence cannot pass by matching silence.
        ASSERT_TRUE(audible(want));
        EXPECT_EQ(first_difference(got, want), got.left.size());
    }
}

}  // namespace
}  // namespace bw::host
