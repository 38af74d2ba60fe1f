// Cost per sample of the band-limited curve oscillator for curves of 1, 3 and 7 segments,
// in 64-sample control blocks as the synth drives it: a steady curve, one whose morph moves
// every block so that the glide is exercised, and the eight copies of a bank side by side;
// and the eight-wide curve builder.
// The plain linear-interpolated table oscillator is the yardstick: "vs_table" is the curve
// oscillator's cost per copy in its units.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "brindlewax-engine/curve.hpp"
#include "brindlewax-engine/curve_osc.hpp"

namespace {

constexpr uint32_t INC = 39370533;  // 440 Hz at 48 kHz
constexpr size_t BLOCK = 64;

// One cycle of a sine in 2048 entries, with the first repeated at the end.
struct Table {
    static constexpr int BITS = 11;
    std::array<float, (1 << BITS) + 1> values{};
    Table() {
        for (size_t i = 0; i < values.size(); ++i) {
            values[i] = static_cast<float>(std::sin(6.283185307179586 * static_cast<double>(i) /
                                                    static_cast<double>(1 << BITS)));
        }
    }
};

// The reference: a 32-bit phase, linear interpolation between neighbouring entries.
void table_render(const Table& table, uint32_t& phase, uint32_t inc, float* out, size_t n) {
    constexpr int SHIFT = 32 - Table::BITS;
    const uint32_t p0 = phase;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t p = p0 + static_cast<uint32_t>(i) * inc;
        const uint32_t k = p >> SHIFT;
        const float f =
            static_cast<float>(static_cast<int32_t>(p & ((1u << SHIFT) - 1))) * 0x1p-21f;
        const float a = table.values[k];
        out[i] += (table.values[k + 1] - a) * f + a;
    }
    phase = p0 + static_cast<uint32_t>(n) * inc;
}

