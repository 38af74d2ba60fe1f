#pragma once
// The engine behind an editor as the plug-in runs it: notes rendered in host
// blocks, each block published through the telemetry channel, and the editor's
// telemetry view pulled every 16 ms of audio with the editor's clock following.
#include <array>
#include <memory>
#include <span>
#include <vector>

#include "brindlewax-engine/engine.hpp"
#include "frescoline-base/denormals.hpp"
#include "frescoline-bridge/telemetry.hpp"
#include "frescoline/editor/editor_state.hpp"

namespace bw::testing {

class EngineFeed {
public:
    static constexpr float RATE = 48000.0f;
    static constexpr size_t BLOCK = 256;

    // The engine starts from the editor's current values.
    explicit EngineFeed(const fl::EditorState& editor)
        : engine_(std::move(Engine::create(RATE)).value()),
          channel_(fl::TelemetryChannel::create(EngineSnapshot::WORDS)) {
        const auto values = editor.model.values();
        for (uint32_t i = 0; i < values.size(); ++i) engine_->set_param(i, values[i]);
        engine_->reset();
    }

    void note_on(uint8_t key) { event(EngineMessage::NOTE_ON, key, 0.8f); }
    void note_off(uint8_t key) { event(EngineMessage::NOTE_OFF, key, 0.0f); }

    // Renders `seconds` of audio; the editor pulls its telemetry every 16 ms.
    void play(fl::EditorState& editor, double seconds) {
        const fl::DenormalGuard guard;
        const auto blocks = static_cast<uint64_t>(seconds * RATE / BLOCK);
        for (uint64_t b = 0; b < blocks; ++b) {
            const std::array<std::span<float>, 2> out{left_, right_};
            engine_->process(out);
            const std::array<std::span<const float>, 2> published{left_, right_};
            channel_.first.publish_block(*engine_, published);
            samples_ += BLOCK;
            if (samples_ - pulled_ >= RATE * 0.016) {
                pulled_ = samples_;
                editor.now = 1000.0 * static_cast<double>(samples_) / RATE;
                editor.telemetry.pull(channel_.second, editor.now);
            }
        }
    }

    Engine& engine() { return *engine_; }

private:
    void event(uint8_t kind, uint8_t key, float velocity) {
        engine_->handle_event(EngineMessage{kind, 0, key, 0, velocity});
    }

    std::unique_ptr<Engine> engine_;
    std::pair<fl::TelemetryWriter, fl::TelemetryReader> channel_;
    std::array<float, BLOCK> left_{}, right_{};
    uint64_t samples_ = 0;
    uint64_t pulled_ = 0;
};

}  // namespace bw::testing
