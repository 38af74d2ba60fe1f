// Cost of one glowing trace as the curve display draws it: 256 points of one
// cycle across a 300 x 100 plot at zoom 2 (600 x 200 device pixels), with the
// scope's glow, solid and dashed. Then the same trace across the curve canvas
// at zoom 2 (1456 x 400 device pixels), drawn whole and drawn as the damage
// strips of a partial repaint: 23 strips 64 pixels wide, each clipped to the
// band of rows the trace reaches inside it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "quillo-ui/trace.hpp"

namespace {

constexpr float ZOOM = 2.0f;
constexpr size_t POINTS = 256;

const quillo::TraceStyle& scope_style(bool dashed) {
    static const auto make = [](bool d) {
        return quillo::TraceStyle{
            .dashed = d,
            .dash_on = 4.0f,
            .dash_off = 3.0f,
            .glow =
                quillo::GlowStyle{.width = 2.5f, .radius = 2.0f, .gain = 0.75f, .max_alpha = 0.3f},
            .opacity = 1.0f,
            .width = 1.3f,
            .colour = {111, 224, 196}};
    };
    static const quillo::TraceStyle solid = make(false), with_dashes = make(true);
    return dashed ? with_dashes : solid;
}

// One cycle across a plot of left, top, width and height in logical units.
std::vector<quillo::TracePoint> cycle(float left, float top, float width, float height) {
    std::vector<quillo::TracePoint> pts;
    for (size_t i = 0; i < POINTS; ++i) {
        const double x = static_cast<double>(i) / (POINTS - 1);
        const double tau = 2.0 * std::numbers::pi * x;
        const double y = 0.8 * std::sin(tau) + 0.15 * std::sin(3.0 * tau);
        pts.push_back({ZOOM * (left + static_cast<float>(x) * width),
                       ZOOM * (top + static_cast<float>((1.0 - y) / 2.0) * height)});
    }
    return pts;
}

void trace(benchmark::State& state, bool dashed) {
    auto frame = *fl::OwnedPixmap::create(640, 240);
    fl::Pixmap px = frame.view();
    const std::vector<quillo::TracePoint> pts = cycle(10.0f, 10.0f, 300.0f, 100.0f);
    const fl::PixelRect plot{20, 20, 600, 200};
    quillo::TraceRenderer renderer(fl::widest_isa());
    renderer.draw(px, pts, scope_style(dashed), plot, ZOOM);
    for (auto _ : state) {
        renderer.draw(px, pts, scope_style(dashed), plot, ZOOM);
        benchmark::DoNotOptimize(px.data());
        benchmark::ClobberMemory();
    }
}

void glow_trace(benchmark::State& state) {
    trace(state, false);
}
void glow_dashed_trace(benchmark::State& state) {
    trace(state, true);
}

constexpr int32_t CANVAS_W = 1456, CANVAS_H = 400, STRIP = 64;

// The canvas-wide trace and the strips a partial repaint clips it to: each
// strip's rows are those its points and their glow reach.
struct Canvas {
    std::vector<quillo::TracePoint> pts = cycle(4.0f, 10.0f, 720.0f, 180.0f);
    std::vector<fl::PixelRect> strips;

    Canvas() {
        const float reach = 16.0f;
        for (int32_t x0 = 0; x0 < CANVAS_W; x0 += STRIP) {
            float top = CANVAS_H, bottom = 0;
            for (const quillo::TracePoint p : pts) {
                if (p.x < x0 - reach || p.x > x0 + STRIP + reach) continue;
                top = std::min(top, p.y);
                bottom = std::max(bottom, p.y);
            }
            const auto y0 = static_cast<int32_t>(std::floor(top - reach));
            const auto y1 = static_cast<int32_t>(std::ceil(bottom + reach));
            if (y0 < y1) strips.push_back({x0, y0, std::min(STRIP, CANVAS_W - x0), y1 - y0});
        }
    }
};

void canvas_trace(benchmark::State& state, bool in_strips) {
    auto frame = *fl::OwnedPixmap::create(CANVAS_W, CANVAS_H);
    fl::Pixmap px = frame.view();
    const Canvas canvas;
    const fl::PixelRect all{0, 0, CANVAS_W, CANVAS_H};
    quillo::TraceRenderer renderer(fl::widest_isa());
    renderer.draw(px, canvas.pts, scope_style(false), all, ZOOM);
    for (auto _ : state) {
        if (in_strips) {
            for (const fl::PixelRect strip : canvas.strips)
                renderer.draw(px, canvas.pts, scope_style(false), strip, ZOOM);
        } else {
            renderer.draw(px, canvas.pts, scope_style(false), all, ZOOM);
        }
        benchmark::DoNotOptimize(px.data());
        benchmark::ClobberMemory();
    }
    state.counters["strips"] = static_cast<double>(in_strips ? canvas.strips.size() : 1);
}

void glow_canvas_trace(benchmark::State& state) {
    canvas_trace(state, false);
}
void glow_canvas_trace_in_strips(benchmark::State& state) {
    canvas_trace(state, true);
}

}  // namespace

BENCHMARK(glow_trace)->Unit(benchmark::kMicrosecond);
BENCHMARK(glow_dashed_trace)->Unit(benchmark::kMicrosecond);
BENCHMARK(glow_canvas_trace)->Unit(benchmark::kMicrosecond);
BENCHMARK(glow_canvas_trace_in_strips)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
