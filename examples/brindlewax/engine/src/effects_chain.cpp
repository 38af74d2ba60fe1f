/*
 * Runs a stereo effects chain over host buffers by cutting them into SLICE-sample pieces that are
 * copied into the scratch arrays slice_l_ and slice_r_. In each slice the samples pass in place
 * through a high-pass filter, the dynamics, the delay with the phaser handed in as a per-sample
 * hook, and the reverb, then through a smoothed gain into the output spans. A limiter stage then
 * runs on those output spans with its own smoothed wet mix. set_params turns EngineParams into
 * each unit's settings, and reset clears the filter state, every unit and the limiter's switching
 * flags.
 */
#include "brindlewax-engine/effects_chain.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "brindlewax-engine/sync_divisions.hpp"
#include "frescoline-base/fatal.hpp"
#include "frescoline-base/numeric.hpp"
#include "quillo-fx/util/constants.hpp"

namespace bw {
namespace {

constexpr float HP_MIN_HZ = 20.0f;

// Gives the one-pole coefficient g/(g+1) with g = tan(pi*f/rate), after holding f between 20 Hz
// and 0.45 of the rate; at 48000 Hz and 20 Hz, g is about 0.001309 and the result about 0.001307.
float high_pass_coef(float cutoff_hz, float rate) {
    const float f = std::min(fl::fmax(cutoff_hz, HP_MIN_HZ), 0.45f * rate);
    const float g = std::tan(f * quillo::PI_F / rate);
    return fl::clamp_keep_nan(g / (g + 1.0f), 0.00001f, 0.999f);
}

// Exact compare, so a denormal or negative zero still counts as sound only when it is not equal to
// 0.0f.
bool all_zero(const float* x, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (x[i] != 0.0f) return false;
    }
    return true;
}

// Stops the program through fatalf when supports_sample_rate rejects the rate, so the constructor
// never completes with such a rate.
float checked_rate(float rate) {
    if (!Fx::supports_sample_rate(rate)) {
        fl::fatalf("effects chain needs a sample rate of at least {} Hz, got {}",
                   Fx::MIN_SAMPLE_RATE, rate);
    }
    return rate;
}

}  // namespace

quillo::DynamicsSettings dynamics_settings(const EngineParams& p) {
    return {p.dyn_on,      p.dyn_threshold, p.dyn_ratio, p.dyn_attack,
            p.dyn_release, p.dyn_makeup,    p.dyn_drive, p.dyn_mix};
}

quillo::PhaserSettings phaser_settings(const EngineParams& p) {
    return {p.phaser_on,       p.phaser_rate, p.phaser_depth,
            p.phaser_feedback, p.phaser_mix,  p.phaser_spread};
}

quillo::DelaySettings delay_settings(const EngineParams& p) {
    // In sync mode the delay also needs the division turned into beats.
    return {p.delay_on,       p.delay_sync, p.delay_time,      sync_beats(p.delay_division),
            p.delay_feedback, p.delay_mix,  p.delay_ping_pong, p.delay_colour};
}

quillo::ReverbSettings reverb_settings(const EngineParams& p) {
    return {p.reverb_on, p.reverb_size, p.reverb_decay, p.reverb_damp, p.reverb_mix};
}

// Floors at -60 dB (gain 0.001) and caps at +6 dB; 1.9952624 is 10^(6/20). For example, -6 dB
// gives about 0.501.
float volume_gain(float volume_db) {
    const float v = fl::fmax(volume_db, -60.0f);
    return v > 6.0f ? 1.9952624f : std::pow(10.0f, v / 20.0f);
}

Fx::Fx(float rate, fl::Isa isa)
    : limiter_(checked_rate(rate)),
      reverb_(rate, isa),
      delay_(rate),
      dynamics_(rate, isa),
      phaser_(rate),
      sample_rate_(rate) {
    // The limiter mix starts fully dry and the gain starts at 0.1; both then move toward their
    // targets one sample at a time by these smoothing coefficients.
    limiter_mix_ = {0.0f, 0.0f, quillo::smoothing_coef(0.010f, rate)};
    gain_ = {0.1f, 0.1f, quillo::smoothing_coef(0.005f, rate)};
    hp_coef_[0] = hp_coef_[1] = high_pass_coef(HP_MIN_HZ, rate);
}

