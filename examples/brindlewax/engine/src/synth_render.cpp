/*
 * Renders the synth's stacks into a stereo pair of buffers, one control block of CONTROL_BLOCK
 * samples at a time. render walks through the output and calls control_tick whenever a block is
 * used up. control_tick moves the pans, walk banks, wheel smoothing and LFOs on, steps each
 * stack's envelopes, builds every oscillator copy's curve for the coming block and refreshes the
 * display data. Between ticks, render_stack mixes each stack's copies with gains and pans that
 * glide from their previous to their current values, using the fractions render writes to
 * glide_q_. render_stack is inlined into an SSE2 and an AVX2 function, and render picks one of
 * them by isa_.
 */
#include <algorithm>
#include <bit>

#include "brindlewax-engine/synth.hpp"
#include "frescoline-base/lanes.hpp"
#include "frescoline-base/numeric.hpp"

namespace bw {

namespace {

// The fraction of a block that one sample advances, so the block's last sample has q =
// CONTROL_BLOCK * GLIDE_STEP = 1.
constexpr float GLIDE_STEP = 1.0f / static_cast<float>(CONTROL_BLOCK);

// q = 0 gives previous, and q = 1 gives previous plus the whole difference.
float glide(float previous, float current, float q) {
    return previous + (current - previous) * q;
}

float unit_clamp(float x) {
    return fl::clamp_keep_nan(x, 0.0f, 1.0f);
}

EnvelopeSettings amp_settings(const EngineParams& p) {
    return {p.amp_attack, p.amp_decay, p.amp_sustain, p.amp_release, p.amp_shape};
}

EnvelopeSettings mod_settings(const EngineParams& p) {
    return {p.mod_env_attack, p.mod_env_decay, p.mod_env_sustain, p.mod_env_release,
            p.mod_env_shape};
}

// The shapes' point values at the display morph: start, points 1..n, end, then zeros.
std::array<float, CURVE_POINTS> node_values(const CurveParams& a, const CurveParams& b,
                                            uint64_t points, float m) {
    // At most six inner points are taken. With points = 2, out[0..2] are the morphs of y[0..2],
    // out[3] is the morph of the last point and the rest stay zero. m = 0 yields shape a and m = 1
    // yields shape b.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(points, 6));
    std::array<float, CURVE_POINTS> out{};
    auto morph = [&](size_t k) { return b.y[k] * m + a.y[k] * (1.0f - m); };
    for (size_t k = 0; k <= n; ++k) out[k] = morph(k);
    out[n + 1] = morph(CURVE_POINTS - 1);
    return out;
}

}  // namespace

// Output is added onto what the buffers already hold. Only the shorter span's length is rendered,
// so extra samples in the longer one are left untouched.
void Synth::render(std::span<float> left, std::span<float> right) {
    const size_t n = std::min(left.size(), right.size());
    // The member-function pointer is chosen once per call, not once per block.
    const auto render_stack_isa =
        isa_ >= fl::Isa::Avx2 ? &Synth::render_stack_avx2 : &Synth::render_stack_sse2;
    size_t p = 0;
    while (p < n) {
        // The tick runs before a block's first sample, so that sample already glides towards the
        // new values. A block can begin in one call and end in the next.
        if (control_counter_ == CONTROL_BLOCK) {
            control_tick();
            control_counter_ = 0;
        }
        // k is whatever is smaller: the samples left in the buffer or the samples left in the
        // block. For example, with a 64-sample block, a counter at 60 and 100 samples left, k is 4
        // and the next pass ticks.
        const size_t k = std::min<size_t>(n - p, CONTROL_BLOCK - control_counter_);
        // Every stack glides by the same fractions of the block. A signed 32-bit counter
        // converts side by side; the values are the same small integers.
        const float q0 = static_cast<float>(control_counter_);
        for (int32_t t = 0; t < static_cast<int32_t>(k); ++t) {
            glide_q_[t] = (q0 + static_cast<float>(t + 1)) * GLIDE_STEP;
        }
        // Each stack adds into the same output slice. Every stack reads the q values just written
        // for the first k entries.
        for (Stack& s : stacks_) (this->*render_stack_isa)(s, k, left.data() + p, right.data() + p);
        control_counter_ += k;
        p += k;
    }
}

void Synth::control_tick() {
    for (size_t i = 0; i < 2; ++i) {
        PanGlide& pan = osc_pans_[i];
        const PanGain g = pan_law(fl::clamp_keep_nan(params_.oscs[i].pan, -1.0f, 1.0f));
        // The pan glide moves along: the old target becomes the start, and the pan law of the
        // clamped oscillator pan becomes the new target.
        pan = {pan.current_left, pan.current_right, g.left, g.right};
    }
    stack_pan_previous_ = stack_pan_current_;
    stack_pan_current_ = unit_clamp(params_.stack_pan);

    // dt is the duration of one control block in seconds, which is the step every envelope, LFO
    // and walk uses.
    const float dt = static_cast<float>(CONTROL_BLOCK) / sample_rate_;
    walk_banks_[0].configure(params_.oscs[0].walk_rate, params_.seed, dt);
    // The second oscillator's bank is seeded with the seed XOR a constant, so its walks differ
    // from the first's.
    walk_banks_[1].configure(params_.oscs[1].walk_rate, params_.seed ^ OSC2_SEED_XOR, dt);
    // One-pole smoothing: each tick closes wheel_coefficient_ of the gap to the raw wheel value.
    smoothed_wheel_ = smoothed_wheel_ + (mod_wheel_ - smoothed_wheel_) * wheel_coefficient_;

    // LFO2 is stepped once per tick and its single output is shared by every stack. LFO1 gets only
    // a shared rate, because each stack ticks its own.
    lfo2_output_ =
        lfo2_.step(lfo_rate(params_.lfo2_rate, params_.lfo2_sync, params_.lfo2_division, tempo_),
                   params_.lfo2_shape);
    const float lfo1_rate =
        lfo_rate(params_.lfo1_rate, params_.lfo1_sync, params_.lfo1_division, tempo_);

    // update_display sets this flag when the focused stack is sounding. Otherwise the display
    // falls back to the bare parameters.
    display_updated_ = false;
    for (size_t i = 0; i < STACKS; ++i) tick_stack(i, lfo1_rate, dt);
    if (!display_updated_) parameter_display();
}

void Synth::tick_stack(size_t index, float lfo1_rate, float dt) {
    Stack& s = stacks_[index];
    // LFO1 runs before the state check, so an idle stack's LFO keeps moving.
    s.lfo1.tick(lfo1_rate, params_.lfo1_shape, params_.lfo1_delay, params_.lfo1_fade, dt);

    float amp = 0.0f;
    // Idle does nothing. Released becomes Idle once the amp envelope has finished. Fading holds
    // the last amp value while render_stack ramps kill_gain down; when kill_gain reaches zero the
    // stack goes idle, kill_gain is reset to 1 for its next use and the envelope is killed.
    switch (s.state) {
        case StackState::Idle:
            return;
        case StackState::Released:
            if (s.amp.stage == EnvStage::Idle) {
                s.state = StackState::Idle;
                return;
            }
            amp = s.amp.step(amp_settings(params_), dt);
            break;
        case StackState::Held:
            amp = s.amp.step(amp_settings(params_), dt);
            break;
        case StackState::Fading:
            if (s.kill_gain <= 0.0f) {
                s.state = StackState::Idle;
                s.kill_gain = 1.0f;
                s.amp.kill();
                return;
            }
            amp = s.amp.value;
            break;
    }
    const float mod = s.mod.step(mod_settings(params_), dt);
    // Cents from MIDI note 69, with the bend in semitones. For note 60 and no bend this is -900.
    const float c0 = (static_cast<float>(int32_t{s.note} - 69) + pitch_bend_) * 100.0f;
    // The vibrato depth in cents, which each copy scales by its own LFO1 output below.
    const float vibrato = smoothed_wheel_ * params_.wheel_vibrato + params_.lfo1_pitch;
    const float env_pitch = 100.0f * params_.mod_env_pitch * mod;

    for (size_t i = 0; i < 2; ++i) {
        const OscParams& op = params_.oscs[i];
        StackOsc& o = s.oscs[i];
        // The gain glides from last tick's value to the new product of velocity, envelope, unison
        // and level gains.
        o.gain.previous = o.gain.current;
        o.gain.current = s.velocity_gain * amp * s.unison_gain * op.level;
        o.walkers.step(walk_banks_[i], isa_);
        o.drift.step(walk_banks_[i], isa_);

        // Shape 0 and shape 1 read separate halves of the same walker set.
        CurveParams a = apply_walks(o.walkers, op.shapes[0], op.walks[0], 0);
        CurveParams b = apply_walks(o.walkers, op.shapes[1], op.walks[1], 1);
        // A closed curve ends where it starts, so the last point copies the first.
        if (op.closed) {
            a.y[CURVE_POINTS - 1] = a.y[0];
            b.y[CURVE_POINTS - 1] = b.y[0];
        }
        const float base_morph =
            op.morph + op.morph_env_depth * mod + op.morph_lfo2_depth * lfo2_output_;
        // The tuning in cents, before the per-copy detune, vibrato, envelope and drift terms are
        // added.
        const float tuning = 1200.0f * static_cast<float>(op.octave) +
                             100.0f * static_cast<float>(op.semi) + op.fine + c0;

        // Only the first n copies get cents, morphs and increments. The unused cents entries are
        // never read.
        const size_t n = s.unison_count;
        std::array<float, UNISON> morphs{};
        std::array<float, UNISON> cents;
        for (size_t j = 0; j < n; ++j) {
            const float spread = s.spread[j];
            const float lfo = s.lfo1.outputs[j];
            cents[j] = tuning + params_.stack_detune * spread + vibrato * lfo + env_pitch +
                       params_.drift * o.drift.values[j];
            morphs[j] =
                unit_clamp(base_morph + op.morph_lfo1_depth * lfo + op.morph_spread * spread);
        }
        phase_increments(std::span(cents).first(n), sample_rate_, o.increments, isa_);
        // Eight or four copies' curves at a time where there are that many, each straight
        // into its oscillator.
        std::array<Curve*, UNISON> curves{};
        // begin_block hands out the curve each copy plays next, so the curves are built in place.
        for (size_t j = 0; j < n; ++j) curves[j] = &o.bank.oscs[j].begin_block();
        size_t built = 0;
        // When every copy is in use, a single build8 call builds all of them. Otherwise copies go
        // four at a time, and the rest one at a time: for n = 6, one build4 covers copies 0..3 and
        // two builds cover copies 4 and 5.
        if (n == UNISON) {
            const std::array<Curve*, UNISON>& out = curves;
            Curve::build8(out, a, b, op.points, morphs, o.increments, isa_);
            built = UNISON;
        }
        for (; built + 4 <= n; built += 4) {
            const std::array<Curve*, 4> out{curves[built], curves[built + 1], curves[built + 2],
                                            curves[built + 3]};
            Curve::build4(out, a, b, op.points,
                          {morphs[built], morphs[built + 1], morphs[built + 2], morphs[built + 3]},
                          {o.increments[built], o.increments[built + 1], o.increments[built + 2],
                           o.increments[built + 3]});
        }
        for (; built < n; ++built) {
            Curve::build(*curves[built], a, b, op.points, morphs[built], o.increments[built]);
        }

        // The positions side by side, then the pan law only for the copies whose position
        // moved, then the oscillators.
        std::array<float, UNISON> positions{};
        // Positions are worked out for all UNISON copies, but only the first n are used below.
        for (size_t j = 0; j < UNISON; ++j) {
            positions[j] =
                fl::clamp_keep_nan(s.spread[j] * stack_pan_current_ + op.pan, -1.0f, 1.0f);
        }
        uint32_t moved = 0;
        for (size_t j = 0; j < UNISON; ++j) {
            // Comparing bits means that a repeated NaN counts as unchanged, while 0.0 and -0.0
            // count as different.
            const bool same = std::bit_cast<uint32_t>(positions[j]) ==
                              std::bit_cast<uint32_t>(o.pan_positions[j]);
            moved |= same ? 0u : 1u << j;
        }
        // Copies whose pan was never computed count as moved, and bits at or above n are dropped.
        moved = (moved | ~o.pan_known) & ((1u << n) - 1);
        o.pan_known |= moved;
        // moved &= moved - 1 clears the lowest set bit, so each moved copy is handled once, from
        // the lowest index up.
        for (; moved != 0; moved &= moved - 1) {
            const auto j = static_cast<size_t>(std::countr_zero(moved));
            o.pan_positions[j] = positions[j];
            o.pan_gains[j] = pan_law(positions[j]);
        }
        for (size_t j = 0; j < n; ++j) {
            const PanGain g = o.pan_gains[j];
            PanGlide& pan = o.pans[j];
            UnisonEntry& u = o.unison[j];
            CurveOsc& osc = o.bank.oscs[j];
            // A copy starting now takes its pan with no glide and begins its oscillator on the
            // curve just built. Every copy then commits a full block, whatever piece render is in.
            if (u.start_pending) {
                pan = {g.left, g.right, g.left, g.right};
                u.start_pending = false;
                osc = CurveOsc::start(*curves[j], u.start_phase);
            } else {
                pan = {pan.current_left, pan.current_right, g.left, g.right};
            }
            osc.commit_block(CONTROL_BLOCK);
        }
        // The display follows only the focused stack, and each of its oscillators is drawn from
        // the same walked shapes and morph as the sound.
        if (focused_ == index) update_display(s, i, a, b, base_morph);
    }
}

void Synth::update_display(const Stack& s, size_t osc, const CurveParams& a, const CurveParams& b,
                           float base_morph) {
    const OscParams& op = params_.oscs[osc];
    OscDisplay& d = display_[osc];
    // The centre curve follows copy 0's LFO1 and increment.
    const float centre = base_morph + op.morph_lfo1_depth * s.lfo1.outputs[0];
    const uint32_t inc0 = s.oscs[osc].increments[0];
    d.morph = unit_clamp(centre);
    d.nodes = node_values(a, b, op.points, d.morph);
    // Spread is drawn only when at least two copies exist and the spread is nonzero.
    d.spread_shown = s.unison_count >= 2 && op.morph_spread != 0.0f;
    if (d.spread_shown) {
        // The three curves side by side in the eight-wide builder, which is quicker than the
        // four-wide one; the spare lanes build the centre curve again, to the same bits.
        const float low = unit_clamp(centre - op.morph_spread);
        const float high = unit_clamp(centre + op.morph_spread);
        Curve* c = &d.current;
        Curve::build8({c, &d.spread_low, &d.spread_high, c, c, c, c, c}, a, b, op.points,
                      {d.morph, low, high, d.morph, d.morph, d.morph, d.morph, d.morph},
                      {inc0, inc0, inc0, inc0, inc0, inc0, inc0, inc0}, isa_);
    } else {
        Curve::build(d.current, a, b, op.points, d.morph, inc0);
    }
    display_updated_ = true;
}

// Draws the bare shapes at the set morph, with no walks, envelope or LFO, using DISPLAY_MIN_WIDTH
// as the increment.
void Synth::parameter_display() {
    for (size_t i = 0; i < 2; ++i) {
        const OscParams& op = params_.oscs[i];
        CurveParams a = op.shapes[0];
        CurveParams b = op.shapes[1];
        if (op.closed) {
            a.y[CURVE_POINTS - 1] = a.y[0];
            b.y[CURVE_POINTS - 1] = b.y[0];
        }
        OscDisplay& d = display_[i];
        d.morph = op.morph;
        Curve::build(d.current, a, b, op.points, op.morph, DISPLAY_MIN_WIDTH);
        d.nodes = node_values(a, b, op.points, op.morph);
        d.spread_shown = false;
    }
}

// The helpers below are always inlined into each instruction set's function, so no vector
// crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

using fl::Float8;
using fl::load_lanes;
using fl::store_lanes;
constexpr size_t CHUNK = fl::LANE_COUNT<Float8>;

// One side's gain of one copy across the block. A gain that does not move gives
// previous + (current - previous) * q == previous + (current - previous) for every q > 0,
// so its glide is a constant.
struct SideGlide {
    float previous = 0.0f;
    float delta = 0.0f;
    bool still = true;

