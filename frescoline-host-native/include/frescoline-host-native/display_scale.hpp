#pragma once
#include <optional>
#include <string_view>

namespace fl {

// The Xft.dpi value of an X resource database text (the root window's
// RESOURCE_MANAGER property); none when it is missing or not a number.
std::optional<double> xft_dpi(std::string_view resources);

// The one drawing scale of a window: the host's scale when finite and within
// (0, 8], else Xft.dpi / 96 under the same rule, else 1.
double resolve_scale(std::optional<double> host_scale, std::optional<std::string_view> resources);

// The X server's scale, Xft.dpi / 96 under the rule above, read once on a
// connection of its own; 1 when the server can't be reached. display_name:
// null for $DISPLAY.
double system_scale(const char* display_name);

}  // namespace fl
