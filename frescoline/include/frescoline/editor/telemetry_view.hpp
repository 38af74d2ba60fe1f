#pragma once
// The editor's copy of what the audio side publishes: the scope ring and its
// triggered window, meter values, engine-state frames and peaks, with a
// generation counter per stream so that displays can tell cheaply whether
// anything changed, and one ballistics state per meter control.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "frescoline-bridge/telemetry.hpp"
#include "frescoline-model/binding_records.hpp"
#include "frescoline/editor/meter_ballistics.hpp"

namespace fl {

inline constexpr size_t SCOPE_WINDOW = 1024;

struct MeterSource {
    enum class Tag : uint8_t { OutputPeaks = 0, PeakPair = 1 };
    Tag tag = Tag::OutputPeaks;
    uint64_t pair = 0;  // for PeakPair

    static MeterSource output_peaks() { return {}; }
    static MeterSource peak_pair(uint64_t k) { return {Tag::PeakPair, k}; }
    bool operator==(const MeterSource&) const = default;
};

struct MeterState {
    MeterSource source = {};
    MeterBallistics ballistics = {};
    MeterLevels shown = {};  // what a painter shows; copied when the ballistics move
    uint64_t generation = 0;
    ControlId control = 0;
};

struct TelemetryView {
    // One meter state per control of kind meter, in layout order.
    explicit TelemetryView(std::span<const ControlSpec> controls);

    // Copies whatever the audio side published since the last pull.
    void pull(TelemetryReader& reader, double now);

    MeterState* meter_of(ControlId control);
    const MeterState* meter_of(ControlId control) const;

    std::optional<double> scope_read_at;
    std::vector<float> scope_window;  // SCOPE_WINDOW samples from the trigger on; empty at first
    std::vector<MeterState> meters;
    std::vector<float> frame;  // words of the latest engine-state frame
    ScopeStyle scope_style;
    std::vector<float> scope_ring;  // SCOPE_LEN samples, oldest first
    MeterStyle meter_style;
    uint64_t scope_generation = 0;
    uint64_t scope_reads = 0;
    std::array<std::array<float, 2>, PEAK_PAIR_COUNT> peak_pairs{};
    std::array<float, METER_COUNT> meter_values{};
    uint64_t meter_values_generation = 0;
    uint64_t frame_generation = 0;
};

}  // namespace fl
