// Whole-engine cost at 48 kHz in 256-frame host blocks. "realtime_factor" is seconds
// of audio rendered per second of run time.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <memory>
#include <vector>

#include "brindlewax-engine/engine.hpp"
#include "brindlewax-engine/param_key.hpp"
#include "frescoline-base/denormals.hpp"

namespace {

using namespace bw;

constexpr float RATE = 48000.0f;
// Each process call renders 256 samples, about 5.33 ms of audio at 48 kHz.
constexpr size_t BLOCK = 256;

// Takes the enum's value as the parameter index, so global parameters are set directly by their
// enumerator.
uint32_t global(GlobalParam p) {
    return static_cast<uint32_t>(p);
}

// 8 unison copies on both oscillators, walks and modulation, every effect on.
void set_heavy_patch(Engine& e) {
    e.set_param(global(GlobalParam::Width), 7);
    e.set_param(global(GlobalParam::StackDetune), 15);
    e.set_param(global(GlobalParam::StackPan), 0.6f);
    e.set_param(global(GlobalParam::Drift), 8);
    e.set_param(global(GlobalParam::Lfo1Pitch), 10);
    // Both oscillators, k = 0 and 1, get the same settings. The point walk goes on element 3.
    for (uint64_t k = 0; k < 2; ++k) {
        const auto p = [k](OscParam q, uint64_t element = 0) {
            return ParamKey::osc_param(k, q, 0, element).index();
        };
        e.set_param(p(OscParam::Level), 0.5f);
        e.set_param(p(OscParam::Points), 6);
        e.set_param(p(OscParam::MorphSpread), 0.3f);
        e.set_param(p(OscParam::MorphLfo1), 0.3f);
        e.set_param(p(OscParam::WalkRate), 2.0f);
        e.set_param(p(OscParam::PointWalk, 3), 0.2f);
    }
    for (GlobalParam on : {GlobalParam::DynOn, GlobalParam::PhaserOn, GlobalParam::DelayOn,
                           GlobalParam::ReverbOn, GlobalParam::Limiter}) {
        e.set_param(global(on), 1);
    }
    e.set_param(global(GlobalParam::DynDrive), 6);  // the two-times path
}

void run(benchmark::State& state, bool heavy) {
    fl::DenormalGuard denormals;
    std::unique_ptr<Engine> engine = std::move(Engine::create(RATE)).value();
    if (heavy) set_heavy_patch(*engine);
    // Reset comes after the parameters and before the notes, so the voices start from the patch
    // just set.
    engine->reset();
    // 16 voices play notes 40, 43, … up to 40 + 3 × 15 = 85. The default case plays note 40 alone.
    const int voices = heavy ? 16 : 1;
    for (int k = 0; k < voices; ++k) {
        engine->handle_event(
            EngineMessage{EngineMessage::NOTE_ON, 0, static_cast<uint8_t>(40 + 3 * k), 0, 0.8f});
    }
    std::vector<float> left(BLOCK), right(BLOCK);
    const std::array<float*, 2> channels{left.data(), right.data()};
    // Timed separately because realtime_factor divides rendered audio by wall time over the loop.
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        engine->process(channels, BLOCK);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
    // If any voice stopped, the run measured less work than intended, so the result is marked as
    // an error.
    if (engine->synth().sounding_count() != static_cast<uint64_t>(voices)) {
        state.SkipWithError("voices stopped sounding");
    }
    // For example, 1000 iterations give 1000 × 256 / 48000 ≈ 5.33 s of audio. If that took 0.5 s,
    // the factor is about 10.7.
    state.counters["realtime_factor"] =
        static_cast<double>(state.iterations()) * BLOCK / RATE / spent.count();
}

void default_patch_one_voice(benchmark::State& state) {
    run(state, false);
}
void sixteen_voices_eight_copies_all_effects(benchmark::State& state) {
    run(state, true);
}

}  // namespace

BENCHMARK(default_patch_one_voice)->Unit(benchmark::kMicrosecond);
BENCHMARK(sixteen_voices_eight_copies_all_effects)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
