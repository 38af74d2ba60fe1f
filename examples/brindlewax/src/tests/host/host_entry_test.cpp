/*
 * Tests the built module's exported CLAP entry, its plug-in factory and one instance, all through
 * the fixture's dlopen host. The checks cover the version fields, factory and extension lookup by
 * exact id, init counting that keeps the descriptor alive until the last deinit, the one
 * descriptor's fields, creation rules, port answers and independence from a preset folder. They
 * also cover activation, processing and transports fed values at the extremes of their types. The
 * tests that call entry()->init end with matching deinits, and those that use Plugin get the same
 * pairing from its constructor and destructor.
 */
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "host_fixture.hpp"

namespace bw::host {
namespace {

// Goes through the process-wide Module, so the first call loads the module, and the process aborts
// there if it cannot be loaded.
const clap_plugin_entry_t* entry() {
    return Module::get().entry();
}

TEST(HostEntry, RecordAndFactoryIds) {
    EXPECT_EQ(entry()->clap_version.major, 1u);
    EXPECT_EQ(entry()->clap_version.minor, 2u);
    EXPECT_EQ(entry()->clap_version.revision, 2u);
    // The factory is asked for only after a successful init.
    ASSERT_TRUE(entry()->init("/some/path"));
    EXPECT_NE(entry()->get_factory("clap.plugin-factory"), nullptr);
    // Each id differs from the factory's only by a trailing character, a missing one, or letter
    // case, or is empty, or names a factory the module does not offer; each lookup must fail.
    for (const char* id : {"clap.plugin-factory!", "clap.plugin-factor", "CLAP.plugin-factory", "",
                           "clap.preset-discovery-factory"}) {
        EXPECT_EQ(entry()->get_factory(id), nullptr) << id;
    }
    // A null id gets a null answer rather than a crash.
    EXPECT_EQ(entry()->get_factory(nullptr), nullptr);
    entry()->deinit();
}

TEST(HostEntry, InitCountingKeepsTheDescriptorUntilTheLastDeinit) {
    ASSERT_TRUE(entry()->init("x"));
    const auto* f =
        static_cast<const clap_plugin_factory_t*>(entry()->get_factory(CLAP_PLUGIN_FACTORY_ID));
    ASSERT_NE(f, nullptr);
    // A second init raises the count to two, so the deinit after it must keep everything built.
    ASSERT_TRUE(entry()->init("x"));
    entry()->deinit();
    // One deinit of two leaves the count at one: the descriptor is still served and the factory
    // record is the same one.
    EXPECT_NE(f->get_plugin_descriptor(f, 0), nullptr);
    EXPECT_EQ(entry()->get_factory(CLAP_PLUGIN_FACTORY_ID), f);
    entry()->deinit();
    // The last deinit tears the descriptor down, while the factory record stays callable at the
    // same address and answers null.
    EXPECT_EQ(f->get_plugin_descriptor(f, 0), nullptr);
    entry()->deinit();  // not built: nothing happens
    EXPECT_EQ(f->get_plugin_descriptor(f, 0), nullptr);

    // get_factory before any init builds and counts as one init.
    EXPECT_EQ(entry()->get_factory(CLAP_PLUGIN_FACTORY_ID), f);
    // The descriptor is back because get_factory rebuilt it; the single deinit below undoes that
    // implicit init.
    EXPECT_NE(f->get_plugin_descriptor(f, 0), nullptr);
    entry()->deinit();
    EXPECT_EQ(f->get_plugin_descriptor(f, 0), nullptr);
}

TEST(HostEntry, OneDescriptorWithTheInstrumentsFields) {
    ASSERT_TRUE(entry()->init("x"));
    // factory() from the fixture asks the same entry for the plug-in factory after the init above.
    const clap_plugin_factory_t* f = factory();
    EXPECT_EQ(f->get_plugin_count(f), 1u);
    // Index 1 is past the end when the count is 1.
    EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);
    const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_EQ(d->clap_version.minor, 2u);
    EXPECT_EQ(d->clap_version.revision, 2u);
    EXPECT_STREQ(d->id, "labs.quillo.brindlewax");
    EXPECT_STREQ(d->name, "Brindlewax");
    EXPECT_STREQ(d->vendor, "Quillo Labs");
    EXPECT_STREQ(d->version, "0.1.7");
    // The unused text fields must be empty strings rather than null, so a host can print them
    // without a check.
    for (const char* empty : {d->url, d->manual_url, d->support_url, d->description}) {
        ASSERT_NE(empty, nullptr);
        EXPECT_STREQ(empty, "");
    }
    std::vector<std::string> features;
    // features is a null-terminated array, read here up to its terminator.
    for (const char* const* p = d->features; *p != nullptr; ++p) features.emplace_back(*p);
    EXPECT_EQ(features, (std::vector<std::string>{"instrument", "synthesizer", "stereo"}));
    // Reading the descriptor leaves the count unchanged.
    EXPECT_EQ(f->get_plugin_count(f), 1u);
    entry()->deinit();
}

TEST(HostEntry, CreateNeedsTheExactIdAndAHost) {
    ASSERT_TRUE(entry()->init("x"));
    const clap_plugin_factory_t* f = factory();
    TestHost host;
    // Only the exact id creates: a different case, one character too many or too few, or an empty
    // id gets null.
    for (const char* id :
         {"LABS.QUILLO.BRINDLEWAX", "labs.quillo.brindlewax2", "labs.quillo.brindlewa", ""}) {
        EXPECT_EQ(f->create_plugin(f, host.clap(), id), nullptr) << id;
    }
    // A null host or a null id is refused with null.
    EXPECT_EQ(f->create_plugin(f, nullptr, PLUGIN_ID), nullptr);
    EXPECT_EQ(f->create_plugin(f, host.clap(), nullptr), nullptr);
    const clap_plugin_t* p = f->create_plugin(f, host.clap(), PLUGIN_ID);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->desc->id, PLUGIN_ID);
    // Not yet initialised: callbacks are refused and the refusal logged.
    EXPECT_EQ(p->get_extension(p, CLAP_EXT_PARAMS), nullptr);
    EXPECT_FALSE(p->activate(p, 48000, 1, 512));
    EXPECT_FALSE(host.log.empty());
    ASSERT_TRUE(p->init(p));
    // init succeeds once per instance; the second call returns false.
    EXPECT_FALSE(p->init(p));  // a second init is refused
    p->destroy(p);
    entry()->deinit();
}

