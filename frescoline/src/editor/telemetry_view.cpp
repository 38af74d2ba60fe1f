/*
 * Keeps the editor's copy of the audio side's telemetry: the scope window, meter values, a frame
 * of values, peak pairs and each meter's ballistic levels. Each of these carries a generation
 * counter, which drawers can compare to know when to repaint. Scope, meter values and each meter's
 * levels bump their counter only when their content changed; the frame bumps on every read. pull
 * reads from the reader on each call, and the constructor makes one meter state for each meter
 * control.
 */
#include "frescoline/editor/telemetry_view.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace fl {

namespace {
template <typename A, typename B>
bool same_bits(const A& a, const B& b, size_t count) {
    // Compares bit patterns, not values: for `count` floats, -0 and +0 differ, and a NaN equals an
    // identical NaN.
    return std::memcmp(a, b, count * sizeof(float)) == 0;
}

bool moved(float shown, float now) {
    // For example, shown 0.50 against now 0.54 has not moved, while against 0.56 it has.
    return std::fabs(now - shown) >= 0.05f;
}

// Measured against what is shown, not the previous tick, so a slow swell
// that moves less than the threshold per tick still reaches the meter.
bool differs_from_shown(const MeterLevels& shown, const MeterLevels& now) {
    // A change in channel count always counts. Both channels' level and peak are compared even
    // when only one is in use.
    if (now.channels != shown.channels) return true;
    for (size_t c = 0; c < 2; ++c)
        if (moved(shown.level[c], now.level[c]) || moved(shown.peak[c], now.peak[c])) return true;
    return false;
}
}  // namespace

// The ring starts as SCOPE_LEN zeros. Meters are listed in the layout's control order.
TelemetryView::TelemetryView(std::span<const ControlSpec> controls) : scope_ring(SCOPE_LEN, 0.0f) {
    for (const ControlSpec& c : controls)
        if (c.kind == ControlKind::meter) meters.push_back(MeterState{.control = c.index});
}

// Linear search, giving null when the control has no meter. The const overload forwards here.
MeterState* TelemetryView::meter_of(ControlId control) {
    auto it = std::find_if(meters.begin(), meters.end(),
                           [&](const MeterState& m) { return m.control == control; });
    return it == meters.end() ? nullptr : &*it;
}

const MeterState* TelemetryView::meter_of(ControlId control) const {
    return const_cast<TelemetryView*>(this)->meter_of(control);
}

void TelemetryView::pull(TelemetryReader& reader, double now) {
    // Scope: a silent or repeating signal gives the same window and no repaint.
    if (!scope_read_at || now - *scope_read_at >= scope_style.refresh_ms) {
        if (reader.read_scope(std::span<float, SCOPE_LEN>(scope_ring.data(), SCOPE_LEN))) {
            scope_read_at = now;
            ++scope_reads;
            const size_t t =
                find_scope_trigger(scope_ring, SCOPE_WINDOW, scope_style.trigger_hysteresis);
            const float* from = scope_ring.data() + t;
            // An empty window, as before the first read, is also taken as a change.
            if (scope_window.size() != SCOPE_WINDOW ||
                !same_bits(scope_window.data(), from, SCOPE_WINDOW)) {
                scope_window.assign(from, from + SCOPE_WINDOW);
                ++scope_generation;
            }
        }
    }

    const auto values = reader.read_meters();
    // The meter generation moves only when a value's bits changed.
    if (!same_bits(values.data(), meter_values.data(), METER_COUNT)) {
        meter_values = values;
        ++meter_values_generation;
    }

    // Frame words are reinterpreted bit for bit as floats, and the generation moves on every frame
    // read, even if it is identical.
    if (reader.read_frame()) {
        const auto words = reader.frame();
        frame.resize(words.size());
        std::transform(words.begin(), words.end(), frame.begin(),
                       [](uint32_t w) { return std::bit_cast<float>(w); });
        ++frame_generation;
    }

    // Taken once, so every meter of this tick sees the same peaks.
    const auto output = reader.take_output_peaks();
    // Every peak pair is taken on each pull, whether or not a meter shows it.
    for (uint64_t k = 0; k < PEAK_PAIR_COUNT; ++k) {
        const auto [left, right] = reader.take_peak_pair(k);
        peak_pairs[k] = {left, right};
    }

    for (MeterState& m : meters) {
        uint64_t channels = 2;
        std::array<float, 2> peaks = {0.0f, 0.0f};
        if (m.source.tag == MeterSource::Tag::OutputPeaks) {
            // An output meter shows at most two channels. A pair meter whose index is out of range
            // still gets two channels, with zero peaks.
            channels = std::min<uint64_t>(output.channels, 2);
            peaks = {output.peak[0], output.peak[1]};
        } else if (m.source.pair < PEAK_PAIR_COUNT) {
            peaks = peak_pairs[m.source.pair];
        }
        m.ballistics.update(channels, peaks, now, meter_style);
        if (differs_from_shown(m.shown, m.ballistics.levels())) {
            m.shown = m.ballistics.levels();
            ++m.generation;
        }
    }
}

}  // namespace fl