    SideGlide() = default;
    SideGlide(float previous_gain, float current_gain)
        : previous(previous_gain), delta(current_gain - previous_gain), still(delta == 0.0f) {}
    // A still side returns previous + delta for any q. This is the same value the glide reaches at
    // q = 1, so the per-sample multiply can be skipped.
    float at(float q) const { return still ? previous + delta : previous + delta * q; }
    [[gnu::always_inline]] Float8 at(Float8 q) const {
        return still ? Float8{} + (previous + delta) : previous + delta * q;
    }
};

}  // namespace

// Inlined into one function per instruction set: the mixing loops run twice as wide in
// AVX2; element by element the arithmetic is the same. Every output sample sums its copies
// in copy order.
[[gnu::always_inline]] inline void Synth::render_stack(Stack& s, size_t count, float* left,
                                                       float* right) {
    // Idle stacks are skipped, and so are stacks whose first copy has not yet been started by a
    // tick.
    if (s.state == StackState::Idle || s.oscs[0].unison[0].start_pending) return;
    // kill_gain falls by this amount each sample, from 1 to 0 in 5 ms. At 48000 Hz the step is
    // 1/240, so the fade lasts 240 samples.
    const float fade_step = 1.0f / (0.005f * sample_rate_);
    const bool fading = s.state == StackState::Fading;
    const size_t n = s.unison_count;
    const GainGlide g1 = s.oscs[0].gain;
    const GainGlide g2 = s.oscs[1].gain;
    const std::array<float, CONTROL_BLOCK>& q = glide_q_;
    // The count is rounded down to whole vectors, and the rest runs one sample at a time. With
    // eight lanes and a count of 21, whole is 16 and 5 samples are left over.
    const size_t whole = count - count % CHUNK;

    // Each oscillator's copies, sample by sample, side by side; one copy alone goes
    // straight into the oscillator's mix.
    for (size_t i = 0; i < 2; ++i) {
        StackOsc& o = s.oscs[i];
        uint32_t active = 0;
        // Bit j is set once copy j has been started. Copies not yet started are left out of every
        // sum.
        for (size_t j = 0; j < n; ++j) active |= o.unison[j].start_pending ? 0u : 1u << j;
        oscs_active_[i] = active;
        // A single copy renders straight into osc_buf_ after it is zeroed. Several copies render
        // into copies_buf_, with copy j's row starting at j * count.
        if (n < 2) {
            std::span<float> buf(osc_buf_[i].data(), count);
            std::fill(buf.begin(), buf.end(), 0.0f);
            if (active != 0) o.bank.oscs[0].render(o.increments[0], buf, isa_);
        } else {
            o.bank.render(o.increments, active, std::span(copies_buf_[i]).first(count * UNISON),
                          count, isa_);
        }
    }

    // mix_out applies the stack's gain, 0.25 times kill_gain. While fading, kill_gain is lowered
    // every sample and stored back, floored at zero, and tick_stack checks that value at the next
    // tick.
    const auto mix_out = [&](auto frame) {
        if (!fading) {
            const float norm = s.kill_gain * 0.25f;
            for (size_t t = 0; t < count; ++t) frame(t, norm);
            return;
        }
        for (size_t t = 0; t < count; ++t) {
            s.kill_gain = fl::fmax(s.kill_gain - fade_step, 0.0f);
            frame(t, s.kill_gain * 0.25f);
        }
    };

    // When the stack pan is and was zero, or only one copy plays, the copies are summed per
    // oscillator and panned with the oscillator's own glide. Otherwise each copy is panned on its
    // own.
    if ((stack_pan_previous_ == 0.0f && stack_pan_current_ == 0.0f) || n < 2) {
        // With one copy, osc_buf_ was already filled above, so there is nothing to sum.
        for (size_t i = 0; i < 2 && n >= 2; ++i) {
            const float* copies = copies_buf_[i].data();
            float* __restrict buf = osc_buf_[i].data();
            const uint32_t active = oscs_active_[i];
            for (size_t t = 0; t < whole; t += CHUNK) {
                Float8 sum{};
                for (size_t j = 0; j < n; ++j) {
                    if (active >> j & 1) sum += load_lanes<Float8>(copies + j * count + t);
                }
                store_lanes(buf + t, sum);
            }
            for (size_t t = whole; t < count; ++t) {
                float sum = 0.0f;
                for (size_t j = 0; j < n; ++j) {
                    if (active >> j & 1) sum += copies[j * count + t];
                }
                buf[t] = sum;
            }
        }
        const PanGlide& p1 = osc_pans_[0];
        const PanGlide& p2 = osc_pans_[1];
        mix_out([&](size_t t, float norm) {
            const float a = osc_buf_[0][t] * glide(g1.previous, g1.current, q[t]);
            const float b = osc_buf_[1][t] * glide(g2.previous, g2.current, q[t]);
            left[t] += (a * glide(p1.previous_left, p1.current_left, q[t]) +
                        b * glide(p2.previous_left, p2.current_left, q[t])) *
                       norm;
            right[t] += (a * glide(p1.previous_right, p1.current_right, q[t]) +
                         b * glide(p2.previous_right, p2.current_right, q[t])) *
                        norm;
        });
        return;
    }

    // Per-copy panning: each oscillator's copies are accumulated into its own left and right rows,
    // and the oscillator gain is applied after that.
    for (size_t i = 0; i < 2; ++i) {
        StackOsc& o = s.oscs[i];
        const float* copies = copies_buf_[i].data();
        float* __restrict acc_l = acc_left_[i].data();
        float* __restrict acc_r = acc_right_[i].data();
        std::array<uint8_t, UNISON> order;
        std::array<SideGlide, UNISON> lefts, rights;
        size_t live = 0;
        // order lists the active copies in copy order, with their pan glides packed alongside, so
        // the sums below keep copy order.
        for (size_t j = 0; j < n; ++j) {
            if (!(oscs_active_[i] >> j & 1)) continue;
            const PanGlide& pan = o.pans[j];
            order[live] = static_cast<uint8_t>(j);
            lefts[live] = SideGlide(pan.previous_left, pan.current_left);
            rights[live] = SideGlide(pan.previous_right, pan.current_right);
            ++live;
        }
        bool still = true;
        for (size_t c = 0; c < live; ++c) still = still && lefts[c].still && rights[c].still;
        if (still) {
            // Pans at rest, the usual case: every copy's gains are constants.
            std::array<Float8, UNISON> gl, gr;
            // A still glide ignores q, so loading the first eight q values only supplies the
            // vector width.
            for (size_t c = 0; c < live; ++c) {
                gl[c] = lefts[c].at(load_lanes<Float8>(q.data()));
                gr[c] = rights[c].at(load_lanes<Float8>(q.data()));
            }
            for (size_t t = 0; t < whole; t += CHUNK) {
                Float8 l{}, r{};
                for (size_t c = 0; c < live; ++c) {
                    const Float8 v = load_lanes<Float8>(copies + order[c] * count + t);
                    l += v * gl[c];
                    r += v * gr[c];
                }
                store_lanes(acc_l + t, l);
                store_lanes(acc_r + t, r);
            }
        } else {
            for (size_t t = 0; t < whole; t += CHUNK) {
                const Float8 qt = load_lanes<Float8>(q.data() + t);
                Float8 l{}, r{};
                for (size_t c = 0; c < live; ++c) {
                    const Float8 v = load_lanes<Float8>(copies + order[c] * count + t);
                    l += v * lefts[c].at(qt);
                    r += v * rights[c].at(qt);
                }
                store_lanes(acc_l + t, l);
                store_lanes(acc_r + t, r);
            }
        }
        // The leftover samples use the scalar at(), which returns the same value as the vector
        // path lane by lane.
        for (size_t t = whole; t < count; ++t) {
            float l = 0.0f, r = 0.0f;
            for (size_t c = 0; c < live; ++c) {
                const float v = copies[order[c] * count + t];
                l += v * lefts[c].at(q[t]);
                r += v * rights[c].at(q[t]);
            }
            acc_l[t] = l;
            acc_r[t] = r;
        }
    }
    mix_out([&](size_t t, float norm) {
        const float a = glide(g1.previous, g1.current, q[t]);
        const float b = glide(g2.previous, g2.current, q[t]);
        left[t] += (acc_left_[0][t] * a + acc_left_[1][t] * b) * norm;
        right[t] += (acc_right_[0][t] * a + acc_right_[1][t] * b) * norm;
    });
}

void Synth::render_stack_sse2(Stack& s, size_t count, float* left, float* right) {
    render_stack(s, count, left, right);
}

[[gnu::target("avx2")]] void Synth::render_stack_avx2(Stack& s, size_t count, float* left,
                                                      float* right) {
    render_stack(s, count, left, right);
}

}  // namespace bw
