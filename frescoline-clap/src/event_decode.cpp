#include "frescoline-clap/event_decode.hpp"

#include <cmath>

#include "frescoline-base/numeric.hpp"

namespace fl {
namespace {

// A NaN velocity is taken as 0; the engine lifts a note on to its softest velocity.
float limit_velocity(double v) {
    if (std::isnan(v)) return 0.0f;
    return static_cast<float>(clamp_keep_nan(v, 0.0, 1.0));
}

std::optional<EngineMessage> decode_note(const clap_event_note_t* event, uint8_t kind,
                                         bool zero_velocity) {
    if (event == nullptr) return std::nullopt;
    const clap_event_note_t& note = *event;
    if (note.port_index > 0) return std::nullopt;
    if (note.channel < 0 || note.channel > 15 || note.key < 0 || note.key > 127) {
        return std::nullopt;
    }
    const float velocity = zero_velocity ? 0.0f : limit_velocity(note.velocity);
    return EngineMessage{kind, static_cast<uint8_t>(note.channel), static_cast<uint8_t>(note.key),
                         0, velocity};
}

DecodedEvent message_or_ignored(std::optional<EngineMessage> m) {
    DecodedEvent d;
    if (m) {
        d.kind = DecodedEvent::Kind::Message;
        d.message = *m;
    }
    return d;
}

}  // namespace

std::optional<EngineMessage> decode_midi(uint8_t status, uint8_t data1, uint8_t data2) {
    if (status < 0x80) return std::nullopt;
    const uint8_t channel = status & 0x0F;
    const uint8_t key = data1 & 0x7F;
    const uint8_t velocity = data2 & 0x7F;
    switch (status & 0xF0) {
        case 0x80:
            return EngineMessage{EngineMessage::NOTE_OFF, channel, key, 0, velocity / 127.0f};
        case 0x90:
            if (velocity == 0) return EngineMessage{EngineMessage::NOTE_OFF, channel, key, 0, 0.0f};
            return EngineMessage{EngineMessage::NOTE_ON, channel, key, 0, velocity / 127.0f};
        case 0xE0: {
            const int v = (data2 & 0x7F) * 128 + (data1 & 0x7F);
            const float bend = v >= 8192 ? static_cast<float>(v - 8192) / 8191.0f
                                         : static_cast<float>(v - 8192) / 8192.0f;
            return EngineMessage{EngineMessage::PITCH_BEND, channel, static_cast<uint8_t>(v & 0xFF),
                                 static_cast<uint8_t>(v >> 8), bend};
        }
        default:
            return EngineMessage{EngineMessage::OTHER_MIDI, status, data1, data2, 0.0f};
    }
}

namespace {

// An event shorter than its type's record is not read past its end.
template <typename T>
const T* as(const clap_event_header_t* header) {
    if (header->size < sizeof(T)) return nullptr;
    return reinterpret_cast<const T*>(header);
}

}  // namespace

DecodedEvent decode_event(const clap_event_header_t* header) {
    if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID) return {};
    switch (header->type) {
        case CLAP_EVENT_NOTE_ON:
            return message_or_ignored(
                decode_note(as<clap_event_note_t>(header), EngineMessage::NOTE_ON, false));
        case CLAP_EVENT_NOTE_OFF:
            return message_or_ignored(
                decode_note(as<clap_event_note_t>(header), EngineMessage::NOTE_OFF, false));
        case CLAP_EVENT_NOTE_CHOKE:
            return message_or_ignored(
                decode_note(as<clap_event_note_t>(header), EngineMessage::NOTE_OFF, true));
        case CLAP_EVENT_MIDI: {
            const auto* midi = as<clap_event_midi_t>(header);
            if (midi == nullptr || midi->port_index != 0) return {};
            return message_or_ignored(decode_midi(midi->data[0], midi->data[1], midi->data[2]));
        }
        case CLAP_EVENT_PARAM_VALUE: {
            const auto* param = as<clap_event_param_value_t>(header);
            if (param == nullptr) return {};
            DecodedEvent d;
            d.kind = DecodedEvent::Kind::ParamValue;
            d.param_id = param->param_id;
            d.param_value = param->value;
            return d;
        }
        default:
            return {};
    }
}

}  // namespace fl
