#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "brindlewax-engine/param_key.hpp"
#include "brindlewax-engine/param_table.hpp"

namespace bw {

// The shape of one curve segment; the value is the label index.
enum class SegmentShape : uint8_t { Step = 0, Linear = 1, Sine = 2, Cosine = 3, Smooth = 4 };

enum class LfoShape : uint8_t {
    Sine = 0,
    Tri = 1,
    SawUp = 2,
    SawDown = 3,
    Square = 4,
    SampleHold = 5
};

// Envelope segments and the velocity law: 0 Lin, 1 Exp.
enum class EnvShape : uint8_t { Lin = 0, Exp = 1 };
enum class VelocityCurve : uint8_t { Lin = 0, Exp = 1 };

// The drawn waveform of one shape.
struct CurveParams {
    std::array<float, CURVE_SEGMENTS> weights{};  // relative segment widths 0..1
    std::array<float, CURVE_POINTS> y{};          // -1..1: start, points 1..6, end
    std::array<SegmentShape, CURVE_SEGMENTS> shapes{};

    friend bool operator==(const CurveParams&, const CurveParams&) = default;
};

// The random-walk amounts of one shape.
struct CurveWalks {
    std::array<float, CURVE_POINTS> point_walks{};      // 0..0.5: start, points 1..6, end
    std::array<float, CURVE_SEGMENTS> segment_walks{};  // 0..1

    friend bool operator==(const CurveWalks&, const CurveWalks&) = default;
};

// One oscillator.
struct OscParams {
    uint64_t points = 0;  // interior point count 0..6
    float morph = 0.0f;
    float morph_env_depth = 0.0f;
    float morph_lfo1_depth = 0.0f;
    float morph_lfo2_depth = 0.0f;
    std::array<CurveParams, 2> shapes{};  // A, B
    std::array<CurveWalks, 2> walks{};    // A, B
    float walk_rate = 0.0f;               // Hz
    float morph_spread = 0.0f;
    float level = 0.0f;
    int32_t octave = 0;  // -3..3
    int32_t semi = 0;    // -12..12
    float fine = 0.0f;   // cents
    float pan = 0.0f;    // -1..1
    bool closed = false;

    friend bool operator==(const OscParams&, const OscParams&) = default;
};

// Every parameter decoded: times in seconds, rates in Hz, units as the table says.
// Written only through set; each field is written by exactly one parameter.
struct EngineParams {
    // pitch modulation
    float lfo1_pitch = 0.0f;     // cents
    float wheel_vibrato = 0.0f;  // cents
    float mod_env_pitch = 0.0f;  // semitones
    float drift = 0.0f;          // cents
    uint64_t seed = 0;

    std::array<OscParams, 2> oscs{};

    // LFO 1
    uint64_t lfo1_division = 0;  // index into SYNC_DIVISIONS
    float lfo1_rate = 0.0f;
    LfoShape lfo1_shape = LfoShape::Sine;
    bool lfo1_sync = false;
    float lfo1_delay = 0.0f;
    float lfo1_fade = 0.0f;
    bool lfo1_free = false;

    // effects
    uint64_t delay_division = 0;
    float delay_time = 0.0f;  // ms
    float delay_feedback = 0.0f;
    float delay_mix = 0.0f;
    float delay_colour = 0.0f;
    bool delay_on = false;
    bool delay_sync = false;
    bool delay_ping_pong = false;
    float hp_cutoff = 0.0f;
    float dyn_threshold = 0.0f;  // dB
    float dyn_ratio = 0.0f;
    float dyn_attack = 0.0f;   // ms
    float dyn_release = 0.0f;  // ms
    float dyn_makeup = 0.0f;   // dB
    float dyn_drive = 0.0f;    // dB
    float dyn_mix = 0.0f;
    bool dyn_on = false;
    float phaser_rate = 0.0f;
    float phaser_depth = 0.0f;
    float phaser_feedback = 0.0f;
    float phaser_mix = 0.0f;
    float phaser_spread = 0.0f;
    bool phaser_on = false;
    float reverb_size = 0.0f;
    float reverb_decay = 0.0f;
    float reverb_damp = 0.0f;
    float reverb_mix = 0.0f;
    bool reverb_on = false;
    float volume = 0.0f;  // dB
    bool limiter = false;

    // LFO 2
    uint64_t lfo2_division = 0;
    float lfo2_rate = 0.0f;
    LfoShape lfo2_shape = LfoShape::Sine;
    bool lfo2_sync = false;

    // voices
    uint64_t width = 1;  // unison count 1..8
    float stack_detune = 0.0f;
    float stack_phase = 0.0f;
    float stack_pan = 0.0f;
    bool solo = false;  // Mode: Solo, else Poly
    bool legato = false;
    float velocity = 0.0f;

    // amp envelope
    float amp_attack = 0.0f;
    float amp_decay = 0.0f;
    float amp_sustain = 0.0f;
    float amp_release = 0.0f;
    EnvShape amp_shape = EnvShape::Lin;

    // mod envelope
    float mod_env_attack = 0.0f;
    float mod_env_decay = 0.0f;
    float mod_env_sustain = 0.0f;
    float mod_env_release = 0.0f;
    EnvShape mod_env_shape = EnvShape::Lin;

    VelocityCurve velocity_curve = VelocityCurve::Lin;

    // Every parameter at its table default.
    static EngineParams defaults();
    // Defaults, then set for every index in order.
    static EngineParams from_values(std::span<const float, PARAM_COUNT> values);

    // [audio-thread] Clamps (NaN and values below the minimum give the minimum),
    // rounds stepped and toggle values, converts and stores. Allocates nothing.
    void set(const ParamKey& key, float value);

    friend bool operator==(const EngineParams&, const EngineParams&) = default;
};

}  // namespace bw
