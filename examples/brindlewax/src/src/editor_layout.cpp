/*
 * Describes the instrument editor entirely as compile-time constants. These cover layered sprite
 * assets for knobs, faders and keys, six page background images split into two page groups, and
 * one ControlSpec per control. Each spec holds the control's rectangle, kind, optional sprite and
 * optional radio, tab or page membership. The control, in_group and on_page helpers return
 * modified copies, so they nest inside one initialiser. A static_assert checks that each control's
 * index equals its place in the table, and three accessors hand out references to the layout, the
 * sprite list and the faceplate.
 */
#include "brindlewax/editor_layout.hpp"

#include <string_view>

#include "brindlewax/artwork.hpp"

namespace bw {

namespace {

using fl::AssetDesc;
using fl::AssetLayer;
using fl::ControlSpec;
using K = fl::ControlKind;

// Every layer is an embedded picture with its logical size; the painters and
// the hit test rely on the size, the artwork tool draws to it.
constexpr AssetLayer layer(const fl::AssetVariant (&variants)[artwork::SCALES], float width,
                           float height) {
    // The first AssetLayer field is 0 for every layer built here, and the variants array holds
    // artwork::SCALES entries.
    return AssetLayer{0, variants, width, height};
}

namespace art = artwork;

// Each knob size has two layers drawn at the same square size.
constexpr AssetLayer KNOB_24_LAYERS[] = {layer(art::KNOB_24_0, 24, 24),
                                         layer(art::KNOB_24_1, 24, 24)};
constexpr AssetLayer KNOB_32_LAYERS[] = {layer(art::KNOB_32_0, 32, 32),
                                         layer(art::KNOB_32_1, 32, 32)};
constexpr AssetLayer KNOB_52_LAYERS[] = {layer(art::KNOB_52_0, 52, 52),
                                         layer(art::KNOB_52_1, 52, 52)};
// Track, lit track and cap.
constexpr AssetLayer FADER_18X62_LAYERS[] = {layer(art::FADER_18X62_0, 18, 62),
                                             layer(art::FADER_18X62_1, 18, 62),
                                             layer(art::FADER_18X62_2, 18, 10.8f)};
// Each key sprite has two layers, both sized as its name says; e.g. KEY_30X15 is 30 by 15.
constexpr AssetLayer KEY_30X15_LAYERS[] = {layer(art::KEY_30X15_0, 30, 15),
                                           layer(art::KEY_30X15_1, 30, 15)};
constexpr AssetLayer KEY_44X17_LAYERS[] = {layer(art::KEY_44X17_0, 44, 17),
                                           layer(art::KEY_44X17_1, 44, 17)};
constexpr AssetLayer KEY_50X17_LAYERS[] = {layer(art::KEY_50X17_0, 50, 17),
                                           layer(art::KEY_50X17_1, 50, 17)};
constexpr AssetLayer KEY_52X17_LAYERS[] = {layer(art::KEY_52X17_0, 52, 17),
                                           layer(art::KEY_52X17_1, 52, 17)};
constexpr AssetLayer KEY_54X19_LAYERS[] = {layer(art::KEY_54X19_0, 54, 19),
                                           layer(art::KEY_54X19_1, 54, 19)};
constexpr AssetLayer KEY_56X17_LAYERS[] = {layer(art::KEY_56X17_0, 56, 17),
                                           layer(art::KEY_56X17_1, 56, 17)};
constexpr AssetLayer KEY_62X17_LAYERS[] = {layer(art::KEY_62X17_0, 62, 17),
                                           layer(art::KEY_62X17_1, 62, 17)};
constexpr AssetLayer KEY_64X15_LAYERS[] = {layer(art::KEY_64X15_0, 64, 15),
                                           layer(art::KEY_64X15_1, 64, 15)};
constexpr AssetLayer KEY_68X22_LAYERS[] = {layer(art::KEY_68X22_0, 68, 22),
                                           layer(art::KEY_68X22_1, 68, 22)};
constexpr AssetLayer KEY_98X17_LAYERS[] = {layer(art::KEY_98X17_0, 98, 17),
                                           layer(art::KEY_98X17_1, 98, 17)};

// Every asset descriptor below passes SWEEP as its third field.
constexpr float SWEEP = 270.0f;
// Only the three knobs pass KNOB_PERIOD as the last field; the fader and all key descriptors pass
// 0.
constexpr float KNOB_PERIOD = 360.0f;

// Each descriptor pairs a lower-case name string with its layer array, SWEEP and a period.
constexpr AssetDesc KNOB_24{"knob_24", KNOB_24_LAYERS, SWEEP, KNOB_PERIOD};
constexpr AssetDesc KNOB_32{"knob_32", KNOB_32_LAYERS, SWEEP, KNOB_PERIOD};
constexpr AssetDesc KNOB_52{"knob_52", KNOB_52_LAYERS, SWEEP, KNOB_PERIOD};
// The fader's third layer is 10.8 units tall against the 62-unit track, so it covers only part of
// the track's height.
constexpr AssetDesc FADER_18X62{"fader_18x62", FADER_18X62_LAYERS, SWEEP, 0};
constexpr AssetDesc KEY_30X15{"key_30x15", KEY_30X15_LAYERS, SWEEP, 0};
constexpr AssetDesc KEY_44X17{"key_44x17", KEY_44X17_LAYERS, SWEEP, 0};
constexpr AssetDesc KEY_50X17{"key_50x17", KEY_50X17_LAYERS, SWEEP, 0};
constexpr AssetDesc KEY_52X17{"key_52x17", KEY_52X17_LAYERS, SWEEP, 0};
constexpr AssetDesc KEY_54X19{"key_54x19", KEY_54X19_LAYERS, SWEEP, 0};
constexpr AssetDesc KEY_56X17{"key_56x17", KEY_56X17_LAYERS, SWEEP, 0};
constexpr AssetDesc KEY_62X17{"key_62x17", KEY_62X17_LAYERS, SWEEP, 0};
constexpr AssetDesc KEY_64X15{"key_64x15", KEY_64X15_LAYERS, SWEEP, 0};
constexpr AssetDesc KEY_68X22{"key_68x22", KEY_68X22_LAYERS, SWEEP, 0};
constexpr AssetDesc KEY_98X17{"key_98x17", KEY_98X17_LAYERS, SWEEP, 0};

// An entry's position here is its sprite slot. std::array rejects more than SPRITE_COUNT
// initialisers at compile time, but any slot left out would hold a null pointer.
constexpr std::array<const AssetDesc*, SPRITE_COUNT> SPRITES = {
    &KNOB_24,   &KNOB_32,   &KNOB_52,   &FADER_18X62, &KEY_30X15, &KEY_44X17, &KEY_50X17,
    &KEY_52X17, &KEY_54X19, &KEY_56X17, &KEY_62X17,   &KEY_64X15, &KEY_68X22, &KEY_98X17,
};

// Six full-canvas backgrounds: fx pages 0..3, then osc pages 0..1.
constexpr AssetLayer PAGE_IMAGES[] = {
    layer(art::FX_PAGE_0, EDITOR_WIDTH, EDITOR_HEIGHT),
    layer(art::FX_PAGE_1, EDITOR_WIDTH, EDITOR_HEIGHT),
    layer(art::FX_PAGE_2, EDITOR_WIDTH, EDITOR_HEIGHT),
    layer(art::FX_PAGE_3, EDITOR_WIDTH, EDITOR_HEIGHT),
    layer(art::OSC_PAGE_0, EDITOR_WIDTH, EDITOR_HEIGHT),
    layer(art::OSC_PAGE_1, EDITOR_WIDTH, EDITOR_HEIGHT),
};

// The faceplate covers the whole editor canvas, as each page image does.
constexpr AssetLayer FACEPLATE = layer(art::FACEPLATE, EDITOR_WIDTH, EDITOR_HEIGHT);

// Each group pairs a name with a slice of PAGE_IMAGES: fx takes images 0..3 and osc takes images
// 4..5. These match the page numbers 0..3 and 0..1 that the controls pass to on_page, and the
// group names match the tab groups "fx" and "osc" in the table.
constexpr fl::PageGroupSpec PAGE_GROUPS[PAGE_GROUP_COUNT] = {
    {"fx", std::span(PAGE_IMAGES).subspan(0, 4), {448, 460, 456, 104}},
    {"osc", std::span(PAGE_IMAGES).subspan(4, 2), {772, 54, 342, 290}},
};

// Builds a spec from a default-constructed ControlSpec. asset defaults to null for controls given
// no sprite, such as the canvases, meters, the scope and the text buttons in the top row.
constexpr ControlSpec control(InstrumentControl index, std::string_view id, K kind, float x,
                              float y, float width, float height,
                              const AssetDesc* asset = nullptr) {
    ControlSpec c;
    c.x = x;
    c.y = y;
    c.width = width;
    c.height = height;
    // In the table, each id is its enumerator's name in lower case.
    c.id = id;
    c.asset = asset;
    c.kind = kind;
    c.index = index;
    return c;
}

// A radio's group and option, or a tab's page group and page.
constexpr ControlSpec in_group(ControlSpec c, std::string_view group, uint16_t position) {
    // Takes the spec by value and returns the changed copy, so it wraps a control(...) call
    // directly inside the constexpr table.
    c.group = group;
    // For radios, position is the option number within the group; for tabs, it is the page the tab
    // selects.
    c.position = position;
    return c;
}

// Places the spec on one page of a page group. Controls on different pages may share a rectangle,
// because only one page of a group is chosen at a time by its tabs.
constexpr ControlSpec on_page(ControlSpec c, uint16_t page_group, uint16_t page) {
    // paged is set only here, so specs that never pass through on_page keep ControlSpec's default
    // value.
    c.paged = 1;
    c.page_group = page_group;
    c.page = page;
    return c;
}

// One entry per InstrumentControl, in index order. Controls on different pages of a group reuse
// coordinates: DYN_THRESHOLD, PHASER_RATE, DELAY_TIME and REVERB_SIZE all sit at 526, 487 on fx
// pages 0 to 3. Likewise each OSC_1 control shares its rectangle with its OSC_2 counterpart on the
// other osc page. Radio pairs share a group name and take positions 0 and 1.
constexpr std::array<ControlSpec, CONTROL_COUNT> CONTROLS = {
    control(PROGRAM, "program", K::preset, 302, 19, 246, 18),
    control(BROWSE, "browse", K::action, 562, 16, 58, 24),
    control(SAVE, "save", K::action, 624, 16, 44, 24),
    control(SAVE_AS, "save_as", K::action, 672, 16, 58, 24),
    control(RANDOM, "random", K::action, 746, 16, 66, 24),
    control(SEED, "seed", K::canvas, 940, 15, 88, 26),
    control(NEW_SEED, "new_seed", K::action, 1040, 16, 64, 24),
    in_group(control(OSC_0, "osc_0", K::tab, 16, 64, 68, 22, &KEY_68X22), "osc", 0),
    in_group(control(OSC_1, "osc_1", K::tab, 90, 64, 68, 22, &KEY_68X22), "osc", 1),
    control(EDIT_A, "edit_a", K::button, 180, 64, 40, 22),
    control(EDIT_B, "edit_b", K::button, 224, 64, 40, 22),
    control(POINTS_DOWN, "points_down", K::action, 326, 64, 22, 22),
    control(POINTS, "points", K::canvas, 354, 66, 20, 18),
    control(POINTS_UP, "points_up", K::action, 380, 64, 22, 22),
    control(CLOSED, "closed", K::button, 414, 64, 72, 22),
    control(SHAPE_0, "shape_0", K::button, 500, 64, 50, 22),
    control(SHAPE_1, "shape_1", K::button, 553, 64, 50, 22),
    control(SHAPE_2, "shape_2", K::button, 606, 64, 50, 22),
    control(SHAPE_3, "shape_3", K::button, 659, 64, 50, 22),
    control(SHAPE_4, "shape_4", K::button, 712, 64, 50, 22),
    control(EDITOR, "editor", K::canvas, 22, 100, 728, 230),
    control(MORPHS, "morphs", K::canvas, 794, 264, 298, 52),
    control(AMP_ATTACK, "amp_attack", K::fader, 23, 372, 18, 62, &FADER_18X62),
    control(AMP_DECAY, "amp_decay", K::fader, 53, 372, 18, 62, &FADER_18X62),
    control(AMP_SUSTAIN, "amp_sustain", K::fader, 83, 372, 18, 62, &FADER_18X62),
    control(AMP_RELEASE, "amp_release", K::fader, 113, 372, 18, 62, &FADER_18X62),
    in_group(control(AMP_SHAPE_0, "amp_shape_0", K::radio, 142, 378, 44, 17, &KEY_44X17),
             "amp_shape", 0),
    in_group(control(AMP_SHAPE_1, "amp_shape_1", K::radio, 142, 400, 44, 17, &KEY_44X17),
             "amp_shape", 1),
    control(VELOCITY, "velocity", K::knob, 216, 376, 32, 32, &KNOB_32),
    in_group(control(VELOCITY_CURVE_0, "velocity_curve_0", K::radio, 200, 430, 30, 15, &KEY_30X15),
             "velocity_curve", 0),
    in_group(control(VELOCITY_CURVE_1, "velocity_curve_1", K::radio, 234, 430, 30, 15, &KEY_30X15),
             "velocity_curve", 1),
    control(MOD_ENV_ATTACK, "mod_env_attack", K::fader, 299, 372, 18, 62, &FADER_18X62),
    control(MOD_ENV_DECAY, "mod_env_decay", K::fader, 329, 372, 18, 62, &FADER_18X62),
    control(MOD_ENV_SUSTAIN, "mod_env_sustain", K::fader, 359, 372, 18, 62, &FADER_18X62),
    control(MOD_ENV_RELEASE, "mod_env_release", K::fader, 389, 372, 18, 62, &FADER_18X62),
    control(MOD_ENV_PITCH, "mod_env_pitch", K::knob, 420, 380, 32, 32, &KNOB_32),
    in_group(control(MOD_ENV_SHAPE_0, "mod_env_shape_0", K::radio, 470, 378, 44, 17, &KEY_44X17),
             "mod_env_shape", 0),
    in_group(control(MOD_ENV_SHAPE_1, "mod_env_shape_1", K::radio, 470, 400, 44, 17, &KEY_44X17),
             "mod_env_shape", 1),
    control(LFO_1_SHAPE, "lfo_1_shape", K::knob, 542, 384, 32, 32, &KNOB_32),
    control(LFO_1_RATE, "lfo_1_rate", K::knob, 590, 384, 32, 32, &KNOB_32),
    control(LFO_1_DELAY, "lfo_1_delay", K::knob, 638, 384, 32, 32, &KNOB_32),
    control(LFO_1_FADE, "lfo_1_fade", K::knob, 686, 384, 32, 32, &KNOB_32),
    control(LFO_1_PITCH, "lfo_1_pitch", K::knob, 734, 384, 32, 32, &KNOB_32),
    control(WHEEL_VIBRATO, "wheel_vibrato", K::knob, 782, 384, 32, 32, &KNOB_32),
    control(LFO_1_SYNC, "lfo_1_sync", K::button, 832, 378, 62, 17, &KEY_62X17),
    control(LFO_1_FREE, "lfo_1_free", K::button, 832, 400, 62, 17, &KEY_62X17),
    control(LFO_2_SHAPE, "lfo_2_shape", K::knob, 32, 494, 32, 32, &KNOB_32),
    control(LFO_2_RATE, "lfo_2_rate", K::knob, 96, 494, 32, 32, &KNOB_32),
    control(LFO_2_SYNC, "lfo_2_sync", K::button, 150, 502, 52, 17, &KEY_52X17),
    in_group(control(MODE_0, "mode_0", K::radio, 232, 484, 64, 15, &KEY_64X15), "mode", 0),
    in_group(control(MODE_1, "mode_1", K::radio, 300, 484, 64, 15, &KEY_64X15), "mode", 1),
    control(LEGATO, "legato", K::button, 368, 484, 64, 15, &KEY_64X15),
    control(WIDTH, "width", K::knob, 232, 508, 32, 32, &KNOB_32),
    control(STACK_DETUNE, "stack_detune", K::knob, 274, 508, 32, 32, &KNOB_32),
    control(STACK_PHASE, "stack_phase", K::knob, 316, 508, 32, 32, &KNOB_32),
    control(STACK_PAN, "stack_pan", K::knob, 358, 508, 32, 32, &KNOB_32),
    control(DRIFT, "drift", K::knob, 400, 508, 32, 32, &KNOB_32),
    in_group(control(FX_0, "fx_0", K::tab, 456, 468, 54, 19, &KEY_54X19), "fx", 0),
    in_group(control(FX_1, "fx_1", K::tab, 456, 490, 54, 19, &KEY_54X19), "fx", 1),
    in_group(control(FX_2, "fx_2", K::tab, 456, 512, 54, 19, &KEY_54X19), "fx", 2),
    in_group(control(FX_3, "fx_3", K::tab, 456, 534, 54, 19, &KEY_54X19), "fx", 3),
    control(SCOPE, "scope", K::scope, 924, 376, 176, 70),
    control(VOLUME, "volume", K::knob, 928, 462, 32, 32, &KNOB_32),
    control(HP_CUTOFF, "hp_cutoff", K::knob, 982, 462, 32, 32, &KNOB_32),
    control(LIMITER, "limiter", K::button, 922, 514, 98, 17, &KEY_98X17),
    control(OUTPUT, "output", K::meter, 1047, 459, 20, 88),
    control(GAIN_REDUCTION, "gain_reduction", K::meter, 1079, 459, 6, 88),
    on_page(control(DYN_THRESHOLD, "dyn_threshold", K::knob, 526, 487, 24, 24, &KNOB_24),
            PAGE_GROUP_FX, 0),
    on_page(control(DYN_RATIO, "dyn_ratio", K::knob, 622, 487, 24, 24, &KNOB_24), PAGE_GROUP_FX, 0),
    on_page(control(DYN_DRIVE, "dyn_drive", K::knob, 718, 487, 24, 24, &KNOB_24), PAGE_GROUP_FX, 0),
    on_page(control(DYN_ATTACK, "dyn_attack", K::knob, 526, 527, 24, 24, &KNOB_24), PAGE_GROUP_FX,
            0),
    on_page(control(DYN_RELEASE, "dyn_release", K::knob, 622, 527, 24, 24, &KNOB_24), PAGE_GROUP_FX,
            0),
    on_page(control(DYN_MAKEUP, "dyn_makeup", K::knob, 718, 527, 24, 24, &KNOB_24), PAGE_GROUP_FX,
            0),
    on_page(control(DYN_ON, "dyn_on", K::button, 838, 484, 56, 17, &KEY_56X17), PAGE_GROUP_FX, 0),
    on_page(control(DYN_MIX, "dyn_mix", K::knob, 854, 513, 24, 24, &KNOB_24), PAGE_GROUP_FX, 0),
    on_page(control(PHASER_RATE, "phaser_rate", K::knob, 526, 487, 24, 24, &KNOB_24), PAGE_GROUP_FX,
            1),
    on_page(control(PHASER_DEPTH, "phaser_depth", K::knob, 622, 487, 24, 24, &KNOB_24),
            PAGE_GROUP_FX, 1),
    on_page(control(PHASER_FEEDBACK, "phaser_feedback", K::knob, 526, 527, 24, 24, &KNOB_24),
            PAGE_GROUP_FX, 1),
    on_page(control(PHASER_SPREAD, "phaser_spread", K::knob, 622, 527, 24, 24, &KNOB_24),
            PAGE_GROUP_FX, 1),
    on_page(control(PHASER_ON, "phaser_on", K::button, 838, 484, 56, 17, &KEY_56X17), PAGE_GROUP_FX,
            1),
    on_page(control(PHASER_MIX, "phaser_mix", K::knob, 854, 513, 24, 24, &KNOB_24), PAGE_GROUP_FX,
            1),
    on_page(control(DELAY_TIME, "delay_time", K::knob, 526, 487, 24, 24, &KNOB_24), PAGE_GROUP_FX,
            2),
    on_page(control(DELAY_FEEDBACK, "delay_feedback", K::knob, 526, 527, 24, 24, &KNOB_24),
            PAGE_GROUP_FX, 2),
    on_page(control(DELAY_COLOUR, "delay_colour", K::knob, 622, 487, 24, 24, &KNOB_24),
            PAGE_GROUP_FX, 2),
    on_page(control(DELAY_SYNC, "delay_sync", K::button, 764, 491, 50, 17, &KEY_50X17),
            PAGE_GROUP_FX, 2),
    on_page(control(DELAY_PING_PONG, "delay_ping_pong", K::button, 764, 531, 50, 17, &KEY_50X17),
            PAGE_GROUP_FX, 2),
    on_page(control(DELAY_ON, "delay_on", K::button, 838, 484, 56, 17, &KEY_56X17), PAGE_GROUP_FX,
            2),
    on_page(control(DELAY_MIX, "delay_mix", K::knob, 854, 513, 24, 24, &KNOB_24), PAGE_GROUP_FX, 2),
    on_page(control(REVERB_SIZE, "reverb_size", K::knob, 526, 487, 24, 24, &KNOB_24), PAGE_GROUP_FX,
            3),
    on_page(control(REVERB_DECAY, "reverb_decay", K::knob, 622, 487, 24, 24, &KNOB_24),
            PAGE_GROUP_FX, 3),
    on_page(control(REVERB_DAMP, "reverb_damp", K::knob, 526, 527, 24, 24, &KNOB_24), PAGE_GROUP_FX,
            3),
    on_page(control(REVERB_ON, "reverb_on", K::button, 838, 484, 56, 17, &KEY_56X17), PAGE_GROUP_FX,
            3),
    on_page(control(REVERB_MIX, "reverb_mix", K::knob, 854, 513, 24, 24, &KNOB_24), PAGE_GROUP_FX,
            3),
    on_page(control(OSC_1_OCTAVE, "osc_1_octave", K::knob, 792, 98, 32, 32, &KNOB_32),
            PAGE_GROUP_OSC, 0),
    on_page(control(OSC_1_SEMI, "osc_1_semi", K::knob, 843, 98, 32, 32, &KNOB_32), PAGE_GROUP_OSC,
            0),
    on_page(control(OSC_1_FINE, "osc_1_fine", K::knob, 894, 98, 32, 32, &KNOB_32), PAGE_GROUP_OSC,
            0),
    on_page(control(OSC_1_LEVEL, "osc_1_level", K::knob, 958, 98, 32, 32, &KNOB_32), PAGE_GROUP_OSC,
            0),
    on_page(control(OSC_1_PAN, "osc_1_pan", K::knob, 1009, 98, 32, 32, &KNOB_32), PAGE_GROUP_OSC,
            0),
    on_page(control(OSC_1_WALK_RATE, "osc_1_walk_rate", K::knob, 1060, 98, 32, 32, &KNOB_32),
            PAGE_GROUP_OSC, 0),
    on_page(control(OSC_1_MORPH, "osc_1_morph", K::knob, 792, 178, 52, 52, &KNOB_52),
            PAGE_GROUP_OSC, 0),
    on_page(control(OSC_1_MORPH_ENV, "osc_1_morph_env", K::knob, 876, 188, 32, 32, &KNOB_32),
            PAGE_GROUP_OSC, 0),
    on_page(control(OSC_1_MORPH_LFO_1, "osc_1_morph_lfo_1", K::knob, 938, 188, 32, 32, &KNOB_32),
            PAGE_GROUP_OSC, 0),
    on_page(control(OSC_1_MORPH_LFO_2, "osc_1_morph_lfo_2", K::knob, 1000, 188, 32, 32, &KNOB_32),
            PAGE_GROUP_OSC, 0),
    on_page(control(OSC_1_MORPH_SPREAD, "osc_1_morph_spread", K::knob, 1060, 188, 32, 32, &KNOB_32),
            PAGE_GROUP_OSC, 0),
    on_page(control(OSC_2_OCTAVE, "osc_2_octave", K::knob, 792, 98, 32, 32, &KNOB_32),
            PAGE_GROUP_OSC, 1),
    on_page(control(OSC_2_SEMI, "osc_2_semi", K::knob, 843, 98, 32, 32, &KNOB_32), PAGE_GROUP_OSC,
            1),
    on_page(control(OSC_2_FINE, "osc_2_fine", K::knob, 894, 98, 32, 32, &KNOB_32), PAGE_GROUP_OSC,
            1),
    on_page(control(OSC_2_LEVEL, "osc_2_level", K::knob, 958, 98, 32, 32, &KNOB_32), PAGE_GROUP_OSC,
            1),
    on_page(control(OSC_2_PAN, "osc_2_pan", K::knob, 1009, 98, 32, 32, &KNOB_32), PAGE_GROUP_OSC,
            1),
    on_page(control(OSC_2_WALK_RATE, "osc_2_walk_rate", K::knob, 1060, 98, 32, 32, &KNOB_32),
            PAGE_GROUP_OSC, 1),
    on_page(control(OSC_2_MORPH, "osc_2_morph", K::knob, 792, 178, 52, 52, &KNOB_52),
            PAGE_GROUP_OSC, 1),
    on_page(control(OSC_2_MORPH_ENV, "osc_2_morph_env", K::knob, 876, 188, 32, 32, &KNOB_32),
            PAGE_GROUP_OSC, 1),
    on_page(control(OSC_2_MORPH_LFO_1, "osc_2_morph_lfo_1", K::knob, 938, 188, 32, 32, &KNOB_32),
            PAGE_GROUP_OSC, 1),
    on_page(control(OSC_2_MORPH_LFO_2, "osc_2_morph_lfo_2", K::knob, 1000, 188, 32, 32, &KNOB_32),
            PAGE_GROUP_OSC, 1),
    on_page(control(OSC_2_MORPH_SPREAD, "osc_2_morph_spread", K::knob, 1060, 188, 32, 32, &KNOB_32),
            PAGE_GROUP_OSC, 1),
};

// Evaluated at compile time; it returns false at the first entry whose index differs from its
// position in CONTROLS.
constexpr bool indexes_in_order() {
    for (size_t i = 0; i < CONTROLS.size(); ++i)
        if (CONTROLS[i].index != i) return false;
    return true;
}
// Breaks the build if an entry is out of step with InstrumentControl. For example, swapping the
// SAVE and SAVE_AS entries puts SAVE_AS, whose index is 3, at position 2.
static_assert(indexes_in_order());

// Holds spans over the control table and the page groups, plus the canvas size. All of them are
// constexpr objects of this file, so they last for the whole program.
constexpr fl::EditorLayout LAYOUT = {CONTROLS, PAGE_GROUPS, EDITOR_WIDTH, EDITOR_HEIGHT};

}  // namespace

// Returns a reference to a constant with static storage, so no copy is made and the layout never
// changes.
const fl::EditorLayout& editor_layout() {
    return LAYOUT;
}

// The sprite descriptors, in the slot order fixed by SPRITES.
const std::array<const fl::AssetDesc*, SPRITE_COUNT>& sprite_descs() {
    return SPRITES;
}

// plugin_description uses this layer as the description's faceplate.
const fl::AssetLayer& faceplate_layer() {
    return FACEPLATE;
}

}  // namespace bw
