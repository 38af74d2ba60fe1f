#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "brindlewax-engine/curve.hpp"
#include "brindlewax-engine/engine_params.hpp"
#include "brindlewax-engine/lfo.hpp"
#include "brindlewax-engine/stack.hpp"
#include "brindlewax-engine/voice_math.hpp"
#include "brindlewax-engine/walks.hpp"
#include "frescoline-base/isa.hpp"
#include "quillo-dsp/held_keys.hpp"

namespace bw {

inline constexpr size_t CONTROL_BLOCK = 64;

// What the editor is shown of one oscillator: the curve the focused stack plays at the
// centre of its unison spread (or, with no stack to show, the curve of the parameters).
struct OscDisplay {
    bool spread_shown = false;  // the two spread-edge curves are valid
    Curve spread_low;
    Curve spread_high;
    Curve current;
    std::array<float, CURVE_POINTS> nodes{};  // start, points 1..Points, end, then zeros
    float morph = 0.0f;                       // 0..1
};

// The voice engine: 20 stacks, at most 16 sounding, with allocation, stealing, solo
// and legato play, the sustain pedal and the rendering of all stacks in 64-sample
// control blocks. [main-thread] to build it; [audio-thread] afterwards, where
// nothing allocates, locks or waits.
class Synth {
public:
    // isa: the instruction set of the inner loops (the widest this processor has, if
    // narrower); every choice gives the same bits.
    Synth(float sample_rate, const EngineParams& params, fl::Isa isa);
    Synth(const Synth&) = delete;
    Synth& operator=(const Synth&) = delete;

    void reset();
    // Takes the new parameter copy; a new Seed rebuilds the walks of every stack. The rest
    // is read at the next control tick.
    void set_params(const EngineParams& params);

    void note_on(uint32_t key, float velocity);
    void note_off(uint32_t key);
    void set_sustain(bool down);
    void all_notes_off();

    uint64_t sounding_count() const;
    // Sends the oldest stacks to Fading until fewer than 16 sound.
    void steal();
    // Starts key on the best free stack and gives its index.
    size_t start_stack(uint8_t key, float velocity_gain);

    // Adds min(left.size(), right.size()) samples of every stack into the buffers.
    void render(std::span<float> left, std::span<float> right);

    // Written by the engine from MIDI and the transport.
    void set_pitch_bend(float semitones) { pitch_bend_ = semitones; }
    void set_mod_wheel(float amount) { mod_wheel_ = amount; }
    void set_tempo(float bpm) { tempo_ = bpm; }
    void clear_lfo2_phase() { lfo2_.phase = 0.0f; }

    const EngineParams& params() const { return params_; }
    float sample_rate() const { return sample_rate_; }
    float tempo() const { return tempo_; }
    const Stack& stack(size_t index) const { return stacks_[index]; }
    std::optional<size_t> solo_stack() const { return solo_; }
    std::optional<size_t> focused_stack() const { return focused_; }
    const OscDisplay& display(size_t osc) const { return display_[osc]; }
    float lfo2_output() const { return lfo2_output_; }
    const quillo::HeldKeys& held_keys() const { return held_; }
    bool sustain_down() const { return sustain_; }

private:
    void release(Stack& s);
    void reattack(Stack& s, size_t index, float velocity_gain);
    void restart_walks(size_t slot);
    float draw_unison();

    void control_tick();
    void tick_stack(size_t index, float lfo1_rate, float dt);
    void update_display(const Stack& s, size_t osc, const CurveParams& a, const CurveParams& b,
                        float base_morph);
    void parameter_display();
    void render_stack(Stack& s, size_t count, float* left, float* right);
    void render_stack_sse2(Stack& s, size_t count, float* left, float* right);
    void render_stack_avx2(Stack& s, size_t count, float* left, float* right);

    std::optional<size_t> solo_;
    std::optional<size_t> focused_;
    std::array<OscDisplay, 2> display_{};
    EngineParams params_;
    std::array<WalkBank, 2> walk_banks_{};
    std::array<uint64_t, 2> pedal_mask_{};  // bit k: key k released under the pedal

    // Render scratch: per oscillator, its copies sample by sample, their mix, and the spread
    // accumulators.
    std::array<std::array<float, CONTROL_BLOCK * UNISON>, 2> copies_buf_{};
    std::array<uint32_t, 2> oscs_active_{};
    alignas(32) std::array<float, CONTROL_BLOCK> glide_q_{};  // each sample's share of the glide
    std::array<std::array<float, CONTROL_BLOCK>, 2> osc_buf_{};
    std::array<std::array<float, CONTROL_BLOCK>, 2> acc_left_{};
    std::array<std::array<float, CONTROL_BLOCK>, 2> acc_right_{};

    std::array<PanGlide, 2> osc_pans_{};
    std::array<Stack, STACKS> stacks_;
    LfoState lfo2_;
    float lfo2_output_ = 0.0f;
    uint64_t control_counter_ = CONTROL_BLOCK;
    uint64_t start_counter_ = 0;
    uint64_t steal_counter_ = 0;
    quillo::HeldKeys held_;
    uint64_t unison_rng_ = 0;
    float stack_pan_previous_ = 0.0f;
    float stack_pan_current_ = 0.0f;
    float sample_rate_;
    fl::Isa isa_;
    float tempo_ = 120.0f;
    float pitch_bend_ = 0.0f;  // semitones, -2..2
    float mod_wheel_ = 0.0f;
    float smoothed_wheel_ = 0.0f;
    float wheel_coefficient_;
    bool sustain_ = false;
    bool display_updated_ = false;
};

}  // namespace bw
