#pragma once
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace fl {

// Float to integer: NaN gives 0, out of range saturates, otherwise truncates
// toward zero (so negatives give 0 for unsigned targets).
template <std::integral T, std::floating_point F>
constexpr T sat_cast(F x) {
    if (x != x) return T{0};
    constexpr F lo = static_cast<F>(std::numeric_limits<T>::min());
    // max() may not be representable in F; compare against 2^bits instead.
    constexpr F hi_excl = static_cast<F>(std::numeric_limits<T>::max() / 2 + 1) * F(2);
    if (x <= lo) return std::numeric_limits<T>::min();
    if (x >= hi_excl) return std::numeric_limits<T>::max();
    return static_cast<T>(x);
}

// min / max where a NaN operand loses (fmin / fmax semantics).
inline float fmin(float a, float b) {
    return std::fmin(a, b);
}
inline float fmax(float a, float b) {
    return std::fmax(a, b);
}
inline double fmin(double a, double b) {
    return std::fmin(a, b);
}
inline double fmax(double a, double b) {
    return std::fmax(a, b);
}

// "Limited to [lo, hi]": below lo gives lo, above hi gives hi, NaN passes unchanged.
template <std::floating_point F>
constexpr F clamp_keep_nan(F x, F lo, F hi) {
    if (x < lo) return lo;
    if (x > hi) return hi;
    return x;
}

// Rounding is always half away from zero, never the current rounding mode.
inline float round_half_away(float x) {
    return std::round(x);
}
inline double round_half_away(double x) {
    return std::round(x);
}

}  // namespace fl
