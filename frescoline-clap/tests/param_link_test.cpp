/*
 * Tests ParamLink, the audio-side half of a NativeBridge. The editor half is driven through an
 * EditorPort and a ParamModel, and each test checks what a sync hands to a recording engine and to
 * a host output list. The Link fixture runs the editor side as an editor would: model edits are
 * flushed as bridge events, and host changes are pulled back into the model as host edits. It then
 * calls sync_active with the recording engine and the host list. Tests cover gesture bookkeeping,
 * echo suppression, snapshots, ring overflow with a full value replay, markers, the engine-less
 * sync, refused host pushes, allocation-free syncing and the out-of-range stop.
 */
#include "frescoline-clap/param_link.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frescoline-base/alloc_counter.hpp"
#include "frescoline-bridge/native_bridge.hpp"
#include "frescoline-model/param_model.hpp"

namespace fl {
namespace {

// Parameter count of the table. It also appears in the death test's expected message.
constexpr uint32_t N = 238;
constexpr uint32_t ID_OFFSET = 1000;  // ids differ from indices to show the lookup

// Every call the link makes on the engine, in order.
struct RecordingEngine final : LinkEngine {
    // A reset entry has reset set and carries zero for index and value.
    struct Call {
        bool reset;
        uint32_t index;
        float value;
        bool operator==(const Call&) const = default;
    };
    void set_param(uint32_t index, float value) override { calls.push_back({false, index, value}); }
    void request_reset() override { calls.push_back({true, 0, 0.0f}); }
    // The last value set for a parameter, or -1.
    float last(uint32_t index) const {
        // Walks back from the newest call so the latest value wins, skipping reset entries.
        for (auto c = calls.rbegin(); c != calls.rend(); ++c)
            if (!c->reset && c->index == index) return c->value;
        return -1.0f;
    }
    std::vector<Call> calls;
};

// What the host received, flattened so whole sequences compare with ==. Gesture events carry a
// zero value.
struct HostEvent {
    uint16_t type;
    uint32_t param_id;
    double value;
    bool operator==(const HostEvent&) const = default;
};

// The host's output list: keeps what it is given, or refuses everything.
struct HostList {
    HostList() {
        // Room is reserved up front so pushes during a sync never allocate, which
        // SyncAllocatesNothing relies on.
        events.reserve(4096);
        list.ctx = this;
        // The callback recovers the HostList through ctx. It checks the event's shape before
        // consulting refuse, so a refused event is still counted if malformed.
        list.try_push = [](const clap_output_events_t* l, const clap_event_header_t* h) {
            auto* self = static_cast<HostList*>(l->ctx);
            self->check(*h);
            if (self->refuse) return false;
            HostEvent e{h->type, 0, 0.0};
            if (h->type == CLAP_EVENT_PARAM_VALUE) {
                auto* v = reinterpret_cast<const clap_event_param_value_t*>(h);
                e.param_id = v->param_id;
                e.value = v->value;
            } else {
                // Any non-value event is read as a gesture; check has already counted other types
                // as malformed.
                e.param_id = reinterpret_cast<const clap_event_param_gesture_t*>(h)->param_id;
            }
            self->events.push_back(e);
            return true;
        };
    }
    // Counts, rather than asserts, each event that differs from the expected shape. Every event
    // needs time zero, the core space and no flags. A value also needs a null cookie and -1 in
    // every note-matching field. Values must be 56 bytes and gestures 20 bytes.
    void check(const clap_event_header_t& h) {
        bool ok = h.time == 0 && h.space_id == CLAP_CORE_EVENT_SPACE_ID && h.flags == 0;
        if (h.type == CLAP_EVENT_PARAM_VALUE) {
            auto* v = reinterpret_cast<const clap_event_param_value_t*>(&h);
            ok = ok && h.size == 56 && v->cookie == nullptr && v->note_id == -1 &&
                 v->port_index == -1 && v->channel == -1 && v->key == -1;
        } else {
            ok = ok && h.size == 20 &&
                 (h.type == CLAP_EVENT_PARAM_GESTURE_BEGIN ||
                  h.type == CLAP_EVENT_PARAM_GESTURE_END);
        }
        malformed += !ok;
    }
    // Returns the events so far and leaves the list empty, so each check sees one sync's output
    // only.
    std::vector<HostEvent> take() { return std::exchange(events, {}); }

