#pragma once
// The curve builder for any number of lanes. Each file that includes this compiles its own
// copy (everything here has internal linkage), so a file built for a wider instruction set
// keeps its code to itself.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "brindlewax-engine/curve.hpp"
#include "frescoline-base/lanes.hpp"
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

// Curves are built one at a time (V = float) or four or eight side by side (V = Float4 or
// Float8), lane j with its own morph and minimum width. Element-wise IEEE arithmetic in the
// same order gives every lane the bits of the one-at-a-time build.
using fl::Float4;
using fl::Float8;
using fl::Int4;
using fl::Int8;
using fl::LANE_COUNT;

template <typename V>
void set_lane(V& v, size_t j, float x) {
    if constexpr (std::is_same_v<V, float>) {
        v = x;
    } else {
        v[j] = x;
    }
}

template <typename V>
V splat(float x) {
    return V{} + x;
}

// fmin(fmax(x, 0), 1) as libm gives it, without the calls: between two zeros fmax gives
// its second operand, so -0 becomes +0, and a NaN loses.
inline float unit_morph(float x) {
    const float low = x > 0.0f ? x : 0.0f;
    return low <= 1.0f ? low : 1.0f;
}

// Phase starts: sat_cast<uint32_t>(double(x) * 2^32) on every lane. Scaling by 2^32 is exact
// in either precision and truncation of the same value agrees, so the float form keeps the bits.
template <typename V, typename I>
I phase_starts(V x) {
    const V v = x * 0x1p32f;
    const auto high = v >= 0x1p31f;
    const V low = high ? v - 0x1p31f : v;
    I k = __builtin_convertvector(low, I);
    k = high ? k ^ static_cast<int32_t>(0x80000000u) : k;
    k = v >= 0x1p32f ? I{} - 1 : k;
    return v > 0.0f ? k : I{};
}

// Lanes j and j + 4 of the transposed (c0, c1, c2, c3): each copy's four coefficients.
template <typename V>
std::array<V, 4> transpose4(const std::array<V, 4>& c) {
    if constexpr (LANE_COUNT<V> == 8) {
        using M = Int8;
        const V t0 = __builtin_shuffle(c[0], c[1], M{0, 8, 1, 9, 4, 12, 5, 13});
        const V t1 = __builtin_shuffle(c[0], c[1], M{2, 10, 3, 11, 6, 14, 7, 15});
        const V t2 = __builtin_shuffle(c[2], c[3], M{0, 8, 1, 9, 4, 12, 5, 13});
        const V t3 = __builtin_shuffle(c[2], c[3], M{2, 10, 3, 11, 6, 14, 7, 15});
        const M even{0, 1, 8, 9, 4, 5, 12, 13}, odd{2, 3, 10, 11, 6, 7, 14, 15};
        return {__builtin_shuffle(t0, t2, even), __builtin_shuffle(t0, t2, odd),
                __builtin_shuffle(t1, t3, even), __builtin_shuffle(t1, t3, odd)};
    } else {
        using M = Int4;
        const V t0 = __builtin_shuffle(c[0], c[1], M{0, 4, 1, 5});
        const V t1 = __builtin_shuffle(c[0], c[1], M{2, 6, 3, 7});
        const V t2 = __builtin_shuffle(c[2], c[3], M{0, 4, 1, 5});
        const V t3 = __builtin_shuffle(c[2], c[3], M{2, 6, 3, 7});
        const M even{0, 1, 4, 5}, odd{2, 3, 6, 7};
        return {__builtin_shuffle(t0, t2, even), __builtin_shuffle(t0, t2, odd),
                __builtin_shuffle(t1, t3, even), __builtin_shuffle(t1, t3, odd)};
    }
}

// Lanes 4h..4h+3 of v, h known when compiling so the lanes stay in registers.
template <size_t H, typename V>
Float4 quarter(const V& v) {
    if constexpr (LANE_COUNT<V> == 8) {
        return __builtin_shufflevector(v, v, 4 * H, 4 * H + 1, 4 * H + 2, 4 * H + 3);
    } else {
        return v;
    }
}

