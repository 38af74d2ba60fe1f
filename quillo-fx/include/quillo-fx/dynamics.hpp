#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "quillo-fx/util/smoother.hpp"

namespace quillo {

struct DynamicsSettings {
    bool on = false;
    float threshold_db = -12.0f;
    float ratio = 4.0f;
    float attack_ms = 10.0f;
    float release_ms = 100.0f;
    float makeup_db = 0.0f;
    float drive_db = 0.0f;
    float mix = 1.0f;
};

// State of the first-order anti-aliased tanh: the previous input and its
// log1p(exp(-2|x|)) term, NaN (RECOMPUTE) when it has to be recomputed.
struct AdaaTanhState {
    static constexpr float RECOMPUTE = std::numeric_limits<float>::quiet_NaN();
    float x1 = 0.0f;
    float f1 = RECOMPUTE;
};

// tanh by the antiderivative method (F = ln cosh): the divided difference of F
// over the last two inputs. It lags its input by half a sample.
float adaa_tanh(AdaaTanhState& state, float x);

// Stereo-linked peak compressor with a 6 dB soft knee, makeup, tanh drive and a
// dry/wet mix. A plain state struct: the two-rate stage hands state between
// its two instances field by field.
struct Dynamics {
    AdaaTanhState shaper_l;
    AdaaTanhState shaper_r;
    float sample_rate = 0.0f;
    float env = 0.0f;
    float attack_coef = 0.0f;
    float release_coef = 0.0f;
    Smoothed threshold;  // dB
    Smoothed slope;      // 1 - 1/ratio
    Smoothed makeup;     // linear gain
    Smoothed drive;      // W = 10^(dB/20) - 1
    float prev_y[2] = {0.0f, 0.0f};
    float shaper_mix = 0.0f;  // 0 plain shaper, 1 anti-aliased
    float shaper_step = 0.0f;
    Smoothed mix;
    // 1 / tanh(drive) for the drive it was computed from (a drive is never negative).
    float norm_drive = -1.0f;
    float norm_gain = 1.0f;
    bool shaper_restart = true;
    bool drive_on = false;
    bool initialised = false;
    bool on = true;
    bool active = false;

    explicit Dynamics(float sample_rate);

    void set_params(const DynamicsSettings& s);
    std::pair<float, float> process(float l, float r);
    // The same for n samples in place.
    void process(float* l, float* r, size_t n);

private:
    // One sample's level (at least 1e-9) and smoothed settings.
    struct Control {
        float env, threshold, slope, makeup, drive;
    };
    Control follow(float l, float r);
    // The soft-knee gain for the level's log2.
    static float knee_gain(float log2_env, float t, float s);
    float drive_norm(float w);
    // Makeup times gain mg, then the drive and the mix.
    std::pair<float, float> shape(float l, float r, float mg, float w);
    static constexpr size_t CHUNK = 64;
    void shape_steady(float* l, float* r, const float* mg, size_t n);

public:
    // Switched on, no remembered input and every smoothed value settled.
    bool is_idle() const;
    // What a restart does; also used by a chain that bypassed the unit.
    void restart();
};

}  // namespace quillo
