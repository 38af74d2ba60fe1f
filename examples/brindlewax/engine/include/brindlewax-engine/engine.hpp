#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "brindlewax-engine/effects_chain.hpp"
#include "brindlewax-engine/engine_params.hpp"
#include "brindlewax-engine/engine_snapshot.hpp"
#include "brindlewax-engine/synth.hpp"
#include "frescoline-base/result.hpp"
#include "frescoline-bridge/engine_message.hpp"

namespace bw {

using fl::EngineMessage;

// FadeTail: the rest of a fade, rendered ahead when its held-back events overflowed, plays
// out while the fresh synth, which has taken them all, waits for it to end.
enum class EngineRunState : uint64_t { Running = 0, Fading = 1, ResetPending = 2, FadeTail = 3 };

// The sound engine as the processor drives it: the parameter set, the synth, the
// effects chain and every audio buffer. [main-thread] to build it at activation;
// [audio-thread] for every other call, one at a time, and none allocates, frees,
// locks or uses an atomic operation.
class Engine {
public:
    static constexpr size_t CHUNK = 1024;
    static constexpr float MAX_SAMPLE_RATE = 768000.0f;
    // Note and pedal events held back while a reset fades out.
    static constexpr size_t DEFERRED_CAPACITY = 256;
    // The longest fade, 6 ms at the highest sample rate.
    static constexpr size_t MOST_FADE = static_cast<size_t>(0.006 * MAX_SAMPLE_RATE) + 1;

    // Refuses sample rates that are not finite or that the units cannot serve. isa: the
    // instruction set of the synth's and the effects' inner loops (the widest this
    // processor has, if narrower); every choice gives the same bits.
    static fl::Result<std::unique_ptr<Engine>> create(float sample_rate,
                                                      fl::Isa isa = fl::widest_isa());

    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Renders one sub-block; the frame count is the length of channel 0. One channel
    // gets the left output; channels past the second are silenced.
    void process(std::span<const std::span<float>> channels);
    // The same for channels that all hold `frames` samples.
    void process(std::span<float* const> channels, size_t frames);

    void handle_event(const EngineMessage& message);
    // Indices past the table are ignored; the value reaches the synth and the
    // effects before the next event or render.
    void set_param(uint32_t index, float value);
    void set_transport(double tempo, bool playing);
    // Full reset, at once.
    void reset();
    // A clean restart: fades the output out over 6 ms first when audio is playing.
    void request_reset();
    // Performs a pending reset or pushes changed parameters.
    void apply_pending();
    // At most CHUNK samples; right at least as long as left.
    void render_chunk(std::span<float> left, std::span<float> right);

    // After every processed block. The sinks need set_meter(slot, value) and
    // publish(span of u32 words); the telemetry writer's views fit.
    template <typename MeterSink>
    void publish_meters(MeterSink& sink) {
        const std::array<float, ENGINE_METERS> meters = take_engine_meters(*synth_, *fx_);
        for (size_t k = 0; k < ENGINE_METERS; ++k) sink.set_meter(k, meters[k]);
    }
    // Publishes at most 60 frames a second, and at once after construction or reset.
    template <typename FrameSink>
    void publish_frame(FrameSink& sink) {
        if (!refresh_frame()) return;
        sink.publish(std::span<const uint32_t>(frame_.words));
    }

    EngineRunState run_state() const { return run_state_; }
    uint64_t fade_length() const { return fade_length_; }
    uint64_t fade_remaining() const { return fade_remaining_; }
    float sample_rate() const { return sample_rate_; }
    float tempo() const { return tempo_; }
    bool playing() const { return playing_; }
    bool audio_produced() const { return audio_produced_; }
    const EngineParams& params() const { return params_; }
    const Synth& synth() const { return *synth_; }
    const Fx& fx() const { return *fx_; }
    const EngineSnapshot& frame() const { return frame_; }

private:
    Engine(float sample_rate, fl::Isa isa);

    void full_reset();
    void apply_event(const EngineMessage& message);
    void defer(const EngineMessage& message);
    size_t render_fade(std::span<float> left, std::span<float> right);
    void end_fade_ahead();
    void render_mono(std::span<float> left);
    void render_pair(std::span<float> left, std::span<float> right);
    void count_frames(size_t frames);
    bool refresh_frame();

    EngineRunState run_state_ = EngineRunState::Running;
    uint64_t fade_remaining_ = 0;
    EngineParams params_;
    std::unique_ptr<Synth> synth_;
    std::unique_ptr<Fx> fx_;
    std::array<float, CHUNK> render_l_{};
    std::array<float, CHUNK> render_r_{};
    EngineSnapshot frame_;
    uint64_t fade_length_ = 0;
    std::array<float, CHUNK> scratch_{};
    uint64_t samples_since_frame_;
    float sample_rate_;
    float tempo_ = 120.0f;
    bool params_dirty_ = false;
    bool audio_produced_ = false;
    bool playing_ = false;
    std::array<EngineMessage, DEFERRED_CAPACITY> deferred_{};
    size_t deferred_count_ = 0;
    std::array<float, MOST_FADE> tail_l_{};
    std::array<float, MOST_FADE> tail_r_{};
    size_t tail_at_ = 0;
    size_t tail_length_ = 0;
};

}  // namespace bw