// f(std::integral_constant<size_t, j>) for every lane j, unrolled.
template <size_t L, typename F>
void for_lanes(F f) {
    [&]<size_t... J>(std::index_sequence<J...>) {
        (f(std::integral_constant<size_t, J>{}), ...);
    }
    (std::make_index_sequence<L>{});
}

// Where the tables start, and the layout that the eight-wide stores rely on.
constexpr size_t TABLES_OFFSET = offsetof(Curve, starts);
constexpr size_t TABLE_BYTES = Curve::MAX_SEGMENTS * sizeof(float);
static_assert(std::is_standard_layout_v<Curve>);
static_assert(offsetof(Curve, value_jumps) == TABLES_OFFSET + TABLE_BYTES);
static_assert(offsetof(Curve, slope_jumps) == TABLES_OFFSET + 2 * TABLE_BYTES);
static_assert(offsetof(Curve, curve_jumps) == TABLES_OFFSET + 3 * TABLE_BYTES);
static_assert(offsetof(Curve, mean) == TABLES_OFFSET + 4 * TABLE_BYTES);
static_assert(sizeof(uint32_t) == sizeof(float));

template <typename V>
void build_lanes(Curve* const* out, const CurveParams& a, const CurveParams& b, uint64_t points,
                 const float* morph, const uint32_t* min_width) {
    constexpr size_t L = LANE_COUNT<V>;
    constexpr size_t MAX = Curve::MAX_SEGMENTS;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(points, MAX - 1)) + 1;
    V m{}, wmin{};
    for (size_t j = 0; j < L; ++j) {
        set_lane(m, j, unit_morph(morph[j]));
        const auto width = static_cast<float>(static_cast<double>(min_width[j]) * 0x1p-32);
        set_lane(wmin, j, width > 0.0001f ? width : 0.0001f);
    }
    const V one_minus_m = 1.0f - m;
    auto lerp = [&](float pa, float pb) { return pb * m + pa * one_minus_m; };

    // Only the first n entries of these arrays are ever read.
    std::array<V, MAX> w;
    V sum{};
    for (size_t i = 0; i < n; ++i) {
        const V x = lerp(a.weights[i], b.weights[i]);
        // fmax(x, 0) without the call: a NaN or either zero gives +0.
        w[i] = x > 0.0f ? x : V{};
        sum = sum + w[i];
    }
    const V inv = 1.0f / sum;
    const float even = 1.0f / static_cast<float>(n);
    for (size_t i = 0; i < n; ++i) w[i] = sum > 0.0f ? w[i] * inv : splat<V>(even);

    // Value, slope and curvature at both ends of each segment, per cycle.
    std::array<std::array<V, 4>, MAX> coefs;
    std::array<V, MAX> vs, ve, s0, s1, k0, k1;
    V mean{};
    // The easing terms depend only on the pair of shapes, so runs of equal pairs share them.
    size_t pair = SIZE_MAX;
    V e1{}, e2{}, e3{}, e_mean{}, e_sum{};
    // Each segment starts where the one before it ends.
    V y1 = lerp(a.y[0], b.y[0]);
    for (size_t i = 0; i < n; ++i) {
        const size_t end = i + 1 == n ? CURVE_POINTS - 1 : i + 1;
        const V y0 = y1;
        y1 = lerp(a.y[end], b.y[end]);
        const V d = y1 - y0;
        const size_t sa = shape_index(a.shapes[i]);
        const size_t sb = shape_index(b.shapes[i]);
        if (sa * SHAPE_COUNT + sb != pair) {
            pair = sa * SHAPE_COUNT + sb;
            e1 = lerp(EASE1[sa], EASE1[sb]);
            e2 = lerp(EASE2[sa], EASE2[sb]);
            e3 = lerp(EASE3[sa], EASE3[sb]);
            e_mean = e3 * 0.25f + (e2 / 3.0f + e1 * 0.5f);
            e_sum = e1 + e2 + e3;
        }
        const V mu = e_mean * d + y0;
        const V wi = w[i];
        // Too narrow to keep its slope: held flat at its mean.
        const auto wide = wi >= wmin;
        const V zero{};
        const V r = 1.0f / wi;
        const V k = r * d * e2 * r * 2.0f;
        const V q = r * d * e3 * r * r;
        const V s = r * d * e1;
        coefs[i] = {wide ? y0 : mu, wide ? d * e1 : zero, wide ? d * e2 : zero,
                    wide ? d * e3 : zero};
        vs[i] = wide ? y0 : mu;
        ve[i] = wide ? e_sum * d + y0 : mu;
        s0[i] = wide ? s : zero;
        k0[i] = wide ? k : zero;
        s1[i] = wide ? (wi * 3.0f * q + k) * wi + s : zero;
        k1[i] = wide ? q * wi * 6.0f + k : zero;
        mean = mean + mu * wi;
    }

    V c{};
    std::array<V, MAX> cum;
    for (size_t i = 1; i < n; ++i) {
        c = c + w[i - 1];
        cum[i] = c;
    }
    std::array<V, MAX> value_jumps, slope_jumps, curve_jumps;
    for (size_t i = 0; i < n; ++i) {
        const size_t p = i == 0 ? n - 1 : i - 1;
        value_jumps[i] = vs[i] - ve[p];
        slope_jumps[i] = s0[i] - s1[p];
        curve_jumps[i] = k0[i] - k1[p];
    }
    if constexpr (std::is_same_v<V, float>) {
        Curve& o = *out[0];
        o.count = n;
        o.starts[0] = 0;
        for (size_t i = 1; i < n; ++i) {
            o.starts[i] = fl::sat_cast<uint32_t>(static_cast<double>(cum[i]) * 0x1p32);
        }
        for (size_t i = 0; i < n; ++i) {
            o.coefs[i] = {coefs[i][0], coefs[i][1], coefs[i][2], coefs[i][3]};
            o.value_jumps[i] = value_jumps[i];
            o.slope_jumps[i] = slope_jumps[i];
            o.curve_jumps[i] = curve_jumps[i];
        }
        o.mean = mean;
        for (size_t i = n; i < MAX; ++i) {
            o.starts[i] = Curve::NO_START;
            o.coefs[i] = {};
            o.value_jumps[i] = o.slope_jumps[i] = o.curve_jumps[i] = 0.0f;
        }
    } else {
        // Lanes become curves through shuffles in registers: reading single lanes back from
        // memory just written whole stalls the loads.
        using I = fl::IntLanes<L>;
        constexpr size_t ROWS = 8;
        static_assert(MAX < ROWS);
        std::array<V, ROWS> starts, values, slopes, curves;
        for (size_t i = 0; i < ROWS; ++i) {
            const bool used = i < n;
            const I start = i == 0 ? I{} : used ? phase_starts<V, I>(cum[i]) : I{} - 1;
            starts[i] = std::bit_cast<V>(start);
            values[i] = used ? value_jumps[i] : V{};
            slopes[i] = used ? slope_jumps[i] : V{};
            curves[i] = used ? curve_jumps[i] : V{};
        }
        if constexpr (L == 8) {
            // The four tables and the mean lie end to end, so each copy takes one eight-wide
            // row per table, in order: a row's eighth entry is the next table's first until
            // the last, whose eighth is the mean.
            static_assert(MAX + 1 == ROWS);
            curves[ROWS - 1] = mean;
            const std::array<std::array<V, ROWS>*, 4> tables{&starts, &values, &slopes, &curves};
            for (size_t k = 0; k < tables.size(); ++k) {
                const std::array<V, ROWS>& rows = *tables[k];
                const std::array<V, 4> low = transpose4<V>({rows[0], rows[1], rows[2], rows[3]});
                const std::array<V, 4> high = transpose4<V>({rows[4], rows[5], rows[6], rows[7]});
                for_lanes<4>([&](auto j) {
                    const V front =
                        __builtin_shufflevector(low[j], high[j], 0, 1, 2, 3, 8, 9, 10, 11);
                    const V back =
                        __builtin_shufflevector(low[j], high[j], 4, 5, 6, 7, 12, 13, 14, 15);
                    const size_t at = TABLES_OFFSET + k * TABLE_BYTES;
                    __builtin_memcpy(reinterpret_cast<char*>(out[j]) + at, &front, sizeof front);
                    __builtin_memcpy(reinterpret_cast<char*>(out[j + 4]) + at, &back, sizeof back);
                });
            }
        } else {
            // Row j of each table: lanes 0..3 of the first transpose, 4..6 of the second.
            auto store_rows = [&](const std::array<V, ROWS>& rows, auto field) {
                const std::array<V, 4> low = transpose4<V>({rows[0], rows[1], rows[2], rows[3]});
                const std::array<V, 4> high = transpose4<V>({rows[4], rows[5], rows[6], rows[7]});
                for_lanes<L>([&](auto j) {
                    float* to = reinterpret_cast<float*>(field(*out[j]));
                    const Float4 first = quarter<j / 4>(low[j % 4]);
                    const Float4 rest = quarter<j / 4>(high[j % 4]);
                    __builtin_memcpy(to, &first, sizeof first);
                    __builtin_memcpy(to + 4, &rest, sizeof(float) * (MAX - 4));
                });
            };
            store_rows(starts, [](Curve& o) { return o.starts.data(); });
            store_rows(values, [](Curve& o) { return o.value_jumps.data(); });
            store_rows(slopes, [](Curve& o) { return o.slope_jumps.data(); });
            store_rows(curves, [](Curve& o) { return o.curve_jumps.data(); });
            for (size_t j = 0; j < L; ++j) out[j]->mean = mean[j];
        }
        size_t done = 0;
        if constexpr (L == 8) {
            // Two segments' coefficients lie end to end: one eight-wide write per copy.
            static_assert(sizeof(Curve::coefs) == MAX * 4 * sizeof(float));
            for (; done + 2 <= MAX; done += 2) {
                const std::array<V, 4> t = transpose4(done < n ? coefs[done] : std::array<V, 4>{});
                const std::array<V, 4> u =
                    transpose4(done + 1 < n ? coefs[done + 1] : std::array<V, 4>{});
                for_lanes<4>([&](auto j) {
                    const V front = __builtin_shufflevector(t[j], u[j], 0, 1, 2, 3, 8, 9, 10, 11);
                    const V back = __builtin_shufflevector(t[j], u[j], 4, 5, 6, 7, 12, 13, 14, 15);
                    __builtin_memcpy(out[j]->coefs[done].data(), &front, sizeof front);
                    __builtin_memcpy(out[j + 4]->coefs[done].data(), &back, sizeof back);
                });
            }
        }
        for (size_t i = done; i < MAX; ++i) {
            const std::array<V, 4> t = transpose4(i < n ? coefs[i] : std::array<V, 4>{});
            for_lanes<L>([&](auto j) {
                const Float4 c = quarter<j / 4>(t[j % 4]);
                __builtin_memcpy(out[j]->coefs[i].data(), &c, sizeof c);
            });
        }
        for (size_t j = 0; j < L; ++j) out[j]->count = n;
    }
}

}  // namespace

// Eight builds side by side; built for AVX2, so only called where the processor has it.
void build8_avx2(Curve* const* out, const CurveParams& a, const CurveParams& b, uint64_t points,
                 const float* morph, const uint32_t* min_width);

}  // namespace bw
