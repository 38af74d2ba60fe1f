/*
 * Runs a Dynamics unit either at the base rate (one) or at twice that rate (two) through 2x up-
 * and downsamplers. The double-rate path is wanted whenever the drive is above 0 dB. process
 * decides sample by sample. When switching the double-rate path in, it copies one's state into
 * two, clears the filters and holds for FILL_HOLD samples. It then moves xfade toward 1 or 0 in
 * steps of about 10 ms total and blends the two outputs with a raised-cosine curve. run_steady
 * does the same work a chunk at a time. skip_silence instead decays the sounding unit's envelope
 * as processing would have.
 */
#include "quillo-fx/two_rate_stage.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "quillo-fx/util/constants.hpp"

namespace quillo {
namespace {

constexpr size_t STEADY_CHUNK = 128;
// run_steady's stack buffers hold 2 × STEADY_CHUNK upsampled frames, and a chunk never exceeds
// either filter's block limit.
static_assert(STEADY_CHUNK <= Upsampler2x::MAX_BLOCK && STEADY_CHUNK <= Downsampler2x::MAX_BLOCK);

// Only current and target are copied, so anything else the receiving Smoothed holds stays its own.
void copy_value(const Smoothed& from, Smoothed& to) {
    to.current = from.current;
    to.target = from.target;
}

}  // namespace

void hand_over(const Dynamics& from, Dynamics& to) {
    to.env = from.env;
    copy_value(from.threshold, to.threshold);
    copy_value(from.slope, to.slope);
    copy_value(from.makeup, to.makeup);
    copy_value(from.drive, to.drive);
    copy_value(from.mix, to.mix);
    to.initialised = from.initialised;
    to.on = from.on;
    to.active = from.active;
    to.drive_on = from.drive_on;
    to.shaper_mix = from.shaper_mix;
    to.prev_y[0] = from.prev_y[0];
    to.prev_y[1] = from.prev_y[1];
    // The receiving unit's shaper restarts instead of continuing from the sender's shaper state.
    to.shaper_restart = true;
}

// At 48 kHz, xfade_step is 1/480, so a full crossfade takes 480 samples, or 10 ms.
TwoRateStage::TwoRateStage(float base_rate, fl::Isa isa)
    : down_l(isa),
      down_r(isa),
      up_l(isa),
      up_r(isa),
      xfade_step(1.0f / (0.01f * base_rate)),
      one(base_rate),
      two(2.0f * base_rate) {}

void TwoRateStage::set_params(const DynamicsSettings& s) {
    one.set_params(s);
    two.set_params(s);
    wanted = s.drive_db > 0.0f;
}

void TwoRateStage::clear_filters() {
    down_l.reset();
    down_r.reset();
    up_l.reset();
    up_r.reset();
}

std::pair<float, float> TwoRateStage::run(float l, float r) {
    if (bypassed()) {
        // The unit's own process never sees this sample, so its active flag is
        // cleared here: switching it on again restarts it cleanly.
        one.active = false;
        return {l, r};
    }
    silence.update(l, r);
    return process(l, r);
}

void TwoRateStage::run(float* l, float* r, size_t n) {
    size_t i = 0;
    while (i < n) {
        // steady() is checked again before every chunk, so a state change leads back to the
        // per-sample path.
        if (steady()) {
            const size_t len = std::min(n - i, STEADY_CHUNK);
            run_steady(l + i, r + i, len);
            i += len;
        } else {
            std::tie(l[i], r[i]) = run(l[i], r[i]);
            ++i;
        }
    }
}

// What run does sample by sample while steady, filter by filter over the chunk.
void TwoRateStage::run_steady(float* l, float* r, size_t n) {
    for (size_t i = 0; i < n; ++i) silence.update(l[i], r[i]);
    // Upsampling reads l and r before the final loop overwrites them in place.
    float up[2][2 * STEADY_CHUNK];
    up_l.process(l, up[0], n);
    up_r.process(r, up[1], n);
    two.process(up[0], up[1], 2 * n);
    float down[2][STEADY_CHUNK];
    down_l.process(up[0], down[0], n);
    down_r.process(up[1], down[1], n);
    // xfade does not change inside run_steady, so one blend factor serves the whole chunk.
    const float c = 0.5f - 0.5f * std::cos(PI_F * xfade);
    for (size_t i = 0; i < n; ++i) {
        l[i] = l[i] + c * (down[0][i] - l[i]);
        r[i] = r[i] + c * (down[1][i] - r[i]);
    }
}

bool TwoRateStage::skip_silence(size_t n) {
    if (!silence.full() || hold != 0) return false;
    Dynamics* inst = nullptr;
    size_t steps = 0;
    // The double-rate unit runs twice per input sample, so its envelope needs 2n decay steps.
    if (wanted && xfade == 1.0f) {
        inst = &two;
        steps = 2 * n;
    } else if (!wanted && xfade == 0.0f && !active) {
        inst = &one;
        steps = n;
    }
    if (inst == nullptr || !inst->on || !inst->is_idle()) return false;
    for (size_t k = 0; k < steps; ++k)
        inst->env = inst->env + (0.0f - inst->env) * inst->release_coef;
    return true;
}

void TwoRateStage::reset() {
    for (Dynamics* d : {&one, &two}) {
        d->restart();
        d->active = false;
        // Both units start with their mix at 0 and switched off, so nothing sounds until new
        // settings arrive.
        d->mix.current = d->mix.target = 0.0f;
        d->initialised = false;
        d->on = false;
    }
    clear_filters();
    xfade = 0.0f;
    hold = 0;
    silence.reset();
    active = false;
}

std::pair<float, float> TwoRateStage::process(float l, float r) {
    // x0 keeps the value from before this sample's update, so the hand back from two to one
    // happens on the first sample that xfade drops below 1.
    const float x0 = xfade;
    bool busy = false;
    if (wanted) {
        // busy is judged on whichever unit is sounding now: two while it is active or faded in,
        // otherwise one.
        const Dynamics& inst = (xfade > 0.0f || active) ? two : one;
        busy = inst.mix.current > 0.0f || inst.on;
        if (busy && !active) {
            hand_over(one, two);
            clear_filters();
            active = true;
            // During the hold, xfade stays put while the freshly cleared filters fill.
            hold = FILL_HOLD;
        } else if (hold > 0) {
            --hold;
        } else if (busy) {
            xfade = std::min(xfade + xfade_step, 1.0f);
        } else {
            xfade = std::max(xfade - xfade_step, 0.0f);
        }
    } else if (hold > 0) {
        --hold;
    } else {
        xfade = std::max(xfade - xfade_step, 0.0f);
    }

    float l1 = l;
    float r1 = r;
    // At xfade = 1, one is not run at all. Its state is refreshed from two as the fade back
    // begins.
    if (xfade < 1.0f) {
        if (x0 >= 1.0f) hand_over(two, one);
        std::tie(l1, r1) = one.process(l, r);
    }
    if (!active) return {l1, r1};

    // Each input sample becomes two upsampled frames. two processes both, and each downsampler
    // folds the pair back into one sample.
    const auto [u0, u1] = up_l.process(l);
    const auto [w0, w1] = up_r.process(r);
    const auto [a0, b0] = two.process(u0, w0);
    const auto [a1, b1] = two.process(u1, w1);
    const float l2 = down_l.process(a0, a1);
    const float r2 = down_r.process(b0, b1);
    if (xfade != 0.0f || hold > 0 || (wanted && busy)) {
        // c is 0 at xfade 0, 0.5 at 0.5 and 1 at 1.
        const float c = 0.5f - 0.5f * std::cos(PI_F * xfade);
        return {l1 + c * (l2 - l1), r1 + c * (r2 - r1)};
    }
    // Fully faded out, not holding and not needed, the double-rate path is dropped and one's
    // output passes alone.
    active = false;
    return {l1, r1};
}

}  // namespace quillo
