#pragma once
// Shared fixtures of the random patch tests: the table's defaults, a patch made the
// way the editor makes one from a seed, and value lists to run setters on.
#include <cstdint>
#include <span>
#include <vector>

#include "brindlewax-engine/param_table.hpp"
#include "brindlewax/random_patch.hpp"
#include "brindlewax/random_patch_setters.hpp"
#include "frescoline/editor/editor_state.hpp"

namespace bw::testing {

inline std::vector<float> table_defaults() {
    std::vector<float> out;
    for (const fl::ParamSpec& spec : param_table()) out.push_back(spec.clamp(spec.default_value));
    return out;
}

// The patch of a seed, seeded as the editor seeds it; the state afterwards too.
struct SeedPatch {
    fl::RandomPatch patch;
    uint64_t state_after = 0;
};

inline SeedPatch patch_for_seed(uint32_t seed) {
    static const std::vector<float> defaults = table_defaults();
    SeedPatch out;
    uint64_t state = fl::splitmix64(seed);
    out.patch = random_patch(state, defaults, defaults);
    out.state_after = state;
    return out;
}

// The first seed from `from` on whose patch has the flavour.
inline uint32_t seed_of_flavour(Flavour f, uint32_t from = 0) {
    uint32_t seed = from;
    while (flavour_of_seed(seed) != f) ++seed;
    return seed;
}

// A working value list at the defaults, viewed as the setters see it.
struct WorkingValues {
    std::vector<float> list = table_defaults();
    PatchValues view() { return PatchValues(list.data(), PARAM_COUNT); }
    float operator[](fl::ParamIndex i) const { return list[i]; }
    float global(GlobalParam p) const { return list[global_index(p)]; }
    float osc(uint64_t k, OscParam p) const { return list[osc_index(k, p)]; }
};

// The state after n draws from `state`.
inline uint64_t advanced(uint64_t state, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) fl::xorshift64star(state);
    return state;
}

}  // namespace bw::testing
