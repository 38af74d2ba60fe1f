#pragma once
// The flavours' recipes, the safety limits every random patch leaves with and the
// loudness estimate that sets its Volume. [main-thread]
#include <array>
#include <span>

#include "brindlewax/random_patch.hpp"
#include "brindlewax/random_patch_draws.hpp"
#include "brindlewax/random_patch_setters.hpp"

namespace bw {

// Base output volume in dB by flavour, before the level correction.
inline constexpr std::array<float, FLAVOUR_COUNT> FLAVOUR_VOLUMES = {
    0.0f, -1.5f, 3.0f, 0.0f, -8.0f, -7.0f, -4.0f, 0.0f, -1.0f};

// Runs the flavour's recipe on the working values; c1..c4 are the character draws.
void run_recipe(Flavour flavour, PatchValues values, PatchRng& rng, float c1, float c2, float c3,
                float c4);

// Keeps a patch safe to play: limiter on, no dynamics, bounded feedback, pitch
// modulation and unison, a minimal decay, and shapes with enough swing to be heard.
void limit_random_patch(PatchValues values, bool is_fx);

// RMS amplitude of the two oscillators' static curves across the morph range, by
// Level; 0 for a silent patch.
float estimate_patch_level(std::span<const float, PARAM_COUNT> values);

}  // namespace bw
