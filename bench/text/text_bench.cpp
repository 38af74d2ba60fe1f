// Cost of one line of editor text at zoom 2: size 11 drawn at 22 device
// pixels into a preset-bar sized strip, glyphs already cached as in every frame
// after the first. A second case measures the same line without drawing.
#include <benchmark/benchmark.h>

#include "frescoline-text/text_engine.hpp"

namespace {

constexpr const char* LINE = "Warm Pad 07 - Filter cutoff 1.25 kHz, resonance 42 %";

void draw_line(benchmark::State& state) {
    const fl::TextEngine engine = fl::TextEngine::create(fl::embedded_font(), 0);
    fl::OwnedPixmap pixmap = *fl::OwnedPixmap::create(1200, 48);
    fl::Pixmap view = pixmap.view();
    const fl::TextStyle style{*engine.face(), 0.93f, 0.93f, 0.93f, 1.0f, 11.0f};
    const fl::Transform zoom = fl::Transform::from_scale(2.0f);
    const fl::Rect clip{0, 0, 600, 24};
    for (auto _ : state) {
        float end = fl::TextEngine::draw_text(engine.cache(), view, LINE, 8, 16, style, zoom, clip);
        benchmark::DoNotOptimize(end);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(draw_line);

void measure_line(benchmark::State& state) {
    const fl::TextEngine engine = fl::TextEngine::create(fl::embedded_font(), 0);
    for (auto _ : state) {
        float width = fl::TextEngine::measure(engine.cache(), *engine.face(), LINE, 11.0f, 2.0f);
        benchmark::DoNotOptimize(width);
    }
}
BENCHMARK(measure_line);

}  // namespace

BENCHMARK_MAIN();
