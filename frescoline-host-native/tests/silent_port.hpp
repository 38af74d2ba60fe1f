#pragma once
// An editor's bridge end that goes nowhere, for editor states in tests.
#include <functional>
#include <span>

#include "frescoline-bridge/native_bridge.hpp"

namespace fl::testing {

class SilentPort final : public ParamPort {
public:
    void send_event(const BridgeEvent&) override {}
    void take_host_changes(const std::function<void(ParamIndex, float)>&) override {}
    void send_snapshot(std::span<const float>) override {}
    TelemetryReader* telemetry() override { return nullptr; }
};

}  // namespace fl::testing
