#pragma once

namespace quillo {

inline constexpr float PI_F = 3.1415927f;
inline constexpr float TWO_PI_F = 6.2831855f;
// log2(10) / 20: dB to a power of two.
inline constexpr float DB_TO_LOG2 = 0.1660964f;

}  // namespace quillo
