#include "brindlewax-engine/curve.hpp"

#include <algorithm>
#include <bit>

#include "frescoline-base/numeric.hpp"

namespace bw {
namespace {

// Easing e(x) = e1 x + e2 x^2 + e3 x^3 of each SegmentShape. The irrational entries are
// pi/2, 3 - pi, 3 - pi/2 and pi/2 - 2 computed in f32 from the f32 pi; kept as bit patterns.
const float HALF_PI = std::bit_cast<float>(0x3FC90FDBu);
const float THREE_MINUS_PI = std::bit_cast<float>(0xBE10FDB0u);
const float THREE_MINUS_HALF_PI = std::bit_cast<float>(0x3FB6F025u);
const float HALF_PI_MINUS_TWO = std::bit_cast<float>(0xBEDBC094u);

constexpr size_t SHAPE_COUNT = 5;
const std::array<float, SHAPE_COUNT> EASE1 = {0.0f, 1.0f, HALF_PI, 0.0f, 0.0f};
const std::array<float, SHAPE_COUNT> EASE2 = {0.0f, 0.0f, THREE_MINUS_PI, THREE_MINUS_HALF_PI,
                                              3.0f};
const std::array<float, SHAPE_COUNT> EASE3 = {0.0f, 0.0f, HALF_PI_MINUS_TWO, HALF_PI_MINUS_TWO,
                                              -2.0f};

// Shapes past the table read as the last one rather than outside it.
size_t shape_index(SegmentShape s) {
    return std::min<size_t>(static_cast<size_t>(s), SHAPE_COUNT - 1);
}

struct Morph {
    float m;
    float operator()(float pa, float pb) const { return pb * m + pa * (1.0f - m); }
};

}  // namespace

CurveParams default_curve_params() {
    CurveParams p;
    p.weights.fill(1.0f);
    p.y = {-1.0f,       -5.0f / 7.0f, -3.0f / 7.0f, -1.0f / 7.0f,
           1.0f / 7.0f, 3.0f / 7.0f,  5.0f / 7.0f,  1.0f};
    p.shapes.fill(SegmentShape::Linear);
    return p;
}

void Curve::build(Curve& out, const CurveParams& a, const CurveParams& b, uint64_t points,
                  float morph, uint32_t min_width) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(points, MAX_SEGMENTS - 1)) + 1;
    out.count = n;
    const Morph lerp{fl::fmin(fl::fmax(morph, 0.0f), 1.0f)};
    const float wmin =
        fl::fmax(static_cast<float>(static_cast<double>(min_width) * 0x1p-32), 0.0001f);

    std::array<float, MAX_SEGMENTS> w{};
    float sum = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        w[i] = fl::fmax(lerp(a.weights[i], b.weights[i]), 0.0f);
        sum = sum + w[i];
    }
    if (sum > 0.0f) {
        const float inv = 1.0f / sum;
        for (size_t i = 0; i < n; ++i) w[i] = w[i] * inv;
    } else {
        for (size_t i = 0; i < n; ++i) w[i] = 1.0f / static_cast<float>(n);
    }

    // Value, slope and curvature at both ends of each segment, per cycle.
    std::array<float, MAX_SEGMENTS> vs{}, ve{}, s0{}, s1{}, k0{}, k1{};
    float mean = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        const size_t end = i + 1 == n ? CURVE_POINTS - 1 : i + 1;
        const float y0 = lerp(a.y[i], b.y[i]);
        const float y1 = lerp(a.y[end], b.y[end]);
        const float d = y1 - y0;
        const size_t sa = shape_index(a.shapes[i]);
        const size_t sb = shape_index(b.shapes[i]);
        const float e1 = lerp(EASE1[sa], EASE1[sb]);
        const float e2 = lerp(EASE2[sa], EASE2[sb]);
        const float e3 = lerp(EASE3[sa], EASE3[sb]);
        const float mu = (e3 * 0.25f + (e2 / 3.0f + e1 * 0.5f)) * d + y0;
        const float wi = w[i];
        if (wi >= wmin) {
            out.coefs[i] = {y0, d * e1, d * e2, d * e3};
            vs[i] = y0;
            ve[i] = (e1 + e2 + e3) * d + y0;
            const float r = 1.0f / wi;
            s0[i] = r * d * e1;
            k0[i] = r * d * e2 * r * 2.0f;
            const float q = r * d * e3 * r * r;
            s1[i] = (wi * 3.0f * q + k0[i]) * wi + s0[i];
            k1[i] = q * wi * 6.0f + k0[i];
        } else {
            // Too narrow to keep its slope: held flat at its mean.
            out.coefs[i] = {mu, 0.0f, 0.0f, 0.0f};
            vs[i] = ve[i] = mu;
            s0[i] = s1[i] = k0[i] = k1[i] = 0.0f;
        }
        mean = mean + mu * wi;
    }

    out.starts[0] = 0;
    float c = 0.0f;
    for (size_t i = 1; i < n; ++i) {
        c = c + w[i - 1];
        out.starts[i] = fl::sat_cast<uint32_t>(static_cast<double>(c) * 0x1p32);
    }
    for (size_t i = 0; i < n; ++i) {
        const size_t j = i == 0 ? n - 1 : i - 1;
        out.value_jumps[i] = vs[i] - ve[j];
        out.slope_jumps[i] = s0[i] - s1[j];
        out.curve_jumps[i] = k0[i] - k1[j];
    }
    out.mean = mean;
    for (size_t i = n; i < MAX_SEGMENTS; ++i) {
        out.starts[i] = NO_START;
        out.coefs[i] = {};
        out.value_jumps[i] = out.slope_jumps[i] = out.curve_jumps[i] = 0.0f;
    }
}

uint64_t Curve::segment_at(uint32_t phase) const {
    const uint64_t last = count == 0 ? 0 : std::min<uint64_t>(count, MAX_SEGMENTS) - 1;
    for (uint64_t i = 0; i < last; ++i) {
        if (phase < starts[i + 1]) return i;
    }
    return last;
}

float Curve::value_at(uint32_t phase) const {
    const uint64_t last = count == 0 ? 0 : std::min<uint64_t>(count, MAX_SEGMENTS) - 1;
    const uint64_t s = segment_at(phase);
    const uint64_t end = s < last ? starts[s + 1] : (uint64_t{1} << 32);
    uint64_t width = end - starts[s];
    if (width == 0) width = 1;
    const auto x =
        static_cast<float>(static_cast<double>(phase - starts[s]) / static_cast<double>(width));
    const auto& c = coefs[s];
    return ((c[3] * x + c[2]) * x + c[1]) * x + c[0];
}

}  // namespace bw
