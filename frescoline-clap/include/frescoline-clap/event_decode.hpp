#pragma once
#include <cstdint>
#include <optional>

#include "clap/events.h"
#include "frescoline-bridge/engine_message.hpp"
#include "frescoline-clap/held_notes.hpp"

namespace fl {

// What one host input event means to the processor.
struct DecodedEvent {
    // NoteRelease: a note off or choke with a wildcard or a note id; `message` is the note
    // off to send for each held key the address names, its channel and key filled in then.
    enum class Kind : uint8_t { Ignored, Message, ParamValue, NoteRelease };
    Kind kind = Kind::Ignored;
    EngineMessage message{};
    int32_t note_id = -1;   // Message: a CLAP note on's id, -1 for none
    NoteAddress address;    // NoteRelease
    uint32_t param_id = 0;  // ParamValue: the host's id and value, not yet looked up
    double param_value = 0.0;
};

// Decodes the three bytes of a MIDI 1 message; none for data bytes without status.
std::optional<EngineMessage> decode_midi(uint8_t status, uint8_t data1, uint8_t data2);

// [audio-thread] Decodes one event of the host's input list; reads only the event.
DecodedEvent decode_event(const clap_event_header_t* header);

}  // namespace fl
