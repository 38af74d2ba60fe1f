#pragma once
#include <cstdint>
#include <optional>

#include "clap/events.h"
#include "frescoline-bridge/engine_message.hpp"

namespace fl {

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

// [audio-thread] Decodes one event of the host's input list; reads only the event.
DecodedEvent decode_event(const clap_event_header_t* header);

}  // namespace fl