    clap_output_events_t list{};
    std::vector<HostEvent> events;
    // When set, try_push stores nothing and returns false.
    bool refuse = false;
    int malformed = 0;
};

// Expected events carry id i + ID_OFFSET, so a match proves the link turned an index into an id;
// value(5, 0.6f) expects id 1005.
HostEvent value(uint32_t i, float v) {
    return {CLAP_EVENT_PARAM_VALUE, i + ID_OFFSET, v};
}
HostEvent begin(uint32_t i) {
    return {CLAP_EVENT_PARAM_GESTURE_BEGIN, i + ID_OFFSET, 0.0};
}
HostEvent end(uint32_t i) {
    return {CLAP_EVENT_PARAM_GESTURE_END, i + ID_OFFSET, 0.0};
}

// Each parameter is continuous over 0..1 with default 0.5, matching the fixture's defaults, and
// gets id index + ID_OFFSET.
std::vector<ParamSpec> make_table() {
    std::vector<ParamSpec> t;
    for (uint32_t i = 0; i < N; ++i)
        t.push_back(ParamSpec::continuous("p", 0.0f, 1.0f, 0.5f).with_id(i + ID_OFFSET));
    return t;
}

// Members initialize in declaration order. ends must exist before port refers to it and before
// link takes its second half.
struct Link : ::testing::Test {
    std::vector<ParamSpec> table = make_table();
    std::vector<float> defaults = std::vector<float>(N, 0.5f);
    std::pair<EditorPort, LinkHalf> ends = NativeBridge::create(defaults, 1024, 16);
    EditorPort& port = ends.first;
    ParamLink link{std::move(ends.second)};
    RecordingEngine engine;
    HostList host;

    // The editor side as the editor state runs it: host changes into the model as
    // host edits, and every event not from the host out through the port.
    ParamModel model{table};
    // Position in the model's event log from which flush_events reads.
    uint64_t flush_cursor = 0;

