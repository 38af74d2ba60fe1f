#pragma once
#include <cmath>
#include <cstdint>
#include <numbers>

#include "frescoline-base/rng.hpp"

namespace quillo::testing {

// Uniform noise in [-1, 1).
class Noise {
public:
    explicit Noise(uint64_t seed) : state_(fl::splitmix64_seed(seed)) {}
    float next() {
        return static_cast<float>(fl::xorshift64star(state_) >> 40) / 8388608.0f - 1.0f;
    }

private:
    uint64_t state_;
};

inline float sine(double freq_hz, double rate, size_t n, double amp = 1.0) {
    return static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * freq_hz * n / rate));
}

inline double to_db(double x) {
    return 20.0 * std::log10(x);
}

}  // namespace quillo::testing
