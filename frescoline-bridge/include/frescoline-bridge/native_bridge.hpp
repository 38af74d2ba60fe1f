#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "frescoline-bridge/param_event_ring.hpp"
#include "frescoline-bridge/telemetry.hpp"
#include "frescoline-model/param_spec.hpp"

namespace fl {

// What both ends of the thread bridge share. [thread-safe] Each value array has
// one writer: editor values the main thread, host values the audio end.
// Everything is an atomic word; nothing is locked.
class BridgeShared {
public:
    explicit BridgeShared(std::span<const float> initial);

    uint64_t size() const { return n_; }

    float editor_value(ParamIndex i) const { return load_value(editor_.get(), i); }
    void set_editor_value(ParamIndex i, float v) { store_value(editor_.get(), i, v); }
    float host_value(ParamIndex i) const { return load_value(host_.get(), i); }
    void set_host_value(ParamIndex i, float v) { store_value(host_.get(), i, v); }

    // Dirty bit i: the host changed parameter i and the editor has not taken it yet.
    // A bit stays visible as pending while the editor copies the value out.
    void mark_host_change(ParamIndex i);
    bool host_change_pending(ParamIndex i) const;
    // Reports and clears every host change, ascending, with its latest value; the
    // editor values take each reported value first.
    void take_host_changes(const std::function<void(ParamIndex, float)>& report);

    // Overflow: an editor event was lost to a full ring.
    void set_overflow() { overflow_.store(1, std::memory_order_release); }
    bool take_overflow() { return overflow_.exchange(0, std::memory_order_acq_rel) != 0; }

    // Snapshots are numbered (0 = none yet, and skipped on wrap); the number is
    // stored after the editor values it hands over.
    uint32_t publish_snapshot();
    uint32_t snapshot_sequence() const { return snapshot_.load(std::memory_order_acquire); }

private:
    float load_value(const std::atomic<uint32_t>* words, ParamIndex i) const;
    void store_value(std::atomic<uint32_t>* words, ParamIndex i, float v);

    uint64_t n_;
    std::unique_ptr<std::atomic<uint32_t>[]> editor_;
    std::unique_ptr<std::atomic<uint32_t>[]> host_;
    std::vector<std::atomic<uint64_t>> dirty_;
    std::vector<std::atomic<uint64_t>> taking_;
    std::atomic<uint8_t> overflow_{0};
    std::atomic<uint32_t> snapshot_{0};
};

// The editor framework's connection to the audio side. [main-thread]
class ParamPort {
public:
    virtual ~ParamPort() = default;
    // Queues one event; a VALUE event also becomes the editor value of its parameter.
    virtual void send_event(const BridgeEvent& e) = 0;
    // Reports and clears the host's changes, ascending, latest value each.
    virtual void take_host_changes(const std::function<void(ParamIndex, float)>& report) = 0;
    // Hands over a whole value set at once (a state load).
    virtual void send_snapshot(std::span<const float> values) = 0;
    virtual TelemetryReader* telemetry() = 0;
};

// The editor's end of the bridge: the ring's producer and the telemetry reader.
class EditorPort final : public ParamPort {
public:
    EditorPort(TelemetryReader reader, std::shared_ptr<BridgeShared> shared,
               ParamEventRing::Producer ring);

    void send_event(const BridgeEvent& e) override;
    void take_host_changes(const std::function<void(ParamIndex, float)>& report) override;
    void send_snapshot(std::span<const float> values) override;
    TelemetryReader* telemetry() override { return &reader_; }

private:
    TelemetryReader reader_;
    std::shared_ptr<BridgeShared> shared_;
    ParamEventRing::Producer ring_;
};

// The audio end of the bridge. [main-thread] or [audio-thread]: whichever owns
// the parameter link (never two at once). Its operations are wait-free and
// allocate nothing.
class LinkHalf {
public:
    LinkHalf(std::shared_ptr<BridgeShared> shared, ParamEventRing::Consumer ring,
             std::vector<float> values, TelemetryWriter telemetry);

    uint64_t size() const { return values_.size(); }

    // A host-originated change, recorded for the editor.
    void publish_host_value(ParamIndex i, float v);
    // The value for a freshly made engine: the editor's while a snapshot waits.
    float value(ParamIndex i) const;
    bool snapshot_pending() const;

    // The audio end's own copy of every value.
    float own_value(ParamIndex i) const;
    void set_own_value(ParamIndex i, float v);
    float editor_value(ParamIndex i) const { return shared_->editor_value(i); }

    // Takes a waiting snapshot: drops every event queued before it. The caller
    // then copies the editor values. False when none waits.
    bool take_snapshot();
    // Takes the overflow flag: drops every queued event, up to a marker of 0;
    // snapshot markers on the way are noted, not stopped at.
    // The caller then replays resync_value for every parameter.
    bool take_overflow();
    // The value an overflow replays: the editor's, or the audio end's own while a
    // host change has not reached the editor yet.
    float resync_value(ParamIndex i) const;
    // The next event to apply; none when the ring is empty or a marker ends the
    // drain: a marker of 0, or that of a snapshot not taken yet (the next sync
    // takes it first). The late marker of a snapshot already taken is skipped.
    std::optional<BridgeEvent> next_event();

    TelemetryWriter& telemetry() { return telemetry_; }

private:
    bool is_taken_snapshot_marker(const BridgeEvent& e) const;

    std::shared_ptr<BridgeShared> shared_;
    ParamEventRing::Consumer ring_;
    std::vector<float> values_;
    TelemetryWriter telemetry_;
    uint32_t taken_snapshot_ = 0;  // the newest snapshot taken
    uint32_t seen_marker_ = 0;     // the newest snapshot marker popped
};

struct NativeBridge {
    // The editor end and the audio end over one ring, one shared block and one
    // telemetry channel.
    static std::pair<EditorPort, LinkHalf> create(std::span<const float> initial,
                                                  uint64_t ring_capacity, uint64_t frame_capacity);
};

}  // namespace fl
