#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "brindlewax-engine/engine_params.hpp"
#include "frescoline-base/isa.hpp"
#include "quillo-fx/delay.hpp"
#include "quillo-fx/dynamics.hpp"
#include "quillo-fx/limiter.hpp"
#include "quillo-fx/phaser.hpp"
#include "quillo-fx/reverb.hpp"
#include "quillo-fx/two_rate_stage.hpp"
#include "quillo-fx/util/smoother.hpp"

namespace bw {

// The effect units' settings out of the engine's parameter set.
quillo::DynamicsSettings dynamics_settings(const EngineParams& p);
quillo::PhaserSettings phaser_settings(const EngineParams& p);
quillo::DelaySettings delay_settings(const EngineParams& p);
quillo::ReverbSettings reverb_settings(const EngineParams& p);
// Output gain for "Volume" in dB: -60 dB at the bottom, +6 dB at most.
float volume_gain(float volume_db);

// The fixed stereo effects chain between the synth and the output buffers:
// high-pass, dynamics with drive, phaser, delay, reverb, output gain and the
// limiter, in slices of 256 samples. [main-thread] to build it at activation;
// [audio-thread] afterwards, where it allocates nothing.
class Fx {
public:
    static constexpr size_t SLICE = 256;
    // The phaser's sweep is the most demanding unit (40 Hz below 0.45 x rate).
    static constexpr float MIN_SAMPLE_RATE = quillo::Phaser::MIN_SAMPLE_RATE;

    // Rates below MIN_SAMPLE_RATE are refused by the engine before it builds
    // the chain; building one anyway stops with a message.
    static bool supports_sample_rate(float sample_rate) { return sample_rate >= MIN_SAMPLE_RATE; }

    // isa: the instruction set of the reverb and the oversamplers (the widest this
    // processor has, if narrower); every choice gives the same bits.
    explicit Fx(float sample_rate, fl::Isa isa);

    // Every setting of the chain out of the parameter set: the units, the
    // high-pass, the output gain's target, the limiter switch, and the tempo
    // synced delay times follow.
    void set_params(const EngineParams& p, float tempo);
    // The output gain jumps to its target, without a ramp (after a full reset).
    void snap_gain() { gain_.current = gain_.target; }
    // Silences every unit; keeps the output gain and the settings.
    void reset();
    // in_l and in_r must have the same length.
    void process(std::span<const float> in_l, std::span<const float> in_r, std::span<float> out_l,
                 std::span<float> out_r);

    // A new tempo for synced delay times; takes effect with the delay settings given.
    void set_delay_tempo(float bpm, const EngineParams& p);

    // The silent-slice skip of the dynamics and the phaser is on by default;
    // switching it off serves to measure that skipping changes nothing.
    void set_silence_skip(bool allowed) { silence_skip_ = allowed; }
    struct SkipCounts {
        uint64_t dynamics = 0;  // silent slices that skipped the dynamics stage
        uint64_t phaser = 0;    // and the phaser
    };
    SkipCounts skip_counts() const { return skips_; }

    // Smallest limiter gain since the last call (the gain-reduction meter).
    float take_limiter_min_gain() { return limiter_.take_min_gain(); }

    float sample_rate() const { return sample_rate_; }
    float hp_coef() const { return hp_coef_[0]; }
    const quillo::Smoothed& gain() const { return gain_; }
    const quillo::TwoRateStage& dynamics() const { return dynamics_; }
    const quillo::Phaser& phaser() const { return phaser_; }
    const quillo::Delay& delay() const { return delay_; }
    const quillo::Reverb& reverb() const { return reverb_; }
    const quillo::Limiter& limiter() const { return limiter_; }

private:
    void run_slice(size_t n, std::span<float> out_l, std::span<float> out_r);
    void high_pass(size_t n);
    void limiter_stage(bool on, std::span<float> out_l, std::span<float> out_r);

    quillo::Limiter limiter_;
    quillo::Smoothed limiter_mix_;
    float limiter_amount_ = 1.0f;
    bool limiter_switch_seen_ = false;
    bool limiter_mix_initialised_ = false;
    bool limiter_active_ = false;
    quillo::Reverb reverb_;
    quillo::Delay delay_;
    quillo::TwoRateStage dynamics_;
    quillo::Phaser phaser_;
    quillo::Smoothed gain_;
    float hp_coef_[2] = {0.0f, 0.0f};
    float hp_state_[2] = {0.0f, 0.0f};
    float sample_rate_;
    std::array<float, SLICE> slice_l_{};
    std::array<float, SLICE> slice_r_{};
    bool limiter_on_ = false;
    bool silence_skip_ = true;
    SkipCounts skips_;
};

}  // namespace bw