void Fx::set_params(const EngineParams& p, float tempo) {
    delay_.set_tempo(tempo);
    delay_.set_params(delay_settings(p));
    reverb_.set_params(reverb_settings(p));
    hp_coef_[0] = hp_coef_[1] = high_pass_coef(p.hp_cutoff, sample_rate_);
    phaser_.set_params(phaser_settings(p));
    dynamics_.set_params(dynamics_settings(p));
    gain_.target = volume_gain(p.volume);
    limiter_on_ = p.limiter;
}

// Tempo changes only touch the delay; in sync mode its time is recomputed from the new tempo and
// the division in p.
void Fx::set_delay_tempo(float bpm, const EngineParams& p) {
    delay_.set_tempo(bpm);
    delay_.set_params(delay_settings(p));
}

void Fx::reset() {
    hp_state_[0] = hp_state_[1] = 0.0f;
    dynamics_.reset();
    phaser_.reset();
    phaser_.reset_mix();
    delay_.reset();
    reverb_.reset();
    limiter_.reset();
    // Setting current and target together means a later limiter switch-on ramps up from fully dry.
    limiter_mix_.current = limiter_mix_.target = 0.0f;
    limiter_switch_seen_ = false;
    limiter_mix_initialised_ = false;
    limiter_active_ = false;
}

// Both inputs must be the same length; outputs may differ. Only the first m samples of each slice
// reach the limiter, where m is the shortest of input and both outputs.
void Fx::process(std::span<const float> in_l, std::span<const float> in_r, std::span<float> out_l,
                 std::span<float> out_r) {
    if (in_l.size() != in_r.size()) {
        fl::fatalf("effects chain input length mismatch: {} left, {} right", in_l.size(),
                   in_r.size());
    }
    // Rounds up: an empty span needs no slices, and a length one past SLICE needs two.
    const auto slices = [](size_t len) { return (len + SLICE - 1) / SLICE; };
    const size_t count =
        std::min({slices(in_l.size()), slices(out_l.size()), slices(out_r.size())});
    for (size_t s = 0; s < count; ++s) {
        const size_t at = s * SLICE;
        const size_t n = std::min(in_l.size() - at, SLICE);
        // The inputs are const, so every stage works on the scratch copies.
        std::copy_n(in_l.data() + at, n, slice_l_.data());
        std::copy_n(in_r.data() + at, n, slice_r_.data());
        auto ol = out_l.subspan(at, std::min(out_l.size() - at, SLICE));
        auto orr = out_r.subspan(at, std::min(out_r.size() - at, SLICE));
        const size_t m = std::min({n, ol.size(), orr.size()});
        run_slice(n, ol, orr);
        limiter_stage(limiter_on_, ol.first(m), orr.first(m));
    }
}

// Runs a topology-preserving one-pole filter and outputs the input minus its low-pass part; the
// states carry over between slices and calls.
void Fx::high_pass(size_t n) {
    // With zero state and silent input the output is silent too, so the slice is left untouched.
    if (hp_state_[0] == 0.0f && hp_state_[1] == 0.0f && all_zero(slice_l_.data(), n) &&
        all_zero(slice_r_.data(), n)) {
        return;
    }
    // Both channels in one pass: their feedback chains overlap.
    float* x[2] = {slice_l_.data(), slice_r_.data()};
    const float g[2] = {hp_coef_[0], hp_coef_[1]};
    float s[2] = {hp_state_[0], hp_state_[1]};
    for (size_t i = 0; i < n; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            const float in = x[ch][i];
            // A tail below 1e-7 in silence ends here, sample by sample, so
            // where it ends does not depend on where the host's blocks begin.
            if (in == 0.0f && std::fabs(s[ch]) < 0.0000001f) {
                s[ch] = 0.0f;
                continue;
            }
            // Worked step with g = 0.5, s = 0 and in = 1: v = 0.5, lp = 0.5, the new s = 1.0, and
            // the output is 0.5.
            const float v = (in - s[ch]) * g[ch];
            const float lp = s[ch] + v;
            s[ch] = v + lp;
            x[ch][i] = in - lp;
        }
    }
    hp_state_[0] = s[0];
    hp_state_[1] = s[1];
}

