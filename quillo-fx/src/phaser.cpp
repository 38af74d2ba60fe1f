/*
 * Stereo phaser in which each channel runs a chain of four first-order allpass stages, with the
 * chain's last output fed back through pade_tanh into its next input. A triangle LFO moves a
 * centre frequency, and each channel's stage frequencies are that centre times its own fixed
 * ratios. Every BLOCK samples, advance_sweep aims each stage coefficient at a new target, and
 * glide then walks it there in linear steps. set_params must run before processing, because it
 * sets the phase increment and the mix. run and skip_silence wrap process: when the input has been
 * silent and the chains hold exact zeros, the LFO is advanced without filtering.
 */
#include "quillo-fx/phaser.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "frescoline-base/fatal.hpp"
#include "frescoline-base/numeric.hpp"
#include "quillo-fx/util/constants.hpp"
#include "quillo-fx/util/pade_tanh.hpp"

namespace quillo {
namespace {

// Stage frequency ratios as exact bit patterns: a decimal literal one ulp off
// would detune the sweep from the tuned reference.
constexpr std::array<float, 4> ratios_from_bits(std::array<uint32_t, 4> bits) {
    std::array<float, 4> out{};
    for (size_t i = 0; i < 4; ++i) out[i] = std::bit_cast<float>(bits[i]);
    return out;
}
// About 0.9987436, 1.0223615, 1.0257484, 1.0039043.
constexpr std::array<float, 4> LEFT_RATIOS =
    ratios_from_bits({0x3F7FADA9, 0x3F82DCBE, 0x3F834BB9, 0x3F807FF0});
// About 0.978919, 0.99145275, 0.9769502, 0.98839557.
constexpr std::array<float, 4> RIGHT_RATIOS =
    ratios_from_bits({0x3F7A9A70, 0x3F7DCFD9, 0x3F7A1968, 0x3F7D077E});
constexpr float CENTRE_HZ = 600.0f;

// Value-initialising the channel first clears all filter, feedback and glide state. glide_value
// starts at each stage's coefficient so that the first aim glides from there.
void init_channel(PhaserChannel& ch, const std::array<float, 4>& ratios, float rate) {
    ch = PhaserChannel{};
    ch.ratios = ratios;
    ch.sample_rate = rate;
    for (size_t i = 0; i < 4; ++i) {
        ch.stages[i].coef = allpass_coef(CENTRE_HZ * ratios[i], rate);
        ch.glide_value[i] = ch.stages[i].coef;
    }
}

// Each stage computes y = (x - y1) * coef + x1. The feedback term is the chain's output from the
// previous sample, scaled by amount and softened by pade_tanh.
float run_chain(PhaserChannel& ch, float in, float amount) {
    float x = in + pade_tanh(ch.feedback * amount);
    for (auto& st : ch.stages) {
        const float y = (x - st.y1) * st.coef + st.x1;
        st.x1 = x;
        st.y1 = y;
        x = y;
    }
    ch.feedback = std::isnormal(x) ? x : 0.0f;  // zero stays zero
    return x;
}

void glide(PhaserChannel& ch) {
    // Once glide_left reaches 0 the coefficients stay where they are until the next aim.
    if (ch.glide_left == 0) return;
    for (size_t i = 0; i < 4; ++i) {
        ch.glide_value[i] += ch.glide_step[i];
        ch.stages[i].coef = ch.glide_value[i];
    }
    --ch.glide_left;
}

void aim(PhaserChannel& ch, float freq) {
    for (size_t i = 0; i < 4; ++i) {
        const float target = allpass_coef(ch.ratios[i] * freq, ch.sample_rate);
        // Each step covers one sixteenth of the distance from the current glide value. glide_left
        // allows BLOCK such steps.
        ch.glide_step[i] = (target - ch.glide_value[i]) * 0.0625f;
    }
    ch.glide_left = Phaser::BLOCK;
}

float channel_peak(const PhaserChannel& ch) {
    // This is the largest magnitude anywhere in the channel's state, so it is exactly 0 only when
    // every state value and the feedback are zero.
    float m = std::fabs(ch.feedback);
    for (const auto& st : ch.stages) m = std::max({m, std::fabs(st.x1), std::fabs(st.y1)});
    return m;
}

}  // namespace

float allpass_coef(float freq, float sample_rate) {
    // Example: 600 Hz at 48 kHz gives g = 0.0125 and t ≈ 0.0393, so the coefficient is about
    // -0.924. At g = 0.25, t = 1 and the coefficient is 0.
    const float g = fl::clamp_keep_nan(freq / sample_rate, 0.0001f, 0.49f);
    const float t = std::tan(PI_F * g);
    return (t - 1.0f) / (t + 1.0f);
}

float phaser_triangle(float phase) {
    // u is the phase's fractional part. The result is -1 at u = 0, 0 at u = 0.25 and +1 at u =
    // 0.5, then falls back.
    const float u = phase - std::floor(phase);
    return fl::clamp_keep_nan(4.0f * std::fabs(u - std::floor(u + 0.5f)) - 1.0f, -1.0f, 1.0f);
}

Phaser::Phaser(float sample_rate) : max_freq_(0.45f * sample_rate) {
    // Written as a negated comparison so that a NaN rate also fails.
    if (!(max_freq_ >= 40.0f))
        fl::fatalf("phaser needs a sample rate of at least {} Hz", MIN_SAMPLE_RATE);
    init_channel(left_, LEFT_RATIOS, sample_rate);
    init_channel(right_, RIGHT_RATIOS, sample_rate);
    mix_.mix.set_time(0.030f, sample_rate);
}

void Phaser::sweep(float phase, float& f_left, float& f_right) const {
    // With depth 1 the sweep spans 600 × 2^±2, that is 150 to 2400 Hz, before the clamp to 40 Hz
    // .. max_freq_. With spread 1 the right channel runs half a cycle away from the left.
    const auto freq = [&](float ph) {
        return std::clamp(CENTRE_HZ * std::exp2(2.0f * depth_ * phaser_triangle(ph)), 40.0f,
                          max_freq_);
    };
    f_left = freq(phase);
    f_right = freq(phase + 0.5f * spread_);
}

void Phaser::set_params(const PhaserSettings& s) {
    rate_ = fl::clamp_keep_nan(s.rate_hz, 0.05f, 10.0f);
    depth_ = fl::clamp_keep_nan(s.depth, 0.0f, 1.0f);
    feedback_amount_ = fl::clamp_keep_nan(s.feedback, -0.9f, 0.9f);
    spread_ = fl::clamp_keep_nan(s.spread, 0.0f, 1.0f);
    // Example: 1 Hz at 48 kHz advances the phase by 1/48000 per sample.
    inc_ = rate_ / left_.sample_rate;
    mix_.set(s.on, s.mix);
}

void Phaser::advance_sweep() {
    phase_ += inc_;
    if (phase_ >= 1.0f) phase_ -= 1.0f;
    // A count of 0 re-aims and moves the count to 1. After that it runs up to BLOCK - 1 and wraps
    // to 0, so a re-aim happens once every BLOCK samples.
    if (block_counter_ == 0) {
        float fl_hz, fr_hz;
        sweep(phase_, fl_hz, fr_hz);
        aim(left_, fl_hz);
        aim(right_, fr_hz);
        block_counter_ = 1;
    } else {
        block_counter_ = (block_counter_ + 1) % BLOCK;
    }
    glide(left_);
    glide(right_);
}

std::pair<float, float> Phaser::process(float l, float r) {
    if (mix_.bypassed()) return {l, r};
    advance_sweep();
    const float wl = run_chain(left_, l, feedback_amount_);
    const float wr = run_chain(right_, r, feedback_amount_);
    const float m = mix_.mix.step();
    active_ = mix_.on || m > 0.0f;
    // The dry signal falls linearly while the wet gets a bump in mid-fade. At m = 0.5 the wet gain
    // is (1.5 × 0.25 + 1) × 0.5 = 0.6875. At m = 0 and m = 1 it is exactly 0 and 1.
    const float wet = (1.5f * m * (1.0f - m) + 1.0f) * m;
    return {l * (1.0f - m) + wl * wet, r * (1.0f - m) + wr * wet};
}

bool Phaser::is_idle() const {
    // The mix must have settled while on, or reached exactly 0 while off, before the chains are
    // checked.
    if (mix_.on && !mix_.mix.settled()) return false;
    if (!mix_.on && mix_.mix.current != 0.0f) return false;
    // Exactly silent chains, so that skipping them changes nothing; under
    // flush-to-zero a silent chain gets there within a few thousand samples.
    return channel_peak(left_) == 0.0f && channel_peak(right_) == 0.0f;
}

void Phaser::advance_lfo(uint64_t n) {
    // Sample by sample, as processing would, so that a skipped silence leaves
    // the sweep exactly where processing it would have.
    for (uint64_t i = 0; i < n; ++i) advance_sweep();
}

std::pair<float, float> Phaser::run(float l, float r) {
    if (bypassed()) return {l, r};
    silence_.update(l, r);
    return process(l, r);
}

bool Phaser::skip_silence(uint64_t n) {
    // Both the silence detector and the idle check must agree before skipping. Otherwise the
    // caller has to process the samples.
    if (!silence_.full() || !is_idle()) return false;
    advance_lfo(n);
    return true;
}

void Phaser::reset() {
    silence_.reset();
    phase_ = 0.0f;
    init_channel(left_, LEFT_RATIOS, left_.sample_rate);
    init_channel(right_, RIGHT_RATIOS, right_.sample_rate);
    // A count of 0 makes the first processed sample re-aim at once.
    block_counter_ = 0;
}

}  // namespace quillo
