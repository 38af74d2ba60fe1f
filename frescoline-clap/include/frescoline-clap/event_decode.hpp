#pragma once
#include <cstdint>
#include <optional>

#include "clap/events.h"

namespace fl {

// One note or MIDI event for the engine, 8 bytes. For a pitch bend, data1 and
// data2 hold the low 8 and the high bits of the 14-bit bend value.
struct EngineMessage {
    enum Kind : uint8_t { NOTE_ON = 0, NOTE_OFF = 1, PITCH_BEND = 2, OTHER_MIDI = 3 };
    uint8_t kind;
    uint8_t channel_or_status;
    uint8_t data1;
    uint8_t data2;
    float value;  // velocity, release velocity or bend -1..+1; unused for other MIDI
};
static_assert(sizeof(EngineMessage) == 8);

// What one host input event means to the processor.
struct DecodedEvent {
    enum class Kind : uint8_t { Ignored, Message, ParamValue };
    Kind kind = Kind::Ignored;
    EngineMessage message{};
    uint32_t param_id = 0;  // ParamValue: the host's id and value, not yet looked up
    double param_value = 0.0;
};

// Decodes the three bytes of a MIDI 1 message; none for data bytes without status.
std::optional<EngineMessage> decode_midi(uint8_t status, uint8_t data1, uint8_t data2);

// Decodes one event of the host's input list (audio thread; reads only the event).
DecodedEvent decode_event(const clap_event_header_t* header);

}  // namespace fl
