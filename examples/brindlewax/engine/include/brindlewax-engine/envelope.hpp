#pragma once
#include <cstdint>

#include "brindlewax-engine/engine_params.hpp"

namespace bw {

enum class EnvStage : uint8_t { Attack = 0, Decay = 1, Sustain = 2, Release = 3, Idle = 4 };

struct EnvelopeSettings {
    float attack = 0.0f;           // seconds
    float decay = 0.0f;            // seconds
    float sustain = 0.0f;          // level, used limited to [0, 1]
    float release = 0.0f;          // seconds
    EnvShape law = EnvShape::Lin;  // any value but Exp follows straight lines
};

// Four-stage envelope stepped once per control tick. The owner moves the stage
// for note on, note off and kills; step() does the rest. [audio-thread]
struct Envelope {
    float value = 0.0f;
    EnvStage stage = EnvStage::Idle;

    // Advances by dt seconds and returns the new value.
    float step(const EnvelopeSettings& settings, float dt);

    // A retriggered envelope rises from where it is.
    void trigger() { stage = EnvStage::Attack; }
    void release() {
        if (stage != EnvStage::Idle) stage = EnvStage::Release;
    }
    void kill() {
        value = 0.0f;
        stage = EnvStage::Idle;
    }
};

}  // namespace bw
