#pragma once
#include <cstdint>
#include <memory>
#include <span>

#include "frescoline-base/result.hpp"
#include "frescoline-bridge/telemetry.hpp"
#include "frescoline-clap/event_decode.hpp"
#include "frescoline-clap/param_link.hpp"

namespace fl {

// The instrument's sound engine as the processor drives it. [main-thread] to
// build it at activation; [audio-thread] for every other call, one at a time,
// and none may allocate, free, lock or wait.
// set_param and request_reset come from the link's side of the engine.
class PluginEngine : public LinkEngine {
public:
    virtual void reset() = 0;
    virtual void handle_event(const EngineMessage& message) = 0;
    virtual void set_transport(double tempo, bool playing) = 0;
    // Renders one sub-block into 0, 1 or 2 channels of `frames` samples each.
    virtual void process(std::span<float* const> channels, uint32_t frames) = 0;
    virtual void publish_meters(MeterSink& sink) = 0;
    virtual void publish_frame(FrameSink& sink) = 0;
};

// Builds the engine for a sample rate, or says why that rate cannot be served.
using EngineFactory = Result<std::unique_ptr<PluginEngine>> (*)(float sample_rate);

}  // namespace fl
