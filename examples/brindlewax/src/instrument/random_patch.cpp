/*
 * Generates random presets. A flavour is drawn from a 64-bit state, and a parameter vector is
 * filled from defaults. That vector is overwritten with a neutral base patch, shaped by the
 * flavour's recipe and limited. Finally it is given a volume that offsets its estimated loudness.
 * One state variable, passed by reference, feeds the flavour draw, the recipe's generator and the
 * preset name in that order. flavour_of_seed maps a 32-bit seed to a flavour through the same
 * draw.
 */
#include "brindlewax/random_patch.hpp"

#include <fmt/format.h>

#include <cmath>

#include "brindlewax-engine/param_table.hpp"
#include "brindlewax/random_patch_recipes.hpp"
#include "brindlewax/random_patch_setters.hpp"
#include "frescoline-base/numeric.hpp"
#include "frescoline/random_names.hpp"

namespace bw {
namespace {

constexpr std::string_view FLAVOUR_NAMES = "BassKeysPluckLeadPadEnsembleTextureRhythmFX";
// Each flavour's name length, in code order. They sum to 43, the length of the packed name string.
constexpr std::array<uint8_t, FLAVOUR_COUNT> FLAVOUR_NAME_LENGTHS = {4, 4, 5, 4, 3, 8, 7, 6, 2};

Flavour draw_flavour(uint64_t& state) {
    // The draw, taken modulo FLAVOUR_COUNT, is mapped through FLAVOUR_BY_DRAW rather than cast
    // straight to a Flavour.
    return FLAVOUR_BY_DRAW[fl::xorshift64star(state) % FLAVOUR_COUNT];
}

// Every oscillator centred and untransposed, one voice per note, effects off.
void write_base_patch(PatchValues v) {
    using O = OscParam;
    constexpr std::pair<O, float> OSC_BASE[] = {
        {O::Level, 0.0f},     {O::Morph, 0.0f},       {O::MorphEnv, 0.0f}, {O::MorphLfo1, 0.0f},
        {O::MorphLfo2, 0.0f}, {O::MorphSpread, 0.0f}, {O::Octave, 3.0f},   {O::Semi, 12.0f},
        {O::Fine, 0.0f},      {O::Pan, 0.0f},         {O::Closed, 1.0f},
    };
    for (uint64_t osc : {OSC1, OSC2})
        for (const auto& [p, value] : OSC_BASE) write_osc(v, osc, p, value);
    // Only oscillator 1 is then raised to full level, so the base patch sounds a single
    // oscillator.
    write_osc(v, OSC1, OscParam::Level, 1.0f);

    using G = GlobalParam;
    constexpr std::pair<G, float> GLOBALS[] = {
        {G::AmpShape, 0.0f},      {G::ModEnvShape, 0.0f}, {G::ModEnvPitch, 0.0f},
        {G::VelocityCurve, 0.0f}, {G::Lfo1Shape, 0.0f},   {G::Lfo1Rate, 5.5f},
        {G::Lfo1Sync, 0.0f},      {G::Lfo1Delay, 0.0f},   {G::Lfo1Fade, 0.0f},
        {G::Lfo1Free, 0.0f},      {G::Lfo1Pitch, 0.0f},   {G::WheelVibrato, 0.0f},
        {G::Lfo2Shape, 1.0f},     {G::Lfo2Rate, 0.15f},   {G::Lfo2Sync, 0.0f},
        {G::Width, 0.0f},         {G::Mode, 0.0f},        {G::Legato, 0.0f},
        {G::StackDetune, 8.0f},   {G::StackPhase, 1.0f},  {G::StackPan, 0.0f},
        {G::Drift, 0.0f},         {G::HpCutoff, 20.0f},   {G::DynOn, 0.0f},
        {G::PhaserOn, 0.0f},      {G::DelayOn, 0.0f},     {G::ReverbOn, 0.0f},
    };
    for (const auto& [p, value] : GLOBALS) write_global(v, p, value);
}

}  // namespace

std::string_view flavour_name(Flavour f) {
    size_t start = 0;
    const auto code = static_cast<size_t>(f);
    // Codes outside the flavour range give an empty view.
    if (code >= FLAVOUR_COUNT) return {};
    for (size_t i = 0; i < code; ++i) start += FLAVOUR_NAME_LENGTHS[i];
    // Start is the sum of the earlier lengths. For example, code 2 starts at 4+4=8 and takes 5
    // characters, which gives Pluck.
    return FLAVOUR_NAMES.substr(start, FLAVOUR_NAME_LENGTHS[code]);
}

Flavour flavour_of_seed(uint32_t seed) {
    // The seed is mixed by splitmix64 into a 64-bit state before the single draw, so a given seed
    // always gives the same flavour.
    uint64_t state = fl::splitmix64(seed);
    return draw_flavour(state);
}

std::vector<float> random_patch_values(Flavour flavour, uint64_t& state,
                                       std::span<const float> defaults) {
    const ParamTable& table = param_table();
    std::vector<float> out(PARAM_COUNT);
    // Parameters beyond the supplied defaults take the table's default, clamped into the
    // parameter's range.
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        out[i] = i < defaults.size() ? defaults[i] : table[i].clamp(table[i].default_value);
    const PatchValues values(out.data(), PARAM_COUNT);
    PatchRng rng(state);

    // Seed gets 24 random bits, which the float value holds exactly.
    write_global(values, GlobalParam::Seed, static_cast<float>(rng.bits24()));
    write_base_patch(values);
    // Four draws are taken in a fixed order before the recipe runs, so the recipe's own draws
    // always follow them.
    const float c1 = rng.u();
    const float c2 = rng.u();
    const float c3 = rng.u();
    const float c4 = rng.u();
    run_recipe(flavour, values, rng, c1, c2, c3, c4);
    limit_random_patch(values, flavour == Flavour::FX);

    // Level is floored at 0.001 so the log stays finite. The correction is 20·log10(2·level):
    // level 0.5 gives 0, and level 0.05 gives -20, which raises the volume by 20.
    const float level = fl::fmax(estimate_patch_level(values), 0.001f);
    const float correction = 20.0f * std::log10(2.0f * level);
    const float volume = FLAVOUR_VOLUMES[static_cast<size_t>(flavour)] - correction;
    // Already inside the Volume range, so stored as computed.
    values[global_index(GlobalParam::Volume)] = fl::fmin(6.0f, fl::fmax(-30.0f, volume));
    return out;
}

fl::RandomPatch random_patch(uint64_t& state, std::span<const float> current,
                             std::span<const float> defaults) {
    (void)current;
    // The flavour is drawn first, then the values and then the name, all from the same state.
    const Flavour flavour = draw_flavour(state);
    fl::RandomPatch patch;
    patch.values = random_patch_values(flavour, state, defaults);
    patch.name = fl::random_preset_name(state);
    patch.flavour = std::string(flavour_name(flavour));
    // The label reads like "Random Pad".
    patch.label = fmt::format("Random {}", flavour_name(flavour));
    return patch;
}

}  // namespace bw
