/*
 * Stereo echo with a power-of-two ring per channel, fractional read by a four-point cubic, a DC
 * blocker and a low/high tilt on the feedback path, optional ping-pong crossing, and an
 * equal-power dry/wet blend. set_params sets smoothed targets that process steps once per sample;
 * reset makes the next set_params take the delay time at once.
 */
#include "quillo-fx/delay.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "frescoline-base/numeric.hpp"
#include "quillo-fx/util/constants.hpp"
#include "quillo-fx/util/pow2.hpp"

namespace quillo {
namespace {

uint64_t line_length(float rate) {
    // At 48 kHz four seconds is 192000 frames, rounded up to 262144; the floor of 2 covers tiny
    // rates.
    const uint64_t four_seconds = fl::sat_cast<uint64_t>(std::ceil(4.0f * rate));
    return std::max<uint64_t>(2, next_pow2(four_seconds));
}

}  // namespace

std::pair<float, float> balance_gains(float x) {
    const float k = fl::clamp_keep_nan(x, -1.0f, 1.0f);
    // Up to 12 dB cut on one side: x = -0.5 gives a = 10^(-0.3) ≈ 0.50, so lows stay at 1 and
    // highs drop 6 dB.
    const float a = std::pow(10.0f, std::fabs(k) * -12.0f / 20.0f);
    return k < 0.0f ? std::pair{1.0f, a} : std::pair{a, 1.0f};
}

void DelayLine::clear() {
    std::fill(data.begin(), data.end(), 0.0f);
    position = 0;
}

// back is the whole number of samples; t is the fraction. At t = 0 only wb is nonzero (2), so read
// returns the single tap b.
DelayLine::Point::Point(float d) : back(fl::sat_cast<uint64_t>(d)) {
    const float t = d - static_cast<float>(back);
    const float t2 = t * t;
    const float t3 = t2 * t;
    wa = 2.0f * t2 - t3 - t;
    wb = 3.0f * t3 - 5.0f * t2 + 2.0f;
    wc = -3.0f * t3 + 4.0f * t2 + t;
    we = t3 - t2;
}

float DelayLine::read(const Point& at) const {
    const uint64_t i = at.back;
    const float a = data[(position - i + 1) & mask];
    const float b = data[(position - i) & mask];
    const float c = data[(position - i - 1) & mask];
    const float e = data[(position - i - 2) & mask];
    // The weights carry a factor of two, halved here, and the four taps reach from back - 1 to
    // back + 2, hence max_time_ stays four frames short of the ring.
    return (b * at.wb / 2.0f + a * at.wa / 2.0f) + c * at.wc / 2.0f + e * at.we / 2.0f;
}

Delay::Delay(float rate)
    : line_l_(line_length(rate)),
      line_r_(line_length(rate)),
      sample_rate_(rate),
      max_time_(std::max(static_cast<float>(line_l_.data.size()) - 4.0f, 1.0f)),
      colour_coef_(1.0f - std::exp(-TWO_PI_F * 1000.0f / rate)) {
    dc_l_.coef = dc_r_.coef = 1.0f - TWO_PI_F * 10.0f / rate;
    // Starts at 0.375 seconds' worth of samples, clamped to the ring.
    const float start = std::min(max_time_, std::max(1.0f, 0.75f * 0.5f * rate));
    time_ = {start, start, smoothing_coef(0.100f, rate)};
    gain_low_ = {1.0f, 1.0f, smoothing_coef(0.020f, rate)};
    gain_high_ = {1.0f, 1.0f, smoothing_coef(0.020f, rate)};
    mix_.mix.set_time(0.030f, rate);
}

void Delay::set_params(const DelaySettings& s) {
    mix_.set(s.on, s.mix);
    feedback_ = s.feedback > 0.95f ? 0.95f : fl::fmax(s.feedback, 0.0f);
    ping_pong_ = s.ping_pong;
    std::tie(gain_low_.target, gain_high_.target) = balance_gains(s.colour);
    // Synced time is beats times 60 / tempo: 1 beat at 120 BPM gives 0.5 s.
    const float seconds = s.sync ? s.sync_beats / (tempo_ / 60.0f)
                                 : fl::clamp_keep_nan(s.time_ms, 1.0f, 4000.0f) * 0.001f;
    time_.target = fl::clamp_keep_nan(seconds * sample_rate_, 1.0f, max_time_);
    if (!time_initialised_) {
        time_.snap();
        time_initialised_ = true;
    }
}

void Delay::clear_sound() {
    line_l_.clear();
    line_r_.clear();
    dc_l_.x1 = dc_l_.y1 = dc_r_.x1 = dc_r_.y1 = 0.0f;
    colour_lp_[0] = colour_lp_[1] = 0.0f;
}

void Delay::reset() {
    clear_sound();
    mix_.reset();
    active_ = false;
    time_initialised_ = false;
}

std::pair<float, float> Delay::process(float l, float r) {
    if (mix_.bypassed()) {
        active_ = false;
        return {l, r};
    }
    const float m = mix_.mix.step();
    // active_ stays true while the mix fades out after switching off.
    if (!active_) clear_sound();  // switching on never replays old echoes
    active_ = mix_.on || m > 0.0f;

    const DelayLine::Point at(time_.step());
    const float rl = line_l_.read(at);
    const float rr = line_r_.read(at);
    float y[2] = {dc_l_.process(rl), dc_r_.process(rr)};

    const float gl = gain_low_.step();
    const float gh = gain_high_.step();
    // Both gains exactly 1 skips the tilt, leaving colour_lp_ untouched.
    if (gl != 1.0f || gh != 1.0f) {
        for (int ch = 0; ch < 2; ++ch) {
            colour_lp_[ch] = colour_lp_[ch] + colour_coef_ * (y[ch] - colour_lp_[ch]);
            y[ch] = gh * (y[ch] - colour_lp_[ch]) + gl * colour_lp_[ch];
        }
    }
    const float fb_l = y[0] * feedback_;
    const float fb_r = y[1] * feedback_;
    if (ping_pong_) {
        line_l_.write(r + fb_r);
        line_r_.write(l + fb_l);
    } else {
        line_l_.write(l + fb_l);
        line_r_.write(r + fb_r);
    }
    // Equal power: at m = 0.5 both are about 0.707.
    const float dry = std::sqrt(1.0f - m);
    const float wet = std::sqrt(m);
    return {l * dry + rl * wet, r * dry + rr * wet};
}

}  // namespace quillo
