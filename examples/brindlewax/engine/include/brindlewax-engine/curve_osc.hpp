#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "brindlewax-engine/curve.hpp"
#include "frescoline-base/isa.hpp"

namespace bw {

// Plays a Curve without aliasing from its corners: at every segment boundary the phase
// crosses, band-limiting corrections for the jumps in value, slope and curvature go into
// a four-sample pipeline. Within a control block it glides from the previous curve to
// the next one. The output has no DC and is two samples late. [audio-thread] No
// allocation, no reset needed (the pipeline drains by itself).
struct CurveOsc {
    static constexpr int64_t CYCLE = int64_t{1} << 32;

    Curve current{};                                   // the curve at the start of the block
    Curve target{};                                    // the curve at the end of the block
    std::array<int64_t, Curve::MAX_SEGMENTS> bases{};  // segment starts, 16.16
    std::array<int64_t, Curve::MAX_SEGMENTS> steps{};  // their change per sample, 16.16
    uint64_t block_len = 1;
    uint64_t pos = 0;
    int64_t phase = 0;  // 2^32 per cycle, in [0, 2^32)
    uint64_t segment = 0;
    alignas(16) std::array<float, 4> pipe{};  // P0 is heard now, P3 three samples later

    // A fresh oscillator at phase on curve; it begins at the curve's value instead of 0.
    static CurveOsc start(const Curve& curve, uint32_t phase);

    // The curve to reach at the end of the next block of len samples. A curve with another
    // segment count cannot glide and is taken at once.
    void next_block(const Curve& curve, uint64_t len);
    // The same in two steps, so that the next curve is built in place: begin_block() makes
    // the target the start and gives it to be overwritten, commit_block() takes it.
    Curve& begin_block() {
        current = target;
        return target;
    }
    void commit_block(uint64_t len);

    // Adds out.size() samples into out at inc phase units per sample (0 acts as 1; the synth
    // keeps it within 0..2^31). Calls within a block continue where the last one stopped.
    // In the instruction set isa, the same bits on each; asking for a wider one than the
    // processor has takes the widest it has. SSE2 plays four samples per instruction, AVX2
    // and AVX-512 eight.
    void render(uint32_t inc, std::span<float> out, fl::Isa isa);
};

// The eight unison copies of one oscillator of a stack, all on the silent curve at phase 0.
struct OscBank {
    static constexpr size_t COPIES = 8;
    std::array<CurveOsc, COPIES> oscs{};

    // Renders the copies whose bit is set in active, count samples each: out[j * count + k]
    // becomes copy j's sample k, the same bits as render() on each into zeros. The rows of
    // the other copies are left alone. Copies on the same block position run side by side.
    // In the instruction set isa, as CurveOsc::render: SSE2 plays four copies per
    // instruction, AVX2 and AVX-512 eight.
    void render(const std::array<uint32_t, COPIES>& incs, uint32_t active, std::span<float> out,
                size_t count, fl::Isa isa);
};

}  // namespace bw
