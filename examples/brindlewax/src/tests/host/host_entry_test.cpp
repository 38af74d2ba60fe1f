#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host_fixture.hpp"

namespace bw::host {
namespace {

const clap_plugin_entry_t* entry() {
    return Module::get().entry();
}

TEST(HostEntry, RecordAndFactoryIds) {
    EXPECT_EQ(entry()->clap_version.major, 1u);
    EXPECT_EQ(entry()->clap_version.minor, 2u);
    EXPECT_EQ(entry()->clap_version.revision, 2u);
    ASSERT_TRUE(entry()->init("/some/path"));
    EXPECT_NE(entry()->get_factory("clap.plugin-factory"), nullptr);
    for (const char* id : {"clap.plugin-factory!", "clap.plugin-factor", "CLAP.plugin-factory", "",
                           "clap.preset-discovery-factory"}) {
        EXPECT_EQ(entry()->get_factory(id), nullptr) << id;
    }
    EXPECT_EQ(entry()->get_factory(nullptr), nullptr);
    entry()->deinit();
}

TEST(HostEntry, InitCountingKeepsTheDescriptorUntilTheLastDeinit) {
    ASSERT_TRUE(entry()->init("x"));
    const auto* f =
        static_cast<const clap_plugin_factory_t*>(entry()->get_factory(CLAP_PLUGIN_FACTORY_ID));
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(entry()->init("x"));
    entry()->deinit();
    EXPECT_NE(f->get_plugin_descriptor(f, 0), nullptr);
    EXPECT_EQ(entry()->get_factory(CLAP_PLUGIN_FACTORY_ID), f);
    entry()->deinit();
    EXPECT_EQ(f->get_plugin_descriptor(f, 0), nullptr);
    entry()->deinit();  // not built: nothing happens
    EXPECT_EQ(f->get_plugin_descriptor(f, 0), nullptr);

    // get_factory before any init builds and counts as one init.
    EXPECT_EQ(entry()->get_factory(CLAP_PLUGIN_FACTORY_ID), f);
    EXPECT_NE(f->get_plugin_descriptor(f, 0), nullptr);
    entry()->deinit();
    EXPECT_EQ(f->get_plugin_descriptor(f, 0), nullptr);
}

TEST(HostEntry, OneDescriptorWithTheInstrumentsFields) {
    ASSERT_TRUE(entry()->init("x"));
    const clap_plugin_factory_t* f = factory();
    EXPECT_EQ(f->get_plugin_count(f), 1u);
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
    for (const char* empty : {d->url, d->manual_url, d->support_url, d->description}) {
        ASSERT_NE(empty, nullptr);
        EXPECT_STREQ(empty, "");
    }
    std::vector<std::string> features;
    for (const char* const* p = d->features; *p != nullptr; ++p) features.emplace_back(*p);
    EXPECT_EQ(features, (std::vector<std::string>{"instrument", "synthesizer", "stereo"}));
    EXPECT_EQ(f->get_plugin_count(f), 1u);
    entry()->deinit();
}

TEST(HostEntry, CreateNeedsTheExactIdAndAHost) {
    ASSERT_TRUE(entry()->init("x"));
    const clap_plugin_factory_t* f = factory();
    TestHost host;
    for (const char* id :
         {"LABS.QUILLO.BRINDLEWAX", "labs.quillo.brindlewax2", "labs.quillo.brindlewa", ""}) {
        EXPECT_EQ(f->create_plugin(f, host.clap(), id), nullptr) << id;
    }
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
    EXPECT_FALSE(p->init(p));  // a second init is refused
    p->destroy(p);
    entry()->deinit();
}

TEST(HostEntry, ExtensionsByWholeId) {
    TestHost host;
    Plugin plugin(host);
    ASSERT_TRUE(plugin.init());
    const clap_plugin_t* p = plugin.p();
    for (const char* id :
         {CLAP_EXT_PARAMS, CLAP_EXT_STATE, CLAP_EXT_AUDIO_PORTS, CLAP_EXT_NOTE_PORTS,
          CLAP_EXT_LATENCY, "clap.gui", "clap.timer-support", "clap.posix-fd-support"}) {
        EXPECT_NE(p->get_extension(p, id), nullptr) << id;
    }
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
    EXPECT_EQ(audio->count(p, true), 0u);
    EXPECT_EQ(audio->count(p, false), 1u);
    clap_audio_port_info_t a{};
    EXPECT_FALSE(audio->get(p, 0, true, &a));
    EXPECT_FALSE(audio->get(p, 1, false, &a));
    ASSERT_TRUE(audio->get(p, 0, false, &a));
    EXPECT_EQ(a.id, 0u);
    EXPECT_STREQ(a.name, "main");
    EXPECT_EQ(a.flags, uint32_t{CLAP_AUDIO_PORT_IS_MAIN});
    EXPECT_EQ(a.channel_count, 2u);
    EXPECT_STREQ(a.port_type, CLAP_PORT_STEREO);
    EXPECT_EQ(a.in_place_pair, CLAP_INVALID_ID);

    const auto* notes = plugin.ext<clap_plugin_note_ports_t>(CLAP_EXT_NOTE_PORTS);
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

    EXPECT_EQ(plugin.ext<clap_plugin_latency_t>(CLAP_EXT_LATENCY)->get(p), 0u);
}

TEST(HostEntry, InitCreatesNoPresetFolderAndNeedsNone) {
    const std::filesystem::path missing =
        std::filesystem::temp_directory_path() / ("bw-no-such-folder-" + std::to_string(getpid()));
    const char* names[] = {"APPDATA", "XDG_DATA_HOME", "HOME"};
    std::vector<std::optional<std::string>> saved;
    for (const char* n : names) {
        const char* v = std::getenv(n);
        saved.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    }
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
    for (size_t i = 0; i < saved.size(); ++i) {
        if (saved[i]) setenv(names[i], saved[i]->c_str(), 1);
    }
}

}  // namespace
}  // namespace bw::host
