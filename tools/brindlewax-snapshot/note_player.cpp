/*
 * Runs the engine offline over a note timeline in fixed blocks, publishing each block to telemetry
 * and calling back on the audio clock. The constructor copies the given values into a new engine's
 * parameters by index and resets it. play_until builds the timeline, splits each block at event
 * frames so notes land on their exact frame, and calls tick on the TICK_MS schedule and at the
 * end.
 */
#include "note_player.hpp"

#include <array>

#include "frescoline-base/denormals.hpp"

namespace bw {

NotePlayer::NotePlayer(std::span<const float> values, std::vector<render::Note> notes,
                       fl::TelemetryWriter& telemetry)
    : engine_(std::move(Engine::create(RATE)).value()),
      notes_(std::move(notes)),
      telemetry_(telemetry) {
    for (uint32_t i = 0; i < values.size(); ++i) engine_->set_param(i, values[i]);
    engine_->reset();
}

void NotePlayer::play_until(double seconds, const std::function<void(double now_ms)>& tick) {
    const fl::DenormalGuard guard;
    // Truncates, so 0.00001 s at 48 kHz gives 0 frames and only the final tick at 0 ms.
    const auto frames = static_cast<uint64_t>(seconds * RATE);
    const std::vector<render::TimedEvent> timeline =
        render::note_timeline(notes_, static_cast<uint32_t>(RATE), frames);
    std::array<float, BLOCK> left{}, right{};
    size_t next = 0;
    uint64_t ticked = 0;
    for (uint64_t at = 0; at < frames; at += BLOCK) {
        const uint64_t end = std::min<uint64_t>(at + BLOCK, frames);
        uint64_t pos = at;
        // Renders from pos to `to` inside the current block's buffers. It does nothing when `to`
        // is not ahead, as when two events share a frame.
        const auto run = [&](uint64_t to) {
            if (to <= pos) return;
            const std::array<std::span<float>, 2> out{
                std::span<float>(left).subspan(pos - at, to - pos),
                std::span<float>(right).subspan(pos - at, to - pos)};
            engine_->process(out);
            pos = to;
        };
        // Events before the block's end are handled in frame order, each after the audio up to its
        // frame is rendered. A note at frame 300 in block 256..512 starts 44 frames in.
        for (; next < timeline.size() && timeline[next].frame < end; ++next) {
            const render::TimedEvent& e = timeline[next];
            run(e.frame);
            engine_->handle_event(
                EngineMessage{e.event.on ? EngineMessage::NOTE_ON : EngineMessage::NOTE_OFF, 0,
                              e.event.key, 0, e.event.velocity});
        }
        run(end);
        const std::array<std::span<const float>, 2> published{
            std::span<const float>(left).first(end - at),
            std::span<const float>(right).first(end - at)};
        telemetry_.publish_block(*engine_, published);
        const double now_ms = 1000.0 * static_cast<double>(end) / RATE;
        // Ticks once at least TICK_MS of audio has passed since the last tick. With 256-frame
        // blocks at 48 kHz, that is every third block (768 frames, 16 ms).
        if (now_ms - 1000.0 * static_cast<double>(ticked) / RATE >= TICK_MS) {
            ticked = end;
            tick(now_ms);
        }
    }
    // Always ends with a tick at the exact end; it repeats the last periodic time when that
    // already fell on the end.
    tick(1000.0 * static_cast<double>(frames) / RATE);
}

}  // namespace bw
