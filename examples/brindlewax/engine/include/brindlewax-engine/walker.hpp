#pragma once
#include <cstdint>

namespace bw {

// A uniform draw in [-1, 1) from one xorshift64* step of state.
double walk_draw(uint64_t& state);

// A slow, smooth random walk: cubic Hermite segments between random targets.
// Durations are in walk-rate units and never 0, so a fresh walker is stepped safely.
struct Walker {
    float p0 = 0.0f, p1 = 0.0f, p2 = 0.0f, p3 = 0.0f;  // targets; the walk runs from p1 to p2
    float a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;  // current segment
    float d0 = 1.0f, d1 = 1.0f, d2 = 1.0f;             // previous, current and next duration
    float x = 0.0f;                                    // position in the current segment

    float value() const { return ((a3 * x + a2) * x + a1) * x + a0; }

    // Advances one tick; each segment crossed consumes four draws from state.
    float step(float rate, uint64_t& state) {
        x = rate / d1 + x;
        // Most ticks stay inside the segment; this part is inlined into the walkers' loops.
        if (!(x >= 1.0f)) return value();
        return cross(state);
    }

    // Moves on past every segment end that x has reached, then refits.
    float cross(uint64_t& state);

    // Fresh targets, durations and a random position: sixteen draws from state.
    void restart(uint64_t& state);
};

}  // namespace bw
