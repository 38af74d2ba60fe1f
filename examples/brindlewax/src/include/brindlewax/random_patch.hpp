#pragma once
// The instrument's random patch generator: a complete, playable patch of one of nine
// flavours from the editor's generator state. The two hooks the editor builder
// installs are random_patch and flavour_of_seed. [main-thread] No state of its own.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "frescoline/editor/editor_state.hpp"

namespace bw {

enum class Flavour : uint8_t { Bass, Keys, Pluck, Lead, Pad, Ensemble, Texture, Rhythm, FX };
inline constexpr size_t FLAVOUR_COUNT = 9;

// Indexed by one output modulo 9; entry k is flavour k, so all are equally likely.
inline constexpr std::array<Flavour, FLAVOUR_COUNT> FLAVOUR_BY_DRAW = {
    Flavour::Bass,     Flavour::Keys,    Flavour::Pluck,  Flavour::Lead, Flavour::Pad,
    Flavour::Ensemble, Flavour::Texture, Flavour::Rhythm, Flavour::FX};

// "Bass", "Keys", ... "FX".
std::string_view flavour_name(Flavour f);

// The patch generator hook: flavour, values, name and label from the state, which it
// advances. `current` is not read; `defaults` holds the 238 parameter defaults.
fl::RandomPatch random_patch(uint64_t& state, std::span<const float> current,
                             std::span<const float> defaults);

// The flavour hook: the flavour random_patch picks from the state splitmix64(seed).
// No side effects.
Flavour flavour_of_seed(uint32_t seed);

// The 238 values of a patch of the flavour. Defaults past the given ones come from
// the parameter table.
std::vector<float> random_patch_values(Flavour flavour, uint64_t& state,
                                       std::span<const float> defaults);

}  // namespace bw
