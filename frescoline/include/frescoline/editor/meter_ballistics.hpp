#pragma once
// The signal logic the editor runs on telemetry before the meter and scope
// painters draw it: level-meter ballistics and the scope's trigger search.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "frescoline-core/meter_style.hpp"

namespace fl {

// State of one meter: levels and held peaks in dB with their timers.
struct MeterBallistics {
    bool has_last = false;
    double last_ms = 0;
    uint64_t channels = 0;  // the most seen, at most 2
    std::array<float, 2> level = {METER_SILENT, METER_SILENT};
    std::array<float, 2> peak = {METER_SILENT, METER_SILENT};
    std::array<double, 2> peak_ms = {0, 0};

    // Advances by one reading of linear peaks; true when a level or peak moved
    // by 0.05 dB or more, or the channel count grew.
    bool update(uint64_t channels_now, std::array<float, 2> peaks, double now_ms,
                const MeterStyle& style);

    MeterLevels levels() const { return {channels, level, peak}; }
};

// The first sample to show: the last rising zero crossing after a dip below
// -hysteresis that still leaves a full window, else the newest window.
size_t find_scope_trigger(std::span<const float> samples, size_t window, float hysteresis);

}  // namespace fl
