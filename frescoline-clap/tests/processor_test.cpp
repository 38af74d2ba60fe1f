/*
 * Tests PluginProcessor's block handling against a recording engine, and plugin init failing on a
 * bad parameter table. Rig builds a two-parameter table and its shared lookup. It also builds a
 * NativeBridge whose editor end stays in the rig and whose audio end goes into a ParamLink, and a
 * processor that owns a ScriptEngine. run wraps an Events list in a clap_process_t, processes one
 * block and returns the engine's calls as text. The expected lists show where a block is split at
 * event times and how values are clamped, rounded, dropped or defaulted. They also show that no
 * sample is written past the block.
 */
#include "frescoline-clap/processor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frescoline-bridge/native_bridge.hpp"
#include "frescoline-clap/clap_ext.hpp"
#include "frescoline-clap/plugin.hpp"

namespace fl {
namespace {

// Every call the processor makes on the engine, as text, in order.
struct ScriptEngine final : PluginEngine {
    // Each call becomes one string, so a whole block is checked with a single vector comparison.
    std::vector<std::string> calls;
    void set_param(uint32_t index, float value) override {
        calls.push_back("param " + std::to_string(index) + "=" + shortest(value));
    }
    void request_reset() override { calls.push_back("request_reset"); }
    void reset() override { calls.push_back("reset"); }
    void handle_event(const EngineMessage& m) override {
        calls.push_back("msg " + std::to_string(m.kind) + " " + std::to_string(m.data1));
    }
    void set_transport(double tempo, bool playing) override {
        calls.push_back("transport " + shortest(float(tempo)) + (playing ? " playing" : ""));
    }
    void process(std::span<float* const> channels, uint32_t frames) override {
        calls.push_back("render " + std::to_string(channels.size()) + "x" + std::to_string(frames));
        // Fills only the frames given; run checks that the sample just past them stays zero.
        for (float* c : channels)
            for (uint32_t i = 0; i < frames; ++i) c[i] = 0.5f;
    }
    void publish_meters(MeterSink&) override { calls.push_back("meters"); }
    void publish_frame(FrameSink&) override { calls.push_back("frame"); }
    // %g prints the short form, so 10.0f reads "10" and 0.5f reads "0.5".
    static std::string shortest(float v) {
        char b[32];
        std::snprintf(b, sizeof b, "%g", v);
        return b;
    }
};

// A processor over a two-parameter table (ids 7 and 9; the second stepped).
struct Rig {
    // Three labels, so Mode takes the steps 0, 1 and 2.
    static constexpr std::string_view LABELS[] = {"a", "b", "c"};
    std::vector<ParamSpec> table{ParamSpec::continuous("Gain", 0, 10, 1).with_id(7),
                                 ParamSpec::stepped("Mode", LABELS, 0).with_id(9)};
    // value() assumes build succeeds, which holds because ids 7 and 9 are distinct.
    PluginShared shared{ParamLookup::build(table).value()};
    // Raw pointer into the engine the processor owns. It stays valid while processor lives and
    // lets tests read calls.
    ScriptEngine* engine = nullptr;
    std::unique_ptr<PluginProcessor> processor;
    // The editor end is kept so host changes can be read back, as
    // HostValuesReachTheEditorWithoutNonFiniteOnes does.
    std::unique_ptr<EditorPort> port;

