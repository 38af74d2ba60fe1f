#include "quillo-fx/reverb.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "frescoline-base/lanes.hpp"
#include "frescoline-base/numeric.hpp"
#include "quillo-fx/util/pow2.hpp"

namespace quillo {
namespace {

constexpr std::array<float, Reverb::LINES> LINE_SECONDS = {0.0297f, 0.0371f, 0.0411f, 0.0437f,
                                                           0.0533f, 0.0597f, 0.0671f, 0.0793f};
// The largest size scale: a size setting of 0..1 stretches the lines 0.2 to 2 times.
constexpr float MAX_SIZE_SCALE = 2.0f;
// Frames a line needs past its longest stretched length: the modulation's swing of
// 2 samples either way and the interpolation's second tap.
constexpr float SPARE_FRAMES = 6.0f;
// exp(-2 pi f / rate) is the one-pole low-pass coefficient of a cutoff f. These are
// 2 pi x 500 Hz, the darkest damping, and 2 pi x 3162.3 Hz, the damping of the
// default setting 0.5 (20 kHz x 0.025^0.5), written out so they stay exact.
constexpr float TWO_PI_DARKEST_HZ = 3141.5928f;
constexpr float TWO_PI_DEFAULT_DAMP_HZ = 19869.176f;

// One step above the nearest f32 to 1/sqrt(8), so the loop never gains.
constexpr float HADAMARD_SCALE = std::bit_cast<float>(0x3EB504F4u);

// Lines as lanes: W lanes in each of 8 / W vectors. Four lanes is the native
// SSE width (wider GCC vectors spill through the stack there), eight needs AVX2.
// The eight-lane helpers only ever run inlined into the AVX2 path, so the
// baseline ABI of passing them by value never applies.
#pragma GCC diagnostic ignored "-Wpsabi"

using fl::Float2;
using fl::FloatLanes;
using fl::IntLanes;
using fl::load_lanes;
using fl::store_lanes;

template <int W>
[[gnu::always_inline]] inline FloatLanes<W> abs_lanes(FloatLanes<W> x) {
    return (FloatLanes<W>)((IntLanes<W>)x & 0x7FFFFFFF);
}

// The eight-point Hadamard transform of the lines, one butterfly layer
// after the other: a + b in the lower line of each pair, a - b in the upper.
[[gnu::always_inline]] inline void hadamard(FloatLanes<4> (&v)[2]) {
    for (auto& h : v) {
        FloatLanes<4> p = __builtin_shufflevector(h, h, 1, 0, 3, 2);
        h = __builtin_shufflevector(h + p, p - h, 0, 5, 2, 7);
        p = __builtin_shufflevector(h, h, 2, 3, 0, 1);
        h = __builtin_shufflevector(h + p, p - h, 0, 1, 6, 7);
    }
    const FloatLanes<4> lo = v[0];
    v[0] = lo + v[1];
    v[1] = lo - v[1];
}
[[gnu::always_inline]] inline void hadamard(FloatLanes<8> (&v)[1]) {
    FloatLanes<8> h = v[0];
    FloatLanes<8> p = __builtin_shufflevector(h, h, 1, 0, 3, 2, 5, 4, 7, 6);
    h = __builtin_shufflevector(h + p, p - h, 0, 9, 2, 11, 4, 13, 6, 15);
    p = __builtin_shufflevector(h, h, 2, 3, 0, 1, 6, 7, 4, 5);
    h = __builtin_shufflevector(h + p, p - h, 0, 1, 10, 11, 4, 5, 14, 15);
    p = __builtin_shufflevector(h, h, 4, 5, 6, 7, 0, 1, 2, 3);
    v[0] = __builtin_shufflevector(h + p, p - h, 0, 1, 2, 3, 12, 13, 14, 15);
}

float damping_coef(float damp, float inv_rate) {
    if (damp > 1.0f) return std::exp(-TWO_PI_DARKEST_HZ * inv_rate);
    const float freq = 20000.0f * std::pow(0.025f, fl::fmax(damp, 0.0f));
    return std::exp(-6.2831855f * freq * inv_rate);
}

}  // namespace

Reverb::Reverb(float rate, fl::Isa isa)
    : sample_rate_(rate), inv_rate_(1.0f / rate), lfo_inc_(0.5f / rate), isa_(fl::usable_isa(isa)) {
    const uint64_t need = fl::sat_cast<uint64_t>(
        std::ceil(MAX_SIZE_SCALE * LINE_SECONDS.back() * rate + SPARE_FRAMES));
    frames_ = std::max<uint64_t>(2, next_pow2(need));
    mask_ = frames_ - 1;
    // A guard frame after each line copies its first, so the two taps of a read
    // are always side by side.
    stride_ = frames_ + 1;
    buffer_.assign(stride_ * LINES, 0.0f);
    max_delay_ = std::max(static_cast<float>(frames_) - 2.0f, 2.0f);
    for (size_t j = 0; j < LINES; ++j) {
        base_len_[j] = rate * LINE_SECONDS[j];
        lfo_phase_[j] = static_cast<float>(j) / 8.0f;
    }
    size_ = {1.19f, 1.19f, smoothing_coef(0.5f, rate)};
    damp_coef_ = std::exp(-TWO_PI_DEFAULT_DAMP_HZ / rate);
    feedback_ = loop_gain(1.19f, 2.4f);
    mix_.mix.set_time(0.030f, rate);
}

float Reverb::loop_gain(float z, float decay_s) const {
    float sum = 0.0f;
    for (float len : base_len_) sum += len;
    const float exponent = sum * 0.125f * z * -3.0f / (fl::fmax(decay_s, 0.1f) * sample_rate_);
    return fl::clamp_keep_nan(std::pow(10.0f, exponent), 0.0f, 0.999f);
}

void Reverb::set_params(const ReverbSettings& s) {
    mix_.set(s.on, s.mix);
    size_.target = fl::clamp_keep_nan(s.size, 0.0f, 1.0f) * 1.8f + 0.2f;
    if (!size_initialised_) {
        size_.snap();
        size_initialised_ = true;
    }
    feedback_ = loop_gain(size_.target, s.decay_s);
    damp_coef_ = damping_coef(s.damp, inv_rate_);
}

void Reverb::reset() {
    std::fill(buffer_.begin(), buffer_.end(), 0.0f);
    position_ = 0;
    damp_state_.fill(0.0f);
    for (size_t j = 0; j < LINES; ++j) lfo_phase_[j] = static_cast<float>(j) / 8.0f;
    mix_.reset();
    size_initialised_ = false;
}

std::pair<float, float> Reverb::process(float l, float r) {
    process(&l, &r, 1);
    return {l, r};
}

// Every lane does the scalar steps of its line in the same order.
template <int W>
[[gnu::always_inline]] inline void Reverb::process_lanes(float* left, float* right, size_t n) {
    constexpr int G = LINES / W;
    FloatLanes<W> phase[G], damp[G], base[G];
    for (int h = 0; h < G; ++h) {
        phase[h] = load_lanes<FloatLanes<W>>(&lfo_phase_[W * h]);
        damp[h] = load_lanes<FloatLanes<W>>(&damp_state_[W * h]);
        base[h] = load_lanes<FloatLanes<W>>(&base_len_[W * h]);
    }
    const uint32_t mask = static_cast<uint32_t>(mask_);
    const float g = HADAMARD_SCALE * feedback_;
    const float keep = 1.0f - damp_coef_;
    const float* buf = buffer_.data();
    // Settled values stay on their bits for the whole run.
    const bool size_holds = size_.holds();
    const bool mix_holds = mix_.mix.holds();
    const float held_dry = std::sqrt(1.0f - mix_.mix.current);
    const float held_wet = std::sqrt(mix_.mix.current);
    size_t k = 0;
    for (; k < n && !mix_.bypassed(); ++k) {
        const float l = left[k];
        const float r = right[k];
        const float z = size_holds ? size_.current : size_.step();
        const uint32_t newest = static_cast<uint32_t>(position_);

        FloatLanes<W> y[G];
        for (int h = 0; h < G; ++h) {
            // Parabolic sine of the phase: +-1, moving each line by up to +-2 samples.
            const FloatLanes<W> u = phase[h] - 0.5f;
            const FloatLanes<W> s = (abs_lanes<W>(u) - 0.5f) * (u * 16.0f);
            const FloatLanes<W> m = (abs_lanes<W>(s) - 1.0f) * (s * 0.225f) + s;
            FloatLanes<W> d = (m + m) + base[h] * z;
            d = d > max_delay_ ? max_delay_ : d;
            d = d < 1.0f ? 1.0f : d;
            const IntLanes<W> i = __builtin_convertvector(d, IntLanes<W>);  // d >= 1
            const FloatLanes<W> t = d - __builtin_convertvector(i, FloatLanes<W>);
            alignas(4 * W) uint32_t back[W];
            std::memcpy(back, &i, sizeof back);
            FloatLanes<W> a, b;
            Float2 taps[W];
            for (int j = 0; j < W; ++j) {
                const float* line = buf + (W * h + j) * stride_;
                std::memcpy(&taps[j], line + ((newest - back[j] - 1) & mask), sizeof(Float2));
            }
            for (int j = 0; j < W; ++j) {
                b[j] = taps[j][0];
                a[j] = taps[j][1];
            }
            const FloatLanes<W> o = (b - a) * t + a;
            const FloatLanes<W> next = phase[h] + lfo_inc_;
            phase[h] = next >= 1.0f ? next - 1.0f : next;
            y[h] = damp_coef_ * damp[h] + o * keep;
            damp[h] = y[h];
        }

        FloatLanes<W> q[G];
        for (int h = 0; h < G; ++h) q[h] = y[h];
        hadamard(q);
        position_ = (position_ + 1) & mask_;
        // q g + l is l + q g exactly, and q g - l is q g + (-l).
        constexpr float SIGN[LINES] = {1, -1, 1, 1, -1, 1, -1, -1};
        for (size_t j = 0; j < LINES; ++j) {
            const float in = SIGN[j] * (j < 4 ? l : r);
            buffer_[j * stride_ + position_] = q[j / W][j % W] * g + in;
        }
        if (position_ == 0)
            for (size_t j = 0; j < LINES; ++j)
                buffer_[j * stride_ + frames_] = buffer_[j * stride_];

        float dry = held_dry;
        float wet = held_wet;
        if (!mix_holds) {
            const float mx = mix_.mix.step();
            dry = std::sqrt(1.0f - mx);
            wet = std::sqrt(mx);
        }
        const auto line = [&](int j) { return y[j / W][j % W]; };
        left[k] = l * dry + 0.5f * (line(0) + line(1) + line(2) + line(3)) * wet;
        right[k] = r * dry + 0.5f * (line(4) + line(5) + line(6) + line(7)) * wet;
    }
    if (k == 0) return;
    for (int h = 0; h < G; ++h) {
        store_lanes(&lfo_phase_[W * h], phase[h]);
        store_lanes(&damp_state_[W * h], damp[h]);
    }
}

void Reverb::process(float* left, float* right, size_t n) {
    if (isa_ >= fl::Isa::Avx2) {
        process_avx2(left, right, n);
    } else {
        process_sse2(left, right, n);
    }
}

void Reverb::process_sse2(float* left, float* right, size_t n) {
    process_lanes<4>(left, right, n);
}

[[gnu::target("avx2")]] void Reverb::process_avx2(float* left, float* right, size_t n) {
    process_lanes<8>(left, right, n);
}

}  // namespace quillo
