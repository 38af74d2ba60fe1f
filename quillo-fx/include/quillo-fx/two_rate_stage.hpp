#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>

#include "frescoline-base/isa.hpp"
#include "quillo-dsp/oversampling.hpp"
#include "quillo-fx/dynamics.hpp"
#include "quillo-fx/util/silence_counter.hpp"

namespace quillo {

// Copies the level envelope, the smoothed parameters and the switches from one
// instance to the other; coefficients stay (they depend on the rate).
void hand_over(const Dynamics& from, Dynamics& to);

// The dynamics at the base rate and at twice the base rate. While the drive is
// used the stage starts the 2x instance from the 1x state, waits for the
// freshly cleared filters to fill and crossfades to it; it crossfades back and
// stops the 2x path when the drive returns to 0 dB or the unit goes quiet.
struct TwoRateStage {
    static constexpr uint32_t FILL_HOLD = 42;

    Downsampler2x down_l;
    Downsampler2x down_r;
    Upsampler2x up_l;
    Upsampler2x up_r;
    float xfade = 0.0f;  // 0 the 1x path, 1 the 2x path
    float xfade_step;
    uint32_t hold = 0;
    SilenceCounter silence;  // zero input samples in a row, for skip_silence
    Dynamics one;
    Dynamics two;
    bool wanted = false;  // the drive is above 0 dB
    bool active = false;  // the 2x path is running

    // base_rate: the rate of `one`; `two` runs at twice that. isa: the oversamplers'.
    explicit TwoRateStage(float base_rate, fl::Isa isa);

    void set_params(const DynamicsSettings& s);
    std::pair<float, float> process(float l, float r);
    // One sample of the chain: a bypassed stage passes it untouched; otherwise
    // the silence count sees it and the stage processes it.
    std::pair<float, float> run(float l, float r);
    // The same for n samples in place.
    void run(float* l, float* r, size_t n);
    // Whether a slice of n zero samples may skip the stage: the silence has
    // lasted, the stage is settled on one rate and that instance is idle. A
    // skipped slice still releases the envelope as processing would have.
    bool skip_silence(size_t n);
    // Back to idle: both instances inactive and off, filters cleared.
    void reset();

    // The chain passes the stage untouched.
    bool bypassed() const { return xfade <= 0.0f && !active && !one.on && one.mix.current <= 0.0f; }

private:
    void clear_filters();
    // Settled on the 2x path with the unit on: nothing but the filters and
    // the 2x instance changes from sample to sample.
    bool steady() const { return wanted && active && hold == 0 && xfade == 1.0f && two.on; }
    void run_steady(float* l, float* r, size_t n);
};

}  // namespace quillo
