/*
 * Builds a block's CLAP input events by hand. Each `add` copies an event record's bytes into its
 * own vector. The `clap_input_events_t` that `in()` hands out reads those records back through two
 * lambdas, which find this object again through `ctx`. Events come back in the order they were
 * added, with no sorting by time. `clear` empties the list for the next block. The wrapper points
 * at this object, so the object must not move or die while a consumer still holds `in()`.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "clap/events.h"

namespace fl {

// The host's side of a block's input events, for the tools and tests that
// drive the module as a host does. Each event is kept in its own record.
class HostEventList {
public:
    HostEventList() = default;
    HostEventList(const HostEventList&) = delete;  // the list's ctx points at this object
    HostEventList& operator=(const HostEventList&) = delete;

    // The pointer stays the same for the object's whole life, and its callbacks read the records
    // as they are now, so events added after this call are seen by later reads.
    const clap_input_events_t* in() const { return &in_; }
    // Only the records go; `in_` keeps pointing here, and with no records its `get` returns null
    // for every index.
    void clear() { records_.clear(); }
    size_t size() const { return records_.size(); }

    void note_on(uint32_t time, int16_t key, double velocity = 0.8, int16_t channel = 0,
                 int16_t port = 0) {
        // The three note helpers always send note id -1, and `note_off` and `note_choke` always
        // use port 0.
        add_note(CLAP_EVENT_NOTE_ON, time, key, velocity, channel, port);
    }
    void note_off(uint32_t time, int16_t key, double velocity = 0.0, int16_t channel = 0) {
        add_note(CLAP_EVENT_NOTE_OFF, time, key, velocity, channel, 0);
    }
    void note_choke(uint32_t time, int16_t key, int16_t channel = 0) {
        add_note(CLAP_EVENT_NOTE_CHOKE, time, key, 0.0, channel, 0);
    }
    // A note event of any type with every field given; -1 is CLAP's wildcard.
    static clap_event_note_t note_record(uint16_t type, uint32_t time, int16_t port,
                                         int16_t channel, int16_t key, int32_t note_id,
                                         double velocity) {
        clap_event_note_t e{};
        // The header fields in CLAP's order are size, time, space id, type and flags, with flags
        // set to 0.
        e.header = {sizeof(e), time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
        e.note_id = note_id;
        e.port_index = port;
        e.channel = channel;
        e.key = key;
        e.velocity = velocity;
        return e;
    }
    void note(uint16_t type, uint32_t time, int16_t port, int16_t channel, int16_t key,
              int32_t note_id, double velocity = 0.8) {
        const clap_event_note_t e = note_record(type, time, port, channel, key, note_id, velocity);
        // The whole record is copied, `sizeof e` bytes, so the stored length equals `header.size`.
        add(&e, sizeof e);
    }
    void note_expression(uint32_t time, int32_t expression, int16_t port, int16_t channel,
                         int16_t key, int32_t note_id, double value) {
        clap_event_note_expression_t e{};
        e.header = {sizeof(e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_EXPRESSION, 0};
        e.expression_id = expression;
        e.note_id = note_id;
        e.port_index = port;
        e.channel = channel;
        e.key = key;
        e.value = value;
        add(&e, sizeof e);
    }
    void midi(uint32_t time, uint8_t status, uint8_t data1, uint8_t data2, uint16_t port = 0) {
        clap_event_midi_t e{};
        e.header = {sizeof(e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
        e.port_index = port;
        e.data[0] = status;
        e.data[1] = data1;
        e.data[2] = data2;
        add(&e, sizeof e);
    }
    void param(uint32_t time, uint32_t id, double value) {
        clap_event_param_value_t e{};
        e.header = {sizeof(e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        e.param_id = id;
        // The note id, port, channel and key are all -1, so the value applies to the parameter as
        // a whole rather than to one note.
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        e.value = value;
        add(&e, sizeof e);
    }

    // The first `size` bytes of any event record, as they are; its header says what it is.
    void add(const void* event, size_t size) {
        // The bytes are copied into a new vector, so the caller's event may go out of scope as
        // soon as this returns.
        const auto* bytes = static_cast<const uint8_t*>(event);
        records_.emplace_back(bytes, bytes + size);
    }

private:
    void add_note(uint16_t type, uint32_t time, int16_t key, double velocity, int16_t channel,
                  int16_t port) {
        note(type, time, port, channel, key, -1, velocity);
    }

    std::vector<std::vector<uint8_t>> records_;
    clap_input_events_t in_{
        this,
        [](const clap_input_events_t* l) {
            return static_cast<uint32_t>(
                static_cast<const HostEventList*>(l->ctx)->records_.size());
        },
        [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
            const auto& r = static_cast<const HostEventList*>(l->ctx)->records_;
            // An index at or past the count gives null rather than reading beyond the records.
            return i < r.size() ? reinterpret_cast<const clap_event_header_t*>(r[i].data())
                                : nullptr;
        }};
};

}  // namespace fl
