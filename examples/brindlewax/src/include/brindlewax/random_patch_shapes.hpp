#pragma once
// Random waveform shapes of five archetypes for the random patch generator, and the
// two converters between shapes and a patch's values. [main-thread]
#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "brindlewax-engine/engine_params.hpp"
#include "brindlewax/random_patch_draws.hpp"
#include "brindlewax/random_patch_setters.hpp"

namespace bw {

// The character of a drawn shape, a code: the archetype tables hand codes to the
// framework's weighted choice. Codes past Scatter draw a Harmonic shape.
using ShapeArchetype = uint8_t;
namespace arch {
inline constexpr ShapeArchetype HARMONIC = 0, ZIGZAG = 1, RAMP = 2, PULSE = 3, SCATTER = 4;
}

// Archetype codes with their weights.
using ShapeArchetypeTable = std::span<const fl::WeightedItem>;

inline constexpr std::array<fl::WeightedItem, 2> ARCH_HARMONIC_ZIGZAG = {
    {{arch::HARMONIC, 0.7f}, {arch::ZIGZAG, 0.3f}}};
inline constexpr std::array<fl::WeightedItem, 4> ARCH_MIXED = {
    {{arch::HARMONIC, 0.3f}, {arch::ZIGZAG, 0.3f}, {arch::RAMP, 0.25f}, {arch::PULSE, 0.15f}}};
inline constexpr std::array<fl::WeightedItem, 4> ARCH_EDGY = {
    {{arch::ZIGZAG, 0.35f}, {arch::RAMP, 0.35f}, {arch::PULSE, 0.2f}, {arch::SCATTER, 0.1f}}};
inline constexpr std::array<fl::WeightedItem, 5> ARCH_ANY = {{{arch::HARMONIC, 0.2f},
                                                              {arch::ZIGZAG, 0.2f},
                                                              {arch::RAMP, 0.2f},
                                                              {arch::PULSE, 0.2f},
                                                              {arch::SCATTER, 0.2f}}};
inline constexpr std::array<fl::WeightedItem, 4> ARCH_RHYTHMIC = {
    {{arch::ZIGZAG, 0.3f}, {arch::SCATTER, 0.3f}, {arch::PULSE, 0.2f}, {arch::RAMP, 0.2f}}};
inline constexpr std::array<fl::WeightedItem, 3> ARCH_GRAINY = {
    {{arch::ZIGZAG, 0.4f}, {arch::SCATTER, 0.35f}, {arch::HARMONIC, 0.25f}}};
inline constexpr std::array<fl::WeightedItem, 1> ARCH_HARMONIC_ONLY = {{{arch::HARMONIC, 1.0f}}};
inline constexpr std::array<fl::WeightedItem, 1> ARCH_ZIGZAG_ONLY = {{{arch::ZIGZAG, 1.0f}}};

// One normalised shape with n interior points (0..6).
CurveParams random_shape(PatchRng& rng, ShapeArchetype archetype, uint64_t n);
// Stretches the used nodes (start, points 1..n, end) to span -1..1 and resets the
// unused points and segments. No draws.
void normalise_shape(CurveParams& shape, uint64_t n);
// Draws shapes A and B from the two tables, pulls B toward A by mix, and writes both
// with the oscillator's Points and Closed.
void random_shape_pair(PatchValues values, PatchRng& rng, uint64_t osc, uint64_t n,
                       ShapeArchetypeTable table_a, ShapeArchetypeTable table_b, float mix);
// A shape as the values hold it (End equal to Start when closed), with the point count.
std::pair<CurveParams, uint64_t> curve_params_from_values(
    std::span<const float, PARAM_COUNT> values, uint64_t osc, uint8_t shape);

}  // namespace bw
