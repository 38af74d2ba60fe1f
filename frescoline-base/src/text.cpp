/*
 * Formats floating-point values as text: the shortest round-trip form through std::to_chars, fixed
 * decimals through fmt.
 */
#include "frescoline-base/text.hpp"

#include <fmt/format.h>

#include <charconv>

namespace fl {

std::string shortest_float_text(float v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string shortest_double_text(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string fixed_text(double v, int decimals) {
    // A negative decimals count is treated as 0.
    return fmt::format("{:.{}f}", v, decimals < 0 ? 0 : decimals);
}

}  // namespace fl
