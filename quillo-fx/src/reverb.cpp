#include "quillo-fx/reverb.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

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

void hadamard8(std::array<float, 8>& v) {
    for (size_t h = 1; h < 8; h *= 2) {
        for (size_t i = 0; i < 8; i += 2 * h) {
            for (size_t j = i; j < i + h; ++j) {
                const float a = v[j];
                const float b = v[j + h];
                v[j] = a + b;
                v[j + h] = a - b;
            }
        }
    }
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
    if (mix_.bypassed()) return {l, r};
    const float z = size_.step();

    std::array<float, LINES> y;
    for (size_t j = 0; j < LINES; ++j) {
        const float phi = lfo_phase_[j];
        // Parabolic sine of the phase: +-1, moving each line by up to +-2 samples.
        const float u = phi - 0.5f;
        const float s = (std::fabs(u) - 0.5f) * (u * 16.0f);
        const float m = (std::fabs(s) - 1.0f) * (s * 0.225f) + s;
        const float d = fl::clamp_keep_nan((m + m) + base_len_[j] * z, 1.0f, max_delay_);
        const auto i = static_cast<uint64_t>(static_cast<int64_t>(d));  // d >= 1
        const float t = d - static_cast<float>(i);
        const float a = buffer_[((position_ - i) & mask_) * LINES + j];
        const float b = buffer_[((position_ - i - 1) & mask_) * LINES + j];
        const float o = (b - a) * t + a;
        float next = phi + lfo_inc_;
        if (next >= 1.0f) next -= 1.0f;
        lfo_phase_[j] = next;

        y[j] = damp_coef_ * damp_state_[j] + o * (1.0f - damp_coef_);
        damp_state_[j] = y[j];
    }

    std::array<float, LINES> q = y;
    hadamard8(q);
    const float g = HADAMARD_SCALE * feedback_;
    position_ = (position_ + 1) & mask_;
    float* frame = buffer_.data() + position_ * LINES;
    frame[0] = l + q[0] * g;
    frame[1] = q[1] * g - l;
    frame[2] = l + q[2] * g;
    frame[3] = l + q[3] * g;
    frame[4] = q[4] * g - r;
    frame[5] = r + q[5] * g;
    frame[6] = q[6] * g - r;
    frame[7] = q[7] * g - r;

    const float mx = mix_.mix.step();
    const float dry = std::sqrt(1.0f - mx);
    const float wet = std::sqrt(mx);
    return {l * dry + 0.5f * (y[0] + y[1] + y[2] + y[3]) * wet,
            r * dry + 0.5f * (y[4] + y[5] + y[6] + y[7]) * wet};
}

}  // namespace quillo
