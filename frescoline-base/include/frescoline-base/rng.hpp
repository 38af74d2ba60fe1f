#pragma once
#include <cstdint>

namespace fl {

// One xorshift64* step: advances the state and returns the scrambled output.
constexpr uint64_t xorshift64star(uint64_t& state) {
    uint64_t x = state;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    state = x;
    return x * 0x2545F4914F6CDD1DULL;
}

// SplitMix64 finaliser used to turn seeds into xorshift states; 0 would lock
// xorshift at 0 forever, so it becomes 1.
constexpr uint64_t splitmix64_seed(uint64_t z) {
    z ^= z >> 30;
    z *= 0xBF58476D1CE4E5B9ULL;
    z ^= z >> 27;
    z *= 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return z == 0 ? 1 : z;
}

}  // namespace fl
