/*
 * Generates, normalises and reads back the point levels, segment weights and segment shapes of a
 * closed oscillator curve. random_shape caps the point count, fills a default CurveParams through
 * one of five archetype builders (harmonic, zigzag, ramp, pulse, scatter), repairs a one-segment
 * curve whose two ends match, and then calls normalise_shape. normalise_shape stretches the used
 * points to span -1..1 and resets the unused tail. random_shape_pair builds two such curves,
 * blends the second toward the first and writes both into the patch values.
 * curve_params_from_values reads one of them back.
 */
#include "brindlewax/random_patch_shapes.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "brindlewax-engine/curve.hpp"
#include "frescoline-base/numeric.hpp"

namespace bw {
namespace {

constexpr float PI = std::numbers::pi_v<float>;
constexpr float TWO_PI = 2.0f * std::numbers::pi_v<float>;
// Index of the closing point; the used points are 0..n, and every builder sets y[END] last.
constexpr size_t END = CURVE_POINTS - 1;

// Samples one sine cycle, started at a random phase, at points 0..n. It adds a random second
// harmonic of up to ±0.3 and per-point noise of up to ±0.4, and then picks each segment's shape
// from the levels at its two ends.
void harmonic(CurveParams& c, PatchRng& rng, uint64_t n) {
    const float phase = rng.u();
    const float second = rng.range(-0.3f, 0.3f);
    const float noise = rng.range(0.0f, 0.4f);
    // Runs to n+1, taking one extra rng draw and writing y[n+1]. Because n is at most END-1, that
    // index never passes END. Example: n=3 gives theta at 0, 1/4, 1/2, 3/4 and 1 of a turn, each
    // shifted by phase.
    for (uint64_t i = 0; i <= n + 1; ++i) {
        const float v = rng.u();
        const float theta = (static_cast<float>(i) / static_cast<float>(n + 1) + phase) * TWO_PI;
        // 2*noise*v - noise spreads v in 0..1 evenly over -noise..noise; e.g. noise 0.4 and v 0.25
        // add -0.2.
        const float value =
            std::sin(theta) + second * std::sin(2.0f * theta) + (2.0f * noise * v - noise);
        c.y[std::min<uint64_t>(i, END)] = value;
    }
    // Closes the curve on its first sample, replacing the i=n+1 write whenever n+1 equals END.
    c.y[END] = c.y[0];
    for (uint64_t i = 0; i <= n; ++i) c.weights[i] = rng.range(0.6f, 1.0f);
    for (uint64_t i = 0; i <= n; ++i) {
        const float a = c.y[i];
        // Segment n ends at the closing point END, not at y[n+1].
        const float b = i == n ? c.y[END] : c.y[i + 1];
        // A sign change between two points that both lie beyond ±0.5 gets Smooth. Otherwise a
        // segment whose end is at least as far from zero as its start gets Sine, and one moving
        // toward zero gets Cosine. Examples: 0.8 to -0.7 is Smooth, 0.2 to -0.6 is Sine, 0.9 to
        // 0.3 is Cosine.
        if (a * b < 0.0f && std::fabs(a) > 0.5f && std::fabs(b) > 0.5f)
            c.shapes[i] = SegmentShape::Smooth;
        else if (std::fabs(b) >= std::fabs(a))
            c.shapes[i] = SegmentShape::Sine;
        else
            c.shapes[i] = SegmentShape::Cosine;
    }
}

// Gives points levels of magnitude 0.2..1.0 whose sign flips after each point with chance 0.75, so
// about a quarter of neighbours share a sign. Segments are Linear with chance 0.7, and y[END]
// repeats y[0].
void zigzag(CurveParams& c, PatchRng& rng, uint64_t n) {
    bool positive = rng.u() < 0.5f;
    for (uint64_t i = 0; i <= n; ++i) {
        const float m = rng.range(0.2f, 1.0f);
        c.y[i] = positive ? m : -m;
        const float flip = rng.u();
        c.weights[i] = rng.range(0.25f, 1.0f);
        c.shapes[i] = rng.pick<SegmentShape>({{SegmentShape::Linear, 0.7f},
                                              {SegmentShape::Sine, 0.15f},
                                              {SegmentShape::Cosine, 0.15f}});
        if (flip < 0.75f) positive = !positive;
    }
    c.y[END] = c.y[0];
    // With chance 0.4, one segment picked by rng.below(n + 1) gets a far smaller weight of
    // 0.03..0.12.
    if (rng.u() < 0.4f) {
        const uint64_t k = rng.below(n + 1);
        c.weights[k] = rng.range(0.03f, 0.12f);
    }
}

// Rises from -d to d over points 0..n, with a random sin bow and per-point jitter, then returns to
// the start in one short segment n. d is +1 with chance 0.7, otherwise -1, so the ramp falls
// instead.
void ramp(CurveParams& c, PatchRng& rng, uint64_t n) {
    const float d = rng.u() < 0.7f ? 1.0f : -1.0f;
    const float bend = rng.range(-0.25f, 0.25f);
    for (uint64_t i = 0; i <= n; ++i) {
        // x runs 0..1 over the used points, and max keeps the divisor at 1 when n is 0. Example:
        // n=4, i=2 gives x=0.5, so with bend 0.2 and jitter g the level is (0.2 + 0 + g) * d.
        const float x = static_cast<float>(i) / static_cast<float>(std::max<uint64_t>(n, 1));
        // Point 0 takes no jitter, so y[0] is exactly -d: sin(0) is 0 and 2x-1 is -1.
        const float g = i == 0 ? 0.0f : rng.j();
        c.y[i] = (bend * std::sin(PI * x) + (2.0f * x - 1.0f) + g) * d;
    }
    c.y[END] = c.y[0];
    const SegmentShape rise = rng.pick<SegmentShape>(
        {{SegmentShape::Linear, 0.6f}, {SegmentShape::Sine, 0.2f}, {SegmentShape::Cosine, 0.2f}});
    if (n >= 1) {
        for (uint64_t i = 0; i < n; ++i) {
            c.weights[i] = rng.range(0.7f, 1.0f);
            c.shapes[i] = rise;
        }
        // Pins the last used point to d whatever jitter it drew, so segment n drops from d back to
        // y[END], which equals y[0] = -d.
        c.y[n] = d;
        // The return segment's weight grows with n: 0.16..0.6 for n=4, against 0.7..1.0 for each
        // rising segment.
        c.weights[n] = rng.range(0.04f, 0.15f) * static_cast<float>(n);
        c.shapes[n] = rng.u() < 0.6f ? SegmentShape::Linear : SegmentShape::Cosine;
    } else {
        c.y[0] = -d;
        c.y[END] = d;
        c.shapes[0] = rise;
    }
}

SegmentShape step_or_linear(PatchRng& rng, float step_probability) {
    return rng.u() < step_probability ? SegmentShape::Step : SegmentShape::Linear;
}

// Puts high on even points and low on odd points, with high in 0.6..1.0 and low in -1.0..-0.6.
// Segments are Step with chance 0.85.
void pulse(CurveParams& c, PatchRng& rng, uint64_t n) {
    const float high = rng.range(0.6f, 1.0f);
    const float low = -(0.6f + 0.4f * rng.u());
    for (uint64_t i = 0; i <= n; ++i) {
        c.y[i] = i % 2 == 1 ? low : high;
        c.weights[i] = rng.range(0.2f, 1.0f);
        c.shapes[i] = step_or_linear(rng, 0.85f);
    }
    // y[0] is always high because index 0 is even, so this also closes the curve on its start. For
    // n=0 both ends then match, and random_shape replaces them.
    c.y[END] = high;
}

// Draws an independent uniform level in -1..1 for each point, uses Step segments with chance 0.8,
// and closes the curve on y[0].
void scatter(CurveParams& c, PatchRng& rng, uint64_t n) {
    for (uint64_t i = 0; i <= n; ++i) {
        c.y[i] = rng.range(-1.0f, 1.0f);
        c.weights[i] = rng.range(0.3f, 1.0f);
        c.shapes[i] = step_or_linear(rng, 0.8f);
    }
    c.y[END] = c.y[0];
}

// Mid-point of two floats without intermediate rounding.
float midpoint(float lo, float hi) {
    // Adding in double keeps the sum exact and finite for any finite floats, even ones near the
    // float maximum.
    return static_cast<float>((static_cast<double>(lo) + static_cast<double>(hi)) / 2.0);
}

}  // namespace

CurveParams random_shape(PatchRng& rng, ShapeArchetype archetype, uint64_t n) {
    // The cap keeps the used points 0..n below the closing point, and keeps index n+1, which
    // harmonic writes, inside the array.
    n = std::min<uint64_t>(n, END - 1);
    CurveParams c = default_curve_params();
    switch (archetype) {
        case arch::ZIGZAG:
            zigzag(c, rng, n);
            break;
        case arch::RAMP:
            ramp(c, rng, n);
            break;
        case arch::PULSE:
            pulse(c, rng, n);
            break;
        case arch::SCATTER:
            scatter(c, rng, n);
            break;
        // Any archetype other than the four named ones builds a harmonic shape.
        default:
            harmonic(c, rng, n);
            break;
    }
    // A single segment that starts and ends at one level would be silent.
    if (archetype != arch::RAMP && n == 0 && c.y[0] == c.y[END]) {
        // Example: a pulse with n=0 has y[0] = y[END] = high > 0, so it becomes 1 at the start and
        // -1 at the end. A level of exactly 0 counts as low and becomes -1 then 1.
        const bool starts_high = c.y[0] > 0.0f;
        c.y[0] = starts_high ? 1.0f : -1.0f;
        c.y[END] = starts_high ? -1.0f : 1.0f;
    }
    // Runs after the repair, so the repaired ends are stretched together with the other levels.
    normalise_shape(c, n);
    return c;
}

// Maps the lowest of points 0..n and END to -1 and the highest to 1. It then zeroes the unused
// points and resets the unused segments to weight 1 and Linear. Example: lo -0.2 and hi 0.6 give
// scale 2.5 and mid 0.2, so 0.6 maps to 1 and -0.2 to -1.
void normalise_shape(CurveParams& shape, uint64_t n) {
    // Uses the same cap as random_shape, so callers may pass an uncapped count.
    n = std::min<uint64_t>(n, END - 1);
    // Seeding lo and hi from y[END] includes the closing point in the range even when it differs
    // from y[0].
    float lo = shape.y[END], hi = shape.y[END];
    for (uint64_t i = 0; i <= n; ++i) {
        lo = fl::fmin(lo, shape.y[i]);
        hi = fl::fmax(hi, shape.y[i]);
    }
    float scale = 1.0f, mid = 0.0f;
    // A span of 0.001 or less leaves scale 1 and mid 0, so a near-flat curve is only clamped to
    // -1..1, not divided by a tiny span.
    if (hi - lo > 0.001f) {
        scale = 2.0f / (hi - lo);
        mid = midpoint(lo, hi);
    }
    const auto stretch = [&](float y) {
        return fl::clamp_keep_nan((y - mid) * scale, -1.0f, 1.0f);
    };
    for (uint64_t i = 0; i <= n; ++i) shape.y[i] = stretch(shape.y[i]);
    shape.y[END] = stretch(shape.y[END]);
    // Points n+1..END-1 take no part in a curve of n+1 points, and zeroing them gives every curve
    // with the same n the same tail.
    for (uint64_t i = n + 1; i < END; ++i) shape.y[i] = 0.0f;
    // Segments 0..n are in use, with segment n closing onto END, so the reset starts at n+1.
    for (uint64_t i = n + 1; i < CURVE_SEGMENTS; ++i) {
        shape.weights[i] = 1.0f;
        shape.shapes[i] = SegmentShape::Linear;
    }
}

// Draws two archetypes, builds shapes a and b with the same n, and moves b toward a by mix. Both
// are stored as curves 0 and 1 of osc, together with the point count and the closed flag.
void random_shape_pair(PatchValues values, PatchRng& rng, uint64_t osc, uint64_t n,
                       ShapeArchetypeTable table_a, ShapeArchetypeTable table_b, float mix) {
    // The rng draws come in a fixed order: both archetypes first, then all of a's draws, then all
    // of b's.
    const ShapeArchetype kind_a = rng.weighted(table_a);
    const ShapeArchetype kind_b = rng.weighted(table_b);
    const CurveParams a = random_shape(rng, kind_a, n);
    CurveParams b = random_shape(rng, kind_b, n);
    // mix 1 makes b a copy of a, and mix 0 leaves b as drawn; e.g. mix 0.25 with a.y 1 and b.y -1
    // gives -0.5. Unused points are 0 in both curves, so they stay 0.
    for (size_t i = 0; i < CURVE_POINTS; ++i) b.y[i] = a.y[i] * mix + b.y[i] * (1.0f - mix);
    // The blend can pull b's levels inside -1..1, so b is stretched again; a is stored unchanged.
    normalise_shape(b, n);
    write_osc(values, osc, OscParam::Points, static_cast<float>(n));
    // Written as 1 for any n above 0, and as 0 when the curve is a single segment.
    write_osc(values, osc, OscParam::Closed, n != 0 ? 1.0f : 0.0f);
    write_curve_params(values, osc, 0, a);
    write_curve_params(values, osc, 1, b);
}

// Rebuilds curve number shape of osc from the flat parameter values and returns it together with
// its capped point count.
std::pair<CurveParams, uint64_t> curve_params_from_values(
    std::span<const float, PARAM_COUNT> values, uint64_t osc, uint8_t shape) {
    // sat_cast limits the stored float to the uint64 range before the same END-1 cap that
    // random_shape applies.
    const uint64_t n = std::min<uint64_t>(
        fl::sat_cast<uint64_t>(values[osc_index(osc, OscParam::Points)]), END - 1);
    CurveParams c = default_curve_params();
    for (uint64_t i = 0; i < CURVE_SEGMENTS; ++i) {
        c.weights[i] = values[osc_index(osc, OscParam::SegWeight, shape, i)];
        const auto code =
            fl::sat_cast<uint8_t>(values[osc_index(osc, OscParam::SegShape, shape, i)]);
        // Codes above 4 are capped at 4, so every stored value becomes one of the SegmentShape
        // values 0..4.
        c.shapes[i] = static_cast<SegmentShape>(std::min<uint8_t>(code, 4));
    }
    for (uint64_t i = 0; i < CURVE_POINTS; ++i)
        c.y[i] = values[osc_index(osc, OscParam::PointY, shape, i)];
    // With Closed at 0.5 or more, the closing point is forced to y[0], overriding the stored END
    // level.
    if (values[osc_index(osc, OscParam::Closed)] >= 0.5f) c.y[END] = c.y[0];
    return {c, n};
}

}  // namespace bw
