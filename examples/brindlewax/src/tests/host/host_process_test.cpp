#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "frescoline-base/alloc_counter.hpp"
#include "host_fixture.hpp"

namespace bw::host {
namespace {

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

struct Render {
    std::vector<float> left, right;
};

// Renders blocks of n frames, each with the events the callback adds.
template <typename F>
Render render(Plugin& plugin, int blocks, uint32_t n, F&& events_for_block) {
    Render out;
    for (int b = 0; b < blocks; ++b) {
        std::vector<float> l(n), r(n);
        EventList events;
        events_for_block(b, events);
        EXPECT_EQ(plugin.process(l, r, events), CLAP_PROCESS_CONTINUE);
        out.left.insert(out.left.end(), l.begin(), l.end());
        out.right.insert(out.right.end(), r.begin(), r.end());
    }
    return out;
}

// First frame where the two renders differ; the length when they are equal.
size_t first_difference(const Render& a, const Render& b) {
    for (size_t i = 0; i < a.left.size(); ++i) {
        if (std::memcmp(&a.left[i], &b.left[i], 4) != 0 ||
            std::memcmp(&a.right[i], &b.right[i], 4) != 0)
            return i;
    }
    return a.left.size();
}

bool audible(const Render& r) {
    float peak = 0;
    for (float s : r.left) peak = std::fmax(peak, std::fabs(s));
    return peak > 1e-4f;
}

class HostProcess : public ::testing::Test {
protected:
    std::unique_ptr<Plugin> make() {
        auto p = std::make_unique<Plugin>(host);
        EXPECT_TRUE(p->init());
        EXPECT_TRUE(p->activate());
        return p;
    }
    TestHost host;
};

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
        if (block == 0) e.note_on(5, 64, 1.0, 3);
        if (block == 4) e.note_off(7, 64, 0.0, 3);
    });
    const Render midi = render(*b, 8, 128, [](int block, EventList& e) {
        if (block == 0) e.midi(5, 0x93, 64, 127);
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
        if (block == 1) e.midi(0, 0xE0, 0x00, 0x40);
    });
    const Render ru = render(*up, 6, 256, [&](int block, EventList& e) {
        note(block, e);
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
    host.log.clear();
    EXPECT_EQ(plugin->process_ports(64, &out, events), CLAP_PROCESS_ERROR);
    ASSERT_FALSE(host.log.empty());
    EXPECT_EQ(host.log.back(), "expected f32 audio");

    out.data64 = nullptr;  // channels without any buffer
    EXPECT_EQ(plugin->process_ports(64, &out, events), CLAP_PROCESS_ERROR);

    // No ports at all: events apply, nothing renders.
    EXPECT_EQ(plugin->process_ports(64, nullptr, events), CLAP_PROCESS_CONTINUE);
}

TEST_F(HostProcess, OneOutputChannelIsRenderedAlone) {
    auto plugin = make();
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
    _mm_setcsr(before);
}

TEST_F(HostProcess, RandomEventsAndBlockSizesGiveFiniteAudioWithoutAllocating) {
    auto plugin = make();
    std::mt19937 rng(1234);
    std::vector<float> l(4096), r(4096);
    {
        EventList first;
        ASSERT_EQ(plugin->process(l, r, first), CLAP_PROCESS_CONTINUE);
    }
    // The counter sees the module's allocations at all (a save allocates).
    {
        fl::testing::AllocationScope scope;
        (void)plugin->save();
        EXPECT_GT(scope.count(), 0u);
    }
    uint64_t allocations = 0;
    for (int call = 0; call < 1000; ++call) {
        const uint32_t frames = rng() % 5 == 0 ? 0 : rng() % 4097;
        l.assign(frames, 0.0f);
        r.assign(frames, 0.0f);
        EventList events;
        const int count = rng() % 12;
        std::vector<uint32_t> times;
        for (int i = 0; i < count; ++i) times.push_back(rng() % (frames + 20));
        std::sort(times.begin(), times.end());
        for (uint32_t t : times) {
            switch (rng() % 6) {
                case 0:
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
                    events.param(t, rng() % 240,
                                 rng() % 8 == 0 ? junk[rng() % 4] : (rng() % 2001) / 100.0 - 10.0);
                    break;
                }
                case 4:
                    events.note_choke(t, int16_t(rng() % 128));
                    break;
                default:
                    events.midi(t, 0xE0, uint8_t(rng() % 128), uint8_t(rng() % 128));
                    break;
            }
        }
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
    EXPECT_FALSE(p->start_processing(p));  // not active
    ASSERT_TRUE(plugin.activate(44100));
    EXPECT_FALSE(p->activate(p, 44100, 1, 512));  // twice
    auto note = [](int block, EventList& e) {
        if (block == 0) e.note_on(0, 60, 1.0);
    };
    const Render first = render(plugin, 4, 256, note);
    plugin.deactivate();
    ASSERT_TRUE(plugin.activate(44100));
    const Render second = render(plugin, 4, 256, note);
    EXPECT_TRUE(audible(first));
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
    EXPECT_TRUE(plugin.activate(48000));  // the link is still there
}

}  // namespace
}  // namespace bw::host
