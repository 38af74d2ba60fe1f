#include "frescoline-clap/event_decode.hpp"

#include <algorithm>
#include <cmath>

#include "frescoline-base/numeric.hpp"

namespace fl {
namespace {

// A NaN velocity is taken as 0; the engine lifts a note on to its softest velocity.
float limit_velocity(double v) {
    if (std::isnan(v)) return 0.0f;
    return static_cast<float>(clamp_keep_nan(v, 0.0, 1.0));
}

// A note on must name its key and channel; anything else, or a port other than our
// one note port (0, or any when negative), plays nothing.
DecodedEvent decode_note_on(const clap_event_note_t* event) {
    if (event == nullptr) return {};
    const clap_event_note_t& note = *event;
    if (note.port_index > 0) return {};
    if (note.channel < 0 || note.channel > 15 || note.key < 0 || note.key > 127) return {};
    DecodedEvent d;
    d.kind = DecodedEvent::Kind::Message;
    d.message = EngineMessage{EngineMessage::NOTE_ON, static_cast<uint8_t>(note.channel),
                              static_cast<uint8_t>(note.key), 0, limit_velocity(note.velocity)};
    d.note_id = std::max(note.note_id, int32_t{-1});
    return d;
}

// A note off or choke may leave any of its fields -1, CLAP's wildcard; one that names
// key and channel without an id is the plain note off of that key. An id below -1 was
// given by no note on: it names no note, so only a key the event names is released.
DecodedEvent decode_note_release(const clap_event_note_t* event, bool choke) {
    if (event == nullptr) return {};
    const clap_event_note_t& note = *event;
    if (note.port_index > 0) return {};
    if (note.channel < -1 || note.channel > 15 || note.key < -1 || note.key > 127) return {};
    if (note.note_id < -1 && note.key < 0) return {};
    const float velocity = choke ? 0.0f : limit_velocity(note.velocity);
    DecodedEvent d;
    d.message = EngineMessage{EngineMessage::NOTE_OFF, 0, 0, 0, velocity};
    d.address = NoteAddress{note.key, note.channel, std::max(note.note_id, int32_t{-1})};
    if (note.key >= 0 && note.channel >= 0 && d.address.note_id < 0) {
        d.kind = DecodedEvent::Kind::Message;
        d.message.channel_or_status = static_cast<uint8_t>(note.channel);
        d.message.data1 = static_cast<uint8_t>(note.key);
    } else {
        d.kind = DecodedEvent::Kind::NoteRelease;
    }
    return d;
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
            return decode_note_on(as<clap_event_note_t>(header));
        case CLAP_EVENT_NOTE_OFF:
            return decode_note_release(as<clap_event_note_t>(header), false);
        case CLAP_EVENT_NOTE_CHOKE:
            return decode_note_release(as<clap_event_note_t>(header), true);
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
