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
    chunk_ = std::min<uint64_t>(256, n_p - window_len_);
    scratch_.assign(chunk_ + window_len_, 0.0f);
    attack_coef_ = smoothing_coef(0.002f, rate);
    release_coef_ = smoothing_coef(0.1f, rate);
}

void Limiter::reset() {
    std::fill(ring_l_.begin(), ring_l_.end(), 0.0f);
    std::fill(ring_r_.begin(), ring_r_.end(), 0.0f);
    std::fill(peaks_.begin(), peaks_.end(), 0.0f);
    ring_pos_ = peak_pos_ = 0;
    head_ = count_ = 0;
    window_stale_ = false;
    gain_ = 1.0f;
    min_gain_ = 1.0f;
}

// Pops every older peak that the newest one (at k) equals or beats.
void Limiter::push_window(uint64_t k) {
    const float p = peaks_[k];
    while (count_ > 0 && p >= peaks_[window_[(head_ + count_ - 1) & peak_mask_]]) --count_;
    window_[(head_ + count_) & peak_mask_] = k;
    ++count_;
}

// Monotone window maximum with the peak at k newest: one position can expire
// per sample. Returns the window's maximum.
float Limiter::advance_window(uint64_t k) {
    if (count_ > 0 && window_[head_] == ((k - window_len_) & peak_mask_)) {
        head_ = (head_ + 1) & peak_mask_;
        --count_;
    }
    push_window(k);
    return peaks_[window_[head_]];
}

// What the window holds depends only on the peaks inside it, so replaying
// them rebuilds it exactly.
void Limiter::rebuild_window() {
    head_ = count_ = 0;
    for (uint64_t j = window_len_; j-- > 0;) push_window((peak_pos_ - j) & peak_mask_);
    window_stale_ = false;
}

float Limiter::step_gain(float b) {
    const float target = b > ceiling_ ? std::min(1.0f, std::max(0.0f, ceiling_ / b)) : 1.0f;
    const float next = gain_ + (target - gain_) * (gain_ > target ? attack_coef_ : release_coef_);
    gain_ = next == gain_ ? target : next;  // a step lost to rounding would stall short of 1
    min_gain_ = fl::fmin(min_gain_, gain_);
    return gain_;
}

std::pair<float, float> Limiter::process(float xl, float xr) {
    if (window_stale_) rebuild_window();
    ring_pos_ = (ring_pos_ + 1) & ring_mask_;
    ring_l_[ring_pos_] = xl;
    ring_r_[ring_pos_] = xr;

    peak_pos_ = (peak_pos_ + 1) & peak_mask_;
    peaks_[peak_pos_] = fl::fmax(std::fabs(xl), std::fabs(xr));
    const uint64_t k = peak_pos_;

    const float g = step_gain(advance_window(k));
    const uint64_t from = (ring_pos_ - delay_) & ring_mask_;
    return {clip(g * ring_l_[from]), clip(g * ring_r_[from])};
}

// Without a NaN among the peaks the window's maximum is the plain maximum, and
// doubling runs of maxima find it for every sample of a chunk without branches.
void Limiter::process(float* left, float* right, size_t n) {
    const size_t len_w = window_len_;
    float* span = scratch_.data();
    for (size_t at = 0; at < n; at += chunk_) {
        const size_t len = std::min<size_t>(n - at, chunk_);
        float* l = left + at;
        float* r = right + at;
        const uint64_t first = (peak_pos_ + 1 - (len_w - 1)) & peak_mask_;
        for (size_t i = 0; i < len; ++i) {
            ring_pos_ = (ring_pos_ + 1) & ring_mask_;
            ring_l_[ring_pos_] = l[i];
            ring_r_[ring_pos_] = r[i];
            const uint64_t from = (ring_pos_ - delay_) & ring_mask_;
            peak_pos_ = (peak_pos_ + 1) & peak_mask_;
            peaks_[peak_pos_] = fl::fmax(std::fabs(l[i]), std::fabs(r[i]));
            l[i] = ring_l_[from];
            r[i] = ring_r_[from];
        }
        // span[j] is the peak at first + j; sample i's window is span[i .. i + len_w - 1].
        const size_t total = len + len_w - 1;
        bool nan = false;
        for (size_t j = 0; j < total; ++j) {
            span[j] = peaks_[(first + j) & peak_mask_];
            nan |= span[j] != span[j];
        }
        if (nan) {
            // Replay the chunk through the window that keeps NaN's own order.
            peak_pos_ = (peak_pos_ - len) & peak_mask_;
            if (window_stale_) rebuild_window();
            for (size_t i = 0; i < len; ++i) {
                const uint64_t k = (peak_pos_ + 1) & peak_mask_;
                peak_pos_ = k;
                const float g = step_gain(advance_window(k));
                l[i] = clip(g * l[i]);
                r[i] = clip(g * r[i]);
            }
            continue;
        }
        size_t width = 1;
        for (; 2 * width <= len_w; width *= 2)
            for (size_t j = 0; j + width < total; ++j)
                span[j] = span[j + width] > span[j] ? span[j + width] : span[j];
        const size_t rest = len_w - width;
        for (size_t i = 0; i < len; ++i) {
            const float b = span[i + rest] > span[i] ? span[i + rest] : span[i];
            const float g = step_gain(b);
            l[i] = clip(g * l[i]);
            r[i] = clip(g * r[i]);
        }
        window_stale_ = true;
    }
}

}  // namespace quillo
