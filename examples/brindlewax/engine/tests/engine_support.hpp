// Shared pieces of the engine tests: building an engine, a busy patch, messages and
// rendering with flush-to-zero on, as the processor runs it.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "brindlewax-engine/engine.hpp"
#include "brindlewax-engine/param_key.hpp"
#include "frescoline-base/denormals.hpp"

namespace bw::test {

using FlushToZero = fl::DenormalGuard;

// Turns a global parameter into its set_param index; the enum's value is the index.
inline uint32_t global(GlobalParam p) {
    return static_cast<uint32_t>(p);
}
// Builds the set_param index of an oscillator parameter from oscillator k, the shape and the
// element within it. The defaults address shape 0, element 0.
inline uint32_t osc(uint64_t k, OscParam p, uint8_t shape = 0, uint64_t element = 0) {
    return ParamKey::osc_param(k, p, shape, element).index();
}

// Every engine comes out reset, so tests start from the state the host gives after a reset.
inline std::unique_ptr<Engine> make_engine(float rate = 48000.0f, fl::Isa isa = fl::widest_isa()) {
    fl::Result<std::unique_ptr<Engine>> made = Engine::create(rate, isa);
    EXPECT_TRUE(made.ok()) << made.error_message();
    std::unique_ptr<Engine> engine = std::move(made).value();
    engine->reset();
    return engine;
}

// Eight unison copies, morph spread and modulation, and every effect on with a hot
// output into the limiter.
inline void set_busy_patch(Engine& e) {
    // Width 7 is the eight-copy setting; the frame tests set Width 0 for a single copy.
    e.set_param(global(GlobalParam::Width), 7);
    e.set_param(global(GlobalParam::StackDetune), 20);
    e.set_param(global(GlobalParam::StackPan), 0.5f);
    e.set_param(global(GlobalParam::Drift), 8);
    e.set_param(global(GlobalParam::Lfo1Pitch), 15);
    e.set_param(global(GlobalParam::AmpRelease), 0.05f);
    for (uint64_t k = 0; k < 2; ++k) {
        e.set_param(osc(k, OscParam::Level), 1.0f);
        e.set_param(osc(k, OscParam::MorphSpread), 0.4f);
        e.set_param(osc(k, OscParam::MorphLfo1), 0.3f);
        e.set_param(osc(k, OscParam::WalkRate), 3.0f);
        // Point walk on shape 0, element 2.
        e.set_param(osc(k, OscParam::PointWalk, 0, 2), 0.3f);
        e.set_param(osc(k, OscParam::Points), 4);
    }
    for (GlobalParam on : {GlobalParam::DynOn, GlobalParam::PhaserOn, GlobalParam::DelayOn,
                           GlobalParam::ReverbOn, GlobalParam::Limiter}) {
        e.set_param(global(on), 1);
    }
    e.set_param(global(GlobalParam::DynDrive), 12);
    e.set_param(global(GlobalParam::DelayMix), 0.4f);
    e.set_param(global(GlobalParam::ReverbMix), 0.3f);
    e.set_param(global(GlobalParam::Volume), 6);
}

// Channel 0 note messages. The key travels in the third field and the velocity in the last.
inline EngineMessage note_on(uint8_t key, float velocity = 0.8f) {
    return {EngineMessage::NOTE_ON, 0, key, 0, velocity};
}
inline EngineMessage note_off(uint8_t key) {
    return {EngineMessage::NOTE_OFF, 0, key, 0, 0.0f};
}
inline EngineMessage control(uint8_t controller, uint8_t value) {
    // Status 0xB0 is a MIDI control change on channel 1, with the controller number and value as
    // the data bytes.
    return {EngineMessage::OTHER_MIDI, 0xB0, controller, value, 0.0f};
}

struct Stereo {
    std::vector<float> left, right;
};

// Renders `frames` stereo frames into new zeroed buffers. The flush-to-zero guard lasts only for
// the process call, the way the processor runs it.
inline Stereo render(Engine& e, size_t frames) {
    FlushToZero ftz;
    Stereo out{std::vector<float>(frames), std::vector<float>(frames)};
    std::array<float*, 2> ch{out.left.data(), out.right.data()};
    e.process(ch, frames);
    return out;
}

}  // namespace bw::test
