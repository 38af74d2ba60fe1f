#pragma once
#include <cstdint>

#include "frescoline-base/fatal.hpp"

namespace fl {

// The standard stop for an index past the end of a fixed table: a programming
// error, never the result of outside input.
[[noreturn]] inline void index_out_of_range(uint64_t index, uint64_t len) {
    fatalf("index out of range: the len is {} but the index is {}", len, index);
}

inline void check_index(uint64_t index, uint64_t len) {
    if (index >= len) [[unlikely]]
        index_out_of_range(index, len);
}

}  // namespace fl