void Fx::run_slice(size_t n, std::span<float> out_l, std::span<float> out_r) {
    high_pass(n);

    bool skip_dynamics = false;
    bool skip_phaser = false;
    // A unit's skip_silence decides whether that unit may skip the slice; the skips_ counters only
    // count those decisions.
    if (silence_skip_ && all_zero(slice_l_.data(), n) && all_zero(slice_r_.data(), n)) {
        skip_dynamics = dynamics_.skip_silence(n);
        // The phaser's input is silent too only when the dynamics made no sound.
        skip_phaser = (skip_dynamics || dynamics_.bypassed()) && phaser_.skip_silence(n);
        skips_.dynamics += skip_dynamics;
        skips_.phaser += skip_phaser;
    }

    // Unit after unit over the slice: each sees its input samples in the
    // same order as sample after sample through the chain.
    const size_t m = std::min({n, out_l.size(), out_r.size()});
    float* l = slice_l_.data();
    float* r = slice_r_.data();
    if (!skip_dynamics) dynamics_.run(l, r, m);
    if (skip_phaser) {
        delay_.process(l, r, m);
    } else {
        // The lambda runs the phaser on each sample pair, handed to it by delay_, and writes the
        // result back in place.
        delay_.process(l, r, m, [&](float& a, float& b) { std::tie(a, b) = phaser_.run(a, b); });
    }
    reverb_.process(l, r, m);
    // Stepping the gain once per sample spreads a volume change over several slices rather than
    // jumping at a slice edge.
    for (size_t i = 0; i < m; ++i) {
        const float g = gain_.step();
        out_l[i] = l[i] * g;
        out_r[i] = r[i] * g;
    }
}

// Blends limited and dry samples by limiter_mix_, whose target is limiter_amount_ when on and 0
// when off.
void Fx::limiter_stage(bool on, std::span<float> out_l, std::span<float> out_r) {
    limiter_switch_seen_ = on;
    limiter_mix_.target = on ? limiter_amount_ : 0.0f;
    // The first call snaps the mix to its target, so an engine that starts with the limiter on is
    // fully limited from its first sample.
    if (!limiter_mix_initialised_) {
        limiter_mix_.snap();
        limiter_mix_initialised_ = true;
    }
    // Off and fully dry: nothing to do.
    if (!on && !(limiter_mix_.current > 0.0f)) return;
    const size_t n = std::min(out_l.size(), out_r.size());

    // Fully on with no ramp left, so the whole span goes to the limiter's block process.
    if (on && limiter_amount_ == 1.0f && limiter_mix_.current == 1.0f) {
        if (!limiter_active_) limiter_.reset();
        limiter_active_ = true;
        limiter_.process(out_l.data(), out_r.data(), n);
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        float l = out_l[i];
        float r = out_r[i];
        if (on || limiter_mix_.current > 0.0f) {
            const float c = limiter_mix_.step();
            const bool was_active = limiter_active_;
            limiter_active_ = on || c > 0.0f;
            // The limiter is reset each time it turns active, so state from an earlier active
            // stretch does not carry over.
            if (!was_active) limiter_.reset();
            if (c != 0.0f) {
                const auto [a, b] = limiter_.process(l, r);
                if (c != 1.0f) {
                    // For example, c = 0.25, l = 1.0 and a limited a = 0.8 give 0.95.
                    l = l + (a - l) * c;
                    r = r + (b - r) * c;
                } else {
                    l = a;
                    r = b;
                }
            }
        } else {
            limiter_active_ = false;
        }
        out_l[i] = l;
        out_r[i] = r;
    }
}

}  // namespace bw
