// Cost per sample of the band-limited curve oscillator for curves of 1, 3 and 7 segments,
// in 64-sample control blocks as the synth drives it: a steady curve, and one whose morph
// moves every block so that the glide is exercised.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "brindlewax-engine/curve.hpp"
#include "brindlewax-engine/curve_osc.hpp"

namespace {

constexpr uint32_t INC = 39370533;  // 440 Hz at 48 kHz
constexpr size_t BLOCK = 64;

void run(benchmark::State& state, bool moving) {
    const auto points = static_cast<uint64_t>(state.range(0)) - 1;
    const bw::CurveParams a = bw::default_curve_params();
    bw::CurveParams b = a;
    b.shapes.fill(bw::SegmentShape::Sine);
    b.weights = {0.3f, 1.0f, 0.6f, 0.9f, 0.4f, 1.0f, 0.7f};
    std::array<bw::Curve, 16> curves;
    for (size_t i = 0; i < curves.size(); ++i) {
        const float morph = moving ? static_cast<float>(i) / 15.0f : 0.5f;
        bw::Curve::build(curves[i], a, b, points, morph, INC);
    }
    bw::CurveOsc osc = bw::CurveOsc::start(curves[0], 0);
    alignas(64) std::array<float, BLOCK> out{};
    size_t k = 0;
    for (auto _ : state) {
        osc.next_block(curves[k++ & 15], BLOCK);
        osc.render(INC, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * BLOCK);
    // Time per sample.
    state.counters["per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * BLOCK,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CurveOscSteady(benchmark::State& state) {
    run(state, false);
}
void BM_CurveOscGliding(benchmark::State& state) {
    run(state, true);
}

}  // namespace

BENCHMARK(BM_CurveOscSteady)->Arg(1)->Arg(3)->Arg(7)->ArgName("segments");
BENCHMARK(BM_CurveOscGliding)->Arg(1)->Arg(3)->Arg(7)->ArgName("segments");

BENCHMARK_MAIN();
