#pragma once
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "frescoline-base/result.hpp"
#include "frescoline-model/param_spec.hpp"

namespace fl {

// Host ids to table positions. [main-thread] to build it once when an instance
// initialises; [thread-safe] afterwards, read-only and read without a lock.
class ParamLookup {
public:
    struct Entry {
        ParamId id;
        ParamIndex index;
    };

    ParamLookup() = default;

    // Checks that every record has an id and that the ids are unique; the first
    // fault is the message.
    static Result<ParamLookup> build(std::span<const ParamSpec> table);

    // [audio-thread] Bisection; allocates nothing.
    std::optional<ParamIndex> index_of(ParamId id) const;

    // Sorted by id, then by index.
    std::span<const Entry> entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

}  // namespace fl
