/*
 * Implements the single-producer single-consumer event ring: both ends point at one heap
 * RingBlock, each keeps its own position and a cached copy of the other's, and the block is
 * deleted by whichever end is released second.
 */
#include "frescoline-bridge/param_event_ring.hpp"

namespace fl {

namespace detail {

// The positions sit on lines of their own so the two threads never share one.
struct alignas(128) RingBlock {
    alignas(128) std::atomic<uint64_t> read{0};
    alignas(128) std::atomic<uint64_t> write{0};
    alignas(128) std::unique_ptr<BridgeEvent[]> slots;
    uint64_t capacity = 0;
    std::atomic<uint8_t> abandon{0};
};

namespace {

constexpr uint8_t ABANDONED = 0x80;

// The first release only sets the flag; the second finds it already set and deletes the block. A
// moved-from end holds null and releases nothing.
void release(RingBlock* b) {
    if (b == nullptr) return;
    if (b->abandon.fetch_or(ABANDONED, std::memory_order_acq_rel) & ABANDONED) delete b;
}

uint64_t advance(uint64_t p, uint64_t c) {
    // Positions wrap at 2c, not c, so equal positions mean empty while a distance of c means full;
    // with c = 4, write 1 and read 5 give 1 + 8 - 5 = 4, full.
    return p + 1 == 2 * c ? 0 : p + 1;
}

uint64_t queued(uint64_t write, uint64_t read, uint64_t c) {
    return write >= read ? write - read : write + 2 * c - read;
}

}  // namespace
}  // namespace detail

std::pair<ParamEventRing::Producer, ParamEventRing::Consumer> ParamEventRing::create(
    uint64_t capacity) {
    auto* b = new detail::RingBlock;
    b->capacity = capacity;
    if (capacity > 0) b->slots = std::make_unique<BridgeEvent[]>(capacity);
    return {Producer(b), Consumer(b)};
}

ParamEventRing::End::End(End&& o) noexcept
    : block_(std::exchange(o.block_, nullptr)), own_(o.own_), cached_(o.cached_) {}

ParamEventRing::End& ParamEventRing::End::operator=(End&& o) noexcept {
    if (this != &o) {
        detail::release(block_);
        block_ = std::exchange(o.block_, nullptr);
        own_ = o.own_;
        cached_ = o.cached_;
    }
    return *this;
}

ParamEventRing::End::~End() {
    detail::release(block_);
}

bool ParamEventRing::Producer::push(const BridgeEvent& e) {
    detail::RingBlock& b = *block_;
    uint64_t c = b.capacity;
    // With capacity 0 this check always reports full, so push always fails and pop always finds
    // the ring empty.
    if (detail::queued(own_, cached_, c) == c) {
        cached_ = b.read.load(std::memory_order_acquire);
        if (detail::queued(own_, cached_, c) == c) return false;
    }
    b.slots[own_ % c] = e;
    own_ = detail::advance(own_, c);
    b.write.store(own_, std::memory_order_release);
    return true;
}

std::optional<BridgeEvent> ParamEventRing::Consumer::pop() {
    detail::RingBlock& b = *block_;
    if (own_ == cached_) {
        cached_ = b.write.load(std::memory_order_acquire);
        if (own_ == cached_) return std::nullopt;
    }
    BridgeEvent e = b.slots[own_ % b.capacity];
    own_ = detail::advance(own_, b.capacity);
    b.read.store(own_, std::memory_order_release);
    return e;
}

}  // namespace fl
