#include "quillo-fx/limiter.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <tuple>

#include "frescoline-base/fatal.hpp"
#include "frescoline-base/numeric.hpp"
#include "quillo-fx/util/pow2.hpp"
#include "quillo-fx/util/smoother.hpp"

namespace quillo {
namespace {

constexpr float CEILING = std::bit_cast<float>(0x3F6E5604u);  // 0.931

// The last guard before the host: a NaN sample leaves as silence rather than
// poisoning everything after it.
float clip(float x) {
    if (x != x) return 0.0f;
    return std::clamp(x, -1.0f, 1.0f);
}

}  // namespace

Limiter::Limiter(float rate) : ceiling_(CEILING) {
    if (!(rate >= MIN_SAMPLE_RATE))
        fl::fatalf("limiter needs a sample rate of at least {} Hz", MIN_SAMPLE_RATE);
    lookahead_ = fl::sat_cast<uint64_t>(fl::fmax(0.002f * rate, 0.0f));
    const uint64_t f = fl::sat_cast<uint64_t>(fl::fmax(0.05f * rate, 0.0f));
    const uint64_t n_p = next_pow2(f + 1);
    const uint64_t n_a = next_pow2(std::max<uint64_t>(f + 1, 2));
    ring_l_.assign(n_a, 0.0f);
    ring_r_.assign(n_a, 0.0f);
    ring_mask_ = n_a - 1;
    peaks_.assign(n_p, 0.0f);
    window_.assign(n_p, 0);
    peak_mask_ = n_p - 1;
    window_len_ = std::min(lookahead_ + 1, n_p);
    delay_ = std::min(n_a - 2, std::max<uint64_t>(1, lookahead_));
    attack_coef_ = smoothing_coef(0.002f, rate);
    release_coef_ = smoothing_coef(0.1f, rate);
}

void Limiter::reset() {
    std::fill(ring_l_.begin(), ring_l_.end(), 0.0f);
    std::fill(ring_r_.begin(), ring_r_.end(), 0.0f);
    std::fill(peaks_.begin(), peaks_.end(), 0.0f);
    ring_pos_ = peak_pos_ = 0;
    head_ = count_ = 0;
    gain_ = 1.0f;
    min_gain_ = 1.0f;
}

std::pair<float, float> Limiter::process(float xl, float xr) {
    ring_pos_ = (ring_pos_ + 1) & ring_mask_;
    ring_l_[ring_pos_] = xl;
    ring_r_[ring_pos_] = xr;

    const float p = fl::fmax(std::fabs(xl), std::fabs(xr));
    peak_pos_ = (peak_pos_ + 1) & peak_mask_;
    peaks_[peak_pos_] = p;
    const uint64_t k = peak_pos_;

    // Monotone window maximum: one position can expire per sample.
    if (count_ > 0 && window_[head_] == ((k - window_len_) & peak_mask_)) {
        head_ = (head_ + 1) & peak_mask_;
        --count_;
    }
    while (count_ > 0 && p >= peaks_[window_[(head_ + count_ - 1) & peak_mask_]]) --count_;
    window_[(head_ + count_) & peak_mask_] = k;
    ++count_;

    const float b = peaks_[window_[head_]];
    const float target = b > ceiling_ ? std::min(1.0f, std::max(0.0f, ceiling_ / b)) : 1.0f;
    const float next = gain_ + (target - gain_) * (gain_ > target ? attack_coef_ : release_coef_);
    gain_ = next == gain_ ? target : next;  // a step lost to rounding would stall short of 1
    min_gain_ = fl::fmin(min_gain_, gain_);

    const uint64_t from = (ring_pos_ - delay_) & ring_mask_;
    return {clip(gain_ * ring_l_[from]), clip(gain_ * ring_r_[from])};
}

void Limiter::process(float* left, float* right, size_t n) {
    for (size_t i = 0; i < n; ++i) std::tie(left[i], right[i]) = process(left[i], right[i]);
}

}  // namespace quillo
