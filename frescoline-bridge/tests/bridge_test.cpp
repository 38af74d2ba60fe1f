#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "frescoline-base/alloc_counter.hpp"
#include "frescoline-bridge/native_bridge.hpp"

using namespace fl;

namespace {

constexpr uint64_t N = 238;

struct Bridge {
    explicit Bridge(uint64_t ring = 1024, uint64_t n = N)
        : initial(n, 0.5f), ends(NativeBridge::create(initial, ring, 16)) {}
    std::vector<float> initial;
    std::pair<EditorPort, LinkHalf> ends;
    EditorPort& editor() { return ends.first; }
    LinkHalf& link() { return ends.second; }

    std::vector<std::pair<ParamIndex, float>> take() {
        std::vector<std::pair<ParamIndex, float>> got;
        editor().take_host_changes([&](ParamIndex i, float v) { got.emplace_back(i, v); });
        return got;
    }
    std::vector<BridgeEvent> drain() {
        std::vector<BridgeEvent> got;
        while (auto e = link().next_event()) got.push_back(*e);
        return got;
    }
};

using Changes = std::vector<std::pair<ParamIndex, float>>;

}  // namespace

TEST(Bridge, HostChangesComeBackAscendingWithTheLatestValue) {
    Bridge b;
    b.link().publish_host_value(70, 0.1f);
    b.link().publish_host_value(3, 0.2f);
    b.link().publish_host_value(70, 0.3f);
    b.link().publish_host_value(237, 0.4f);
    EXPECT_EQ(b.take(), (Changes{{3, 0.2f}, {70, 0.3f}, {237, 0.4f}}));
    EXPECT_TRUE(b.take().empty());
    EXPECT_EQ(b.link().own_value(70), 0.3f);
}

TEST(Bridge, OverflowSetOnTheLostEventAndItsValueStillLands) {
    Bridge b;
    for (uint32_t i = 0; i < 1024; ++i) b.editor().send_event(BridgeEvent::gesture_begin(i % N));
    EXPECT_FALSE(b.link().take_overflow());
    b.editor().send_event(BridgeEvent::param_value(9, 0.75f));  // the 1025th
    EXPECT_EQ(b.link().editor_value(9), 0.75f);
    EXPECT_TRUE(b.link().take_overflow());
    EXPECT_FALSE(b.link().take_overflow());
    // The resync dropped everything queued; the value comes from the editor values.
    EXPECT_TRUE(b.drain().empty());
    EXPECT_EQ(b.link().resync_value(9), 0.75f);
}

TEST(Bridge, SnapshotHandOver) {
    Bridge b;
    b.editor().send_event(BridgeEvent::slot_message(1, 2));  // before: dropped
    std::vector<float> values(N + 10, 0.25f);
    b.editor().send_snapshot(values);
    EXPECT_TRUE(b.link().snapshot_pending());
    EXPECT_EQ(b.link().value(5), 0.25f);  // the editor's while the snapshot waits
    b.editor().send_event(BridgeEvent::slot_message(0, 4));  // after: kept
    b.editor().send_event(BridgeEvent::reset_request());

    ASSERT_TRUE(b.link().take_snapshot());
    EXPECT_FALSE(b.link().take_snapshot());
    EXPECT_FALSE(b.link().snapshot_pending());
    EXPECT_EQ(b.link().value(5), 0.5f);  // the audio end's own copy again
    auto after = b.drain();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].kind, BridgeEventKind::SLOT);
    EXPECT_EQ(after[0].index, 4u);
    EXPECT_EQ(after[1].kind, BridgeEventKind::RESET);
}

TEST(Bridge, SnapshotMarkerThatLandsAfterTheTakeIsSkipped) {
    // Two snapshots before the audio end looks: the events between them are stale.
    Bridge b;
    std::vector<float> values(N, 0.25f);
    b.editor().send_snapshot(values);
    b.editor().send_event(BridgeEvent::slot_message(0, 1));
    b.editor().send_snapshot(values);
    b.editor().send_event(BridgeEvent::slot_message(0, 2));
    ASSERT_TRUE(b.link().take_snapshot());
    auto after = b.drain();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].index, 2u);

    // A drain that meets the marker of a snapshot not taken yet stops there, and
    // the take that follows keeps what came after it.
    b.editor().send_event(BridgeEvent::slot_message(0, 3));
    b.editor().send_snapshot(values);
    b.editor().send_event(BridgeEvent::slot_message(0, 4));
    after = b.drain();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].index, 3u);
    ASSERT_TRUE(b.link().take_snapshot());
    after = b.drain();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].index, 4u);
}

TEST(Bridge, PlainMarkerEndsADrain) {
    Bridge b;
    b.editor().send_event(BridgeEvent::slot_message(0, 1));
    b.editor().send_event(BridgeEvent::marker());
    b.editor().send_event(BridgeEvent::slot_message(0, 2));
    EXPECT_EQ(b.drain().size(), 1u);
    EXPECT_EQ(b.drain().size(), 1u);
}