TEST(HostEntry, ExtensionsByWholeId) {
    TestHost host;
    Plugin plugin(host);
    ASSERT_TRUE(plugin.init());
    const clap_plugin_t* p = plugin.p();
    // Every extension is found by its whole id.
    for (const char* id :
         {CLAP_EXT_PARAMS, CLAP_EXT_STATE, CLAP_EXT_AUDIO_PORTS, CLAP_EXT_NOTE_PORTS,
          CLAP_EXT_LATENCY, "clap.gui", "clap.timer-support", "clap.posix-fd-support"}) {
        EXPECT_NE(p->get_extension(p, id), nullptr) << id;
    }
    // Ids that merely share a prefix with a supported one, or name an extension the plug-in lacks,
    // give null.
    for (const char* id : {"clap.gui2", "clap.timer", "clap.params2", "clap.param",
                           "clap.thread-pool", "clap.voice-info"}) {
        EXPECT_EQ(p->get_extension(p, id), nullptr) << id;
    }
}

TEST(HostEntry, Ports) {
    TestHost host;
    Plugin plugin(host);
    ASSERT_TRUE(plugin.init());
    const clap_plugin_t* p = plugin.p();
    const auto* audio = plugin.ext<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
    // The bool selects inputs: there are no audio inputs and one stereo output.
    EXPECT_EQ(audio->count(p, true), 0u);
    EXPECT_EQ(audio->count(p, false), 1u);
    clap_audio_port_info_t a{};
    // Input index 0 fails because there are no inputs; output index 1 is past the single output.
    EXPECT_FALSE(audio->get(p, 0, true, &a));
    EXPECT_FALSE(audio->get(p, 1, false, &a));
    ASSERT_TRUE(audio->get(p, 0, false, &a));
    EXPECT_EQ(a.id, 0u);
    EXPECT_STREQ(a.name, "main");
    EXPECT_EQ(a.flags, uint32_t{CLAP_AUDIO_PORT_IS_MAIN});
    EXPECT_EQ(a.channel_count, 2u);
    EXPECT_STREQ(a.port_type, CLAP_PORT_STEREO);
    // The output is not paired with any input for in-place processing.
    EXPECT_EQ(a.in_place_pair, CLAP_INVALID_ID);

    const auto* notes = plugin.ext<clap_plugin_note_ports_t>(CLAP_EXT_NOTE_PORTS);
    // For notes the sides are reversed: one input note port and no output.
    EXPECT_EQ(notes->count(p, true), 1u);
    EXPECT_EQ(notes->count(p, false), 0u);
    clap_note_port_info_t n{};
    EXPECT_FALSE(notes->get(p, 0, false, &n));
    EXPECT_FALSE(notes->get(p, 1, true, &n));
    ASSERT_TRUE(notes->get(p, 0, true, &n));
    EXPECT_EQ(n.id, 0u);
    EXPECT_EQ(n.supported_dialects, uint32_t{CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI});
    EXPECT_EQ(n.preferred_dialect, uint32_t{CLAP_NOTE_DIALECT_CLAP});
    EXPECT_STREQ(n.name, "notes");

    // The plug-in reports no latency.
    EXPECT_EQ(plugin.ext<clap_plugin_latency_t>(CLAP_EXT_LATENCY)->get(p), 0u);
}

