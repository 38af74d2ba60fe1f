#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <tuple>
#include <utility>
#include <vector>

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

// Feeds `samples` stereo samples from input(i) to a unit's block form and to
// a twin sample by sample, in blocks of uneven lengths; the first sample where
// they differ fails the test.
template <class Input, class Block, class One>
void expect_blocks_match(size_t samples, Input input, Block block, One one) {
    for (size_t done = 0, n = 1; done < samples; done += n, n = n % 300 + 37) {
        std::vector<float> l(n), r(n);
        for (size_t i = 0; i < n; ++i) std::tie(l[i], r[i]) = input(i);
        std::vector<float> bl = l, br = r;
        block(bl.data(), br.data(), n);
        for (size_t i = 0; i < n; ++i) {
            const auto [a, b] = one(l[i], r[i]);
            ASSERT_EQ(a, bl[i]) << done + i;
            ASSERT_EQ(b, br[i]) << done + i;
        }
    }
}

}  // namespace quillo::testing
