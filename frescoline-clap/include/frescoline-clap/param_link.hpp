#pragma once
#include <array>
#include <concepts>
#include <cstdint>
#include <span>
#include <vector>

#include "clap/events.h"
#include "frescoline-bridge/native_bridge.hpp"
#include "frescoline-model/param_spec.hpp"

namespace fl {

// [audio-thread] The engine operations the link drives; neither may allocate.
class LinkEngine {
public:
    virtual ~LinkEngine() = default;
    virtual void set_param(uint32_t index, float value) = 0;
    // A clean restart with a fade; a request while one is pending does nothing.
    virtual void request_reset() = 0;
};

// The audio end of the thread bridge. It drains the editor's edits into the
// engine and reports them to the host as parameter events framed by gestures,
// and publishes the host's changes for the editor. One owner at a time:
// [main-thread] while inactive, [audio-thread] in the processor while active.
// Nothing here allocates after construction, locks or waits.
class ParamLink {
public:
    static constexpr size_t SLOT_COUNT = 8;
    struct Slot {
        bool set = false;
        uint16_t value = 0;
    };

    explicit ParamLink(LinkHalf half);

    // First step of every process call and of the parameter flush while active.
    void sync_active(LinkEngine& engine, std::span<const ParamSpec> table,
                     const clap_output_events_t* out);
    // The same for an engine type that has the two operations without the interface.
    template <typename Engine>
    requires(!std::derived_from<Engine, LinkEngine>) void sync_active(
        Engine& engine, std::span<const ParamSpec> table, const clap_output_events_t* out) {
        struct Forward final : LinkEngine {
            explicit Forward(Engine& e) : e(e) {}
            void set_param(uint32_t index, float value) override { e.set_param(index, value); }
            void request_reset() override { e.request_reset(); }
            Engine& e;
        } forward(engine);
        sync_active(static_cast<LinkEngine&>(forward), table, out);
    }
    // [main-thread] The parameter flush while inactive: no engine.
    void sync_inactive(std::span<const ParamSpec> table, const clap_output_events_t* out);

    // A value the host set (already applied to the engine), for the editor.
    void publish_host_value(ParamIndex i, float v) { half_.publish_host_value(i, v); }
    // The value to give a freshly built engine.
    float value(ParamIndex i) const { return half_.value(i); }

    TelemetryWriter& telemetry() { return half_.telemetry(); }
    std::span<const Slot, SLOT_COUNT> slots() const { return slots_; }
    bool gesture_open(ParamIndex i) const;

private:
    class HostOut;

    void sync(LinkEngine* engine, HostOut& host);
    bool take_snapshot(LinkEngine* engine);
    bool drain(LinkEngine* engine, HostOut& host);
    void apply(LinkEngine* engine, const BridgeEvent& e, HostOut& host);
    void set_value(LinkEngine* engine, ParamIndex i, float v, HostOut& host);
    void end_open_gestures(HostOut& host);

    LinkHalf half_;
    std::array<Slot, SLOT_COUNT> slots_{};
    std::vector<uint8_t> open_;
};

}  // namespace fl
