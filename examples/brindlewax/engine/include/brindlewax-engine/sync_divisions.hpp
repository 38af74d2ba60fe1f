#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace bw {

struct SyncDivision {
    std::string_view label;
    float beats;  // quarter notes; triplets as the nearest f32
};

inline constexpr std::array<SyncDivision, 18> SYNC_DIVISIONS = {{
    {"1/1", 4.0f},
    {"1/1.", 6.0f},
    {"1/1T", 8.0f / 3.0f},
    {"1/2", 2.0f},
    {"1/2.", 3.0f},
    {"1/2T", 4.0f / 3.0f},
    {"1/4", 1.0f},
    {"1/4.", 1.5f},
    {"1/4T", 2.0f / 3.0f},
    {"1/8", 0.5f},
    {"1/8.", 0.75f},
    {"1/8T", 1.0f / 3.0f},
    {"1/16", 0.25f},
    {"1/16.", 0.375f},
    {"1/16T", 1.0f / 6.0f},
    {"1/32", 0.125f},
    {"1/32.", 0.1875f},
    {"1/32T", 1.0f / 12.0f},
}};

// The labels of the division parameters, in the same order.
inline constexpr std::array<std::string_view, 18> SYNC_DIVISION_LABELS = [] {
    std::array<std::string_view, 18> out{};
    for (size_t i = 0; i < out.size(); ++i) out[i] = SYNC_DIVISIONS[i].label;
    return out;
}();

// The 18 beat lengths in index order.
constexpr std::array<float, 18> sync_division_beats() {
    std::array<float, 18> out{};
    for (size_t i = 0; i < out.size(); ++i) out[i] = SYNC_DIVISIONS[i].beats;
    return out;
}

// Beats of a division value; values past the last division take the last.
constexpr float sync_beats(uint64_t division) {
    return SYNC_DIVISIONS[division < SYNC_DIVISIONS.size() ? division : SYNC_DIVISIONS.size() - 1]
        .beats;
}

// A synced rate in Hz at a tempo in beats per minute.
constexpr float synced_rate_hz(uint64_t division, float tempo) {
    return tempo / 60.0f / sync_beats(division);
}

// A synced period in seconds at a tempo in beats per minute.
constexpr float synced_period_s(uint64_t division, float tempo) {
    return sync_beats(division) / (tempo / 60.0f);
}

}  // namespace bw
