#pragma once
// The signal logic the editor runs on telemetry before the meter and scope
// painters draw it: level-meter ballistics and the scope's trigger search,
// with the two painters' style records.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

namespace fl {

// Straight RGBA in 0..1.
struct ColorF {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 0;
    bool operator==(const ColorF&) const = default;
};

constexpr ColorF rgba_bytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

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

// The first sample to show: the last rising zero crossing after a dip below
// -hysteresis that still leaves a full window, else the newest window.
size_t find_scope_trigger(std::span<const float> samples, size_t window, float hysteresis);

}  // namespace fl
