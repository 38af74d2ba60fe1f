#pragma once
#include <array>
#include <cstdint>

namespace fl {

// The editor keeps its aspect: base size x zoom x host scale, zoom one of these.
inline constexpr std::array<float, 5> ZOOM_STEPS = {0.75f, 1.0f, 1.25f, 1.5f, 2.0f};

inline constexpr float EDITOR_BASE_WIDTH = 1120.0f;
inline constexpr float EDITOR_BASE_HEIGHT = 570.0f;

// One side in host pixels: (base x zoom in f32) x scale, rounded half away from
// zero and saturated to u32 (NaN gives 0).
uint32_t side_length(float base_side, float zoom, double host_scale);

// The nearest zoom step; a tie keeps the smaller step, NaN gives the smallest.
float snap_zoom(float z);

// The zoom step nearest to the geometric mean of the two axis ratios.
float zoom_for_size(uint32_t width, uint32_t height, double host_scale);

struct EditorSize {
    float zoom;
    uint32_t width;
    uint32_t height;
};

// Any requested size answered with the nearest of the five sizes of the right aspect.
EditorSize editor_size_for(uint32_t width, uint32_t height, double host_scale);

}  // namespace fl
