#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <span>

#include "brindlewax-engine/engine.hpp"
#include "frescoline-base/denormals.hpp"
#include "live_harness.hpp"

namespace {

constexpr float ZOOM = 2.0f;

// The first control of the layout that is a knob bound to a parameter.
fl::ControlId first_knob(const fl::EditorState& editor) {
    const auto& controls = editor.layout().controls;
    for (size_t c = 0; c < controls.size(); ++c)
        if (controls[c].kind == fl::ControlKind::knob) return fl::ControlId(c);
    return 0;
}

void BM_FullFrameZoom2(benchmark::State& state) {
    bw::LiveHarness frame(ZOOM);
    frame.render();  // page caches and sprites decoded once
    for (auto _ : state) {
        frame.live().redraw_all();
        benchmark::DoNotOptimize(frame.render().data());
    }
}
BENCHMARK(BM_FullFrameZoom2)->Unit(benchmark::kMillisecond);

// One frame of a held chord at zoom 2: 16 ms of the engine's blocks published
// into the telemetry as the plug-in does (not timed), then the tick and the
// incremental frame.
void BM_HeldChordFrameZoom2(benchmark::State& state) {
    constexpr uint32_t BLOCK = 256;
    bw::LiveHarness frame(ZOOM);
    auto engine = std::move(bw::Engine::create(48000.0f)).value();
    const auto values = frame.editor().model.values();
    for (uint32_t i = 0; i < values.size(); ++i) engine->set_param(i, values[i]);
    engine->reset();
    for (const uint8_t key : {48, 55, 60, 64})
        engine->handle_event({bw::EngineMessage::NOTE_ON, 0, key, 0, 0.8f});
    std::array<float, BLOCK> l{}, r{};
    double audio_ms = 0;
    const auto play_one_tick = [&] {
        const fl::DenormalGuard guard;
        for (; audio_ms < frame.now() - bw::LiveHarness::START_MS + bw::LiveHarness::TICK_MS;
             audio_ms += 1000.0 * BLOCK / 48000.0) {
            const std::array<std::span<float>, 2> out{l, r};
            engine->process(out);
            const std::array<std::span<const float>, 2> published{l, r};
            frame.telemetry().publish_block(*engine, published);
        }
    };
    for (int i = 0; i < 60; ++i) {  // the voices sound and the displays settle
        play_one_tick();
        frame.wait(bw::LiveHarness::TICK_MS);
        frame.render();
    }
    for (auto _ : state) {
        state.PauseTiming();
        play_one_tick();
        state.ResumeTiming();
        frame.wait(bw::LiveHarness::TICK_MS);
        benchmark::DoNotOptimize(frame.render().data());
    }
}
BENCHMARK(BM_HeldChordFrameZoom2)->Unit(benchmark::kMicrosecond);

void BM_KnobValueFrameZoom2(benchmark::State& state) {
    bw::LiveHarness frame(ZOOM);
    frame.render();
    fl::EditorState& editor = frame.editor();
    const fl::ControlId knob = first_knob(editor);
    const fl::ParamIndex param = editor.bindings[knob]->params().at(0);
    const fl::ParamSpec& spec = editor.params()[param];
    float t = 0;
    for (auto _ : state) {
        t = t > 0.9f ? 0.1f : t + 0.05f;
        const float plain = spec.min + t * (spec.max - spec.min);
        // The model's event invalidates the knob, as a host change does in the window.
        editor.apply_host_values(fl::IncomingValues{fl::IncomingValues::One{param, plain}});
        benchmark::DoNotOptimize(frame.render().data());
    }
}
BENCHMARK(BM_KnobValueFrameZoom2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
