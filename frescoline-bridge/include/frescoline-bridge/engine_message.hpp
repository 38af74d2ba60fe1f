#pragma once
#include <cstdint>

namespace fl {

// One note or MIDI event for the engine, 8 bytes: what the processor decodes from
// the host's events and the engine plays. For a pitch bend, data1 and data2 hold
// the low 8 and the high bits of the 14-bit bend value.
struct EngineMessage {
    enum Kind : uint8_t { NOTE_ON = 0, NOTE_OFF = 1, PITCH_BEND = 2, OTHER_MIDI = 3 };
    uint8_t kind = NOTE_ON;
    uint8_t channel_or_status = 0;  // channel 0..15, or the status byte of other MIDI
    uint8_t data1 = 0;              // key, low bend bits, or MIDI data byte 1
    uint8_t data2 = 0;              // high bend bits, or MIDI data byte 2
    float value = 0.0f;  // velocity, release velocity or bend -1..+1; unused for other MIDI
};
static_assert(sizeof(EngineMessage) == 8);

}  // namespace fl
