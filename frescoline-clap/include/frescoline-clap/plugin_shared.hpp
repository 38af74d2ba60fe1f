#pragma once
#include <atomic>
#include <cstdint>

#include "frescoline-model/param_lookup.hpp"

namespace fl {

// [thread-safe] The little of an instance that every thread reads: the id
// lookup, immutable after init, and the processing flag, written by the audio
// thread and read on the main thread before it asks the host to flush.
struct PluginShared {
    explicit PluginShared(ParamLookup l) : lookup(std::move(l)) {}

    const ParamLookup lookup;
    std::atomic<uint8_t> processing{0};

    bool is_processing() const { return processing.load(std::memory_order_relaxed) != 0; }
};

}  // namespace fl
