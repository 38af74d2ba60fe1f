#include "quillo-fx/reverb.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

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

// Native SSE width: wider GCC vectors spill through the stack on the baseline ISA.
using V4 = float __attribute__((vector_size(16)));
using U4 = uint32_t __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));

inline V4 load4(const float* p) {
    V4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(float* p, V4 v) {
    std::memcpy(p, &v, sizeof v);
}
inline V4 abs4(V4 x) {
    return (V4)((U4)x & 0x7FFFFFFFu);
}

// The first two butterfly layers of the eight-point Hadamard transform on
// one half: a + b in the lower line of each pair, a - b in the upper.
inline V4 hadamard4(V4 v) {
    V4 p = __builtin_shufflevector(v, v, 1, 0, 3, 2);
    v = __builtin_shufflevector(v + p, p - v, 0, 5, 2, 7);
    p = __builtin_shufflevector(v, v, 2, 3, 0, 1);
    return __builtin_shufflevector(v + p, p - v, 0, 1, 6, 7);
}

float damping_coef(float damp, float inv_rate) {
    if (damp > 1.0f) return std::exp(-TWO_PI_DARKEST_HZ * inv_rate);
    const float freq = 20000.0f * std::pow(0.025f, fl::fmax(damp, 0.0f));
    return std::exp(-6.2831855f * freq * inv_rate);
}

}  // namespace

Reverb::Reverb(float rate) : sample_rate_(rate), inv_rate_(1.0f / rate), lfo_inc_(0.5f / rate) {
    const uint64_t need = fl::sat_cast<uint64_t>(
        std::ceil(MAX_SIZE_SCALE * LINE_SECONDS.back() * rate + SPARE_FRAMES));
    frames_ = std::max<uint64_t>(2, next_pow2(need));
    mask_ = frames_ - 1;
    buffer_.assign(frames_ * LINES, 0.0f);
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

// The eight lines are the lanes of two vectors, 0..3 and 4..7; every lane
// does the scalar steps of its line in the same order.
void Reverb::process(float* left, float* right, size_t n) {
    V4 phase[2] = {load4(&lfo_phase_[0]), load4(&lfo_phase_[4])};
    V4 damp[2] = {load4(&damp_state_[0]), load4(&damp_state_[4])};
    const V4 base[2] = {load4(&base_len_[0]), load4(&base_len_[4])};
    const uint32_t mask = static_cast<uint32_t>(mask_);
    const float g = HADAMARD_SCALE * feedback_;
    const float keep = 1.0f - damp_coef_;
    const float* buf = buffer_.data();
    size_t k = 0;
    for (; k < n && !mix_.bypassed(); ++k) {
        const float l = left[k];
        const float r = right[k];
        const float z = size_.step();
        const uint32_t newest = static_cast<uint32_t>(position_);

        V4 y[2];
        for (int h = 0; h < 2; ++h) {
            // Parabolic sine of the phase: +-1, moving each line by up to +-2 samples.
            const V4 u = phase[h] - 0.5f;
            const V4 s = (abs4(u) - 0.5f) * (u * 16.0f);
            const V4 m = (abs4(s) - 1.0f) * (s * 0.225f) + s;
            V4 d = (m + m) + base[h] * z;
            d = d > max_delay_ ? max_delay_ : d;
            d = d < 1.0f ? 1.0f : d;
            const I4 i = __builtin_convertvector(d, I4);  // d >= 1
            const V4 t = d - __builtin_convertvector(i, V4);
            alignas(16) uint32_t back[4];
            std::memcpy(back, &i, sizeof back);
            const auto at = [&](int j, uint32_t extra) {
                const uint32_t frame = (newest - back[j] - extra) & mask;
                return buf[(4 * h + j) * frames_ + frame];
            };
            const V4 a = {at(0, 0), at(1, 0), at(2, 0), at(3, 0)};
            const V4 b = {at(0, 1), at(1, 1), at(2, 1), at(3, 1)};
            const V4 o = (b - a) * t + a;
            const V4 next = phase[h] + lfo_inc_;
            phase[h] = next >= 1.0f ? next - 1.0f : next;
            y[h] = damp_coef_ * damp[h] + o * keep;
            damp[h] = y[h];
        }

        const V4 lo = hadamard4(y[0]);
        const V4 hi = hadamard4(y[1]);
        position_ = (position_ + 1) & mask_;
        // q g + l is l + q g exactly, and q g - l is q g + (-l).
        const V4 in[2] = {(lo + hi) * g + V4{l, -l, l, l}, (lo - hi) * g + V4{-r, r, -r, -r}};
        for (size_t j = 0; j < LINES; ++j) buffer_[j * frames_ + position_] = in[j / 4][j % 4];

        const float mx = mix_.mix.step();
        const float dry = std::sqrt(1.0f - mx);
        const float wet = std::sqrt(mx);
        left[k] = l * dry + 0.5f * (y[0][0] + y[0][1] + y[0][2] + y[0][3]) * wet;
        right[k] = r * dry + 0.5f * (y[1][0] + y[1][1] + y[1][2] + y[1][3]) * wet;
    }
    if (k == 0) return;
    store4(&lfo_phase_[0], phase[0]);
    store4(&lfo_phase_[4], phase[1]);
    store4(&damp_state_[0], damp[0]);
    store4(&damp_state_[4], damp[1]);
}

}  // namespace quillo
