/*
 * Wraps the engine as a Renderer. process splits each host block at every note event's offset: it
 * runs the engine over the frames before the event, hands it the event, and after the last event
 * runs the rest of the block. Parameters go straight to the engine, and start resets it before a
 * render.
 */
#include "engine_renderer.hpp"

#include <array>

#include "brindlewax-engine/engine.hpp"
#include "frescoline-base/denormals.hpp"

namespace bw::render {

namespace {

class EngineRenderer final : public Renderer {
public:
    explicit EngineRenderer(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}

    void set_param(uint32_t index, float value) override { engine_->set_param(index, value); }

    fl::Result<void> start() override {
        engine_->reset();
        return fl::success();
    }

    void process(std::span<const NoteEvent> events, std::span<float> left,
                 std::span<float> right) override {
        fl::DenormalGuard denormals;
        // pos is the first frame of the block not yet rendered. An event at the same offset as the
        // one before it makes an empty run, which run skips.
        size_t pos = 0;
        for (const NoteEvent& ev : events) {
            run(left, right, pos, ev.offset);
            pos = ev.offset;
            engine_->handle_event(
                EngineMessage{ev.on ? EngineMessage::NOTE_ON : EngineMessage::NOTE_OFF, 0, ev.key,
                              0, ev.velocity});
        }
        run(left, right, pos, left.size());
    }

private:
    void run(std::span<float> left, std::span<float> right, size_t from, size_t to) {
        if (to <= from) return;
        const std::array<std::span<float>, 2> ch{left.subspan(from, to - from),
                                                 right.subspan(from, to - from)};
        engine_->process(ch);
    }

    std::unique_ptr<Engine> engine_;
};

}  // namespace

fl::Result<std::unique_ptr<Renderer>> make_engine_renderer(float sample_rate) {
    fl::Result<std::unique_ptr<Engine>> engine = Engine::create(sample_rate);
    if (!engine) return fl::error(engine.error_message());
    return std::unique_ptr<Renderer>(new EngineRenderer(std::move(engine).value()));
}

}  // namespace bw::render
