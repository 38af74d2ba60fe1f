#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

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

// One frame of a held chord at a zoom: 16 ms of the engine's blocks published
// into the telemetry as the plug-in does (not timed), then the tick and the
// incremental frame; `cold` evicts the caches first, untimed.
void held_chord_frame(benchmark::State& state, float zoom, bool cold = false) {
    // In a host the frame comes after 16 ms of audio and other programs: its
    // data is no longer in the caches.
    std::vector<uint8_t> evict(cold ? 32u << 20 : 0u);
    bw::LiveHarness frame(zoom);
    bw::HeldChord chord(frame, {48, 55, 60, 64});
    for (int i = 0; i < 60; ++i) {  // the voices sound and the displays settle
        chord.play();
        frame.wait(bw::LiveHarness::TICK_MS);
        frame.render();
    }
    for (auto _ : state) {
        state.PauseTiming();
        chord.play();
        for (size_t i = 0; i < evict.size(); i += 64) evict[i] = static_cast<uint8_t>(evict[i] + 1);
        state.ResumeTiming();
        frame.wait(bw::LiveHarness::TICK_MS);
        benchmark::DoNotOptimize(frame.render().data());
    }
}

void BM_HeldChordFrameZoom2(benchmark::State& state) {
    held_chord_frame(state, ZOOM);
}
BENCHMARK(BM_HeldChordFrameZoom2)->Unit(benchmark::kMicrosecond);

void BM_HeldChordFrameZoom1(benchmark::State& state) {
    held_chord_frame(state, 1.0f);
}
BENCHMARK(BM_HeldChordFrameZoom1)->Unit(benchmark::kMicrosecond);

void BM_HeldChordFrameZoom1Cold(benchmark::State& state) {
    held_chord_frame(state, 1.0f, true);
}
BENCHMARK(BM_HeldChordFrameZoom1Cold)->Unit(benchmark::kMicrosecond);

void BM_HeldChordFrameZoom2Cold(benchmark::State& state) {
    held_chord_frame(state, ZOOM, true);
}
BENCHMARK(BM_HeldChordFrameZoom2Cold)->Unit(benchmark::kMicrosecond);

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
