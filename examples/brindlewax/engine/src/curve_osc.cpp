#include "brindlewax-engine/curve_osc.hpp"

#include <algorithm>
#include <cstring>

#include "frescoline-base/numeric.hpp"

namespace bw {
namespace {

// Four pipeline lanes updated together. Element-wise IEEE arithmetic; with contraction
// off this gives the same bits as the scalar form.
typedef float Vec4 __attribute__((vector_size(16)));

Vec4 splat(float x) {
    return Vec4{x, x, x, x};
}

// Correction polynomials of the pipeline entries P0..P3, by ascending power of F. They
// are the residuals of band-limited value, slope and curvature steps, continuous across
// sample boundaries.
constexpr float F24 = 1.0f / 24.0f;
const Vec4 VALUE_POLY[5] = {
    {0.0f, F24, -0.5f, -F24},     {0.0f, 1.0f / 6.0f, 2.0f / 3.0f, 1.0f / 6.0f},
    {0.0f, 0.25f, 0.0f, -0.25f},  {0.0f, 1.0f / 6.0f, -1.0f / 3.0f, 1.0f / 6.0f},
    {F24, -0.125f, 0.125f, -F24},
};
const Vec4 SLOPE_POLY[6] = {
    {0.0f, 1.0f / 120.0f, 7.0f / 30.0f, 1.0f / 120.0f},
    {0.0f, F24, -0.5f, -F24},
    {0.0f, 1.0f / 12.0f, 1.0f / 3.0f, 1.0f / 12.0f},
    {0.0f, 1.0f / 12.0f, 0.0f, -1.0f / 12.0f},
    {0.0f, F24, -1.0f / 12.0f, F24},
    {1.0f / 120.0f, -1.0f / 40.0f, 1.0f / 40.0f, -1.0f / 120.0f},
};
const Vec4 CURVATURE_POLY[7] = {
    {0.0f, -1.0f / 180.0f, 0.0f, 1.0f / 180.0f},
    {0.0f, -7.0f / 360.0f, 11.0f / 90.0f, -7.0f / 360.0f},
    {0.0f, -1.0f / 48.0f, -0.25f, 1.0f / 48.0f},
    {0.0f, 0.0f, 1.0f / 6.0f, 0.0f},
    {-1.0f / 144.0f, F24, -1.0f / 48.0f, -1.0f / 72.0f},
    {0.0f, 1.0f / 120.0f, -1.0f / 60.0f, 1.0f / 120.0f},
    {1.0f / 720.0f, -1.0f / 240.0f, 1.0f / 240.0f, -1.0f / 720.0f},
};

template <size_t N>
Vec4 horner(const Vec4 (&poly)[N], Vec4 f) {
    Vec4 acc = poly[N - 1];
    for (size_t k = N - 1; k-- > 0;) acc = acc * f + poly[k];
    return acc;
}

float glide(float from, float to, float t) {
    return (to - from) * t + from;
}

}  // namespace

CurveOsc CurveOsc::start(const Curve& curve, uint32_t start_phase) {
    CurveOsc osc;
    osc.segment = curve.segment_at(start_phase);
    osc.current = curve;
    osc.target = curve;
    for (size_t j = 0; j < Curve::MAX_SEGMENTS; ++j) {
        osc.bases[j] = static_cast<int64_t>(curve.starts[j]) * 65536;
    }
    osc.phase = start_phase;
    const float v = curve.value_at(start_phase) - curve.mean;
    osc.pipe = {v, v, 0.0f, 0.0f};
    return osc;
}

void CurveOsc::next_block(const Curve& curve, uint64_t len) {
    current = target;
    target = curve;
    if (target.count != current.count) {
        current = curve;
        segment = curve.count == 0
                      ? 0
                      : std::min<uint64_t>({segment, curve.count - 1, Curve::MAX_SEGMENTS - 1});
    }
    block_len = std::max<uint64_t>(len, 1);
    pos = 0;
    const auto divisor = static_cast<int64_t>(std::min<uint64_t>(block_len, INT64_MAX));
    for (size_t j = 0; j < Curve::MAX_SEGMENTS; ++j) {
        const auto from = static_cast<int64_t>(current.starts[j]);
        const auto to = static_cast<int64_t>(target.starts[j]);
        bases[j] = from * 65536;
        steps[j] = (to - from) * 65536 / divisor;
    }
}

void CurveOsc::render(uint32_t inc, std::span<float> out) {
    const int64_t step = std::max<uint32_t>(inc, 1);
    const float r = 1.0f / static_cast<float>(step);
    const float h = static_cast<float>(step) * 0x1p-32f;
    const uint64_t nseg = std::clamp<uint64_t>(target.count, 1, Curve::MAX_SEGMENTS);
    const float inv_len = 1.0f / static_cast<float>(block_len);
    const float mean_from = current.mean;
    const float mean_delta = target.mean - current.mean;

    // What the loop needs of the segment the phase is in; reloaded only when it changes.
    // The differences are those the glide would form each sample, so the bits are the same.
    int64_t start_base = 0, start_step = 0, end_base = 0, end_step = 0;
    bool ends_cycle = true;
    Vec4 coef_from{}, coef_delta{};
    auto enter = [&](uint64_t seg) {
        start_base = bases[seg];
        start_step = steps[seg];
        ends_cycle = seg + 1 >= nseg;
        if (!ends_cycle) {
            end_base = bases[seg + 1];
            end_step = steps[seg + 1];
        }
        std::memcpy(&coef_from, current.coefs[seg].data(), sizeof coef_from);
        Vec4 to;
        std::memcpy(&to, target.coefs[seg].data(), sizeof to);
        coef_delta = to - coef_from;
    };
    auto segment_end = [&](int64_t p) -> int64_t {
        return ends_cycle ? CYCLE : (end_step * p + end_base) >> 16;
    };
    enter(segment);

    Vec4 pipe_v;
    std::memcpy(&pipe_v, pipe.data(), sizeof pipe_v);
    for (float& sample : out) {
        pos = std::min(pos + 1, block_len);
        const auto p = static_cast<int64_t>(pos);
        const float t = static_cast<float>(pos) * inv_len;
        phase += step;

        int64_t e = segment_end(p);
        // Below one cycle per sample a sample crosses at most 14 boundaries.
        if (phase - e >= 0) {
            for (int crossing = 0; crossing < 15 && phase - e >= 0; ++crossing) {
                const float f = fl::clamp_keep_nan(static_cast<float>(phase - e) * r, 0.0f, 1.0f);
                segment = segment + 1 < nseg ? segment + 1 : 0;
                const float dv =
                    glide(current.value_jumps[segment], target.value_jumps[segment], t);
                const float ds =
                    glide(current.slope_jumps[segment], target.slope_jumps[segment], t);
                const float dc =
                    glide(current.curve_jumps[segment], target.curve_jumps[segment], t);
                const Vec4 fv = splat(f);
                pipe_v = pipe_v + splat(dv) * horner(VALUE_POLY, fv);
                pipe_v = pipe_v + splat(ds * h) * horner(SLOPE_POLY, fv);
                pipe_v = pipe_v + splat(dc * h * h) * horner(CURVATURE_POLY, fv);
                if (segment == 0) phase -= CYCLE;
                ends_cycle = segment + 1 >= nseg;
                if (!ends_cycle) {
                    end_base = bases[segment + 1];
                    end_step = steps[segment + 1];
                }
                e = segment_end(p);
            }
            enter(segment);
        }

        const int64_t s = (start_step * p + start_base) >> 16;
        const int64_t width = e - s < 2 ? 1 : e - s;
        const float x = fl::clamp_keep_nan(
            static_cast<float>(phase - s) / static_cast<float>(width), 0.0f, 1.0f);
        const Vec4 c = coef_delta * splat(t) + coef_from;
        const float mean = mean_delta * t + mean_from;
        const float plain = ((c[3] * x + c[2]) * x + c[1]) * x + c[0] - mean;

        sample += pipe_v[0];
        pipe_v = Vec4{pipe_v[1], pipe_v[2] + plain, pipe_v[3], 0.0f};
    }
    std::memcpy(pipe.data(), &pipe_v, sizeof pipe_v);
}

}  // namespace bw
