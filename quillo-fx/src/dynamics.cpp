#include "quillo-fx/dynamics.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <tuple>

#include "frescoline-base/numeric.hpp"
#include "quillo-fx/util/constants.hpp"
#include "quillo-fx/util/pade_tanh.hpp"

namespace quillo {
namespace {

// 20 log10(2), as the exact f32 the gain computer was tuned with.
constexpr float DB_PER_OCTAVE = std::bit_cast<float>(0x40C0A8C1u);
constexpr float W_EPSILON = 0.000001f;

[[gnu::always_inline]] inline float adaa_tanh_inline(AdaaTanhState& state, float x) {
    const float x0 = state.x1;
    state.x1 = x;
    if (std::fabs(x) < 0.5f && std::fabs(x0) < 0.5f) {
        state.f1 = AdaaTanhState::RECOMPUTE;
        // Divided difference of the ln cosh series, via h(k) = s h(k-1) - q h(k-2).
        const float s = x + x0;
        const float q = x * x0;
        const float h1 = s;
        const float h2 = s * s - q;
        const float h3 = s * h2 - q * h1;
        const float h4 = s * h3 - q * h2;
        const float h5 = s * h4 - q * h3;
        const float h6 = s * h5 - q * h4;
        const float h7 = s * h6 - q * h5;
        const float h8 = s * h7 - q * h6;
        const float h9 = s * h8 - q * h7;
        return 0.5f * s - 0.083333336f * h3 + 0.022222223f * h5 - 0.006746032f * h7 +
               0.0021869489f * h9;
    }
    if (std::fabs(x - x0) < 0.001f) {
        state.f1 = AdaaTanhState::RECOMPUTE;
        return std::tanh((x + x0) * 0.5f);
    }
    const float lx = std::log1p(std::exp(-2.0f * std::fabs(x)));
    const float l0 = std::isnan(state.f1) ? std::log1p(std::exp(-2.0f * std::fabs(x0))) : state.f1;
    state.f1 = lx;
    const float d = x - x0;
    return (lx - l0) / d + (std::fabs(x) - std::fabs(x0)) / d;
}

}  // namespace

float adaa_tanh(AdaaTanhState& state, float x) {
    return adaa_tanh_inline(state, x);
}

Dynamics::Dynamics(float rate) : sample_rate(rate) {
    attack_coef = smoothing_coef(0.010f, rate);
    release_coef = smoothing_coef(0.100f, rate);
    threshold = {-12.0f, -12.0f, smoothing_coef(0.015f, rate)};
    slope = {0.75f, 0.75f, smoothing_coef(0.015f, rate)};
    makeup = {1.0f, 1.0f, smoothing_coef(0.015f, rate)};
    drive = {0.0f, 0.0f, smoothing_coef(0.015f, rate)};
    mix = {0.0f, 0.0f, smoothing_coef(0.030f, rate)};
    shaper_step = 1.0f / std::max(0.01f * rate, 1.0f);
}

void Dynamics::set_params(const DynamicsSettings& s) {
    on = s.on;
    const float attack = std::min(fl::fmax(s.attack_ms, 0.1f), 200.0f);
    attack_coef = smoothing_coef(attack * 0.001f, sample_rate);
    const float release = std::min(fl::fmax(s.release_ms, 5.0f), 1000.0f);
    release_coef = smoothing_coef(release * 0.001f, sample_rate);
    makeup.target =
        s.makeup_db > 24.0f ? 15.848933f : std::exp2(fl::fmax(s.makeup_db, 0.0f) * DB_TO_LOG2);
    const float d = s.drive_db > 36.0f ? 36.0f : fl::fmax(s.drive_db, 0.0f);
    drive.target = std::exp2(DB_TO_LOG2 * d) - 1.0f;
    drive_on = d > 0.0f;
    slope.target = 1.0f - 1.0f / fl::clamp_keep_nan(s.ratio, 1.0f, 20.0f);
    threshold.target = fl::clamp_keep_nan(s.threshold_db, -60.0f, 0.0f);
    mix.target = on ? fl::clamp_keep_nan(s.mix, 0.0f, 1.0f) : 0.0f;
    if (!initialised) {
        threshold.snap();
        slope.snap();
        makeup.snap();
        drive.snap();
        mix.snap();
        shaper_mix = drive_on ? 1.0f : 0.0f;
        initialised = true;
    }
}

void Dynamics::restart() {
    shaper_l = {0.0f, AdaaTanhState::RECOMPUTE};
    shaper_r = {0.0f, AdaaTanhState::RECOMPUTE};
    prev_y[0] = prev_y[1] = 0.0f;
    shaper_restart = true;
    env = 0.0f;
}

bool Dynamics::is_idle() const {
    return on && prev_y[0] == 0.0f && prev_y[1] == 0.0f && mix.settled() && threshold.settled() &&
           slope.settled() && makeup.settled() && drive.settled();
}

std::pair<float, float> Dynamics::process(float l, float r) {
    if (!on && mix.current == 0.0f) {
        active = false;
        return {l, r};
    }
    if (!active) {
        restart();
        active = true;
    }
    const Control c = follow(l, r);
    return shape(l, r, c.makeup * knee_gain(std::log2(c.env), c.threshold, c.slope), c.drive);
}

Dynamics::Control Dynamics::follow(float l, float r) {
    const float p = fl::fmax(std::fabs(l), std::fabs(r));
    env = env + (p - env) * (p > env ? attack_coef : release_coef);
    const float e = fl::fmax(env, 1e-9f);
    const float t = threshold.step();
    const float s = slope.step();
    const float m = makeup.step();
    return {e, t, s, m, drive.step()};
}

float Dynamics::knee_gain(float log2_env, float t, float s) {
    const float over = DB_PER_OCTAVE * log2_env - t;
    float gr;
    if (2.0f * over <= -6.0f) {
        gr = 0.0f;
    } else if (2.0f * over >= 6.0f) {
        gr = -s * over;
    } else {
        gr = s * (over + 3.0f) * (over + 3.0f) / -12.0f;
    }
    // exp2 of +-0 is exactly 1: below the knee the call is not needed.
    return gr == 0.0f ? 1.0f : std::exp2(gr * DB_TO_LOG2);
}

std::pair<float, float> Dynamics::shape(float l, float r, float mg, float w) {
    const float y[2] = {mg * l, mg * r};

    shaper_mix = drive_on ? std::min(shaper_mix + shaper_step, 1.0f)
                          : std::max(shaper_mix - shaper_step, 0.0f);

    const bool shaping = w > W_EPSILON;
    if (shaping && w != norm_drive) {
        norm_drive = w;
        norm_gain = 1.0f / pade_tanh(w);
    }
    const float norm = shaping ? norm_gain : 1.0f;
    const auto plain = [&](float v) { return shaping ? pade_tanh(w * v) * norm : v; };

    float z[2];
    if (shaper_mix == 0.0f) {
        prev_y[0] = y[0];
        prev_y[1] = y[1];
        shaper_restart = true;
        z[0] = plain(y[0]);
        z[1] = plain(y[1]);
    } else {
        float a[2];
        if (shaping) {
            if (shaper_restart) {
                shaper_l = {prev_y[0] * w, AdaaTanhState::RECOMPUTE};
                shaper_r = {prev_y[1] * w, AdaaTanhState::RECOMPUTE};
                shaper_restart = false;
            }
            a[0] = adaa_tanh_inline(shaper_l, w * y[0]) * norm;
            a[1] = adaa_tanh_inline(shaper_r, w * y[1]) * norm;
        } else {
            shaper_restart = true;
            a[0] = (prev_y[0] + y[0]) * 0.5f;
            a[1] = (prev_y[1] + y[1]) * 0.5f;
        }
        prev_y[0] = y[0];
        prev_y[1] = y[1];
        if (shaper_mix >= 1.0f) {
            z[0] = a[0];
            z[1] = a[1];
        } else {
            const float c = 0.5f - 0.5f * std::cos(PI_F * shaper_mix);
            for (int ch = 0; ch < 2; ++ch) {
                const float b = plain(y[ch]);
                z[ch] = b + c * (a[ch] - b);
            }
        }
    }

    const float mx = mix.step();
    return {(1.0f - mx) * l + mx * z[0], (1.0f - mx) * r + mx * z[1]};
}

// While on, the unit is never passed by, so the level follower and the gain
// computer run ahead over a chunk: the logarithms and exponentials then come
// in tight loops instead of between the shaper's work.
void Dynamics::process(float* l, float* r, size_t n) {
    if (!on) {
        for (size_t i = 0; i < n; ++i) std::tie(l[i], r[i]) = process(l[i], r[i]);
        return;
    }
    constexpr size_t CHUNK = 64;
    for (size_t at = 0; at < n; at += CHUNK) {
        const size_t len = std::min(n - at, CHUNK);
        float* cl = l + at;
        float* cr = r + at;
        if (!active) {
            restart();
            active = true;
        }
        Control c[CHUNK];
        float g[CHUNK];
        for (size_t i = 0; i < len; ++i) c[i] = follow(cl[i], cr[i]);
        for (size_t i = 0; i < len; ++i) g[i] = std::log2(c[i].env);
        for (size_t i = 0; i < len; ++i) g[i] = knee_gain(g[i], c[i].threshold, c[i].slope);
        for (size_t i = 0; i < len; ++i)
            std::tie(cl[i], cr[i]) = shape(cl[i], cr[i], c[i].makeup * g[i], c[i].drive);
    }
}

}  // namespace quillo
