#include "brindlewax-engine/walker.hpp"

#include <bit>
#include <cmath>

#include "frescoline-base/rng.hpp"

namespace bw {
namespace {

// Gain that brings the Hermite overshoot of three-uniform targets back near their range.
const float HERMITE_GAIN = std::bit_cast<float>(0x3F8D83B6u);  // 1.105582

// Sum of three uniforms: a bell-shaped target in (-3, 3).
float draw_target(uint64_t& state) {
    const double u1 = walk_draw(state);
    const double u2 = walk_draw(state);
    const double u3 = walk_draw(state);
    return static_cast<float>(u3 + (u2 + u1));
}

void fit_segment(Walker& w) {
    const float m1 = (w.p2 - w.p0) * w.d1 / (w.d0 + w.d1);
    const float m2 = (w.p3 - w.p1) * w.d1 / (w.d1 + w.d2);
    w.a0 = w.p1 * HERMITE_GAIN;
    w.a1 = m1 * HERMITE_GAIN;
    w.a2 = (3.0f * (w.p2 - w.p1) - m1 - m1 - m2) * HERMITE_GAIN;
    w.a3 = (2.0f * (w.p1 - w.p2) + m1 + m2) * HERMITE_GAIN;
}

}  // namespace

double walk_draw(uint64_t& state) {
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
        p0 = p1;
        p1 = p2;
        p2 = p3;
        p3 = static_cast<float>(u3 + (u2 + u1));
        // The overshoot carries into the next segment in time, not in position.
        x = (x - 1.0f) * d1;
        d0 = d1;
        d1 = d2;
        d2 = static_cast<float>(u4) * 0.5f + 1.0f;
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
    d1 = std::sqrt(static_cast<float>(walk_draw(state)) + 1.0f + 0.25f);
    d0 = static_cast<float>(walk_draw(state)) * 0.5f + 1.0f;
    d2 = static_cast<float>(walk_draw(state)) * 0.5f + 1.0f;
    x = (static_cast<float>(walk_draw(state)) + 1.0f) * 0.5f;
    fit_segment(*this);
}

}  // namespace bw
