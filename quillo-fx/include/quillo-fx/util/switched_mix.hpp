#pragma once
#include "frescoline-base/numeric.hpp"
#include "quillo-fx/util/smoother.hpp"

namespace quillo {

// The wet share of a unit with an on switch: it glides toward the mix setting
// while on and toward 0 while off. The first setting after construction or a
// reset is taken at once.
struct SwitchedMix {
    Smoothed mix;
    float setting = 1.0f;
    bool on = false;
    bool initialised = false;

    void set(bool switch_on, float mix_setting) {
        on = switch_on;
        setting = fl::clamp_keep_nan(mix_setting, 0.0f, 1.0f);
        mix.target = on ? setting : 0.0f;
        if (!initialised) {
            mix.snap();
            initialised = true;
        }
    }
    // Off and faded out: the unit passes its input untouched.
    bool bypassed() const { return !on && mix.current <= 0.0f; }
    void reset() {
        mix.current = mix.target = 0.0f;
        on = false;
        initialised = false;
    }
};

}  // namespace quillo
