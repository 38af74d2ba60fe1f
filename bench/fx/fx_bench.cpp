// Cost of the effects chain per sample at 48 kHz with every unit on: the
// dynamics on its 2x path (drive above 0 dB), phaser, ping-pong delay with
// colour, reverb and limiter. A second case measures a silent input, where the
// dynamics and the phaser are skipped.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "brindlewax-engine/effects_chain.hpp"
#include "frescoline-base/denormals.hpp"
#include "frescoline-base/rng.hpp"

namespace {

constexpr float RATE = 48000.0f;
constexpr size_t BLOCK = 1024;

bw::EngineParams everything_on() {
    bw::EngineParams p = bw::EngineParams::defaults();
    p.dyn_on = p.phaser_on = p.delay_on = p.reverb_on = p.limiter = true;
    p.dyn_drive = 12.0f;
    p.delay_ping_pong = true;
    p.delay_colour = -0.5f;
    p.volume = 0.0f;
    return p;
}

void chain(benchmark::State& state, bool silent) {
    fl::DenormalGuard ftz;
    bw::EngineParams p = everything_on();
    bw::Fx fx(RATE, fl::widest_isa());
    fx.reset();
    p.limiter = true;
    fx.set_params(p, 120.0f);
    fx.snap_gain();

    std::vector<float> in_l(BLOCK), in_r(BLOCK), out_l(BLOCK), out_r(BLOCK);
    uint64_t rng = fl::splitmix64_seed(1);
    const auto fill = [&] {
        for (size_t i = 0; i < BLOCK; ++i) {
            const auto noise = [&] {
                return static_cast<float>(fl::xorshift64star(rng) >> 40) / 8388608.0f - 1.0f;
            };
            in_l[i] = silent ? 0.0f : 0.5f * noise();
            in_r[i] = silent ? 0.0f : 0.5f * noise();
        }
    };
    fill();
    // Settle: the 2x path fades in; a silent input lets the skips engage.
    for (int i = 0; i < 200; ++i) fx.process(in_l, in_r, out_l, out_r);
    if (!silent && fx.dynamics().xfade != 1.0f) state.SkipWithError("2x path not reached");
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        fx.process(in_l, in_r, out_l, out_r);
        benchmark::DoNotOptimize(out_l.data());
        benchmark::DoNotOptimize(out_r.data());
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
    const double samples = static_cast<double>(state.iterations()) * BLOCK;
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.counters["ns_per_sample"] = spent.count() * 1e9 / samples;
    state.counters["realtime_factor"] = samples / RATE / spent.count();
}

void everything_on_noise(benchmark::State& state) {
    chain(state, false);
}
void everything_on_silence(benchmark::State& state) {
    chain(state, true);
}

}  // namespace

BENCHMARK(everything_on_noise)->Unit(benchmark::kMicrosecond);
BENCHMARK(everything_on_silence)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
