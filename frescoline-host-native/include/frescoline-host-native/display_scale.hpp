#pragma once
#include <optional>
#include <string_view>

namespace fl {

// The host scales the editor draws at. At the greatest and the largest zoom the
// frame is 8960 x 4560 pixels (156 MiB), well inside what a pixmap may hold;
// at the least and the smallest zoom it is 210 x 107.
inline constexpr double MIN_HOST_SCALE = 0.25;
inline constexpr double MAX_HOST_SCALE = 4;

// True for a scale from MIN_HOST_SCALE to MAX_HOST_SCALE; false for NaN.
constexpr bool usable_host_scale(double scale) {
    return scale >= MIN_HOST_SCALE && scale <= MAX_HOST_SCALE;
}

// The Xft.dpi value of an X resource database text (the root window's
// RESOURCE_MANAGER property); none when it is missing or not a number.
std::optional<double> xft_dpi(std::string_view resources);

// The one drawing scale of a window: the host's scale when usable_host_scale,
// else Xft.dpi / 96 under the same rule, else 1.
double resolve_scale(std::optional<double> host_scale, std::optional<std::string_view> resources);

// The X server's scale, Xft.dpi / 96 under the rule above, read once on a
// connection of its own; 1 when the server can't be reached. display_name:
// null for $DISPLAY.
double system_scale(const char* display_name);

}  // namespace fl
