/*
 * Holds undo and redo stacks of UndoGroups. record either appends to the group opened by
 * begin_group or pushes a one-record group, and push clears redo and drops the oldest groups
 * beyond depth_. take_undo and take_redo move the newest group to the other stack and return it.
 */
#include "frescoline-model/undo_history.hpp"

#include <utility>

namespace fl {

void UndoHistory::begin_group() {
    if (!open_) open_.emplace();
}

void UndoHistory::end_group() {
    if (!open_) return;
    UndoGroup g = std::move(*open_);
    open_.reset();
    // An empty group is dropped, so redo is left untouched.
    if (!g.empty()) push(std::move(g));
}

void UndoHistory::record(const UndoRecord& r) {
    if (open_)
        open_->push_back(r);
    else
        push(UndoGroup{r});
}

void UndoHistory::push(UndoGroup group) {
    redo_.clear();
    undo_.push_back(std::move(group));
    while (undo_.size() > depth_) undo_.pop_front();
}

std::optional<UndoGroup> UndoHistory::take_undo() {
    if (undo_.empty()) return std::nullopt;
    UndoGroup g = std::move(undo_.back());
    undo_.pop_back();
    redo_.push_back(g);
    return g;
}

std::optional<UndoGroup> UndoHistory::take_redo() {
    if (redo_.empty()) return std::nullopt;
    UndoGroup g = std::move(redo_.back());
    redo_.pop_back();
    undo_.push_back(g);
    return g;
}

void UndoHistory::clear() {
    undo_.clear();
    redo_.clear();
}

}  // namespace fl
