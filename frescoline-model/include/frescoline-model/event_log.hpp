#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "frescoline-model/param_spec.hpp"

namespace fl {

// Who made an edit; every event carries it.
enum class EditSource : uint8_t {
    user = 0,     // the editor's controls and actions, preset loading
    host = 1,     // values the host set
    history = 2,  // undo and redo
};

enum class ParamEventKind : uint8_t { value = 0, gesture_begin = 1, gesture_end = 2 };

struct ParamEvent {
    ParamEventKind kind = ParamEventKind::value;
    EditSource source = EditSource::user;
    ParamIndex index = 0;
    float value = 0.0f;  // value events only

    bool operator==(const ParamEvent&) const = default;
};
static_assert(sizeof(ParamEvent) == 12);

// Events in order as one or two runs of the log's ring; valid until the next append.
struct ParamEventRuns {
    std::span<const ParamEvent> first;
    std::span<const ParamEvent> second;

    size_t size() const { return first.size() + second.size(); }
    bool empty() const { return size() == 0; }
    const ParamEvent& operator[](size_t k) const {
        return k < first.size() ? first[k] : second[k - first.size()];
    }
};

// The model's queue of events with absolute sequence numbers: event base() + k is
// the k-th queued. Each reader keeps its own cursor, the number of the next event
// it wants; events leave only when every reader has passed them.
class ParamEventLog {
public:
    void append(const ParamEvent& e);

    // The events from the cursor on; the cursor moves to the end. Events already
    // dropped are skipped silently.
    ParamEventRuns read_from(uint64_t& cursor) const;
    // Drops the events that every given cursor has passed.
    void release(std::span<const uint64_t> cursors);

    uint64_t base() const { return base_; }
    uint64_t end() const { return base_ + count_; }
    size_t size() const { return count_; }
    // Events the ring holds before it grows.
    size_t capacity() const { return ring_.size(); }

private:
    std::vector<ParamEvent> ring_;
    size_t head_ = 0;
    size_t count_ = 0;
    uint64_t base_ = 0;
};

}  // namespace fl
