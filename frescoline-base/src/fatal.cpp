/*
 * Writes the message and a newline to stderr, flushes it, then aborts the process.
 */
#include "frescoline-base/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace fl {

void fatal(std::string_view message) {
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

}  // namespace fl