TEST(HostEntry, InitCreatesNoPresetFolderAndNeedsNone) {
    const std::filesystem::path missing =
        std::filesystem::temp_directory_path() / ("bw-no-such-folder-" + std::to_string(getpid()));
    const char* names[] = {"APPDATA", "XDG_DATA_HOME", "HOME"};
    // Values are saved so they can be restored at the end; a nullopt records a variable that was
    // unset.
    std::vector<std::optional<std::string>> saved;
    for (const char* n : names) {
        const char* v = std::getenv(n);
        saved.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    }
    // APPDATA points at a folder that does not exist, and the check after init proves that init
    // did not create it.
    setenv("APPDATA", missing.c_str(), 1);
    {
        TestHost host;
        Plugin plugin(host);
        EXPECT_TRUE(plugin.init());
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
    for (const char* n : names) unsetenv(n);  // no folder at all: presets live in memory
    {
        TestHost host;
        Plugin plugin(host);
        EXPECT_TRUE(plugin.init());
    }
    // All three variables are unset at this point, so only those that had values get them back.
    for (size_t i = 0; i < saved.size(); ++i) {
        if (saved[i]) setenv(names[i], saved[i]->c_str(), 1);
    }
}

// Activation at every rate a double holds: only the rates the engine serves are taken, the
// rest refused with the reason on stderr. Any frame counts are served, since nothing is
// sized by them; a block longer than the longest promised renders all the same.
TEST(HostEntry, ActivateAndProcessAtTheExtremesOfTheirValues) {
    const double inf = std::numeric_limits<double>::infinity();
    TestHost host;
    Plugin plugin(host);
    ASSERT_TRUE(plugin.init());
    const clap_plugin_t* p = plugin.p();
    for (double rate :
         {0.0, -0.0, 1.0, 88.0, -48000.0, 768001.0, 1e9, 1e300, -1e300, inf, -inf,
          std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min(),
          std::numeric_limits<double>::max()}) {
        // The log is cleared for each rate so that back() holds this rate's message.
        host.log.clear();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(p->activate(p, rate, 1, 512)) << rate;
        const std::string err = ::testing::internal::GetCapturedStderr();
        // rfind at position 0 returning 0 means that stderr starts with this prefix.
        EXPECT_EQ(err.rfind("labs.quillo.brindlewax: cannot activate at ", 0), 0u) << err;
        ASSERT_FALSE(host.log.empty()) << rate;
        EXPECT_EQ(host.log.back(), "could not activate (details on stderr)");
    }
    struct Frames {
        uint32_t min, max;
    };
    // The ranges include zero, the u32 maximum and a minimum above the maximum, and activation
    // must accept every one of them.
    for (const Frames f : {Frames{0, 0}, Frames{1, 1}, Frames{0, UINT32_MAX},
                           Frames{UINT32_MAX, UINT32_MAX}, Frames{UINT32_MAX, 0}}) {
        SCOPED_TRACE(testing::Message() << f.min << ".." << f.max);
        ASSERT_TRUE(p->activate(p, 48000.0, f.min, f.max));
        ASSERT_TRUE(p->start_processing(p));
        EventList events;
        events.note_on(0, 60, 1.0);
        // The buffers start at 7.0 so that the loop below proves that every sample was overwritten
        // with finite output.
        std::vector<float> left(4096, 7.0f), right(4096, 7.0f);
        EXPECT_EQ(plugin.process(left, right, events), CLAP_PROCESS_CONTINUE);
        std::vector<float> none;
        // Empty vectors make a zero-frame block, which must still return CONTINUE.
        EXPECT_EQ(plugin.process(none, none, events), CLAP_PROCESS_CONTINUE);
        for (float s : left) ASSERT_TRUE(std::isfinite(s) && s != 7.0f);
        // Ports the process says are there, without their buffers; channels of no data.
        clap_process_t bare{};
        // A steady_time of -1 tells the plug-in that the steady time is unknown.
        bare.steady_time = -1;
        bare.frames_count = 64;
        bare.in_events = events.in();
        OutputList sink;
        bare.out_events = sink.out();
        bare.audio_outputs_count = 1;
        // An output count of 1 with a null audio_outputs pointer is an error rather than a crash,
        // and so are three inputs with no buffers.
        EXPECT_EQ(p->process(p, &bare), CLAP_PROCESS_ERROR);
        bare.audio_outputs_count = 0;
        bare.audio_inputs_count = 3;
        EXPECT_EQ(p->process(p, &bare), CLAP_PROCESS_ERROR);
        float* no_channels[2] = {nullptr, nullptr};
        clap_audio_buffer_t empty{};
        empty.data32 = no_channels;
        empty.channel_count = 2;
        bare.audio_inputs_count = 1;
        bare.audio_inputs = &empty;
        bare.audio_outputs_count = 1;
        bare.audio_outputs = &empty;
        // Port records whose channel pointers are all null are accepted and processed as a block
        // with no data.
        EXPECT_EQ(p->process(p, &bare), CLAP_PROCESS_CONTINUE);
        p->stop_processing(p);
        p->deactivate(p);
    }
    // 100 and 768000 are accepted, while 88 and 768001 were refused above.
    for (double rate : {100.0, 768000.0}) {
        EXPECT_TRUE(p->activate(p, rate, 1, 512)) << rate;
        p->deactivate(p);
    }
}

// The transport at every value of its fields: a tempo that is no tempo is the default one.
TEST(HostEntry, TransportOfAnyValuesRenders) {
    const double inf = std::numeric_limits<double>::infinity();
    TestHost host;
    Plugin plugin(host);
    ASSERT_TRUE(plugin.init());
    ASSERT_TRUE(plugin.activate());
    // The reference is the first block of a fresh instance given no transport at all.
    std::vector<float> reference_l(512), reference_r(512);
    {
        TestHost other_host;
        Plugin other(other_host);
        ASSERT_TRUE(other.init());
        ASSERT_TRUE(other.activate());
        EventList events;
        events.note_on(0, 60, 1.0);
        ASSERT_EQ(other.process(reference_l, reference_r, events), CLAP_PROCESS_CONTINUE);
    }
    int round = 0;
    for (double tempo :
         {0.0, -0.0, -120.0, 1e-300, 1e300, inf, -inf, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(tempo);
        clap_event_transport_t t{};
        t.header = {sizeof t, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
        // Setting every flag bit marks every transport field as valid, so the plug-in reads them
        // all.
        t.flags = 0xFFFFFFFFu;
        t.tempo = tempo;
        t.tempo_inc = tempo;
        t.song_pos_beats = INT64_MIN;
        t.song_pos_seconds = INT64_MAX;
        t.loop_start_beats = INT64_MAX;
        t.loop_end_beats = INT64_MIN;
        t.bar_start = INT64_MIN;
        t.bar_number = INT32_MIN;
        // Rounds alternate between a zero numerator and a zero denominator.
        t.tsig_num = uint16_t(round % 2 == 0 ? 0 : 65535);
        t.tsig_denom = uint16_t(round % 2 == 0 ? 65535 : 0);
        ++round;
        std::vector<float> l(512), r(512);
        EventList events;
        events.note_on(0, 60, 1.0);
        ASSERT_EQ(plugin.process(l, r, events, nullptr, &t), CLAP_PROCESS_CONTINUE);
        for (float s : l) ASSERT_TRUE(std::isfinite(s));
        // The first block of the same note at the default tempo, on a fresh instance.
        if (round == 1) {
            EXPECT_EQ(l, reference_l);
        }
        // reset is called before the next round so that each block starts from the reset state and
        // not from the previous note.
        plugin.p()->reset(plugin.p());
    }
}

}  // namespace
}  // namespace bw::host
