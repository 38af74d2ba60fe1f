#pragma once
#include <array>
#include <cstdint>

#include "brindlewax-engine/engine_params.hpp"
#include "brindlewax-engine/walker.hpp"

namespace bw {

// Per-oscillator walk speeds, shared by every stack: the walk rate spread over one
// octave in a seed-shuffled order. [audio-thread]
struct WalkBank {
    static constexpr size_t WALKERS = 30;

    uint64_t seed = 0;
    float rate;    // Hz, as last configured; NaN until the first configuration
    float period;  // control period in seconds
    std::array<float, WALKERS> ratios;
    // Step per tick of each walker, then zeros to a whole number of eight-wide lanes.
    std::array<float, WalkerLanes<WALKERS>::PAD> rates{};
    float base_rate = 0.0f;  // unscaled step per tick, for the drift walkers
    float spread = 1.0f;     // octave span of the ratios

    WalkBank();

    // Called every control tick; unchanged arguments change nothing. A new seed
    // reshuffles the ratios; a new rate or period only rescales.
    void configure(float walk_rate, uint64_t walk_seed, float control_period);
};

// The 30 walkers of one oscillator of one stack: per shape (A, then B) seven segment
// weights, then the eight point values.
struct WalkerSet {
    static constexpr size_t WALKERS = WalkBank::WALKERS;
    static constexpr size_t PER_SHAPE = 15;

    WalkerLanes<WALKERS> walkers;
    std::array<float, WALKERS> values{};
    uint64_t state = 1;

    WalkerSet() = default;
    // Seeds the generator from the seed and the stack slot; the walkers stay fresh
    // until restart().
    WalkerSet(uint64_t seed, uint64_t slot);

    void restart();
    void step(const WalkBank& bank, fl::Isa isa);
};

// The drift walks of the eight unison copies of one oscillator of one stack.
struct DriftBank {
    static constexpr size_t COPIES = 8;

    WalkerLanes<COPIES> walkers;
    std::array<float, COPIES> values{};
    uint64_t state = 1;

    DriftBank() = default;
    // Fresh walkers on a generator state that the synth derives.
    explicit DriftBank(uint64_t generator_state) : state(generator_state) {}

    void reseed();
    // Steps all eight copies at the bank's base rate.
    void step(const WalkBank& bank, fl::Isa isa);
};

// The walked copy of one shape (0 for A, 1 for B). A walk amount of exactly 0
// leaves its parameter bit-identical.
CurveParams apply_walks(const WalkerSet& set, const CurveParams& params, const CurveWalks& walks,
                        uint8_t shape);

}  // namespace bw
