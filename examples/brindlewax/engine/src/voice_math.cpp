#include "brindlewax-engine/voice_math.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "frescoline-base/numeric.hpp"

namespace bw {

PanGain pan_law(float p) {
    return {std::sqrt(1.0f - p), std::sqrt(1.0f + p)};
}

float velocity_gain(float velocity, float amount, VelocityCurve law) {
    const float v = fl::fmin(fl::fmax(velocity, 0.0f), 1.0f);
    const float a = fl::fmin(fl::fmax(amount, 0.0f), 1.0f);
    const float shaped = law == VelocityCurve::Exp ? v * v : v;
    return 1.0f - (1.0f - shaped) * a;
}

namespace {

// fmin(fmax(inc, 0), 2^31) without the calls; a NaN (a broken sample rate) or either zero
// lands on the floor like any other underflow.
uint32_t held_increment(double inc) {
    const double floor = inc > 0.0 ? inc : 0.0;
    return static_cast<uint32_t>(floor < 2147483648.0 ? floor : 2147483648.0);
}

}  // namespace

uint32_t phase_increment(float cents, float sample_rate) {
    const double inc = 440.0 * std::exp2(static_cast<double>(cents) / 1200.0) /
                       static_cast<double>(sample_rate) * 4294967296.0;
    return held_increment(inc);
}

namespace {

// Inlined into one function per instruction set: AVX2 runs twice as many divisions per
// instruction; each is the same IEEE division.
[[gnu::always_inline]] inline void increments(std::span<const float> cents, float sample_rate,
                                              std::span<uint32_t> out) {
    // Only exp2 runs one at a time; the divisions around it run side by side.
    constexpr size_t MAX = 8;
    std::array<double, MAX> x;
    for (size_t done = 0; done < cents.size(); done += MAX) {
        const size_t n = std::min(MAX, cents.size() - done);
        for (size_t j = 0; j < n; ++j) x[j] = static_cast<double>(cents[done + j]) / 1200.0;
        for (size_t j = 0; j < n; ++j) x[j] = std::exp2(x[j]);
        for (size_t j = 0; j < n; ++j) {
            x[j] = 440.0 * x[j] / static_cast<double>(sample_rate) * 4294967296.0;
        }
        for (size_t j = 0; j < n; ++j) out[done + j] = held_increment(x[j]);
    }
}

void increments_sse2(std::span<const float> cents, float sample_rate, std::span<uint32_t> out) {
    increments(cents, sample_rate, out);
}

[[gnu::target("avx2")]] void increments_avx2(std::span<const float> cents, float sample_rate,
                                             std::span<uint32_t> out) {
    increments(cents, sample_rate, out);
}

}  // namespace

void phase_increments(std::span<const float> cents, float sample_rate, std::span<uint32_t> out,
                      fl::Isa isa) {
    (fl::usable_isa(isa) >= fl::Isa::Avx2 ? increments_avx2 : increments_sse2)(cents, sample_rate,
                                                                               out);
}

}  // namespace bw
