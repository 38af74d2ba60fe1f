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

// Divided difference of the ln cosh series, via h(k) = s h(k-1) - q h(k-2).
[[gnu::always_inline]] inline float lncosh_series(float x, float x0) {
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

[[gnu::always_inline]] inline float adaa_tanh_inline(AdaaTanhState& state, float x) {
    const float x0 = state.x1;
    state.x1 = x;
    if (std::fabs(x) < 0.5f && std::fabs(x0) < 0.5f) {
        state.f1 = AdaaTanhState::RECOMPUTE;
        return lncosh_series(x, x0);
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

// 1 / pade_tanh(w), worked out again only when the drive moves.
float Dynamics::drive_norm(float w) {
    if (w != norm_drive) {
        norm_drive = w;
        norm_gain = 1.0f / pade_tanh(w);
    }
    return norm_gain;
}

std::pair<float, float> Dynamics::shape(float l, float r, float mg, float w) {
    const float y[2] = {mg * l, mg * r};

    shaper_mix = drive_on ? std::min(shaper_mix + shaper_step, 1.0f)
                          : std::max(shaper_mix - shaper_step, 0.0f);

    const bool shaping = w > W_EPSILON;
    const float norm = shaping ? drive_norm(w) : 1.0f;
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

namespace {

// A smoothed value that holds its bits for one step holds them for a whole
// chunk, since its target and coefficient only change between chunks.
void glide(Smoothed& v, float* out, size_t n) {
    if (v.holds()) {
        std::fill(out, out + n, v.current);
        return;
    }
    for (size_t i = 0; i < n; ++i) out[i] = v.step();
}

// Every log term read is written first; the compiler cannot follow the lists.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// adaa_tanh over n inputs: each branch's arithmetic runs for every sample in
// plain loops and a select picks per sample, so noise does not upset branch
// prediction. The log terms are the same calls on the same arguments.
void adaa_run(AdaaTanhState& state, const float* x, float* out, size_t n) {
    constexpr size_t MAX = 64;
    float x0[MAX], ser[MAX], lx[MAX + 1];
    uint8_t kind[MAX];  // 0 series, 1 near-equal inputs, 2 log terms
    x0[0] = state.x1;
    for (size_t i = 1; i < n; ++i) x0[i] = x[i - 1];
    for (size_t i = 0; i < n; ++i) ser[i] = lncosh_series(x[i], x0[i]);
    for (size_t i = 0; i < n; ++i) {
        const bool small = std::fabs(x[i]) < 0.5f && std::fabs(x0[i]) < 0.5f;
        const bool near = std::fabs(x[i] - x0[i]) < 0.001f;
        kind[i] = small ? 0 : near ? 1 : 2;
    }
    // lx[i + 1] is the log term of x[i]; lx[0] that of the previous input.
    uint8_t idx[MAX];
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) {
        idx[count] = static_cast<uint8_t>(i);
        count += kind[i] == 2;
    }
    if (kind[0] == 2)
        lx[0] = std::isnan(state.f1) ? std::log1p(std::exp(-2.0f * std::fabs(x0[0]))) : state.f1;
    for (size_t j = 0; j < count; ++j) {
        const size_t i = idx[j];
        lx[i + 1] = std::log1p(std::exp(-2.0f * std::fabs(x[i])));
    }
    // A log sample after another reuses its term; after any other it computes it.
    for (size_t j = 0; j < count; ++j) {
        const size_t i = idx[j];
        if (i > 0 && kind[i - 1] != 2) lx[i] = std::log1p(std::exp(-2.0f * std::fabs(x0[i])));
    }
    for (size_t i = 0; i < n; ++i) out[i] = ser[i];
    for (size_t j = 0; j < count; ++j) {
        const size_t i = idx[j];
        const float d = x[i] - x0[i];
        out[i] = (lx[i + 1] - lx[i]) / d + (std::fabs(x[i]) - std::fabs(x0[i])) / d;
    }
    for (size_t i = 0; i < n; ++i)
        if (kind[i] == 1) out[i] = std::tanh((x[i] + x0[i]) * 0.5f);
    state.x1 = x[n - 1];
    state.f1 = kind[n - 1] == 2 ? lx[n] : AdaaTanhState::RECOMPUTE;
}
#pragma GCC diagnostic pop

}  // namespace

// The drive settled and the anti-aliased shaper fully in: per channel the
// gain, the shaper and the mix each run over the whole chunk.
void Dynamics::shape_steady(float* l, float* r, const float* mg, size_t n) {
    const float w = drive.current;
    if (shaper_restart) {
        shaper_l = {prev_y[0] * w, AdaaTanhState::RECOMPUTE};
        shaper_r = {prev_y[1] * w, AdaaTanhState::RECOMPUTE};
        shaper_restart = false;
    }
    const float norm = drive_norm(w);
    float mx[CHUNK], y[CHUNK], x[CHUNK], a[CHUNK];
    glide(mix, mx, n);
    float* io[2] = {l, r};
    AdaaTanhState* st[2] = {&shaper_l, &shaper_r};
    for (int ch = 0; ch < 2; ++ch) {
        float* v = io[ch];
        for (size_t i = 0; i < n; ++i) y[i] = mg[i] * v[i];
        for (size_t i = 0; i < n; ++i) x[i] = w * y[i];
        adaa_run(*st[ch], x, a, n);
        for (size_t i = 0; i < n; ++i) v[i] = (1.0f - mx[i]) * v[i] + mx[i] * (a[i] * norm);
        prev_y[ch] = y[n - 1];
    }
}

// While on, the unit is never passed by, so the level follower and the gain
// computer run ahead over a chunk: the logarithms and exponentials then come
// in tight loops instead of between the shaper's work.
void Dynamics::process(float* l, float* r, size_t n) {
    if (!on) {
        for (size_t i = 0; i < n; ++i) std::tie(l[i], r[i]) = process(l[i], r[i]);
        return;
    }
    for (size_t at = 0; at < n; at += CHUNK) {
        const size_t len = std::min(n - at, CHUNK);
        float* cl = l + at;
        float* cr = r + at;
        if (!active) {
            restart();
            active = true;
        }
        float e[CHUNK], t[CHUNK], s[CHUNK], m[CHUNK], w[CHUNK], g[CHUNK];
        // Selects in place of fmax: a NaN level differs only in its payload,
        // which the floor of 1e-9 never lets through.
        for (size_t i = 0; i < len; ++i) {
            const float a = std::fabs(cl[i]);
            const float b = std::fabs(cr[i]);
            const float p = a > b || b != b ? a : b;
            env = env + (p - env) * (p > env ? attack_coef : release_coef);
            e[i] = env > 1e-9f ? env : 1e-9f;
        }
        glide(threshold, t, len);
        glide(slope, s, len);
        glide(makeup, m, len);
        const bool drive_settled = drive.holds();
        glide(drive, w, len);
        for (size_t i = 0; i < len; ++i) g[i] = std::log2(e[i]);
        for (size_t i = 0; i < len; ++i) g[i] = knee_gain(g[i], t[i], s[i]);
        for (size_t i = 0; i < len; ++i) g[i] = m[i] * g[i];
        // Past the fade-in the mix only ever steps to min(1 + step, 1) = 1.
        if (drive_settled && drive_on && shaper_mix >= 1.0f && drive.current > W_EPSILON) {
            shape_steady(cl, cr, g, len);
            continue;
        }
        for (size_t i = 0; i < len; ++i) std::tie(cl[i], cr[i]) = shape(cl[i], cr[i], g[i], w[i]);
    }
}

}  // namespace quillo
