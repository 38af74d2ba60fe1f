#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "frescoline-base/isa.hpp"
#include "quillo-dsp/oversampling_taps.hpp"

namespace quillo {

// The last TAPS input samples, newest first, in one contiguous run so each dot
// product reads straight through. New samples go below the newest; when the
// room below runs out the run moves back to the top.
template <size_t TAPS, size_t ROOM>
class FilterHistory {
public:
    void reset() {
        data_.fill(0.0f);
        newest_ = ROOM;
    }
    // Makes room for n more samples (n <= ROOM) without a move in between.
    void reserve(size_t n) {
        if (newest_ >= n) return;
        for (size_t k = TAPS; k-- > 0;) data_[ROOM + k] = data_[newest_ + k];
        newest_ = ROOM;
    }
    void push(float x) { data_[--newest_] = x; }
    // The run whose first element is the sample pushed `back` pushes ago.
    const float* at(size_t back) const { return data_.data() + newest_ + back; }

private:
    std::array<float, ROOM + TAPS> data_{};
    size_t newest_ = ROOM;
};

// 2x interpolator on the even and odd phases of the prototype (gain 2 so the
// zero-stuffed signal keeps its level).
class Upsampler2x {
public:
    static constexpr size_t EVEN_TAPS = 43;
    static constexpr size_t ODD_TAPS = 42;
    // Most input samples of one call of the block form.
    static constexpr size_t MAX_BLOCK = 256;

    explicit Upsampler2x(fl::Isa isa) : isa_(fl::usable_isa(isa)) {}

    void reset();
    // One input sample gives two output samples, phase 0 first.
    std::pair<float, float> process(float x);
    // n input samples (n <= MAX_BLOCK) give 2n output samples.
    void process(const float* in, float* out, size_t n);

private:
    FilterHistory<EVEN_TAPS, MAX_BLOCK> history_;
    fl::Isa isa_;
};

// 2x decimator: takes two oversampled samples (a earlier, b later) and gives
// one sample at the base rate.
class Downsampler2x {
public:
    static constexpr size_t TAPS = OVERSAMPLING_TAPS.size();
    static constexpr size_t MAX_BLOCK = 256;

    explicit Downsampler2x(fl::Isa isa) : isa_(fl::usable_isa(isa)) {}

    void reset();
    float process(float a, float b);
    // 2n oversampled samples (n <= MAX_BLOCK) give n samples.
    void process(const float* in, float* out, size_t n);

private:
    FilterHistory<TAPS, 2 * MAX_BLOCK> history_;
    fl::Isa isa_;
};

}  // namespace quillo
