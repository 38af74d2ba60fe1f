/*
 * Seeds a stack's random sources for its slot. Each oscillator gets walkers from the patch seed,
 * with the second oscillator's seed xored by OSC2_SEED_XOR, and a drift bank from drift_generator.
 * One seed therefore gives each slot and each oscillator its own repeatable sequence.
 */
#include "brindlewax-engine/stack.hpp"

#include "frescoline-base/rng.hpp"

namespace bw {

uint64_t drift_generator(uint64_t seed, uint64_t slot, size_t osc) {
    // The two oscillators xor in different salts, so they draw separate drift sequences from the
    // same slot.
    const uint64_t salt = osc == 0 ? 0xD81F7ED500000000ULL : 0x786963B178BD642FULL;
    return fl::splitmix64_seed((slot * 0x9E3779B97F4A7C15ULL - 0x61C8864680B583EBULL) ^ seed ^
                               salt);
}

Stack::Stack(uint64_t seed, uint64_t slot, float control_rate) : lfo1(slot, control_rate) {
    for (size_t i = 0; i < oscs.size(); ++i) {
        oscs[i].walkers = WalkerSet(i == 0 ? seed : seed ^ OSC2_SEED_XOR, slot);
        oscs[i].drift = DriftBank(drift_generator(seed, slot, i));
    }
}

}  // namespace bw
