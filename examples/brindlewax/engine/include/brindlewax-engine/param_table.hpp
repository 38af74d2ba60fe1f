#pragma once
#include <array>
#include <cstdint>

#include "frescoline-model/param_spec.hpp"

namespace bw {

// Layout of the table: 64 globals, then one part per oscillator.
inline constexpr uint32_t GLOBAL_PARAM_COUNT = 64;
inline constexpr uint32_t OSC_PARAM_COUNT = 87;
inline constexpr uint32_t OSC_COUNT = 2;
inline constexpr uint32_t PARAM_COUNT = GLOBAL_PARAM_COUNT + OSC_COUNT * OSC_PARAM_COUNT;  // 238
static_assert(PARAM_COUNT == 238);

// First index of oscillator k's part (k = 0 or 1).
constexpr fl::ParamIndex osc_param_base(uint64_t k) {
    return GLOBAL_PARAM_COUNT + OSC_PARAM_COUNT * static_cast<uint32_t>(k);
}

// Global parameters by index.
enum class GlobalParam : uint8_t {
    AmpAttack = 0,
    AmpDecay,
    AmpSustain,
    AmpRelease,
    AmpShape,
    Velocity,
    VelocityCurve,
    ModEnvAttack,
    ModEnvDecay,
    ModEnvSustain,
    ModEnvRelease,
    ModEnvShape,
    ModEnvPitch,
    Lfo1Shape,
    Lfo1Rate,
    Lfo1Sync,
    Lfo1Division,
    Lfo1Delay,
    Lfo1Fade,
    Lfo1Free,
    Lfo1Pitch,
    WheelVibrato,
    Lfo2Shape,
    Lfo2Rate,
    Lfo2Sync,
    Lfo2Division,
    Width,
    Mode,
    Legato,
    StackDetune,
    StackPhase,
    StackPan,
    Drift,
    HpCutoff,
    DynOn,
    DynThreshold,
    DynRatio,
    DynAttack,
    DynRelease,
    DynMakeup,
    DynDrive,
    DynMix,
    PhaserOn,
    PhaserRate,
    PhaserDepth,
    PhaserFeedback,
    PhaserMix,
    PhaserSpread,
    DelayOn,
    DelayTime,
    DelaySync,
    DelayDivision,
    DelayFeedback,
    DelayMix,
    DelayPingPong,
    DelayColour,
    ReverbOn,
    ReverbSize,
    ReverbDecay,
    ReverbDamp,
    ReverbMix,
    Volume,
    Limiter,
    Seed,  // 63
};
static_assert(static_cast<uint32_t>(GlobalParam::Seed) + 1 == GLOBAL_PARAM_COUNT);

using ParamTable = std::array<fl::ParamSpec, PARAM_COUNT>;

// The instrument's 238 records in index order; every id equals its index.
// [thread-safe] Constant data.
const ParamTable& param_table();

}  // namespace bw
