/*
 * Assigns voice stacks to notes in Poly and Solo modes, handling the sustain pedal, voice stealing
 * and unison setup. Note and pedal calls move stacks between Idle, Held, Released and Fading.
 * steal marks the oldest stacks Fading while too many are sounding, and start_stack takes an idle
 * slot, or else the earliest-faded one, and sets up its unison copies. Shared state includes solo_
 * (Solo's stack), focused_ (the stack most recently started or retriggered), held_ (keys held
 * down), pedal_mask_ (a 128-bit set of keys released under the pedal) and the start and fade
 * counters. reset returns everything to its starting values.
 */
#include "brindlewax-engine/synth.hpp"

#include <algorithm>
#include <cmath>

#include "frescoline-base/numeric.hpp"
#include "frescoline-base/rng.hpp"

namespace bw {

namespace {

// reset sets the unison generator back to this value, so unison start phases repeat after every
// reset.
constexpr uint64_t UNISON_SEED = 0x5DEECE66D1CE4E5BULL;

float control_period(float sample_rate) {
    return static_cast<float>(CONTROL_BLOCK) / sample_rate;
}

// Previous and current gains are equal, so the pan starts without a glide.
PanGlide still_pan(PanGain g) {
    return {g.left, g.right, g.left, g.right};
}

}  // namespace

Synth::Synth(float sample_rate, const EngineParams& params, fl::Isa isa)
    : params_(params),
      sample_rate_(sample_rate),
      isa_(fl::usable_isa(isa)),
      wheel_coefficient_(1.0f -
                         std::exp(-static_cast<float>(CONTROL_BLOCK) / (0.01f * sample_rate))) {
    reset();
}

void Synth::reset() {
    const float period = control_period(sample_rate_);
    walk_banks_[0].configure(params_.oscs[0].walk_rate, params_.seed, period);
    walk_banks_[1].configure(params_.oscs[1].walk_rate, params_.seed ^ OSC2_SEED_XOR, period);
    const float control_rate = sample_rate_ / static_cast<float>(CONTROL_BLOCK);
    lfo2_ = LfoState(LFO2_GENERATOR, control_rate);
    lfo2_output_ = 0.0f;
    for (size_t s = 0; s < STACKS; ++s) stacks_[s] = Stack(params_.seed, s, control_rate);
    control_counter_ = CONTROL_BLOCK;
    solo_.reset();
    focused_.reset();
    sustain_ = false;
    pedal_mask_ = {};
    pitch_bend_ = 0.0f;
    mod_wheel_ = 0.0f;
    smoothed_wheel_ = 0.0f;
    start_counter_ = 0;
    steal_counter_ = 0;
    held_.clear();
    unison_rng_ = UNISON_SEED;
    stack_pan_previous_ = stack_pan_current_ = params_.stack_pan;
    for (size_t i = 0; i < 2; ++i) osc_pans_[i] = still_pan(pan_law(params_.oscs[i].pan));
    display_ = {};
    display_updated_ = false;
}

void Synth::set_params(const EngineParams& params) {
    // A new seed rebuilds and restarts every stack's walkers and drift; when the seed is
    // unchanged, the generators keep running.
    if (params.seed != params_.seed) {
        for (size_t s = 0; s < STACKS; ++s) {
            for (size_t i = 0; i < 2; ++i) {
                StackOsc& osc = stacks_[s].oscs[i];
                osc.walkers = WalkerSet(i == 0 ? params.seed : params.seed ^ OSC2_SEED_XOR, s);
                osc.walkers.restart();
                osc.drift = DriftBank(drift_generator(params.seed, s, i));
                osc.drift.reseed();
            }
        }
    }
    // A solo stack left marked in Poly would ignore its own note-off and follow other keys.
    if (!params.solo) solo_.reset();
    params_ = params;
}

void Synth::release(Stack& s) {
    s.state = StackState::Released;
    s.amp.release();
    s.mod.release();
}

void Synth::reattack(Stack& s, size_t index, float velocity_gain) {
    s.amp.trigger();
    s.mod.trigger();
    s.velocity_gain = velocity_gain;
    s.lfo1.restart(params_.lfo1_shape, params_.lfo1_free);
    focused_ = index;
}

void Synth::note_on(uint32_t key, float velocity) {
    const uint8_t k = key & 0x7F;
    // Key k is bit k&63 of word k>>6; key 70, for example, is word 1, bit 6. Pressing the key
    // again clears any pedal release still pending for it.
    pedal_mask_[k >> 6] &= ~(uint64_t{1} << (k & 63));
    const float g = velocity_gain(velocity, params_.velocity, params_.velocity_curve);

    if (params_.solo) {
        const bool others = held_.push(k);
        if (solo_ && stacks_[*solo_].state != StackState::Fading) {
            Stack& s = stacks_[*solo_];
            s.note = k;
            s.state = StackState::Held;
            // With legato on, a key pressed while push reports other keys held changes only the
            // note and does not retrigger.
            if (!(others && params_.legato)) reattack(s, *solo_, g);
            focused_ = solo_;
            return;
        }
        if (solo_) {
            // The solo stack was stolen; it is left to its fade.
            ++steal_counter_;
            solo_.reset();
        }
        steal();
        solo_ = start_stack(k, g);
        return;
    }

    for (size_t i = 0; i < STACKS; ++i) {
        Stack& s = stacks_[i];
        // A stack that is still marked as solo is never handled as a poly voice.
        if (s.state == StackState::Held && s.note == k && solo_ != i) {
            reattack(s, i, g);
            return;
        }
    }
    steal();
    start_stack(k, g);
}

void Synth::note_off(uint32_t key) {
    const uint8_t k = key & 0x7F;
    if (sustain_) {
        // While the pedal is down, releases are only recorded; set_sustain(false) acts on them.
        pedal_mask_[k >> 6] |= uint64_t{1} << (k & 63);
    } else {
        for (size_t i = 0; i < STACKS; ++i) {
            Stack& s = stacks_[i];
            if (s.state == StackState::Held && s.note == k && solo_ != i) release(s);
        }
    }
    held_.remove(k);

    if (solo_ && stacks_[*solo_].state == StackState::Held) {
        Stack& s = stacks_[*solo_];
        // Back to the previous still-held key, never retriggered.
        s.note = held_.newest();
        if (held_.empty() && !sustain_) release(s);
    }
}

void Synth::set_sustain(bool down) {
    sustain_ = down;
    if (down) return;
    // The mask is copied before clearing, so the pass below reads the keys recorded while the
    // pedal was down.
    const std::array<uint64_t, 2> mask = pedal_mask_;
    pedal_mask_ = {};
    for (size_t i = 0; i < STACKS; ++i) {
        Stack& s = stacks_[i];
        if (s.state != StackState::Held) continue;
        const bool marked = (mask[s.note >> 6] >> (s.note & 63)) & 1u;
        // The solo stack is released only when no keys are held; a poly stack is released only if
        // its key was marked.
        const bool release_it = solo_ == i ? held_.empty() : marked;
        if (release_it) release(s);
    }
}

void Synth::all_notes_off() {
    sustain_ = false;
    pedal_mask_ = {};
    held_.clear();
    for (Stack& s : stacks_) {
        if (s.state == StackState::Held) release(s);
    }
}

uint64_t Synth::sounding_count() const {
    uint64_t n = 0;
    for (const Stack& s : stacks_) n += s.sounding() ? 1 : 0;
    return n;
}

void Synth::steal() {
    while (sounding_count() >= MAX_SOUNDING) {
        ++steal_counter_;
        std::optional<size_t> victim;
        // Stealing prefers the oldest Released stack and turns to the oldest Held stack only when
        // none is Released; start_order gives the age.
        for (StackState wanted : {StackState::Released, StackState::Held}) {
            for (size_t i = 0; i < STACKS; ++i) {
                if (stacks_[i].state != wanted) continue;
                if (!victim || stacks_[i].start_order < stacks_[*victim].start_order) victim = i;
            }
            if (victim) break;
        }
        Stack& s = stacks_[*victim];
        s.state = StackState::Fading;
        // start_stack reuses the Fading stack with the lowest fade_order first.
        s.fade_order = steal_counter_;
        if (solo_ == victim) solo_.reset();
    }
}

float Synth::draw_unison() {
    const uint64_t out = fl::xorshift64star(unison_rng_);
    // The top 53 bits fill a double's mantissa, which gives a uniform value in [0, 1).
    return static_cast<float>(static_cast<double>(out >> 11) * 0x1p-53);
}

size_t Synth::start_stack(uint8_t key, float velocity_gain) {
    size_t slot = 0;
    std::optional<size_t> fading;
    bool found_idle = false;
    for (size_t i = 0; i < STACKS; ++i) {
        const Stack& s = stacks_[i];
        if (s.state == StackState::Idle) {
            slot = i;
            found_idle = true;
            break;
        }
        if (s.state == StackState::Fading &&
            (!fading || s.fade_order < stacks_[*fading].fade_order)) {
            fading = i;
        }
    }
    // With no Idle slot, the earliest-faded stack is taken; if there is none of either, slot 0 is
    // used.
    if (!found_idle && fading) slot = *fading;
    ++start_counter_;

    Stack& s = stacks_[slot];
    const bool was_idle = s.state == StackState::Idle;
    if (was_idle) {
        for (StackOsc& osc : s.oscs) {
            osc.walkers.restart();
            osc.gain = {};
        }
        s.amp.kill();
        s.mod.kill();
    } else if (s.state == StackState::Fading) {
        // The new note continues from the level the dying one had reached.
        const float kill = fl::clamp_keep_nan(s.kill_gain, 0.0f, 1.0f);
        s.amp.value *= kill;
        for (StackOsc& osc : s.oscs) {
            osc.gain.previous *= kill;
            osc.gain.current *= kill;
        }
        s.kill_gain = 1.0f;
    }

    // Width is clamped to the range 1 to UNISON.
    const uint64_t n = std::max<uint64_t>(std::min<uint64_t>(params_.width, UNISON), 1);
    const float phase_spread = fl::clamp_keep_nan(params_.stack_phase, 0.0f, 1.0f);
    for (size_t j = 0; j < UNISON; ++j) {
        // Both draws are taken for every copy so the generator always moves 16 steps.
        const float draws[2] = {draw_unison(), draw_unison()};
        for (size_t i = 0; i < 2; ++i) {
            UnisonEntry& u = s.oscs[i].unison[j];
            if (n == 1) {
                u.start_pending = j == 0 && was_idle;
                if (u.start_pending) u.start_phase = 0;
            } else {
                // When a Fading stack is reused, only copies above its old unison_count start
                // again; going from 3 copies to 5 starts copies 3 and 4.
                u.start_pending = j < n && (was_idle || j >= s.unison_count);
                if (u.start_pending) {
                    // A draw of 0.5 with a spread of 0.5 gives a start phase of 0x40000000, a
                    // quarter cycle.
                    u.start_phase = fl::sat_cast<uint32_t>(draws[i] * phase_spread * 0x1p32f);
                }
            }
        }
        s.spread[j] =
            n == 1 ? 0.0f : 2.0f * static_cast<float>(j) / static_cast<float>(n - 1) - 1.0f;
    }

    s.unison_count = n;
    // The summed level is scaled by 1/√n, so four copies are each played at 0.5.
    s.unison_gain = 1.0f / std::sqrt(static_cast<float>(n));
    s.note = key;
    s.start_order = start_counter_;
    s.state = StackState::Held;
    s.amp.trigger();
    s.mod.trigger();
    s.velocity_gain = velocity_gain;
    s.lfo1.restart(params_.lfo1_shape, params_.lfo1_free);
    focused_ = slot;
    return slot;
}

}  // namespace bw
