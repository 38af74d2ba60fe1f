/*
 * Tests the decoding of host events into engine messages, note releases and parameter values, and
 * the block splitter that interleaves events with render slices. Helpers build CLAP note records,
 * and tables pair each input with the kind, bytes and values expected from decode_midi or
 * decode_event. A sweep feeds truncated records of every core type to check that only full records
 * decode. TimedList and walk give split_block a minimal event list and record the order of its
 * steps as text.
 */
#include "frescoline-clap/event_decode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "frescoline-clap/block_split.hpp"
#include "frescoline-clap/host_event_list.hpp"

namespace fl {
namespace {

clap_event_note_t note(uint16_t type, int16_t port, int16_t channel, int16_t key, double velocity) {
    clap_event_note_t e{};
    // The header claims the full struct size, time 0 and the core space. The note id is -1 unless
    // a test changes it.
    e.header = {sizeof(e), 0, CLAP_CORE_EVENT_SPACE_ID, type, 0};
    e.note_id = -1;
    e.port_index = port;
    e.channel = channel;
    e.key = key;
    e.velocity = velocity;
    return e;
}

TEST(EventDecode, MidiBytes) {
    struct Case {
        uint8_t s, d1, d2;
        bool some;
        uint8_t kind, b1, b2;
        float value;
    } cases[] = {
        {0x7F, 1, 2, false, 0, 0, 0, 0.0f},
        {0x83, 60, 127, true, EngineMessage::NOTE_OFF, 3, 60, 1.0f},
        {0x90, 0xBC, 0, true, EngineMessage::NOTE_OFF, 0, 60, 0.0f},  // note on 0 = off
        {0x9F, 64, 127, true, EngineMessage::NOTE_ON, 15, 64, 1.0f},
        {0xE0, 0x00, 0x40, true, EngineMessage::PITCH_BEND, 0, 0x00, 0.0f},
        {0xE0, 0x7F, 0x7F, true, EngineMessage::PITCH_BEND, 0, 0xFF, 1.0f},
        {0xE1, 0x00, 0x00, true, EngineMessage::PITCH_BEND, 1, 0x00, -1.0f},
        {0xB2, 64, 100, true, EngineMessage::OTHER_MIDI, 0xB2, 64, 0.0f},
    };
    for (const Case& c : cases) {
        const auto m = decode_midi(c.s, c.d1, c.d2);
        ASSERT_EQ(m.has_value(), c.some) << int(c.s);
        if (!m) continue;
        EXPECT_EQ(m->kind, c.kind);
        EXPECT_EQ(m->channel_or_status, c.b1);
        EXPECT_EQ(m->data1, c.b2);
        EXPECT_EQ(m->value, c.value);
    }
    // A velocity byte of 64 becomes 64 / 127.
    EXPECT_EQ(decode_midi(0x90, 60, 64)->value, 64.0f / 127.0f);
    EXPECT_EQ(decode_midi(0xE0, 0x7F, 0x7F)->data2, 0x3F);  // high bits of 16383
}

TEST(EventDecode, ClapNotes) {
    using K = DecodedEvent::Kind;
    struct Case {
        clap_event_note_t e;
        K kind;
        uint8_t msg_kind;
        float velocity;
    } cases[] = {
        {note(CLAP_EVENT_NOTE_ON, 0, 2, 60, 0.5), K::Message, EngineMessage::NOTE_ON, 0.5f},
        {note(CLAP_EVENT_NOTE_ON, -1, 0, 60, 1.5), K::Message, EngineMessage::NOTE_ON, 1.0f},
        {note(CLAP_EVENT_NOTE_OFF, 0, 0, 127, -1.0), K::Message, EngineMessage::NOTE_OFF, 0.0f},
        {note(CLAP_EVENT_NOTE_CHOKE, 0, 0, 60, 0.9), K::Message, EngineMessage::NOTE_OFF, 0.0f},
        {note(CLAP_EVENT_NOTE_ON, 0, 0, 60, std::nan("")), K::Message, EngineMessage::NOTE_ON,
         0.0f},
        {note(CLAP_EVENT_NOTE_ON, 0, -1, 60, 0.5), K::Ignored, 0, 0},
        {note(CLAP_EVENT_NOTE_ON, 0, 0, -1, 0.5), K::Ignored, 0, 0},
        {note(CLAP_EVENT_NOTE_ON, 0, 16, 60, 0.5), K::Ignored, 0, 0},
        {note(CLAP_EVENT_NOTE_ON, 0, 0, 128, 0.5), K::Ignored, 0, 0},
        {note(CLAP_EVENT_NOTE_ON, 1, 0, 60, 0.5), K::Ignored, 0, 0},
        {note(CLAP_EVENT_NOTE_END, 0, 0, 60, 0.5), K::Ignored, 0, 0},
    };
    for (const Case& c : cases) {
        const DecodedEvent d = decode_event(&c.e.header);
        ASSERT_EQ(d.kind, c.kind) << c.e.header.type << " ch " << c.e.channel << " key " << c.e.key
                                  << " port " << c.e.port_index;
        if (d.kind != K::Message) continue;
        EXPECT_EQ(d.message.kind, c.msg_kind);
        EXPECT_EQ(d.message.channel_or_status, c.e.channel);
        EXPECT_EQ(d.message.data1, c.e.key);
        EXPECT_EQ(d.message.value, c.velocity);
    }
}

TEST(EventDecode, OtherSpacesShortRecordsAndPortsAreIgnored) {
    clap_event_note_t e = note(CLAP_EVENT_NOTE_ON, 0, 0, 60, 0.5);
    // Any space other than the core space is ignored.
    e.header.space_id = 1;
    EXPECT_EQ(decode_event(&e.header).kind, DecodedEvent::Kind::Ignored);
    e = note(CLAP_EVENT_NOTE_ON, 0, 0, 60, 0.5);
    // A header-only size is too short for a note record.
    e.header.size = sizeof(clap_event_header_t);
    EXPECT_EQ(decode_event(&e.header).kind, DecodedEvent::Kind::Ignored);

    clap_event_midi_t midi{};
    midi.header = {sizeof(midi), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    // MIDI on port 1 is ignored, and the same bytes on port 0 decode.
    midi.port_index = 1;
    midi.data[0] = 0x90;
    midi.data[1] = 60;
    midi.data[2] = 100;
    EXPECT_EQ(decode_event(&midi.header).kind, DecodedEvent::Kind::Ignored);
    midi.port_index = 0;
    EXPECT_EQ(decode_event(&midi.header).kind, DecodedEvent::Kind::Message);

    clap_event_param_value_t p{};
    p.header = {sizeof(p), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    p.param_id = 7;
    p.value = 0.25;
    const DecodedEvent d = decode_event(&p.header);
    EXPECT_EQ(d.kind, DecodedEvent::Kind::ParamValue);
    EXPECT_EQ(d.param_id, 7u);
    EXPECT_EQ(d.param_value, 0.25);
    // A modulation event of the same layout is not a parameter value.
    p.header.type = CLAP_EVENT_PARAM_MOD;
    EXPECT_EQ(decode_event(&p.header).kind, DecodedEvent::Kind::Ignored);
}

clap_event_note_t note_with_id(uint16_t type, int16_t port, int16_t channel, int16_t key,
                               int32_t id, double velocity) {
    // The record time is 0. The arguments are otherwise in the order the caller gives.
    return HostEventList::note_record(type, 0, port, channel, key, id, velocity);
}

// What a note off or choke names, or that it is ignored; and a note on's id.
TEST(EventDecode, NoteReleasesAndIds) {
    using K = DecodedEvent::Kind;
    // Fully addressed offs and chokes without an id stay plain messages. A wildcard or an id makes
    // a NoteRelease with key, channel and id, and negative ids read as -1.
    const uint16_t ON = CLAP_EVENT_NOTE_ON, OFF = CLAP_EVENT_NOTE_OFF;
    const uint16_t CHOKE = CLAP_EVENT_NOTE_CHOKE;
    const double inf = INFINITY;
    struct Case {
        clap_event_note_t e;
        K kind;
        NoteAddress address;  // NoteRelease; a Message carries key and channel itself
        int32_t note_id;      // Message
        float velocity;
    } cases[] = {
        {note_with_id(OFF, 0, 3, 60, -1, 0.5), K::Message, {}, -1, 0.5f},
        {note_with_id(OFF, -1, 3, 60, -7, 0.5), K::Message, {}, -1, 0.5f},
        {note_with_id(OFF, 0, 3, 60, 9, 0.5), K::NoteRelease, {60, 3, 9}, -1, 0.5f},
        {note_with_id(OFF, 0, -1, 60, -1, 0.5), K::NoteRelease, {60, -1, -1}, -1, 0.5f},
        {note_with_id(OFF, 0, 3, -1, -1, inf), K::NoteRelease, {-1, 3, -1}, -1, 1.0f},
        {note_with_id(OFF, -1, -1, -1, -1, -inf), K::NoteRelease, {-1, -1, -1}, -1, 0.0f},
        {note_with_id(OFF, -32768, -1, -1, INT32_MIN, 0.5), K::Ignored, {}, -1, 0},
        {note_with_id(CHOKE, 0, 3, -1, -2, 0.5), K::Ignored, {}, -1, 0},
        {note_with_id(OFF, 0, -1, 60, INT32_MIN, 0.5), K::NoteRelease, {60, -1, -1}, -1, 0.5f},
        {note_with_id(OFF, -1, -1, -1, INT32_MAX, 0.5),
         K::NoteRelease,
         {-1, -1, INT32_MAX},
         -1,
         0.5f},
        {note_with_id(CHOKE, -1, -1, -1, 77, 0.9), K::NoteRelease, {-1, -1, 77}, -1, 0.0f},
        {note_with_id(CHOKE, 0, 15, 127, -1, 0.9), K::Message, {}, -1, 0.0f},
        {note_with_id(OFF, 1, -1, -1, -1, 0.5), K::Ignored, {}, -1, 0},
        {note_with_id(OFF, 32767, 0, 60, -1, 0.5), K::Ignored, {}, -1, 0},
        {note_with_id(OFF, 0, -2, 60, -1, 0.5), K::Ignored, {}, -1, 0},
        {note_with_id(OFF, 0, 16, -1, -1, 0.5), K::Ignored, {}, -1, 0},
        {note_with_id(CHOKE, 0, 0, -2, -1, 0.5), K::Ignored, {}, -1, 0},
        {note_with_id(CHOKE, 0, 0, 128, -1, 0.5), K::Ignored, {}, -1, 0},
        {note_with_id(OFF, 0, -32768, -32768, -1, 0.5), K::Ignored, {}, -1, 0},
        {note_with_id(ON, 0, 3, 60, 41, 0.5), K::Message, {}, 41, 0.5f},
        {note_with_id(ON, 0, 3, 60, INT32_MIN, -inf), K::Message, {}, -1, 0.0f},
        {note_with_id(ON, 0, 3, 60, INT32_MAX, 1e308), K::Message, {}, INT32_MAX, 1.0f},
        {note_with_id(ON, 0, -1, 60, 41, 0.5), K::Ignored, {}, -1, 0},
        {note_with_id(ON, 0, 3, 32767, 41, 0.5), K::Ignored, {}, -1, 0},
        {note_with_id(ON, 0, -32768, 60, 41, 0.5), K::Ignored, {}, -1, 0},
        {note_with_id(ON, 32767, 3, 60, 41, 0.5), K::Ignored, {}, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.e.header.type << " port " << c.e.port_index << " ch " << c.e.channel
                     << " key " << c.e.key << " id " << c.e.note_id);
        const DecodedEvent d = decode_event(&c.e.header);
        ASSERT_EQ(d.kind, c.kind);
        // Ignored rows carry nothing more to check.
        if (d.kind == K::Ignored) continue;
        // Note-ons give NOTE_ON, and offs and chokes both give NOTE_OFF.
        EXPECT_EQ(d.message.kind,
                  c.e.header.type == ON ? EngineMessage::NOTE_ON : EngineMessage::NOTE_OFF);
        EXPECT_EQ(d.message.value, c.velocity);
        if (d.kind == K::Message) {
            EXPECT_EQ(d.message.channel_or_status, c.e.channel);
            EXPECT_EQ(d.message.data1, c.e.key);
            EXPECT_EQ(d.note_id, c.note_id);
        } else {
            EXPECT_EQ(d.address.key, c.address.key);
            EXPECT_EQ(d.address.channel, c.address.channel);
            EXPECT_EQ(d.address.note_id, c.address.note_id);
        }
    }
}

// Every core event type, in records shorter than its struct, and every unknown type or
// other space: ignored, reading nothing past the record (the sanitizer build sees it).
TEST(EventDecode, ShortRecordsUnknownTypesAndOtherSpacesAreIgnored) {
    // The list includes MIDI2 + 1 and 0xFFFF as types the decoder does not know.
    const uint16_t types[] = {CLAP_EVENT_NOTE_ON,
                              CLAP_EVENT_NOTE_OFF,
                              CLAP_EVENT_NOTE_CHOKE,
                              CLAP_EVENT_NOTE_END,
                              CLAP_EVENT_NOTE_EXPRESSION,
                              CLAP_EVENT_PARAM_VALUE,
                              CLAP_EVENT_PARAM_MOD,
                              CLAP_EVENT_TRANSPORT,
                              CLAP_EVENT_MIDI,
                              CLAP_EVENT_MIDI_SYSEX,
                              CLAP_EVENT_MIDI2,
                              CLAP_EVENT_MIDI2 + 1,
                              0xFFFF};
    // Record sizes run from the bare header up to the largest of the three decoded structs.
    const size_t full = std::max(
        {sizeof(clap_event_note_t), sizeof(clap_event_midi_t), sizeof(clap_event_param_value_t)});
    for (const uint16_t type : types) {
        for (size_t size = sizeof(clap_event_header_t); size <= full; ++size) {
            // A note on of key 60 (or MIDI note on) as far as the record goes.
            std::vector<uint8_t> record(size, 0);
            // The note fields are filled under the loop's type and cut to the record's size.
            clap_event_note_t n = note(type, 0, 0, 60, 0.8);
            std::memcpy(record.data(), &n, std::min(size, sizeof n));
            // A MIDI record gets port 0 and note-on bytes copied from `port_index` onward,
            // overwriting the note fields at those offsets.
            if (type == CLAP_EVENT_MIDI) {
                clap_event_midi_t m{};
                m.data[0] = 0x90;
                m.data[1] = 60;
                m.data[2] = 100;
                const size_t from = offsetof(clap_event_midi_t, port_index);
                std::memcpy(record.data() + from, reinterpret_cast<const uint8_t*>(&m) + from,
                            std::min(size, sizeof m) - from);
            }
            auto* header = reinterpret_cast<clap_event_header_t*>(record.data());
            header->size = static_cast<uint32_t>(size);
            // Only note on, off and choke (the types up to choke), parameter values and MIDI
            // decode, each only at its full struct size.
            const bool readable =
                (type <= CLAP_EVENT_NOTE_CHOKE && size >= sizeof n) ||
                (type == CLAP_EVENT_PARAM_VALUE && size >= sizeof(clap_event_param_value_t)) ||
                (type == CLAP_EVENT_MIDI && size >= sizeof(clap_event_midi_t));
            EXPECT_EQ(decode_event(header).kind != DecodedEvent::Kind::Ignored, readable)
                << type << " size " << size;
            // A foreign space is ignored at any size.
            header->space_id = 0xFFFF;
            EXPECT_EQ(decode_event(header).kind, DecodedEvent::Kind::Ignored) << type;
            // A size of 0 is ignored even in the core space. The record is rebuilt on the next
            // pass.
            header->size = 0;
            header->space_id = CLAP_CORE_EVENT_SPACE_ID;
            EXPECT_EQ(decode_event(header).kind, DecodedEvent::Kind::Ignored) << type;
        }
    }
}

// A host event list over plain headers with the given times.
struct TimedList {
    std::vector<clap_event_header_t> events;
    // `ctx` is this object's address, so a TimedList must stay where it was built: a copy would
    // still read the original's events.
    clap_input_events_t list{this, &TimedList::size, &TimedList::get};
    explicit TimedList(std::vector<uint32_t> times) {
        for (uint32_t i = 0; i < times.size(); ++i) {
            // The type is 100 plus the index, so walk can name each event by its position in the
            // list.
            events.push_back({sizeof(clap_event_header_t), times[i], 0, uint16_t(100 + i), 0});
        }
    }
    static uint32_t size(const clap_input_events_t* l) {
        return uint32_t(static_cast<const TimedList*>(l->ctx)->events.size());
    }
    static const clap_event_header_t* get(const clap_input_events_t* l, uint32_t i) {
        return &static_cast<const TimedList*>(l->ctx)->events[i];
    }
};

// Steps as text: "e<n>" applies event n, "[a,b)" renders frames a..b.
std::vector<std::string> walk(std::vector<uint32_t> times, uint32_t frames) {
    TimedList list(std::move(times));
    std::vector<std::string> steps;
    split_block(
        &list.list, frames,
        [&](const clap_event_header_t* h) { steps.push_back("e" + std::to_string(h->type - 100)); },
        [&](uint32_t a, uint32_t b) {
            steps.push_back("[" + std::to_string(a) + "," + std::to_string(b) + ")");
        });
    return steps;
}

TEST(BlockSplit, CutsAtEventTimes) {
    using V = std::vector<std::string>;
    // Events at frame 0 are applied before any render. Two events at 100 are applied back to back,
    // with no empty slice between them.
    EXPECT_EQ(walk({0, 100, 100}, 256), (V{"e0", "[0,100)", "e1", "e2", "[100,256)"}));
    EXPECT_EQ(walk({40}, 256), (V{"[0,40)", "e0", "[40,256)"}));
    // An event past the block's end is applied after the last slice.
    EXPECT_EQ(walk({10, 300}, 256), (V{"[0,10)", "e0", "[10,256)", "e1"}));
    EXPECT_EQ(walk({}, 256), (V{"[0,256)"}));
    // With 0 frames only the events run, and no zero-length slice is rendered.
    EXPECT_EQ(walk({0, 5}, 0), (V{"e0", "e1"}));
    EXPECT_EQ(walk({3, 5}, 0), (V{"e0", "e1"}));
    EXPECT_EQ(walk({}, 0), (V{}));
    // The event at 20 comes after the one at 50, so it is applied at 50 and never cuts back to
    // frame 20.
    EXPECT_EQ(walk({50, 20, 80}, 100), (V{"[0,50)", "e0", "e1", "[50,80)", "e2", "[80,100)"}));
}

}  // namespace
}  // namespace fl
