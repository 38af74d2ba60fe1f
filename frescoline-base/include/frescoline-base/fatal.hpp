#pragma once
#include <fmt/format.h>

#include <string_view>

namespace fl {

// A violated invariant of the program itself: print the text to stderr and abort.
[[noreturn]] void fatal(std::string_view message);

template <typename... Args>
[[noreturn]] void fatalf(fmt::format_string<Args...> format, Args&&... args) {
    fatal(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace fl
