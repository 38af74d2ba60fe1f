// Cost of one live frame of the curve display: a held note on eight unison
// copies with spread, a new engine frame each time (update, then paint with the
// static layer copied from its cache), on the whole editor canvas at a zoom.
#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <memory>
#include <vector>

#include "brindlewax-engine/engine.hpp"
#include "brindlewax-engine/param_key.hpp"
#include "brindlewax-engine/param_table.hpp"
#include "brindlewax/curve_display.hpp"
#include "brindlewax/editor_builder.hpp"
#include "brindlewax/editor_layout.hpp"
#include "frescoline-base/denormals.hpp"

namespace {

// Stands in for the host link. It drops every event and snapshot, reports no host changes and
// offers no telemetry reader, so the editor can be built without a host.
class NullPort final : public fl::ParamPort {
public:
    void send_event(const fl::BridgeEvent&) override {}
    void take_host_changes(const std::function<void(fl::ParamIndex, float)>&) override {}
    void send_snapshot(std::span<const float>) override {}
    fl::TelemetryReader* telemetry() override { return nullptr; }
};

// Frames of a note held on eight spread copies, one every 1/60 s.
std::vector<std::vector<float>> engine_frames(const fl::EditorState& editor, size_t count) {
    const fl::DenormalGuard guard;
    auto engine = std::move(bw::Engine::create(48000.0f)).value();
    const auto values = editor.model.values();
    // Copies the model's values into the engine index by index. The spread, morph and width set on
    // the model in live_frame therefore reach the frames, but only because those edits come before
    // this call.
    for (uint32_t i = 0; i < values.size(); ++i) engine->set_param(i, values[i]);
    engine->reset();
    engine->handle_event({bw::EngineMessage::NOTE_ON, 0, 60, 0, 0.8f});
    // 800 samples at 48000 Hz is 1/60 s, so each process call yields one display frame.
    std::array<float, 800> l{}, r{};
    std::vector<std::vector<float>> frames;
    // The first ten frames are rendered and dropped so the note has started before any is kept.
    // For example, count 8 gives 18 process calls and 8 kept frames.
    for (size_t k = 0; k < count + 10; ++k) {
        const std::array<std::span<float>, 2> out{l, r};
        engine->process(out);
        std::vector<float> words(bw::EngineSnapshot::WORDS);
        // Each kept frame is its own vector of WORDS floats, filled from the engine's snapshot
        // after that block.
        for (size_t w = 0; w < words.size(); ++w) words[w] = engine->frame().at(w);
        if (k >= 10) frames.push_back(std::move(words));
    }
    return frames;
}

void live_frame(benchmark::State& state, float zoom) {
    fl::EditorState editor = bw::build_instrument_editor(std::make_unique<NullPort>());
    fl::ParamEdit edit(editor.model, fl::EditSource::host);
    // Host-source edits on the model. They must precede engine_frames, which reads the model's
    // values once.
    edit.set_plain(bw::ParamKey::osc_param(0, bw::OscParam::MorphSpread).index(), 0.3f);
    edit.set_plain(bw::ParamKey::osc_param(0, bw::OscParam::Morph).index(), 0.4f);
    edit.set_plain(bw::ParamKey::global_param(uint8_t(bw::GlobalParam::Width)).index(), 7.0f);
    const auto frames = engine_frames(editor, 8);

    bw::CurveDisplay display(bw::CurveEditCell::make(), fl::widest_isa());
    auto frame = *fl::OwnedPixmap::create(uint32_t(bw::EDITOR_WIDTH * zoom),
                                          uint32_t(bw::EDITOR_HEIGHT * zoom));
    fl::Pixmap px = frame.view();
    // The rect is in layout units. The transform scales it to the zoomed pixmap, so one rect
    // serves every zoom.
    const fl::Rect rect = bw::editor_layout().controls[bw::EDITOR].rect();
    const fl::Transform transform = fl::Transform::from_scale(zoom);
    size_t k = 0;
    for (auto _ : state) {
        // Cycles the eight frames (k % 8) and bumps the generation, so each iteration hands update
        // a newer frame than the last.
        editor.telemetry.frame = frames[k++ % frames.size()];
        ++editor.telemetry.frame_generation;
        display.update(editor);
        display.paint(px, rect, transform, {});
        // Keeps the painted pixels and their stores from being optimised away.
        benchmark::DoNotOptimize(px.data());
        benchmark::ClobberMemory();
    }
    // Read once after the loop. It reports how many times the display drew its layer over the
    // whole run.
    state.counters["layer_draws"] = static_cast<double>(display.layer_draws());
}

}  // namespace

BENCHMARK_CAPTURE(live_frame, zoom_0_75, 0.75f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(live_frame, zoom_1, 1.0f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(live_frame, zoom_1_25, 1.25f)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
