/*
 * Builds smooth random walks from cubic segments. Each Walker holds four targets p0..p3 and three
 * segment durations d0..d2, and fits a cubic a0..a3 for the segment from p1 to p2, read at a
 * position x that runs from 0 towards 1. restart fills a walker with fresh draws. step_lanes
 * advances many walkers stored field by field in rows of pad floats: it evaluates eight lanes at
 * once and copies out a scalar Walker only for lanes whose x reached 1, where cross shifts new
 * targets in. All draws come from one shared xorshift64* state, so the order of lanes and calls
 * fixes the sequence.
 */
#include "brindlewax-engine/walker.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "frescoline-base/lanes.hpp"
#include "frescoline-base/rng.hpp"

namespace bw {
namespace {

// Gain that brings the Hermite overshoot of three-uniform targets back near their range.
const float HERMITE_GAIN = std::bit_cast<float>(0x3F8D83B6u);  // 1.105582

// Sum of three uniforms: a bell-shaped target in (-3, 3).
float draw_target(uint64_t& state) {
    // Each draw lies in [-1, 1), so the sum lies in (-3, 3). The fixed addition order keeps the
    // result the same everywhere.
    const double u1 = walk_draw(state);
    const double u2 = walk_draw(state);
    const double u3 = walk_draw(state);
    return static_cast<float>(u3 + (u2 + u1));
}

void fit_segment(Walker& w) {
    // The tangents are centred differences scaled by the segment's share of the neighbouring
    // durations. With the cubic a0 + a1 x + a2 x² + a3 x³, x = 0 gives p1 and x = 1 gives p2, both
    // times HERMITE_GAIN.
    const float m1 = (w.p2 - w.p0) * w.d1 / (w.d0 + w.d1);
    const float m2 = (w.p3 - w.p1) * w.d1 / (w.d1 + w.d2);
    w.a0 = w.p1 * HERMITE_GAIN;
    w.a1 = m1 * HERMITE_GAIN;
    w.a2 = (3.0f * (w.p2 - w.p1) - m1 - m1 - m2) * HERMITE_GAIN;
    w.a3 = (2.0f * (w.p1 - w.p2) + m1 + m2) * HERMITE_GAIN;
}

}  // namespace

double walk_draw(uint64_t& state) {
    // An arithmetic shift keeps the sign and 53 bits, so the result lies in [-1, 1) in steps of
    // 2^-52.
    const auto bits = static_cast<int64_t>(fl::xorshift64star(state));
    return static_cast<double>(bits >> 11) * 0x1p-52;
}

float Walker::cross(uint64_t& state) {
    // Written so that a NaN position ends the loop.
    while (x >= 1.0f) {
        const double u1 = walk_draw(state);
        const double u2 = walk_draw(state);
        const double u3 = walk_draw(state);
        const double u4 = walk_draw(state);
        // Each crossing uses four draws: three for the new target and one for the new duration,
        // which lies in [0.5, 1.5).
        p0 = p1;
        p1 = p2;
        p2 = p3;
        p3 = static_cast<float>(u3 + (u2 + u1));
        // The overshoot carries into the next segment in time, not in position.
        x = (x - 1.0f) * d1;
        d0 = d1;
        d1 = d2;
        d2 = static_cast<float>(u4) * 0.5f + 1.0f;
        // The overshoot is rescaled from old time to the new segment. For example, x = 1.2 with
        // old d1 = 1.0 and new d1 = 0.8 gives 0.2 / 0.8 = 0.25.
        x = x / d1;
    }
    fit_segment(*this);
    return value();
}

void Walker::restart(uint64_t& state) {
    p0 = draw_target(state);
    p1 = draw_target(state);
    p2 = draw_target(state);
    p3 = draw_target(state);
    // sqrt of [0.25, 2.25) keeps d1 in [0.5, 1.5), the same range as d0 and d2. x starts somewhere
    // in [0, 1).
    d1 = std::sqrt(static_cast<float>(walk_draw(state)) + 1.0f + 0.25f);
    d0 = static_cast<float>(walk_draw(state)) * 0.5f + 1.0f;
    d2 = static_cast<float>(walk_draw(state)) * 0.5f + 1.0f;
    x = (static_cast<float>(walk_draw(state)) + 1.0f) * 0.5f;
    fit_segment(*this);
}

// The lanes below are always inlined into each instruction set's function, so no vector
// crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {
using fl::Float8;
using fl::Int8;
using fl::load_lanes;
using fl::store_lanes;

// The field indices match WALKER_FIELDS, and the static_assert checks that they do. Row f starts
// at fields + f * pad.
enum Field : size_t { A0 = 4, A1, A2, A3, D1 = 9, X = 11 };
static_assert(WALKER_FIELDS[A0] == &Walker::a0 && WALKER_FIELDS[A3] == &Walker::a3 &&
              WALKER_FIELDS[D1] == &Walker::d1 && WALKER_FIELDS[X] == &Walker::x);

// Inlined into one function per instruction set.
[[gnu::always_inline]] inline void step_lanes(float* fields, size_t pad, size_t count,
                                              const float* rates, uint64_t& state, float* values) {
    float* const x = fields + X * pad;
    const float* const d1 = fields + D1 * pad;
    const float* const a0 = fields + A0 * pad;
    const float* const a1 = fields + A1 * pad;
    const float* const a2 = fields + A2 * pad;
    const float* const a3 = fields + A3 * pad;
    // All pad lanes are advanced and stored, but values are written only for the first count
    // lanes.
    for (size_t c = 0; c < pad; c += 8) {
        const Float8 xc =
            load_lanes<Float8>(rates + c) / load_lanes<Float8>(d1 + c) + load_lanes<Float8>(x + c);
        store_lanes(x + c, xc);
        const Float8 k3 = load_lanes<Float8>(a3 + c), k2 = load_lanes<Float8>(a2 + c);
        const Float8 k1 = load_lanes<Float8>(a1 + c), k0 = load_lanes<Float8>(a0 + c);
        // The cubic uses the coefficients from before any crossing. Crossed lanes replace this
        // value with the one cross returns.
        const Float8 v = ((k3 * xc + k2) * xc + k1) * xc + k0;
        const Int8 crossed = xc >= 1.0f;
        const auto halves = std::bit_cast<std::array<uint64_t, 4>>(crossed);
        const bool any = (halves[0] | halves[1] | halves[2] | halves[3]) != 0;
        const size_t live = std::min<size_t>(8, count - c);
        if (!any) {
            if (live == 8) {
                store_lanes(values + c, v);
            } else {
                for (size_t j = 0; j < live; ++j) values[c + j] = v[j];
            }
            continue;
        }
        for (size_t j = 0; j < live; ++j) {
            if (!crossed[j]) {
                values[c + j] = v[j];
                continue;
            }
            // Crossed lanes are handled in lane order, which fixes the order of draws from the
            // shared state.
            Walker w = lane_walker(fields, pad, c + j);
            values[c + j] = w.cross(state);
            set_lane_walker(fields, pad, c + j, w);
        }
    }
}

void step_walker_lanes_sse2(float* fields, size_t pad, size_t count, const float* rates,
                            uint64_t& state, float* values) {
    step_lanes(fields, pad, count, rates, state, values);
}

[[gnu::target("avx2")]] void step_walker_lanes_avx2(float* fields, size_t pad, size_t count,
                                                    const float* rates, uint64_t& state,
                                                    float* values) {
    step_lanes(fields, pad, count, rates, state, values);
}

}  // namespace

void step_walker_lanes(float* fields, size_t pad, size_t count, const float* rates, uint64_t& state,
                       float* values, fl::Isa isa) {
    (fl::usable_isa(isa) >= fl::Isa::Avx2 ? step_walker_lanes_avx2 : step_walker_lanes_sse2)(
        fields, pad, count, rates, state, values);
}

}  // namespace bw
