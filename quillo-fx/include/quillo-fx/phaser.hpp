#pragma once
#include <array>
#include <cstdint>
#include <utility>

#include "quillo-fx/util/silence_counter.hpp"
#include "quillo-fx/util/switched_mix.hpp"

namespace quillo {

struct PhaserSettings {
    bool on = false;
    float rate_hz = 0.4f;
    float depth = 0.6f;
    float feedback = 0.3f;
    float mix = 0.5f;
    float spread = 1.0f;
};

// Coefficient of a first-order allpass at a frequency.
float allpass_coef(float freq, float sample_rate);
// Triangle LFO: -1 at phase 0, +1 at phase 0.5.
float phaser_triangle(float phase);

// Four first-order allpass stages of one channel, with coefficients that glide
// linearly to a new target over 16 samples.
struct PhaserChannel {
    struct Stage {
        float coef = 0.0f;
        float x1 = 0.0f;
        float y1 = 0.0f;
    };
    std::array<Stage, 4> stages{};
    std::array<float, 4> ratios{};
    std::array<float, 4> glide_value{};
    std::array<float, 4> glide_step{};
    uint32_t glide_left = 0;
    float feedback = 0.0f;  // the chain's previous output
    float sample_rate = 0.0f;
};

// Two allpass chains swept by a triangle LFO around 600 Hz, with saturated
// feedback and a dry/wet mix.
class Phaser {
public:
    static constexpr uint32_t BLOCK = 16;
    // The sweep's lowest frequency must stay below 0.45 x the rate.
    static constexpr float MIN_SAMPLE_RATE = 40.0f / 0.45f;

    explicit Phaser(float sample_rate);

    void set_params(const PhaserSettings& s);
    std::pair<float, float> process(float l, float r);
    // One sample of the chain: a bypassed phaser passes it untouched; otherwise
    // the silence count sees it and the phaser processes it.
    std::pair<float, float> run(float l, float r);
    // Whether a slice of n zero samples may skip the phaser: the silence has
    // lasted and the phaser is idle. A skipped slice still runs the LFO.
    bool skip_silence(uint64_t n);
    // The mix is settled and the allpass chains are silent.
    bool is_idle() const;
    // Runs the LFO and the coefficient glide over n skipped samples.
    void advance_lfo(uint64_t n);
    // Clears the sound state and the silence count; the settings and the mix stay.
    void reset();
    // Mix 0 and not initialised, switched off.
    void reset_mix() { mix_.reset(); }

    // Off and faded out: the chain passes it by.
    bool bypassed() const { return mix_.bypassed(); }
    float phase() const { return phase_; }
    const PhaserChannel& channel(int ch) const { return ch == 0 ? left_ : right_; }

private:
    void sweep(float phase, float& f_left, float& f_right) const;
    // The LFO step and the 16-sample coefficient glide of one sample.
    void advance_sweep();

    float phase_ = 0.0f;
    float inc_ = 0.0f;
    PhaserChannel left_;
    PhaserChannel right_;
    float max_freq_;
    uint32_t block_counter_ = 0;
    float rate_ = 0.5f;
    float depth_ = 0.7f;
    float feedback_amount_ = 0.0f;
    float spread_ = 1.0f;
    SwitchedMix mix_;
    bool active_ = false;
    SilenceCounter silence_;
};

}  // namespace quillo
