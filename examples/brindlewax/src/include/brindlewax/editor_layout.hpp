#pragma once
// The instrument's editor layout: a 1120 x 570 canvas, 115 controls, the fx and
// osc page groups and the 14 sprites the controls are drawn with. Static data;
// the control index is the key of every binding and display of the instrument.
#include <array>
#include <cstdint>

#include "frescoline-model/binding_records.hpp"

namespace bw {

// Control indexes in table order.
enum InstrumentControl : fl::ControlId {
    PROGRAM,
    BROWSE,
    SAVE,
    SAVE_AS,
    RANDOM,
    SEED,
    NEW_SEED,
    OSC_TAB_0,
    OSC_TAB_1,
    EDIT_A,
    EDIT_B,
    POINTS_DOWN,
    POINTS,
    POINTS_UP,
    CLOSED,
    SHAPE_0,
    SHAPE_1,
    SHAPE_2,
    SHAPE_3,
    SHAPE_4,
    EDITOR,
    MORPHS,
    AMP_ATTACK,
    AMP_DECAY,
    AMP_SUSTAIN,
    AMP_RELEASE,
    AMP_SHAPE_0,
    AMP_SHAPE_1,
    VELOCITY,
    VELOCITY_CURVE_0,
    VELOCITY_CURVE_1,
    MOD_ENV_ATTACK,
    MOD_ENV_DECAY,
    MOD_ENV_SUSTAIN,
    MOD_ENV_RELEASE,
    MOD_ENV_PITCH,
    MOD_ENV_SHAPE_0,
    MOD_ENV_SHAPE_1,
    LFO_1_SHAPE,
    LFO_1_RATE,
    LFO_1_DELAY,
    LFO_1_FADE,
    LFO_1_PITCH,
    WHEEL_VIBRATO,
    LFO_1_SYNC,
    LFO_1_FREE,
    LFO_2_SHAPE,
    LFO_2_RATE,
    LFO_2_SYNC,
    MODE_0,
    MODE_1,
    LEGATO,
    WIDTH,
    STACK_DETUNE,
    STACK_PHASE,
    STACK_PAN,
    DRIFT,
    FX_0,
    FX_1,
    FX_2,
    FX_3,
    SCOPE,
    VOLUME,
    HP_CUTOFF,
    LIMITER,
    OUTPUT,
    GAIN_REDUCTION,
    DYN_THRESHOLD,
    DYN_RATIO,
    DYN_DRIVE,
    DYN_ATTACK,
    DYN_RELEASE,
    DYN_MAKEUP,
    DYN_ON,
    DYN_MIX,
    PHASER_RATE,
    PHASER_DEPTH,
    PHASER_FEEDBACK,
    PHASER_SPREAD,
    PHASER_ON,
    PHASER_MIX,
    DELAY_TIME,
    DELAY_FEEDBACK,
    DELAY_COLOUR,
    DELAY_SYNC,
    DELAY_PING_PONG,
    DELAY_ON,
    DELAY_MIX,
    REVERB_SIZE,
    REVERB_DECAY,
    REVERB_DAMP,
    REVERB_ON,
    REVERB_MIX,
    OSC_1_OCTAVE,
    OSC_1_SEMI,
    OSC_1_FINE,
    OSC_1_LEVEL,
    OSC_1_PAN,
    OSC_1_WALK_RATE,
    OSC_1_MORPH,
    OSC_1_MORPH_ENV,
    OSC_1_MORPH_LFO_1,
    OSC_1_MORPH_LFO_2,
    OSC_1_MORPH_SPREAD,
    OSC_2_OCTAVE,
    OSC_2_SEMI,
    OSC_2_FINE,
    OSC_2_LEVEL,
    OSC_2_PAN,
    OSC_2_WALK_RATE,
    OSC_2_MORPH,
    OSC_2_MORPH_ENV,
    OSC_2_MORPH_LFO_1,
    OSC_2_MORPH_LFO_2,
    OSC_2_MORPH_SPREAD,
    CONTROL_COUNT,
};
static_assert(CONTROL_COUNT == 115);

// Page groups in layout order.
inline constexpr uint16_t PAGE_GROUP_FX = 0;
inline constexpr uint16_t PAGE_GROUP_OSC = 1;
inline constexpr size_t PAGE_GROUP_COUNT = 2;

inline constexpr float EDITOR_WIDTH = 1120.0f;
inline constexpr float EDITOR_HEIGHT = 570.0f;

inline constexpr size_t SPRITE_COUNT = 14;

// The layout with static lifetime, handed to the editor state by reference.
const fl::EditorLayout& editor_layout();

// The sprite descriptors, in the order knob_24, knob_32, knob_52, fader_18x62,
// then the keys by size.
const std::array<const fl::AssetDesc*, SPRITE_COUNT>& sprite_descs();

}  // namespace bw
