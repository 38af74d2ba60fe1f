#pragma once
#include <bit>
#include <cstdint>

namespace quillo {

// Smallest power of two at or above n (1 for n = 0).
inline uint64_t next_pow2(uint64_t n) {
    return n <= 1 ? 1 : std::bit_ceil(n);
}

}  // namespace quillo