TEST(Bridge, SnapshotCopiesOnlyTheParameters) {
    Bridge b(1024, 4);
    std::vector<float> values{1, 2, 3, 4, 5, 6};
    b.editor().send_snapshot(values);
    for (ParamIndex i = 0; i < 4; ++i) EXPECT_EQ(b.link().editor_value(i), values[i]);
    b.editor().send_snapshot(std::vector<float>{9});
    EXPECT_EQ(b.link().editor_value(0), 9.0f);
    EXPECT_EQ(b.link().editor_value(1), 2.0f);
}

TEST(Bridge, TakenHostChangesReachTheEditorValues) {
    // A resync replays the editor values; a host change the editor has taken is
    // one of them, and one it has not taken yet replays the audio end's own value.
    Bridge b;
    b.editor().send_event(BridgeEvent::param_value(4, 0.9f));
    b.link().publish_host_value(4, 0.1f);
    b.link().publish_host_value(5, 0.2f);
    EXPECT_EQ(b.link().resync_value(4), 0.1f);
    EXPECT_EQ(b.link().resync_value(5), 0.2f);
    EXPECT_EQ(b.take().size(), 2u);
    EXPECT_EQ(b.link().editor_value(4), 0.1f);
    EXPECT_EQ(b.link().resync_value(4), 0.1f);
    // A later editor edit wins again.
    b.editor().send_event(BridgeEvent::param_value(4, 0.6f));
    EXPECT_EQ(b.link().resync_value(4), 0.6f);
}

TEST(Bridge, TelemetryReaderIsThePorts) {
    Bridge b;
    ParamPort& port = b.editor();
    ASSERT_NE(port.telemetry(), nullptr);
    b.link().telemetry().meters().set(3, 1.5f);
    EXPECT_EQ(port.telemetry()->read_meters()[3], 1.5f);
}

TEST(Bridge, AudioEndAllocatesNothing) {
    Bridge b;
    std::vector<float> values(N, 0.25f);
    b.editor().send_event(BridgeEvent::param_value(1, 0.3f));
    b.editor().send_snapshot(values);
    fl::testing::AllocationScope scope;
    b.link().take_snapshot();
    b.link().take_overflow();
    b.link().next_event();
    b.link().publish_host_value(2, 0.1f);
    float sum = b.link().value(2) + b.link().resync_value(3);
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(sum, 0.1f + 0.25f);
}

TEST(BridgeDeath, IndexPastTheParametersStops) {
    Bridge b;
    EXPECT_DEATH(b.link().publish_host_value(238, 0.0f), "the len is 238 but the index is 238");
    EXPECT_DEATH(b.link().value(300), "the index is 300");
    EXPECT_DEATH(b.editor().send_event(BridgeEvent::param_value(238, 0.0f)), "the index is 238");
}

TEST(Bridge, EitherEndMayBeReleasedFirst) {
    Bridge b;
    b.editor().send_event(BridgeEvent::gesture_begin(1));
    { EditorPort gone = std::move(b.editor()); }
    auto e = b.link().next_event();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, BridgeEventKind::GESTURE_BEGIN);
    b.link().publish_host_value(0, 1.0f);
}

// The editor sends bursts of values, some larger than the ring, while the audio
// end drains and publishes host changes; whenever the ring overflows the audio
// end resynchronises. At the end it holds the editor's final values, and the
// host changes arrived in order on the way.
TEST(BridgeConcurrency, ValuesSurviveOverflowsAndHostChangesFlowBack) {
    constexpr uint64_t n = 64;
    Bridge b(64, n);
    std::atomic<bool> done{false};
    std::vector<float> own(n, 0.5f);
    uint32_t resyncs = 0, drained = 0;
    std::thread audio([&, link = &b.link()] {
        uint32_t round = 0;
        auto sync = [&] {
            if (link->take_overflow()) {
                ++resyncs;
                for (ParamIndex i = 0; i < n; ++i) own[i] = link->resync_value(i);
            }
            while (auto e = link->next_event()) {
                ++drained;
                if (e->kind == BridgeEventKind::VALUE) own[e->index] = e->value;
            }
        };
        while (!done.load(std::memory_order_acquire)) {
            sync();
            link->publish_host_value(n - 1, static_cast<float>(++round));
            std::this_thread::yield();
        }
        sync();
    });
    float last_host = 0.0f;
    bool host_in_order = true;
    uint32_t r = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) {
        uint32_t burst = 1 + (r * 7919u) % 150;
        for (uint32_t k = 0; k < burst; ++k, ++r)
            b.editor().send_event(BridgeEvent::param_value(r % (n - 1), static_cast<float>(r)));
        b.editor().take_host_changes([&](ParamIndex, float v) {
            host_in_order = host_in_order && v >= last_host;  // never an older value
            last_host = v;
        });
        std::this_thread::yield();
    }
    b.editor().send_event(BridgeEvent::marker());  // ends the final drain after the last value
    done.store(true, std::memory_order_release);
    audio.join();
    for (ParamIndex i = 0; i < n - 1; ++i) EXPECT_EQ(own[i], b.link().editor_value(i)) << i;
    EXPECT_TRUE(host_in_order);
    EXPECT_GT(last_host, 0.0f);
    RecordProperty("resyncs", static_cast<int>(resyncs));
    RecordProperty("drained", static_cast<int>(drained));
}
