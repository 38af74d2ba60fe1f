/*
 * Makes random preset content: adjective-noun names, five-character seed codes, weighted picks and
 * parameter values. Each random function advances a caller-owned xorshift64star state passed by
 * reference, so results depend on the order of calls and the same starting state replays the same
 * sequence.
 */
#include "frescoline/random_names.hpp"

#include <algorithm>

#include "frescoline-base/fatal.hpp"
#include "frescoline-base/rng.hpp"
#include "preset_words.hpp"

namespace fl {

std::string random_preset_name(uint64_t& state) {
    // The adjective is drawn before the noun, each taking one step of the state; the modulo keeps
    // the index inside its table.
    const std::string_view adjective =
        detail::ADJECTIVES[xorshift64star(state) % detail::ADJECTIVES.size()];
    const std::string_view noun = detail::NOUNS[xorshift64star(state) % detail::NOUNS.size()];
    std::string name;
    name.reserve(adjective.size() + 1 + noun.size());
    name.append(adjective).append(" ").append(noun);
    return name;
}

std::array<char, 5> seed_code_chars(uint32_t seed) {
    std::array<char, 5> out{};
    // Five 5-bit groups from the low 25 bits, most significant first (shifts 20, 15, 10, 5, 0);
    // seeds that differ only above bit 24 give the same code.
    for (int i = 0; i < 5; ++i) out[i] = SEED_CODE_ALPHABET[(seed >> (20 - 5 * i)) & 31u];
    return out;
}

std::string seed_code(uint32_t seed) {
    const auto chars = seed_code_chars(seed);
    return std::string(chars.begin(), chars.end());
}

uint8_t weighted_choice(uint64_t& state, std::span<const WeightedItem> items) {
    float total = 0.0f;
    for (const WeightedItem& item : items) total += item.weight;
    // The draw is scaled by the weight total and each item claims a span as wide as its weight:
    // with weights 1 and 3 and r = 2.5, the first is skipped (r becomes 1.5) and the second
    // chosen.
    float r = uniform24(xorshift64star(state)) * total;
    if (items.empty()) fatal("weighted_choice: index out of range (no items)");
    for (const WeightedItem& item : items) {
        if (r < item.weight) return item.value;
        r -= item.weight;
    }
    // Rounding at the top end: the last item that can be chosen at all.
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (it->weight > 0.0f) return it->value;
    // Reached when no weight is positive; the last item is returned.
    return items.back().value;
}

std::vector<float> random_values(std::span<const ParamSpec> specs, uint64_t& state) {
    std::vector<float> out;
    out.reserve(specs.size());
    for (const ParamSpec& spec : specs) {
        const uint64_t output = xorshift64star(state);
        // Labelled parameters get a whole step, min + output % n, clamped; continuous ones map the
        // draw through the normalized range.
        const size_t n = spec.kind.label_count();
        if (n == 0) {
            out.push_back(spec.plain_from_normalized(uniform24(output)));
        } else {
            out.push_back(spec.clamp(spec.min + static_cast<float>(output % n)));
        }
    }
    return out;
}

std::vector<PresetValue> preset_value_pairs(std::span<const ParamSpec> specs,
                                            std::vector<float> values) {
    // Pairs by position and stops at the shorter input.
    const size_t n = std::min(specs.size(), values.size());
    std::vector<PresetValue> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.push_back({specs[i].id, values[i]});
    return out;
}

}  // namespace fl
