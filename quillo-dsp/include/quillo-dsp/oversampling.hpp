#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "quillo-dsp/oversampling_taps.hpp"

namespace quillo {

// 2x interpolator on the even and odd phases of the prototype (gain 2 so the
// zero-stuffed signal keeps its level). The input ring is stored twice so each
// dot product reads one contiguous run.
class Upsampler2x {
public:
    static constexpr size_t RING = 48;
    static constexpr size_t EVEN_TAPS = 43;
    static constexpr size_t ODD_TAPS = 42;

    void reset();
    // One input sample gives two output samples, phase 0 first.
    std::pair<float, float> process(float x);

private:
    std::array<float, 2 * RING> ring_{};
    uint64_t position_ = 0;
};

// 2x decimator: takes two oversampled samples (a earlier, b later) and gives
// one sample at the base rate.
class Downsampler2x {
public:
    static constexpr size_t RING = OVERSAMPLING_TAPS.size();

    void reset();
    float process(float a, float b);

private:
    void push(float x);

    std::array<float, 2 * RING> ring_{};
    uint64_t position_ = 0;
};

}  // namespace quillo
