#pragma once
// The style records of the meter and scope painters and the levels a meter
// painter draws; the editor's telemetry view keeps them.
#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "frescoline-core/colour.hpp"

namespace fl {

struct MeterStop {
    float db = 0;
    ColorF colour;
    bool operator==(const MeterStop&) const = default;
};

struct MeterStyle {
    ColorF background = rgba_bytes(20, 18, 19, 255);
    double peak_hold_ms = 1500.0;
    float floor_db = -48.0f;
    float top_db = 6.0f;
    float gap = 1.0f;
    std::array<MeterStop, 3> stops = {{
        {-18.0f, rgba_bytes(47, 196, 75, 255)},
        {-6.0f, rgba_bytes(242, 165, 26, 255)},
        {0.0f, rgba_bytes(226, 38, 46, 255)},
    }};
    float unlit = 0.18f;
    float release_db_per_s = 24.0f;
    float peak_fall_db_per_s = 24.0f;
    uint16_t segments = 27;

    bool operator==(const MeterStyle&) const = default;
};

inline constexpr float METER_SILENT = -std::numeric_limits<float>::infinity();

// What a meter painter draws.
struct MeterLevels {
    uint64_t channels = 0;
    std::array<float, 2> level = {METER_SILENT, METER_SILENT};
    std::array<float, 2> peak = {METER_SILENT, METER_SILENT};
    bool operator==(const MeterLevels&) const = default;
};

struct ScopeBaseline {
    ColorF colour;
    float width = 1.0f;
    bool operator==(const ScopeBaseline&) const = default;
};

struct ScopeStyle {
    std::optional<ScopeBaseline> baseline;
    ColorF trace = rgba_bytes(226, 38, 46, 255);
    double refresh_ms = 0.0;  // shortest time between two scope reads
    float range = 1.0f;
    float trigger_hysteresis = 0.01f;
    float width = 1.0f;

    bool operator==(const ScopeStyle&) const = default;
};

}  // namespace fl
