/*
 * Runs the 2x upsampler and downsampler. Pushed samples land in a FilterHistory, and each output
 * is a fixed-order dot product of taps against a run read from that history. The upsampler uses
 * the prototype split into doubled even and odd phases; the downsampler uses the full prototype.
 * The same loops are compiled twice, one copy targeting AVX2, and isa_ picks one per call.
 */
#include "quillo-dsp/oversampling.hpp"

namespace quillo {
namespace {

template <size_t N>
constexpr std::array<float, N> polyphase(size_t phase) {
    std::array<float, N> out{};
    // Phase 0 takes taps 0, 2, ..., 84, and phase 1 takes taps 1, 3, ..., 83.
    for (size_t j = 0; j < N; ++j) out[j] = 2.0f * OVERSAMPLING_TAPS[2 * j + phase];
    return out;
}

constexpr auto EVEN = polyphase<Upsampler2x::EVEN_TAPS>(0);
constexpr auto ODD = polyphase<Upsampler2x::ODD_TAPS>(1);

// Eight interleaved partial sums break the add latency chain and let the
// compiler use vector registers; the summation order is fixed, so results do
// not depend on the machine.
template <size_t N>
[[gnu::always_inline]] inline float dot(const float* coefs, const float* x) {
    constexpr size_t LANES = 8;
    float acc[LANES] = {};
    size_t k = 0;
    for (; k + LANES <= N; k += LANES) {
        for (size_t j = 0; j < LANES; ++j) acc[j] += coefs[k + j] * x[k + j];
    }
    // Leftover taps go to the first accumulators: for 43 taps, five groups of 8 cover 40, and taps
    // 40 to 42 add to acc[0..2].
    for (size_t j = 0; k < N; ++k, ++j) acc[j] += coefs[k] * x[k];
    return ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
}

// Outputs of n inputs pushed last: `newest` is the history's run from the
// newest sample. Inlined into one function per instruction set.
[[gnu::always_inline]] inline void up_outputs(const float* newest, float* out, size_t n) {
    for (size_t j = 0; j < n; ++j) {
        // Input j sits n-1-j samples behind the newest, so its run starts there.
        const float* x = newest + (n - 1 - j);
        out[2 * j] = dot<Upsampler2x::EVEN_TAPS>(EVEN.data(), x);
        out[2 * j + 1] = dot<Upsampler2x::ODD_TAPS>(ODD.data(), x);
    }
}
void up_outputs_sse2(const float* newest, float* out, size_t n) {
    up_outputs(newest, out, n);
}
[[gnu::target("avx2")]] void up_outputs_avx2(const float* newest, float* out, size_t n) {
    up_outputs(newest, out, n);
}

[[gnu::always_inline]] inline void down_outputs(const float* newest, float* out, size_t n) {
    for (size_t j = 0; j < n; ++j)
        out[j] = dot<Downsampler2x::TAPS>(OVERSAMPLING_TAPS.data(), newest + 2 * (n - 1 - j));
}
void down_outputs_sse2(const float* newest, float* out, size_t n) {
    down_outputs(newest, out, n);
}
[[gnu::target("avx2")]] void down_outputs_avx2(const float* newest, float* out, size_t n) {
    down_outputs(newest, out, n);
}

}  // namespace

void Upsampler2x::reset() {
    history_.reset();
}

std::pair<float, float> Upsampler2x::process(float x) {
    float out[2];
    // The one-sample form goes through the block path with n = 1, so both forms give the same
    // bits.
    process(&x, out, 1);
    return {out[0], out[1]};
}

void Upsampler2x::process(const float* in, float* out, size_t n) {
    // Reserving first keeps the n new samples and the older taps in one run, so at(0) reads them
    // unbroken; n must not exceed MAX_BLOCK.
    history_.reserve(n);
    for (size_t j = 0; j < n; ++j) history_.push(in[j]);
    (isa_ >= fl::Isa::Avx2 ? up_outputs_avx2 : up_outputs_sse2)(history_.at(0), out, n);
}

void Downsampler2x::reset() {
    history_.reset();
}

float Downsampler2x::process(float a, float b) {
    const float in[2] = {a, b};
    float out;
    process(in, &out, 1);
    return out;
}

void Downsampler2x::process(const float* in, float* out, size_t n) {
    history_.reserve(2 * n);
    for (size_t j = 0; j < 2 * n; ++j) history_.push(in[j]);
    (isa_ >= fl::Isa::Avx2 ? down_outputs_avx2 : down_outputs_sse2)(history_.at(0), out, n);
}

}  // namespace quillo
