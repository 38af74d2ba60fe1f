#pragma once
// The engine behind the snapshot's editor as the plug-in runs it: notes in
// host blocks, every block published through the bridge's telemetry, and a
// callback every 16 ms of audio where the editor ticks.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "brindlewax-engine/engine.hpp"
#include "frescoline-bridge/telemetry.hpp"
#include "options.hpp"

namespace bw {

class NotePlayer {
public:
    static constexpr float RATE = 48000.0f;
    static constexpr uint32_t BLOCK = 256;
    static constexpr double TICK_MS = 16.0;

    // The engine starts from `values` and publishes every block into `telemetry`.
    NotePlayer(std::span<const float> values, std::vector<render::Note> notes,
               fl::TelemetryWriter& telemetry);

    // Plays from the start to `seconds`, calling `tick` with the audio clock
    // in ms every 16 ms of audio and once at the end.
    void play_until(double seconds, const std::function<void(double now_ms)>& tick);

private:
    std::unique_ptr<Engine> engine_;
    std::vector<render::Note> notes_;
    fl::TelemetryWriter& telemetry_;
};

}  // namespace bw
