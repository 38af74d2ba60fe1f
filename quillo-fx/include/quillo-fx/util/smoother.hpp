#pragma once
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace quillo {

// One-pole coefficient for a time constant in seconds at a sample rate.
inline float smoothing_coef(float seconds, float sample_rate) {
    return 1.0f - std::exp(-1.0f / std::max(seconds * sample_rate, 1.0f));
}

// A value gliding toward its target by a one-pole step; it lands exactly on the
// target once within 1e-6, so a settled value stops changing.
struct Smoothed {
    float current = 0.0f;
    float target = 0.0f;
    float coef = 1.0f;

    void set_time(float seconds, float sample_rate) { coef = smoothing_coef(seconds, sample_rate); }
    void snap() { current = target; }

    static float next(float current, float target, float coef) {
        float c = current + (target - current) * coef;
        if (std::fabs(target - c) < 0.000001f) c = target;
        return c;
    }
    float step() { return current = next(current, target, coef); }
    // One step would leave the value bit-identical.
    bool settled() const { return next(current, target, coef) == current; }
    // Every further step leaves the bits as they are (until the target moves).
    bool holds() const {
        return std::bit_cast<uint32_t>(next(current, target, coef)) ==
               std::bit_cast<uint32_t>(current);
    }
};

}  // namespace quillo