// Seconds per sample of the reference, timed now so that load on the machine counts alike.
double table_seconds_per_sample() {
    static const Table table;
    alignas(64) std::array<float, BLOCK> out{};
    uint32_t phase = 0;
    constexpr int ROUNDS = 200000;
    const auto began = std::chrono::steady_clock::now();
    for (int r = 0; r < ROUNDS; ++r) {
        table_render(table, phase, INC, out.data(), BLOCK);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
    return spent.count() / (static_cast<double>(ROUNDS) * BLOCK);
}

// One copy alone, or the eight copies of a bank side by side, slightly detuned, on path.
void run(benchmark::State& state, bool moving, size_t copies, fl::Isa path = fl::widest_isa()) {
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
    bw::OscBank bank;
    std::array<uint32_t, bw::OscBank::COPIES> incs{};
    for (size_t j = 0; j < copies; ++j) {
        bank.oscs[j] = bw::CurveOsc::start(curves[0], static_cast<uint32_t>(j) * 0x1F000000u);
        incs[j] = INC + static_cast<uint32_t>(j) * 40000u;
    }
    const uint32_t active = (1u << copies) - 1;
    alignas(64) std::array<float, BLOCK * bw::OscBank::COPIES> out{};
    size_t k = 0;
    const double reference_before = table_seconds_per_sample();
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const bw::Curve& next = curves[k++ & 15];
        for (size_t j = 0; j < copies; ++j) bank.oscs[j].next_block(next, BLOCK);
        if (copies == 1) {
            bank.oscs[0].render(INC, std::span(out).first(BLOCK), path);
        } else {
            bank.render(incs, active, out, BLOCK, path);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
    const double reference = (reference_before + table_seconds_per_sample()) * 0.5;
    const double samples = static_cast<double>(state.iterations()) * BLOCK * copies;
    state.counters["vs_table"] = spent.count() / samples / reference;
    state.counters["table_ns"] = reference * 1e9;
    // Time per sample of one copy.
    state.counters["per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CurveOscSteady(benchmark::State& state) {
    run(state, false, 1);
}
void BM_CurveOscGliding(benchmark::State& state) {
    run(state, true, 1);
}
// One copy on the narrower paths, as on processors without AVX-512 or AVX2.
void BM_CurveOscGlidingSse2(benchmark::State& state) {
    run(state, true, 1, fl::Isa::Sse2);
}
void BM_CurveOscGlidingAvx2(benchmark::State& state) {
    run(state, true, 1, fl::Isa::Avx2);
}
void BM_CurveOscBankGliding(benchmark::State& state) {
    run(state, true, bw::OscBank::COPIES);
}
// The same bank on the narrower paths, as on processors without AVX-512 or AVX2.
void BM_CurveOscBankGlidingAvx2(benchmark::State& state) {
    run(state, true, bw::OscBank::COPIES, fl::Isa::Avx2);
}
void BM_CurveOscBankGlidingSse2(benchmark::State& state) {
    run(state, true, bw::OscBank::COPIES, fl::Isa::Sse2);
}

// Eight curves side by side, as the synth builds a stack's copies every block, on path.
void build8(benchmark::State& state, fl::Isa path) {
    const auto points = static_cast<uint64_t>(state.range(0)) - 1;
    const bw::CurveParams a = bw::default_curve_params();
    bw::CurveParams b = a;
    b.shapes.fill(bw::SegmentShape::Sine);
    std::array<bw::Curve, 8> curves;
    const std::array<bw::Curve*, 8> out{&curves[0], &curves[1], &curves[2], &curves[3],
                                        &curves[4], &curves[5], &curves[6], &curves[7]};
    std::array<float, 8> morphs{};
    std::array<uint32_t, 8> widths{};
    for (size_t j = 0; j < 8; ++j) {
        morphs[j] = static_cast<float>(j) / 7.0f;
        widths[j] = INC + static_cast<uint32_t>(j) * 40000u;
    }
    for (auto _ : state) {
        bw::Curve::build8(out, a, b, points, morphs, widths, path);
        benchmark::DoNotOptimize(curves.data());
        benchmark::ClobberMemory();
    }
}

void BM_CurveBuild8(benchmark::State& state) {
    build8(state, fl::widest_isa());
}
void BM_CurveBuild8Sse2(benchmark::State& state) {
    build8(state, fl::Isa::Sse2);
}

void BM_TableOsc(benchmark::State& state) {
    static const Table table;
    alignas(64) std::array<float, BLOCK> out{};
    uint32_t phase = 0;
    for (auto _ : state) {
        table_render(table, phase, INC, out.data(), BLOCK);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * BLOCK,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_TableOsc);
BENCHMARK(BM_CurveOscSteady)->Arg(1)->Arg(3)->Arg(7)->ArgName("segments");
BENCHMARK(BM_CurveOscGliding)->Arg(1)->Arg(3)->Arg(7)->ArgName("segments");
BENCHMARK(BM_CurveOscGlidingSse2)->Arg(1)->Arg(3)->Arg(7)->ArgName("segments");
BENCHMARK(BM_CurveOscGlidingAvx2)->Arg(1)->Arg(3)->Arg(7)->ArgName("segments");
BENCHMARK(BM_CurveOscBankGliding)->Arg(1)->Arg(3)->Arg(7)->ArgName("segments");
BENCHMARK(BM_CurveOscBankGlidingAvx2)->Arg(1)->Arg(3)->Arg(7)->ArgName("segments");
BENCHMARK(BM_CurveOscBankGlidingSse2)->Arg(1)->Arg(3)->Arg(7)->ArgName("segments");
BENCHMARK(BM_CurveBuild8)->Arg(1)->Arg(3)->Arg(7)->ArgName("segments");
BENCHMARK(BM_CurveBuild8Sse2)->Arg(1)->Arg(3)->Arg(7)->ArgName("segments");

BENCHMARK_MAIN();
