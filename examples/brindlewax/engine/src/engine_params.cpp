/*
 * Stores host parameter values into EngineParams, first clamping each value to the range in
 * param_table, rounding it if its kind is not continuous, and then routing it either to a global
 * field or to a field of one oscillator and curve. Flags are on at 0.5 or above, and enum and
 * count fields take saturating integer casts of the value. defaults() and from_values() build a
 * complete set by sending every index from 0 to PARAM_COUNT-1 through the same path, so every
 * stored field has passed the same clamp and rounding.
 */
#include "brindlewax-engine/engine_params.hpp"

#include "frescoline-base/fatal.hpp"
#include "frescoline-base/numeric.hpp"
#include "frescoline-base/text.hpp"

namespace bw {
namespace {

// Values from 0.5 upward turn a flag on, so 0.5 itself is on.
bool on(float x) {
    return x >= 0.5f;
}
// Saturating cast, so a value past the range of uint64_t is held at its limit instead of
// overflowing.
uint64_t whole(float x) {
    return fl::sat_cast<uint64_t>(x);
}
// The value reaching this cast has already been clamped by EngineParams::set to the table's range,
// and that range sets which enum values can appear.
uint8_t label_index(float x) {
    return fl::sat_cast<uint8_t>(x);
}

void set_global(EngineParams& p, GlobalParam g, float x) {
    using G = GlobalParam;
    switch (g) {
        case G::AmpAttack:
            p.amp_attack = x;
            break;
        case G::AmpDecay:
            p.amp_decay = x;
            break;
        case G::AmpSustain:
            p.amp_sustain = x;
            break;
        case G::AmpRelease:
            p.amp_release = x;
            break;
        case G::AmpShape:
            p.amp_shape = static_cast<EnvShape>(label_index(x));
            break;
        case G::Velocity:
            p.velocity = x;
            break;
        case G::VelocityCurve:
            p.velocity_curve = static_cast<VelocityCurve>(label_index(x));
            break;
        case G::ModEnvAttack:
            p.mod_env_attack = x;
            break;
        case G::ModEnvDecay:
            p.mod_env_decay = x;
            break;
        case G::ModEnvSustain:
            p.mod_env_sustain = x;
            break;
        case G::ModEnvRelease:
            p.mod_env_release = x;
            break;
        case G::ModEnvShape:
            p.mod_env_shape = static_cast<EnvShape>(label_index(x));
            break;
        case G::ModEnvPitch:
            p.mod_env_pitch = x;
            break;
        case G::Lfo1Shape:
            p.lfo1_shape = static_cast<LfoShape>(label_index(x));
            break;
        case G::Lfo1Rate:
            p.lfo1_rate = x;
            break;
        case G::Lfo1Sync:
            p.lfo1_sync = on(x);
            break;
        case G::Lfo1Division:
            p.lfo1_division = whole(x);
            break;
        case G::Lfo1Delay:
            p.lfo1_delay = x;
            break;
        case G::Lfo1Fade:
            p.lfo1_fade = x;
            break;
        case G::Lfo1Free:
            p.lfo1_free = on(x);
            break;
        case G::Lfo1Pitch:
            p.lfo1_pitch = x;
            break;
        case G::WheelVibrato:
            p.wheel_vibrato = x;
            break;
        case G::Lfo2Shape:
            p.lfo2_shape = static_cast<LfoShape>(label_index(x));
            break;
        case G::Lfo2Rate:
            p.lfo2_rate = x;
            break;
        case G::Lfo2Sync:
            p.lfo2_sync = on(x);
            break;
        case G::Lfo2Division:
            p.lfo2_division = whole(x);
            break;
        case G::Width:
            // Stored one above the value, so a stored value of 0 gives a width of 1.
            p.width = whole(x) + 1;
            break;
        case G::Mode:
            // Solo only on exactly 1.0; any other value, after set clamps and rounds it, leaves
            // solo off.
            p.solo = x == 1.0f;
            break;
        case G::Legato:
            p.legato = on(x);
            break;
        case G::StackDetune:
            p.stack_detune = x;
            break;
        case G::StackPhase:
            p.stack_phase = x;
            break;
        case G::StackPan:
            p.stack_pan = x;
            break;
        case G::Drift:
            p.drift = x;
            break;
        case G::HpCutoff:
            p.hp_cutoff = x;
            break;
        case G::DynOn:
            p.dyn_on = on(x);
            break;
        case G::DynThreshold:
            p.dyn_threshold = x;
            break;
        case G::DynRatio:
            p.dyn_ratio = x;
            break;
        case G::DynAttack:
            p.dyn_attack = x;
            break;
        case G::DynRelease:
            p.dyn_release = x;
            break;
        case G::DynMakeup:
            p.dyn_makeup = x;
            break;
        case G::DynDrive:
            p.dyn_drive = x;
            break;
        case G::DynMix:
            p.dyn_mix = x;
            break;
        case G::PhaserOn:
            p.phaser_on = on(x);
            break;
        case G::PhaserRate:
            p.phaser_rate = x;
            break;
        case G::PhaserDepth:
            p.phaser_depth = x;
            break;
        case G::PhaserFeedback:
            p.phaser_feedback = x;
            break;
        case G::PhaserMix:
            p.phaser_mix = x;
            break;
        case G::PhaserSpread:
            p.phaser_spread = x;
            break;
        case G::DelayOn:
            p.delay_on = on(x);
            break;
        case G::DelayTime:
            p.delay_time = x;
            break;
        case G::DelaySync:
            p.delay_sync = on(x);
            break;
        case G::DelayDivision:
            p.delay_division = whole(x);
            break;
        case G::DelayFeedback:
            p.delay_feedback = x;
            break;
        case G::DelayMix:
            p.delay_mix = x;
            break;
        case G::DelayPingPong:
            p.delay_ping_pong = on(x);
            break;
        case G::DelayColour:
            p.delay_colour = x;
            break;
        case G::ReverbOn:
            p.reverb_on = on(x);
            break;
        case G::ReverbSize:
            p.reverb_size = x;
            break;
        case G::ReverbDecay:
            p.reverb_decay = x;
            break;
        case G::ReverbDamp:
            p.reverb_damp = x;
            break;
        case G::ReverbMix:
            p.reverb_mix = x;
            break;
        case G::Volume:
            p.volume = x;
            break;
        case G::Limiter:
            p.limiter = on(x);
            break;
        case G::Seed:
            // Rounded again here, whatever the seed's table kind says, before the saturating cast.
            p.seed = whole(fl::round_half_away(x));
            break;
    }
}

// Routes an oscillator parameter; key.shape selects which curve and walk set it goes to, and
// key.element selects the point or segment inside them.
void set_osc(OscParams& o, const ParamKey& key, float x) {
    const size_t e = key.element;
    CurveParams& curve = o.shapes[key.shape];
    CurveWalks& walks = o.walks[key.shape];
    switch (key.param) {
        case OscParam::Level:
            o.level = x;
            break;
        case OscParam::WalkRate:
            o.walk_rate = x;
            break;
        case OscParam::Morph:
            o.morph = x;
            break;
        case OscParam::MorphEnv:
            o.morph_env_depth = x;
            break;
        case OscParam::MorphLfo1:
            o.morph_lfo1_depth = x;
            break;
        case OscParam::MorphLfo2:
            o.morph_lfo2_depth = x;
            break;
        case OscParam::MorphSpread:
            o.morph_spread = x;
            break;
        case OscParam::Octave:
            // Stored with an offset of -3, so a stored value of 0 is octave -3 and 3 is octave 0.
            o.octave = fl::sat_cast<int32_t>(x) - 3;
            break;
        case OscParam::Semi:
            // Offset by -12, so a stored value of 12 is no shift.
            o.semi = fl::sat_cast<int32_t>(x) - 12;
            break;
        case OscParam::Fine:
            o.fine = x;
            break;
        case OscParam::Pan:
            o.pan = x;
            break;
        case OscParam::Points:
            o.points = whole(x);
            break;
        case OscParam::Closed:
            o.closed = on(x);
            break;
        case OscParam::SegWeight:
            curve.weights[e] = x;
            break;
        case OscParam::PointY:
            curve.y[e] = x;
            break;
        case OscParam::SegShape:
            curve.shapes[e] = static_cast<SegmentShape>(label_index(x));
            break;
        case OscParam::SegWalk:
            walks.segment_walks[e] = x;
            break;
        case OscParam::PointWalk:
            walks.point_walks[e] = x;
            break;
    }
}

// Applies every index in order on top of start, so each field passes through set's clamp and
// rounding; the dereference requires from_index to accept every index below PARAM_COUNT.
EngineParams build(const EngineParams& start, std::span<const float, PARAM_COUNT> values) {
    EngineParams p = start;
    for (uint32_t i = 0; i < PARAM_COUNT; ++i) p.set(*ParamKey::from_index(i), values[i]);
    return p;
}

// Reads each parameter's default from param_table, in index order.
std::array<float, PARAM_COUNT> default_values() {
    std::array<float, PARAM_COUNT> values{};
    for (uint32_t i = 0; i < PARAM_COUNT; ++i) values[i] = param_table()[i].default_value;
    return values;
}

}  // namespace

EngineParams EngineParams::defaults() {
    // Starts from a value-initialised EngineParams, and each indexed field is then overwritten
    // with its table default.
    return build(EngineParams{}, default_values());
}

EngineParams EngineParams::from_values(std::span<const float, PARAM_COUNT> values) {
    // Starts from the defaults, so any field that no index writes keeps its default value.
    return build(defaults(), values);
}

void EngineParams::set(const ParamKey& key, float value) {
    // index() checks the oscillator and element bounds before any field is touched.
    const fl::ParamSpec& r = param_table()[key.index()];
    // A NaN bound fails this comparison too, so a broken table entry stops the program before any
    // field is written.
    if (!(r.min <= r.max))
        fl::fatalf("min > max, or either was NaN: {} {}", fl::shortest_float_text(r.min),
                   fl::shortest_float_text(r.max));
    float x = (value >= r.min) ? value : r.min;  // NaN gives the minimum
    // For example, on a range of 0 to 10, the value 12.6 becomes 10, NaN becomes 0, and a discrete
    // 3.5 then rounds half away from zero to 4.
    if (x > r.max) x = r.max;
    if (!r.kind.is_continuous()) x = fl::round_half_away(x);
    if (key.is_global())
        set_global(*this, static_cast<GlobalParam>(key.global), x);
    else
        set_osc(oscs[key.osc], key, x);
}

}  // namespace bw
