#pragma once
#include <cstdint>
#include <span>

#include "brindlewax-engine/engine_params.hpp"
#include "frescoline-base/isa.hpp"

namespace bw {

// Left and right gains of a pan position.
struct PanGain {
    float left = 1.0f;
    float right = 1.0f;
};

// p in -1..1: both sides 1 in the centre, the louder side sqrt(2) at the extremes.
PanGain pan_law(float p);

// The amplitude a note velocity (0..1) gets under the "Velocity" amount and law.
float velocity_gain(float velocity, float amount, VelocityCurve law);

// Phase increment (2^32 = one cycle per sample) of a pitch in cents from A 440 Hz,
// held to half a cycle per sample.
uint32_t phase_increment(float cents, float sample_rate);
// phase_increment() of every entry of cents into out (at least as long), the same bits in
// each instruction set.
void phase_increments(std::span<const float> cents, float sample_rate, std::span<uint32_t> out,
                      fl::Isa isa);

}  // namespace bw
