#pragma once
#include <cstdint>

namespace quillo {

// Consecutive samples whose two inputs were both exactly zero, up to FULL.
struct SilenceCounter {
    static constexpr uint32_t FULL = 128;
    uint32_t count = 0;

    void update(float l, float r) {
        if (l == 0.0f && r == 0.0f) {
            if (count < FULL) ++count;
        } else {
            count = 0;
        }
    }
    bool full() const { return count >= FULL; }
    void reset() { count = 0; }
};

}  // namespace quillo
