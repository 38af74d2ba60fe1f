/*
 * Keeps param events in a growable ring buffer addressed by absolute positions, where base_ is the
 * position of the oldest event still held. Readers keep their own cursors. read_from returns the
 * events past a cursor as two spans and moves the cursor on. release drops the events that every
 * given cursor has already passed.
 */
#include "frescoline-model/event_log.hpp"

#include <algorithm>

namespace fl {

void ParamEventLog::append(const ParamEvent& e) {
    if (count_ == ring_.size()) {
        // Doubling, starting at 16 slots, keeps appends cheap on average. The copy unwraps the
        // ring so that the oldest event lands at slot 0.
        std::vector<ParamEvent> grown(std::max<size_t>(16, 2 * ring_.size()));
        for (size_t k = 0; k < count_; ++k) grown[k] = ring_[(head_ + k) % ring_.size()];
        ring_ = std::move(grown);
        head_ = 0;
    }
    ring_[(head_ + count_) % ring_.size()] = e;
    ++count_;
}

ParamEventRuns ParamEventLog::read_from(uint64_t& cursor) const {
    // A cursor older than base_ reads from the oldest held event; events already released are
    // simply gone.
    uint64_t offset = cursor > base_ ? cursor - base_ : 0;
    cursor = end();
    if (offset >= count_) return {};
    size_t start = (head_ + offset) % ring_.size();
    size_t n = count_ - offset;
    size_t first = std::min(n, ring_.size() - start);
    std::span<const ParamEvent> all(ring_);
    // Two spans are needed because the unread part may wrap: with 16 slots, start 14 and n 5, the
    // reader gets 2 events and then 3 from the front.
    return {all.subspan(start, first), all.first(n - first)};
}

void ParamEventLog::release(std::span<const uint64_t> cursors) {
    if (cursors.empty()) return;
    uint64_t m = *std::min_element(cursors.begin(), cursors.end());
    // Only the slowest cursor decides, and k never exceeds the number of held events.
    uint64_t k = m > base_ ? std::min<uint64_t>(count_, m - base_) : 0;
    if (k == 0) return;
    head_ = (head_ + k) % ring_.size();
    count_ -= k;
    base_ += k;
}

}  // namespace fl
