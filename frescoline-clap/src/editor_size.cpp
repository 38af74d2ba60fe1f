/*
 * Converts between the editor's zoom and its pixel size. `side_length` scales a base side by the
 * zoom and the host scale, then rounds. `snap_zoom` picks the nearest entry of `ZOOM_STEPS`.
 * `editor_size_for` turns any size a host proposes into a snapped zoom and the exact sides that
 * zoom gives.
 */
#include "frescoline-clap/editor_size.hpp"

#include <cmath>

#include "frescoline-base/numeric.hpp"

namespace fl {

uint32_t side_length(float base_side, float zoom, double host_scale) {
    const float logical = base_side * zoom;
    return sat_cast<uint32_t>(round_half_away(static_cast<double>(logical) * host_scale));
}

float snap_zoom(float z) {
    if (std::isnan(z)) return ZOOM_STEPS[0];
    float best = ZOOM_STEPS[0];
    float best_distance = std::fabs(z - best);
    for (float step : ZOOM_STEPS) {
        const float distance = std::fabs(z - step);
        if (distance < best_distance) {
            best = step;
            best_distance = distance;
        }
    }
    return best;
}

float zoom_for_size(uint32_t width, uint32_t height, double host_scale) {
    const double w = static_cast<double>(width) / host_scale;
    const double h = static_cast<double>(height) / host_scale;
    // This is the geometric mean of the two ratios. For a box twice the base width and at the base
    // height, s = sqrt(1 × 2) ≈ 1.414 before snapping.
    double s = std::sqrt((h / static_cast<double>(EDITOR_BASE_HEIGHT)) *
                         (w / static_cast<double>(EDITOR_BASE_WIDTH)));
    if (!std::isfinite(s)) s = 1.0;
    return snap_zoom(static_cast<float>(s));
}

EditorSize editor_size_for(uint32_t width, uint32_t height, double host_scale) {
    const float zoom = zoom_for_size(width, height, host_scale);
    return {zoom, side_length(EDITOR_BASE_WIDTH, zoom, host_scale),
            side_length(EDITOR_BASE_HEIGHT, zoom, host_scale)};
}

}  // namespace fl
