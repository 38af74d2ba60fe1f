#include "brindlewax-engine/voice_math.hpp"

#include <cmath>

#include "frescoline-base/numeric.hpp"

namespace bw {

PanGain pan_law(float p) {
    return {std::sqrt(1.0f - p), std::sqrt(1.0f + p)};
}

float velocity_gain(float velocity, float amount, VelocityCurve law) {
    const float v = fl::fmin(fl::fmax(velocity, 0.0f), 1.0f);
    const float a = fl::fmin(fl::fmax(amount, 0.0f), 1.0f);
    const float shaped = law == VelocityCurve::Exp ? v * v : v;
    return 1.0f - (1.0f - shaped) * a;
}

uint32_t phase_increment(float cents, float sample_rate) {
    const double inc = 440.0 * std::exp2(static_cast<double>(cents) / 1200.0) /
                       static_cast<double>(sample_rate) * 4294967296.0;
    // NaN (a broken sample rate) lands on the floor like any other underflow.
    const double limited = fl::fmin(fl::fmax(inc, 0.0), 2147483648.0);
    return static_cast<uint32_t>(limited);
}

}  // namespace bw
