// Cost of a full synth: 16 sounding voices, 8 unison copies on both oscillators, at
// 48 kHz. "realtime_factor" is seconds of audio rendered per second of run time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "brindlewax-engine/synth.hpp"
#include "frescoline-base/denormals.hpp"

namespace {

constexpr float RATE = 48000.0f;
constexpr size_t BLOCK = 512;

void full_synth(benchmark::State& state) {
    fl::DenormalGuard denormals;

    bw::EngineParams p = bw::EngineParams::defaults();
    p.width = 8;
    p.stack_pan = static_cast<float>(state.range(0)) / 100.0f;
    p.drift = 10.0f;
    p.lfo1_pitch = 10.0f;
    for (bw::OscParams& o : p.oscs) o.level = 1.0f;
    auto synth = std::make_unique<bw::Synth>(RATE, p, fl::widest_isa());
    for (int k = 0; k < 16; ++k) synth->note_on(40 + 3 * k, 0.8f);

    std::vector<float> left(BLOCK), right(BLOCK);
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        synth->render(left, right);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
    if (synth->sounding_count() != 16) state.SkipWithError("voices stopped sounding");
    const double audio = static_cast<double>(state.iterations()) * BLOCK / RATE;
    state.counters["realtime_factor"] = audio / spent.count();
}

}  // namespace

// Argument: Stack Pan in percent; 0 mixes each oscillator's copies together, anything
// else pans every copy on its own.
BENCHMARK(full_synth)->Arg(0)->Arg(50)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
