/*
 * Applies the editor's parameter traffic, read from a LinkHalf, to the link's own values, to an
 * optional engine and to the host's output event queue. Each sync first takes any pending snapshot
 * silently. If events were lost, it then resends every value, and it then drains the queued bridge
 * events in order. The open_ flags let each gesture begin and end reach the host only once, and
 * any gesture still open is ended after a snapshot or an overflow. HostOut maps parameter indices
 * to CLAP ids through the table and pushes each event at time 0.
 */
#include "frescoline-clap/param_link.hpp"

#include "frescoline-base/index_check.hpp"

namespace fl {

// Builds host events on the stack; a refused push is not retried.
class ParamLink::HostOut {
public:
    HostOut(std::span<const ParamSpec> table, const clap_output_events_t* out)
        : table_(table), out_(out) {}

    // A whole-parameter change: note id, port, channel and key are all -1, so the value is not
    // tied to any note.
    void value(ParamIndex i, float v) {
        clap_event_param_value_t e{};
        e.header = header(sizeof e, CLAP_EVENT_PARAM_VALUE);
        e.param_id = id(i);
        e.cookie = nullptr;
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        e.value = static_cast<double>(v);
        push(e.header);
    }

    // The type is CLAP_EVENT_PARAM_GESTURE_BEGIN or _END, and the event carries only the parameter
    // id.
    void gesture(ParamIndex i, uint16_t type) {
        clap_event_param_gesture_t e{};
        e.header = header(sizeof e, type);
        e.param_id = id(i);
        push(e.header);
    }

private:
    // The fields are size, time 0 (the start of the block), the core event space, the type and no
    // flags.
    static clap_event_header_t header(uint32_t size, uint16_t type) {
        return {size, 0, CLAP_CORE_EVENT_SPACE_ID, type, 0};
    }
    // The index must be below the table size; check_index enforces this before the table is read.
    clap_id id(ParamIndex i) const {
        check_index(i, table_.size());
        return table_[i].id;
    }
    void push(const clap_event_header_t& h) {
        // With no output queue the event is dropped, and a false answer from try_push is ignored.
        if (out_ != nullptr) out_->try_push(out_, &h);
    }

    std::span<const ParamSpec> table_;
    const clap_output_events_t* out_;
};

// One gesture flag per parameter in the half, all starting closed.
ParamLink::ParamLink(LinkHalf half) : half_(std::move(half)), open_(half_.size(), 0) {}

bool ParamLink::gesture_open(ParamIndex i) const {
    check_index(i, open_.size());
    return open_[i] != 0;
}

void ParamLink::sync_active(LinkEngine& engine, std::span<const ParamSpec> table,
                            const clap_output_events_t* out) {
    HostOut host(table, out);
    sync(&engine, host);
}

void ParamLink::sync_inactive(std::span<const ParamSpec> table, const clap_output_events_t* out) {
    HostOut host(table, out);
    sync(nullptr, host);
}

// The snapshot goes before the drain, so events queued after a state load still land on top of the
// loaded values.
void ParamLink::sync(LinkEngine* engine, HostOut& host) {
    bool snapshot = take_snapshot(engine);
    bool overflow = drain(engine, host);
    // No gesture stays open across a resync.
    if (snapshot || overflow) end_open_gestures(host);
}

// The host rereads every value after a state load, so a snapshot sends no events.
bool ParamLink::take_snapshot(LinkEngine* engine) {
    // take_snapshot on the half reports whether a snapshot is pending; if none is, nothing
    // changes.
    if (!half_.take_snapshot()) return false;
    // The engine is asked to reset first, and is then given each editor value in index order.
    if (engine != nullptr) engine->request_reset();
    for (ParamIndex i = 0; i < half_.size(); ++i) {
        float v = half_.editor_value(i);
        half_.set_own_value(i, v);
        if (engine != nullptr) engine->set_param(i, v);
    }
    return true;
}

bool ParamLink::drain(LinkEngine* engine, HostOut& host) {
    // The overflow flag is read and cleared at once, so each loss triggers a single full resend.
    bool overflow = half_.take_overflow();
    if (overflow) {
        // Events were lost: engine and host both learn every value again. A host
        // change the editor has not taken yet keeps the host's value.
        for (ParamIndex i = 0; i < half_.size(); ++i)
            set_value(engine, i, half_.resync_value(i), host);
    }
    while (auto e = half_.next_event()) apply(engine, *e, host);
    return overflow;
}

void ParamLink::set_value(LinkEngine* engine, ParamIndex i, float v, HostOut& host) {
    half_.set_own_value(i, v);
    if (engine != nullptr) engine->set_param(i, v);
    host.value(i, v);
}

// Applies one bridge event to the link, the engine and the host.
void ParamLink::apply(LinkEngine* engine, const BridgeEvent& e, HostOut& host) {
    switch (e.kind) {
        case BridgeEventKind::VALUE:
            set_value(engine, e.index, e.value, host);
            break;
        case BridgeEventKind::GESTURE_BEGIN:
            check_index(e.index, open_.size());
            // A repeated begin for an already open parameter is swallowed, so the host sees
            // balanced pairs.
            if (open_[e.index] == 0) {
                open_[e.index] = 1;
                host.gesture(e.index, CLAP_EVENT_PARAM_GESTURE_BEGIN);
            }
            break;
        case BridgeEventKind::GESTURE_END:
            check_index(e.index, open_.size());
            if (open_[e.index] != 0) {
                open_[e.index] = 0;
                host.gesture(e.index, CLAP_EVENT_PARAM_GESTURE_END);
            }
            break;
        case BridgeEventKind::SLOT:
            // A slot number at or past SLOT_COUNT is ignored; otherwise the slot records the
            // parameter index, narrowed to 16 bits.
            if (e.slot < SLOT_COUNT) slots_[e.slot] = {true, static_cast<uint16_t>(e.index)};
            break;
        case BridgeEventKind::RESET:
            if (engine != nullptr) engine->request_reset();
            break;
        // Markers carry nothing for the engine or the host.
        case BridgeEventKind::MARKER:
            break;
    }
}

// Sends one gesture end for each parameter still marked open and clears its flag.
void ParamLink::end_open_gestures(HostOut& host) {
    for (ParamIndex i = 0; i < open_.size(); ++i) {
        if (open_[i] == 0) continue;
        open_[i] = 0;
        host.gesture(i, CLAP_EVENT_PARAM_GESTURE_END);
    }
}

}  // namespace fl
