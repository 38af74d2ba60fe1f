#pragma once

namespace quillo {

// tanh by a Pade approximant; exactly +-1 beyond +-4.3731, where the rational
// would overshoot.
inline float pade_tanh(float v) {
    if (v >= 4.3731f) return 1.0f;
    if (v <= -4.3731f) return -1.0f;
    const float v2 = v * v;
    const float v4 = v2 * v2;
    const float v6 = v4 * v2;
    return v * (10395.0f + 1260.0f * v2 + 21.0f * v4) /
           (10395.0f + 4725.0f * v2 + 210.0f * v4 + v6);
}

}  // namespace quillo
