#include "quillo-dsp/oversampling.hpp"

namespace quillo {
namespace {

template <size_t N>
constexpr std::array<float, N> polyphase(size_t phase) {
    std::array<float, N> out{};
    for (size_t j = 0; j < N; ++j) out[j] = 2.0f * OVERSAMPLING_TAPS[2 * j + phase];
    return out;
}

constexpr auto EVEN = polyphase<Upsampler2x::EVEN_TAPS>(0);
constexpr auto ODD = polyphase<Upsampler2x::ODD_TAPS>(1);

// Eight interleaved partial sums break the add latency chain and let the
// compiler use vector registers; the summation order is fixed, so results do
// not depend on the machine.
template <size_t N>
float dot(const float* coefs, const float* x) {
    constexpr size_t LANES = 8;
    float acc[LANES] = {};
    size_t k = 0;
    for (; k + LANES <= N; k += LANES) {
        for (size_t j = 0; j < LANES; ++j) acc[j] += coefs[k + j] * x[k + j];
    }
    for (size_t j = 0; k < N; ++k, ++j) acc[j] += coefs[k] * x[k];
    return ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
}

}  // namespace

void Upsampler2x::reset() {
    ring_.fill(0.0f);
    position_ = 0;
}

std::pair<float, float> Upsampler2x::process(float x) {
    position_ = position_ == 0 ? RING - 1 : position_ - 1;
    ring_[position_] = x;
    ring_[position_ + RING] = x;
    const float* newest = ring_.data() + position_;
    return {dot<EVEN_TAPS>(EVEN.data(), newest), dot<ODD_TAPS>(ODD.data(), newest)};
}

void Downsampler2x::reset() {
    ring_.fill(0.0f);
    position_ = 0;
}

void Downsampler2x::push(float x) {
    position_ = position_ == 0 ? RING - 1 : position_ - 1;
    ring_[position_] = x;
    ring_[position_ + RING] = x;
}

float Downsampler2x::process(float a, float b) {
    push(a);
    push(b);
    return dot<RING>(OVERSAMPLING_TAPS.data(), ring_.data() + position_);
}

}  // namespace quillo
