#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "frescoline-model/param_spec.hpp"

namespace fl {

struct UndoRecord {
    ParamIndex index = 0;
    float old_value = 0.0f;
    float new_value = 0.0f;

    bool operator==(const UndoRecord&) const = default;
};

// One undo step: records in the order they were made.
using UndoGroup = std::vector<UndoRecord>;

// The user's finished parameter changes as undo steps, newest last, with a redo
// stack. [main-thread]
class UndoHistory {
public:
    static constexpr uint64_t DEPTH = 100;

    explicit UndoHistory(uint64_t depth = DEPTH) : depth_(depth) {}

    // Opens a group when none is open; an open group is left as it is.
    void begin_group();
    // Closes the open group: pushed when it holds records, dropped when empty.
    void end_group();
    bool group_open() const { return open_.has_value(); }
    // A finished change: into the open group, else a step of its own.
    void record(const UndoRecord& r);

    // A new step: clears the redo stack and keeps at most depth steps.
    void push(UndoGroup group);
    // The newest step, copied onto the redo stack.
    std::optional<UndoGroup> take_undo();
    // The top redo step, copied back onto the undo steps.
    std::optional<UndoGroup> take_redo();
    // Forgets every undo and redo step (a state load); an open group stays open.
    void clear();

    size_t undo_count() const { return undo_.size(); }
    size_t redo_count() const { return redo_.size(); }

private:
    std::deque<UndoGroup> undo_;
    std::vector<UndoGroup> redo_;
    std::optional<UndoGroup> open_;
    uint64_t depth_;
};

}  // namespace fl
