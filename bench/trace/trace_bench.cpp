// Cost of one glowing trace as the curve display draws it: 256 points of one
// cycle across a 300 x 100 plot at zoom 2 (600 x 200 device pixels), with the
// scope's glow, solid and dashed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "quillo-ui/trace.hpp"

namespace {

constexpr float ZOOM = 2.0f;
constexpr float LEFT = 10.0f, TOP = 10.0f, WIDTH = 300.0f, HEIGHT = 100.0f;
constexpr size_t POINTS = 256;

void trace(benchmark::State& state, bool dashed) {
    auto frame = *fl::OwnedPixmap::create(640, 240);
    fl::Pixmap px = frame.view();
    std::vector<quillo::TracePoint> pts;
    for (size_t i = 0; i < POINTS; ++i) {
        const double x = static_cast<double>(i) / (POINTS - 1);
        const double tau = 2.0 * std::numbers::pi * x;
        const double y = 0.8 * std::sin(tau) + 0.15 * std::sin(3.0 * tau);
        pts.push_back({ZOOM * (LEFT + static_cast<float>(x) * WIDTH),
                       ZOOM * (TOP + static_cast<float>((1.0 - y) / 2.0) * HEIGHT)});
    }
    const quillo::TraceStyle style{
        .dashed = dashed,
        .dash_on = 4.0f,
        .dash_off = 3.0f,
        .glow = quillo::GlowStyle{.width = 2.5f, .radius = 2.0f, .gain = 0.75f, .max_alpha = 0.3f},
        .opacity = 1.0f,
        .width = 1.3f,
        .colour = {111, 224, 196}};
    const quillo::ClipRect plot{20, 20, 600, 200};
    quillo::TraceRenderer renderer;
    renderer.draw(px, pts, style, plot, ZOOM);
    for (auto _ : state) {
        renderer.draw(px, pts, style, plot, ZOOM);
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

}  // namespace

BENCHMARK(glow_trace)->Unit(benchmark::kMicrosecond);
BENCHMARK(glow_dashed_trace)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
