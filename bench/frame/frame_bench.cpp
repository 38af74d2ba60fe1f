#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brindlewax/editor_layout.hpp"
#include "brindlewax/factory_presets.hpp"
#include "frescoline/browser.hpp"
#include "frescoline/list.hpp"
#include "frescoline/save_preset_as.hpp"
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

// ---- Overlays: the pointer moves between two rows of an open list, and
// the frame repaints the hover it moved ----

fl::Position left_of(const fl::Rect& r) {
    return {r.x + 20, r.y + r.height / 2};
}

// The middle of row `k` of an open list.
fl::Position list_row(const fl::List& list, int k) {
    const fl::Rect r = list.rect();
    return {r.x + 20, r.y + 3 + fl::List::ROW_HEIGHT * (float(k) + 0.5f)};
}

const fl::Widget& overlay(bw::LiveHarness& h, size_t i) {
    return **h.live().overlays()[i].borrow();
}

// Each iteration moves to the other of `a` and `b` and renders; a move that
// damages nothing is an error, not a fast frame.
void hover_frames(benchmark::State& state, bw::LiveHarness& h, fl::Position a, fl::Position b) {
    h.move(a);
    h.render();
    bool at_a = true;
    for (auto _ : state) {
        at_a = !at_a;
        h.move(at_a ? a : b);
        const auto drawn = h.render();
        if (drawn.empty()) {
            state.SkipWithError("the hover damaged nothing");
            break;
        }
        benchmark::DoNotOptimize(drawn.data());
    }
}

void browser_hover(benchmark::State& state, float zoom) {
    bw::LiveHarness h(zoom);
    h.render();
    h.click(h.centre(bw::PROGRAM));
    h.render();
    const auto& browser = dynamic_cast<const fl::PresetBrowser&>(overlay(h, 0));
    hover_frames(state, h, left_of(browser.preset_row_rect(1)),
                 left_of(browser.preset_row_rect(2)));
}

void BM_BrowserHoverFrameZoom1(benchmark::State& state) {
    browser_hover(state, 1.0f);
}
BENCHMARK(BM_BrowserHoverFrameZoom1)->Unit(benchmark::kMicrosecond);

void BM_BrowserHoverFrameZoom2(benchmark::State& state) {
    browser_hover(state, ZOOM);
}
BENCHMARK(BM_BrowserHoverFrameZoom2)->Unit(benchmark::kMicrosecond);

// Save As with its folder list open over the dialog: Uncategorised and Pads.
void BM_SaveAsFolderListFrameZoom2(benchmark::State& state) {
    bw::LiveHarness h(ZOOM);
    {
        auto store = h.editor().store->borrow_mut();
        if (!(*store)->save({"Pad", "Pads"}, std::string(bw::factory_presets()[2].text))) {
            state.SkipWithError("the store refused the preset");
            return;
        }
    }
    h.render();
    h.click(h.centre(bw::SAVE_AS));
    h.render();
    const auto& dialog = dynamic_cast<const fl::SavePresetAsDialog&>(overlay(h, 0));
    h.click(left_of(dialog.folder_box()));
    h.render();
    if (h.live().overlay_count() != 2) {
        state.SkipWithError("the folder list did not open");
        return;
    }
    const auto& list = dynamic_cast<const fl::List&>(overlay(h, 1));
    hover_frames(state, h, list_row(list, 0), list_row(list, 1));
}
BENCHMARK(BM_SaveAsFolderListFrameZoom2)->Unit(benchmark::kMicrosecond);

// The menu of the stepped parameter with the most labels that a control shows.
void BM_ParamMenuFrameZoom2(benchmark::State& state) {
    bw::LiveHarness h(ZOOM);
    h.render();
    fl::EditorState& editor = h.editor();
    std::optional<std::pair<fl::ControlId, fl::ParamIndex>> best;
    size_t most = 0;
    for (size_t c = 0; c < editor.bindings.size(); ++c) {
        if (!editor.bindings[c]) continue;
        for (const fl::ParamIndex p : editor.bindings[c]->params()) {
            const fl::ParamKind& kind = editor.params()[p].kind;
            if (kind.is_stepped() && kind.label_count() > most) {
                most = kind.label_count();
                best = {fl::ControlId(c), p};
            }
        }
    }
    if (!best || most < 2) {
        state.SkipWithError("no stepped parameter");
        return;
    }
    editor.model.actions().push_back({.kind = fl::EditorActionKind::open_param_menu,
                                      .control = best->first,
                                      .param = best->second});
    h.tick();
    h.render();
    if (h.live().overlay_count() != 1) {
        state.SkipWithError("the menu did not open");
        return;
    }
    const auto& menu = dynamic_cast<const fl::List&>(overlay(h, 0));
    hover_frames(state, h, list_row(menu, 0), list_row(menu, 1));
}
BENCHMARK(BM_ParamMenuFrameZoom2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
