/*
 * Meter ballistics and the scope's trigger search. update turns linear peaks into dB levels that
 * fall at a release rate, and into peaks that hold and then fall. It reports whether anything
 * moved by 0.05 dB or more. find_scope_trigger looks for a rising zero crossing that leaves a full
 * window after it.
 */
#include "frescoline/editor/meter_ballistics.hpp"

#include <algorithm>
#include <cmath>

#include "frescoline-base/numeric.hpp"

namespace fl {

namespace {
bool moved(float before, float after) {
    return std::fabs(after - before) >= 0.05f;
}
}  // namespace

bool MeterBallistics::update(uint64_t channels_now, std::array<float, 2> peaks, double now_ms,
                             const MeterStyle& style) {
    // The first update has no elapsed time, so levels only rise toward the input.
    const float dt = has_last ? static_cast<float>((now_ms - last_ms) / 1000.0) : 0.0f;
    has_last = true;
    last_ms = now_ms;

    // At most two channels are tracked. The count only grows, and growing counts as a change.
    const uint64_t k = std::min<uint64_t>(channels_now, 2);
    bool changed = channels < k;
    channels = std::max(channels, k);

    const float below_floor = style.floor_db - 1.0f;
    for (uint64_t c = 0; c < channels; ++c) {
        const float old_level = level[c];
        const float old_peak = peak[c];
        const float db = 20.0f * std::log10(peaks[c]);

        // Rises are followed at once, and falls are limited to release_db_per_s. For example, -10
        // dB at 20 dB/s over 0.1 s falls to -12 unless the input is higher.
        float lv = fl::fmax(db, level[c] - style.release_db_per_s * dt);
        float pk = peak[c];
        if (db >= pk) {
            pk = db;
            peak_ms[c] = now_ms;
        } else if (now_ms - peak_ms[c] > style.peak_hold_ms) {
            const float after_hold =
                static_cast<float>((now_ms - peak_ms[c] - style.peak_hold_ms) / 1000.0);
            pk = fl::fmax(lv, pk - std::min(dt, after_hold) * style.peak_fall_db_per_s);
        }
        // Anything more than 1 dB below the floor is stored as METER_SILENT.
        if (lv < below_floor) lv = METER_SILENT;
        if (pk < below_floor) pk = METER_SILENT;
        level[c] = lv;
        peak[c] = pk;
        changed = changed || moved(old_level, lv) || moved(old_peak, pk);
    }
    return changed;
}

size_t find_scope_trigger(std::span<const float> s, size_t window, float hysteresis) {
    // Returns 0 when the buffer can't hold more than a window. Otherwise it returns the last i in
    // 1..size-window where s[i-1] is negative and s[i] >= 0 while armed, or last if there is none.
    // A sample below -hysteresis arms the search, and each crossing disarms it.
    if (s.size() <= window) return 0;
    const size_t last = s.size() - window;
    bool armed = false;
    std::optional<size_t> found;
    for (size_t i = 1; i <= last; ++i) {
        const float p = s[i - 1];
        bool test = false;
        if (p < -hysteresis) {
            armed = true;
            test = true;
        } else {
            test = p < 0 && armed;
        }
        if (test && s[i] >= 0) {
            found = i;
            armed = false;
        }
    }
    return found.value_or(last);
}

}  // namespace fl
