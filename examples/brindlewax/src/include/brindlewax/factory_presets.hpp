#pragma once
#include <array>
#include <cstddef>

#include "frescoline/preset_store.hpp"

namespace bw {

inline constexpr size_t FACTORY_PRESET_COUNT = 34;
using FactoryPresetTable = std::array<fl::FactoryPreset, FACTORY_PRESET_COUNT>;

// The 34 built-in presets, categories in alphabetical order and names alphabetical within each.
// Their texts are made from the parameter table on first use and live for the whole program.
const FactoryPresetTable& factory_presets();

// The same table by its constant's name; use factory_presets() from static initialisers.
extern const FactoryPresetTable& FACTORY_PRESETS;

}  // namespace bw
