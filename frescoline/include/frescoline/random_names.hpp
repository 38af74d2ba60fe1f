#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "frescoline-model/param_spec.hpp"
#include "frescoline/preset.hpp"

namespace fl {

// The random routines below all advance a caller-owned xorshift64* state, which is never 0.

// A uniform number in [0, 1) from the top 24 bits of one generator output.
inline float uniform24(uint64_t output) {
    return static_cast<float>(output >> 40) * (1.0f / 16777216.0f);
}

// Two words, "Adjective Noun"; advances the state twice.
std::string random_preset_name(uint64_t& state);

inline constexpr std::string_view SEED_CODE_ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// The low 25 bits of a seed as five base-32 characters, most significant first.
std::array<char, 5> seed_code_chars(uint32_t seed);
std::string seed_code(uint32_t seed);

struct WeightedItem {
    uint8_t value = 0;
    float weight = 0.0f;  // not negative; 0 is never picked while another item can be
};

// One step; picks an item with probability proportional to its weight. `items` is not empty.
uint8_t weighted_choice(uint64_t& state, std::span<const WeightedItem> items);

// One plain value per ParamSpec, one draw per parameter.
std::vector<float> random_values(std::span<const ParamSpec> specs, uint64_t& state);

// Spec i's id with values[i], for i below the shorter of the two lists.
std::vector<PresetValue> preset_value_pairs(std::span<const ParamSpec> specs,
                                            std::vector<float> values);

}  // namespace fl