    // One audio-block sync against the recording engine and the host output list.
    void sync() { link.sync_active(engine, table, &host.list); }
    void send(const BridgeEvent& e) { port.send_event(e); }
    // What the processor does with a host parameter event.
    void host_sets(uint32_t i, float v) {
        // The engine is written first, then the link's copy, from which the editor later pulls the
        // value through the port.
        engine.set_param(i, v);
        link.publish_host_value(i, v);
    }
    void pull_host_changes() {
        // Edits tagged host are the ones flush_events skips, so changes pulled here are never sent
        // back through the port.
        ParamEdit h = model.edit(EditSource::host);
        port.take_host_changes([&](ParamIndex i, float v) { h.set_plain(i, v); });
        flush_events();
    }
    void flush_events() {
        auto runs = model.events().read_from(flush_cursor);
        for (size_t k = 0; k < runs.size(); ++k) {
            const ParamEvent& e = runs[k];
            // Dropping host-sourced events here is the echo suppression that
            // HostChangesReachTheEditorAndAreNotEchoed checks.
            if (e.source == EditSource::host) continue;
            if (e.kind == ParamEventKind::value) send(BridgeEvent::param_value(e.index, e.value));
            if (e.kind == ParamEventKind::gesture_begin) send(BridgeEvent::gesture_begin(e.index));
            if (e.kind == ParamEventKind::gesture_end) send(BridgeEvent::gesture_end(e.index));
        }
        model.events().release(std::vector<uint64_t>{flush_cursor});
    }
    // One gesture: begin, each step as a value, then end, all sent to the port in that order.
    void user_drag(ParamIndex i, std::initializer_list<float> steps) {
        ParamEdit u = model.edit(EditSource::user);
        u.begin_gesture(i);
        for (float v : steps) u.set_plain(i, v);
        u.end_gesture(i);
        flush_events();
    }
    // Sends 1100 alternating values for index 200, enough to overflow the port's ring. The run
    // ends on 0.125, so a replay must report that last value.
    void overflow_the_ring() {
        ParamEdit u = model.edit(EditSource::user);
        for (int k = 0; k < 1100; ++k) u.set_plain(200, (k % 2) ? 0.25f : 0.75f);
        u.set_plain(200, 0.125f);
        flush_events();
    }
};

// The engine gets only the values, while the host gets them wrapped in the gesture. The second
// sync proves events are consumed once.
TEST_F(Link, EditorDragReachesEngineAndHostInOrder) {
    user_drag(5, {0.6f, 0.7f});
    sync();
    EXPECT_EQ(engine.calls,
              (std::vector<RecordingEngine::Call>{{false, 5, 0.6f}, {false, 5, 0.7f}}));
    EXPECT_EQ(host.take(), (std::vector{begin(5), value(5, 0.6f), value(5, 0.7f), end(5)}));
    EXPECT_EQ(host.malformed, 0);
    sync();
    EXPECT_TRUE(host.take().empty());
}

// A second begin for an open gesture produces nothing, and so does an end for a gesture never
// opened (index 6).
TEST_F(Link, GesturesOpenOnceAndCloseOnce) {
    send(BridgeEvent::gesture_begin(5));
    send(BridgeEvent::gesture_begin(5));
    send(BridgeEvent::gesture_end(6));
    sync();
    EXPECT_EQ(host.take(), (std::vector{begin(5)}));
    EXPECT_TRUE(link.gesture_open(5));
    send(BridgeEvent::gesture_end(5));  // a later block
    send(BridgeEvent::gesture_end(5));
    sync();
    EXPECT_EQ(host.take(), (std::vector{end(5)}));
}

TEST_F(Link, HostChangesReachTheEditorAndAreNotEchoed) {
    host_sets(4, 0.3f);
    host_sets(4, 0.35f);
    host_sets(9, 0.9f);
    pull_host_changes();
    EXPECT_EQ(model.value(4), 0.35f);
    EXPECT_EQ(model.value(9), 0.9f);
    // host_sets wrote to the engine itself, so clearing leaves only what the sync adds.
    engine.calls.clear();
    sync();
    EXPECT_TRUE(host.take().empty());
    EXPECT_TRUE(engine.calls.empty());
    // Host edits leave nothing to undo.
    EXPECT_EQ(model.history().undo_count(), 0u);
    // The user's own edit after it still travels.
    user_drag(4, {0.1f});
    sync();
    EXPECT_EQ(host.take(), (std::vector{begin(4), value(4, 0.1f), end(4)}));
}

// The snapshot changes link.value at once, before any sync. The sync then closes the open gesture
// and sends the host no values. It also asks the engine for a reset followed by every value in
// index order.
TEST_F(Link, SnapshotWithAnOpenGesture) {
    send(BridgeEvent::gesture_begin(5));
    sync();
    host.take();
    std::vector<float> state(N, 0.25f);
    port.send_snapshot(state);
    EXPECT_EQ(link.value(7), 0.25f);  // an activation now starts from the snapshot
    sync();
    EXPECT_EQ(host.take(), (std::vector{end(5)}));  // no values: the host rereads them
    // The reset plus one value per parameter.
    ASSERT_EQ(engine.calls.size(), N + 1);
    EXPECT_TRUE(engine.calls[0].reset);
    for (uint32_t i = 0; i < N; ++i)
        EXPECT_EQ(engine.calls[i + 1], (RecordingEngine::Call{false, i, 0.25f}));
    EXPECT_EQ(link.value(7), 0.25f);
}

// Slot messages sent before a snapshot are dropped and those after it are kept. The reset request
// lands after the snapshot's values.
TEST_F(Link, EventsAfterASnapshotArrive) {
    send(BridgeEvent::slot_message(2, 1));  // before the snapshot: dropped
    std::vector<float> state(N, 0.25f);
    port.send_snapshot(state);
    send(BridgeEvent::slot_message(1, 3));
    send(BridgeEvent::reset_request());
    send(BridgeEvent::gesture_begin(8));
    sync();
    EXPECT_FALSE(link.slots()[2].set);
    EXPECT_TRUE(link.slots()[1].set);
    EXPECT_EQ(link.slots()[1].value, 3);
    EXPECT_TRUE(engine.calls.back().reset);  // the reset request after the snapshot's values
    // Its gesture began after the snapshot; the resync closes it at once.
    EXPECT_EQ(host.take(), (std::vector{begin(8), end(8)}));
}

// With gesture 3 open, 1022 values and a marker overflow the ring; since k % N passes every index,
// each parameter was sent. The sync replays each parameter's current value in index order, then
// ends the gesture. Index 17 reports 0.875 even though its event was lost.
TEST_F(Link, OverflowReplaysEveryValueInOrder) {
    send(BridgeEvent::gesture_begin(3));
    sync();
    host.take();
    for (uint32_t k = 0; k < 1022; ++k) send(BridgeEvent::param_value(k % N, 0.125f));
    send(BridgeEvent::marker());
    send(BridgeEvent::slot_message(0, 9));       // after the marker: kept
    send(BridgeEvent::param_value(17, 0.875f));  // lost, but its value is not
    sync();
    auto out = host.take();
    // 238 values plus one gesture end.
    ASSERT_EQ(out.size(), N + 1);
    for (uint32_t i = 0; i < N; ++i) EXPECT_EQ(out[i], value(i, i == 17 ? 0.875f : 0.125f)) << i;
    EXPECT_EQ(out[N], end(3));  // no gesture stays open across a resync
    EXPECT_EQ(engine.last(17), 0.875f);
    EXPECT_EQ(link.slots()[0].value, 9);
}

// The editor's copy used to miss host changes, so an overflow reverted every
// automated parameter in the engine and reported the stale value to the host.
TEST_F(Link, HostAutomationSurvivesAnOverflow) {
    // Index 10 reaches the model and index 11 only the link. The replay after the overflow must
    // still carry both host values.
    host_sets(10, 0.8f);
    pull_host_changes();  // the editor has taken this one
    host_sets(11, 0.7f);  // and not yet this one
    overflow_the_ring();
    engine.calls.clear();
    sync();
    EXPECT_EQ(engine.last(10), 0.8f);
    EXPECT_EQ(engine.last(11), 0.7f);
    EXPECT_EQ(engine.last(200), 0.125f);
    auto out = host.take();
    // Exactly N events: overflow_the_ring opened no gesture, so no end follows the values.
    ASSERT_EQ(out.size(), N);
    EXPECT_EQ(out[10], value(10, 0.8f));
    EXPECT_EQ(out[11], value(11, 0.7f));
    pull_host_changes();
    // Once the remaining host change is pulled, model and link agree on every parameter.
    for (uint32_t i = 0; i < N; ++i) EXPECT_EQ(model.value(i), link.value(i)) << i;
}

// A marker with no overflow only stops this sync's drain; the events after it wait for the next
// sync.
TEST_F(Link, PlainMarkerEndsTheDrain) {
    send(BridgeEvent::param_value(1, 0.1f));
    send(BridgeEvent::marker());
    send(BridgeEvent::param_value(2, 0.2f));
    sync();
    EXPECT_EQ(host.take(), (std::vector{value(1, 0.1f)}));
    sync();
    EXPECT_EQ(host.take(), (std::vector{value(2, 0.2f)}));
}

// Without an engine, values and gestures still reach the host and link.value, while the reset
// request gives no host event. A later snapshot ends the open gesture and sets every value.
TEST_F(Link, InactiveSyncReportsWithoutAnEngine) {
    send(BridgeEvent::gesture_begin(1));
    send(BridgeEvent::param_value(1, 0.3f));
    send(BridgeEvent::reset_request());
    link.sync_inactive(table, &host.list);
    EXPECT_EQ(host.take(), (std::vector{begin(1), value(1, 0.3f)}));
    EXPECT_EQ(link.value(1), 0.3f);
    port.send_snapshot(std::vector<float>(N, 0.6f));
    link.sync_inactive(table, &host.list);
    EXPECT_EQ(host.take(), (std::vector{end(1)}));
    EXPECT_EQ(link.value(1), 0.6f);
}

// The engine is updated even though the host refuses. Refused events are not retried on the next
// sync, and the refused gesture does not count as open.
TEST_F(Link, RefusedHostEventsAreLost) {
    host.refuse = true;
    user_drag(5, {0.9f});
    sync();
    EXPECT_EQ(engine.last(5), 0.9f);
    host.refuse = false;
    sync();
    EXPECT_TRUE(host.take().empty());
    EXPECT_FALSE(link.gesture_open(5));
}

// Setup exercises each path first: drag, slot message, snapshot and overflow. Both recording
// vectors are reserved, so any allocation counted in the scope comes from sync, publish_host_value
// or value.
TEST_F(Link, SyncAllocatesNothing) {
    user_drag(5, {0.1f, 0.2f});
    send(BridgeEvent::slot_message(0, 1));
    port.send_snapshot(std::vector<float>(N, 0.5f));
    overflow_the_ring();
    engine.calls.reserve(4096);
    fl::testing::AllocationScope scope;
    sync();
    link.publish_host_value(3, 0.4f);
    float v = link.value(3);
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(v, 0.4f);
}

// Plain does not derive from LinkEngine, so sync_active accepts any type offering set_param and
// request_reset.
TEST_F(Link, AnyEngineWithTheTwoOperations) {
    struct Plain {
        void set_param(uint32_t i, float v) { last = {i, v}; }
        void request_reset() { ++resets; }
        std::pair<uint32_t, float> last{};
        int resets = 0;
    } plain;
    send(BridgeEvent::param_value(6, 0.4f));
    send(BridgeEvent::reset_request());
    link.sync_active(plain, table, &host.list);
    EXPECT_EQ(plain.last, std::make_pair(6u, 0.4f));
    EXPECT_EQ(plain.resets, 1);
}

// A gesture for index N, one past the last parameter, makes the sync stop the process. The message
// gives the length and the index.
TEST(LinkDeath, IndexPastTheParametersStops) {
    auto table = make_table();
    std::vector<float> defaults(N, 0.5f);
    auto [port, half] = NativeBridge::create(defaults, 16, 0);
    ParamLink link(std::move(half));
    RecordingEngine engine;
    port.send_event(BridgeEvent::gesture_begin(N));
    EXPECT_DEATH(link.sync_active(engine, table, nullptr), "the len is 238 but the index is 238");
}

}  // namespace
}  // namespace fl