    Rig() {
        // These match the table's defaults: Gain 1, Mode 0.
        const float defaults[] = {1, 0};
        auto [editor, half] = NativeBridge::create(defaults, 64, 16);
        port = std::make_unique<EditorPort>(std::move(editor));
        auto e = std::make_unique<ScriptEngine>();
        engine = e.get();
        processor = std::make_unique<PluginProcessor>(std::move(e), ParamLink(std::move(half)),
                                                      shared, table);
    }
};

// order holds pointers into params and notes, which the constructor reserves at 16 each. More
// events of one kind could reallocate and leave those pointers dangling.
struct Events {
    std::vector<clap_event_param_value_t> params;
    std::vector<clap_event_note_t> notes;
    std::vector<const clap_event_header_t*> order;
    clap_input_events_t list{this,
                             [](const clap_input_events_t* l) {
                                 return uint32_t(static_cast<const Events*>(l->ctx)->order.size());
                             },
                             [](const clap_input_events_t* l, uint32_t i) {
                                 return static_cast<const Events*>(l->ctx)->order[i];
                             }};
    Events() {
        params.reserve(16);
        notes.reserve(16);
    }
    void param(uint32_t time, uint32_t id, double v) {
        clap_event_param_value_t e{};
        // Header fields in order: size, time, space id, type, flags.
        e.header = {sizeof e, time, 0, CLAP_EVENT_PARAM_VALUE, 0};
        e.param_id = id;
        e.value = v;
        params.push_back(e);
        order.push_back(&params.back().header);
    }
    void note(uint32_t time, int16_t key) {
        clap_event_note_t e{};
        e.header = {sizeof e, time, 0, CLAP_EVENT_NOTE_ON, 0};
        e.key = key;
        e.velocity = 1;
        notes.push_back(e);
        order.push_back(&notes.back().header);
    }
};

// Output list that accepts and ignores every event.
const clap_output_events_t DISCARD{
    nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};

// Each channel gets one extra sample, left zero, to catch writes past frames. channels may be 1 or
// 2, since only two buffers exist.
std::vector<std::string> run(Rig& rig, const Events& events, uint32_t frames,
                             const clap_event_transport_t* transport = nullptr,
                             uint32_t channels = 2) {
    std::vector<float> l(frames + 1), r(frames + 1);
    float* ch[2] = {l.data(), r.data()};
    clap_audio_buffer_t out{};
    out.data32 = ch;
    out.channel_count = channels;
    clap_process_t p{};
    p.frames_count = frames;
    p.transport = transport;
    p.audio_outputs = &out;
    p.audio_outputs_count = 1;
    p.in_events = &events.list;
    p.out_events = &DISCARD;
    // Cleared first, so the result holds only this block's calls.
    rig.engine->calls.clear();
    const char* error = nullptr;
    EXPECT_EQ(rig.processor->process(p, &error), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(l[frames], 0.0f);  // nothing past the block
    return rig.engine->calls;
}

using Calls = std::vector<std::string>;

// Events at 0 apply before any render. Those at 100 apply in list order after a 100-frame render,
// then 156 frames render. Gain 20 is clamped to 10, Mode 1.6 rounds to 2, and id 8 is ignored.
// Without a transport the tempo is 120.
TEST(Processor, CutsTheBlockAndAppliesEventsInListOrder) {
    Rig rig;
    Events e;
    e.note(0, 60);
    e.note(100, 64);
    e.param(100, 7, 20.0);  // clamped
    e.param(100, 9, 1.6);   // rounded
    e.param(100, 8, 1.0);   // not in the table
    EXPECT_EQ(run(rig, e, 256),
              (Calls{"transport 120", "msg 0 60", "render 2x100", "msg 0 64", "param 0=10",
                     "param 1=2", "render 2x156", "meters", "frame"}));
    // An event at 300, past a 256-frame block, applies after the last render. With 0 frames
    // nothing renders, but both values still apply.
    Events late;
    late.param(40, 7, 2.0);
    late.param(300, 7, 3.0);
    EXPECT_EQ(run(rig, late, 256, nullptr, 1),
              (Calls{"transport 120", "render 1x40", "param 0=2", "render 1x216", "param 0=3",
                     "meters", "frame"}));
    EXPECT_EQ(run(rig, late, 0),
              (Calls{"transport 120", "param 0=2", "param 0=3", "meters", "frame"}));
}

// Tempo is taken only with CLAP_TRANSPORT_HAS_TEMPO and a finite positive value, otherwise 120.
// Playing follows CLAP_TRANSPORT_IS_PLAYING alone.
TEST(Processor, TransportTempoAndPlaying) {
    Rig rig;
    Events none;
    struct Case {
        double tempo;
        uint32_t flags;
        std::string want;
    } cases[] = {
        {90, CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_PLAYING, "transport 90 playing"},
        {90, CLAP_TRANSPORT_IS_PLAYING, "transport 120 playing"},
        {0, CLAP_TRANSPORT_HAS_TEMPO, "transport 120"},
        {-5, CLAP_TRANSPORT_HAS_TEMPO, "transport 120"},
        {INFINITY, CLAP_TRANSPORT_HAS_TEMPO, "transport 120"},
        {std::nan(""), CLAP_TRANSPORT_HAS_TEMPO, "transport 120"},
    };
    for (const Case& c : cases) {
        clap_event_transport_t t{};
        t.flags = c.flags;
        t.tempo = c.tempo;
        EXPECT_EQ(run(rig, none, 16, &t).front(), c.want) << c.tempo;
    }
}

// The NaN and -infinity sent for Mode reach neither the engine nor the editor. Only Gain's 4
// arrives, at index 0.
TEST(Processor, HostValuesReachTheEditorWithoutNonFiniteOnes) {
    Rig rig;
    Events e;
    e.param(0, 7, 4.0);
    e.param(0, 9, std::nan(""));
    e.param(0, 9, -INFINITY);
    EXPECT_EQ(run(rig, e, 8),
              (Calls{"transport 120", "param 0=4", "render 2x8", "meters", "frame"}));
    std::vector<std::pair<ParamIndex, float>> changes;
    rig.port->take_host_changes([&](ParamIndex i, float v) { changes.emplace_back(i, v); });
    EXPECT_EQ(changes, (std::vector<std::pair<ParamIndex, float>>{{0, 4.0f}}));
}

// The host callbacks are capture-less function pointers, so log and host_log must be statics they
// can reach.
TEST(PluginInit, ATableWithADuplicateIdFailsWithOneLine) {
    static const std::vector<ParamSpec> table{ParamSpec::continuous("A", 0, 1, 0).with_id(0),
                                              ParamSpec::continuous("B", 0, 1, 0).with_id(1),
                                              ParamSpec::continuous("C", 0, 1, 0).with_id(1)};
    static const PluginDescription description = [] {
        PluginDescription d{};
        d.plugin_id = "test.plugin";
        d.params = table;
        return d;
    }();
    static const clap_plugin_descriptor_t descriptor{};
    static std::vector<std::string> log;
    static const clap_host_log_t host_log{
        [](const clap_host_t*, clap_log_severity, const char* m) { log.emplace_back(m); }};
    clap_host_t host{};
    host.get_extension = [](const clap_host_t*, const char* id) -> const void* {
        return std::string_view(id) == CLAP_EXT_LOG ? &host_log : nullptr;
    };
    // Creation succeeds; the duplicate id only makes init fail.
    const clap_plugin_t* p = create_plugin_instance(description, &descriptor, &host);
    ASSERT_NE(p, nullptr);
    ::testing::internal::CaptureStderr();
    // The failed init writes one stderr line naming the plugin id, both parameter names and the
    // shared id, and a short note to the host log.
    EXPECT_FALSE(p->init(p));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "test.plugin: params \"B\" and \"C\" share id 1. Param ids must be unique\n");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "invalid parameter table (details on stderr)");
    EXPECT_EQ(p->get_extension(p, "clap.params"), nullptr);  // a failed init leaves it unusable
    p->destroy(p);
}

}  // namespace
}  // namespace fl
