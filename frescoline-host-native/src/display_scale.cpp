/*
 * Works out the editor's scale factor. A usable host scale wins; otherwise the Xft.dpi X resource
 * divided by 96 is used; otherwise the scale is 1.
 */
#include "frescoline-host-native/display_scale.hpp"

#include <charconv>
#include <cmath>

#include "frescoline-host-native/x11_connection.hpp"

namespace fl {

namespace {

// Strips blanks and a trailing carriage return, so resource lines written with CRLF still parse.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

}  // namespace

// Reads "name: value" lines. The first Xft.dpi line decides the answer: a value that is not wholly
// a number gives none, and later Xft.dpi lines are not consulted.
std::optional<double> xft_dpi(std::string_view resources) {
    while (!resources.empty()) {
        const size_t end = resources.find('\n');
        const std::string_view line = resources.substr(0, end);
        resources = end == std::string_view::npos ? std::string_view{} : resources.substr(end + 1);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || trim(line.substr(0, colon)) != "Xft.dpi") continue;
        const std::string_view value = trim(line.substr(colon + 1));
        double dpi = 0;
        const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), dpi);
        if (ec != std::errc{} || ptr != value.data() + value.size()) return std::nullopt;
        return dpi;
    }
    return std::nullopt;
}

// For example, with no host scale and Xft.dpi 144, the result is 144 / 96 = 1.5. A dpi whose
// quotient is not a usable scale falls back to 1.
double resolve_scale(std::optional<double> host_scale, std::optional<std::string_view> resources) {
    if (host_scale && usable_host_scale(*host_scale)) return *host_scale;
    if (resources) {
        if (auto dpi = xft_dpi(*resources); dpi && usable_host_scale(*dpi / 96.0))
            return *dpi / 96.0;
    }
    return 1.0;
}

// Opens a fresh connection only to read the resources. A display that can't be opened gives 1.
double system_scale(const char* display_name) {
    auto connection = X11Connection::open(display_name);
    if (!connection) return 1.0;
    return resolve_scale(std::nullopt, (*connection)->resources());
}

}  // namespace fl
