/*
 * Implements SharedWords: a shared_ptr-owned array of zeroed atomic words, each access
 * bounds-checked through at, with read-modify-write operations built from compare-exchange loops.
 */
#include "frescoline-bridge/word_bank.hpp"

#include "frescoline-base/index_check.hpp"

namespace fl {

SharedWords::SharedWords(uint64_t n) : words_(new std::atomic<uint32_t>[n]()), len_(n) {}

std::atomic<uint32_t>& SharedWords::at(uint64_t i) const {
    check_index(i, len_);
    return words_[i];
}

uint32_t SharedWords::fetch_or(uint64_t i, uint32_t bits) {
    auto& w = at(i);
    uint32_t seen = w.load(std::memory_order_acquire);
    // A failed exchange reloads seen, so the loop ends with seen holding the value the bits were
    // ORed into.
    while (!w.compare_exchange_weak(seen, seen | bits, std::memory_order_acq_rel,
                                    std::memory_order_acquire)) {
    }
    return seen;
}

std::pair<bool, uint32_t> SharedWords::compare_exchange(uint64_t i, uint32_t expected,
                                                        uint32_t desired) {
    bool ok = at(i).compare_exchange_strong(expected, desired, std::memory_order_acq_rel,
                                            std::memory_order_acquire);
    // On failure compare_exchange_strong writes the value found into expected; on success expected
    // already equals the previous value.
    return {ok, expected};
}

uint32_t SharedWords::fetch_max(uint64_t i, uint32_t value) {
    auto& w = at(i);
    uint32_t seen = w.load(std::memory_order_acquire);
    // Stops without writing when the word already holds value or more, and returns the word as
    // found.
    while (seen < value && !w.compare_exchange_weak(seen, value, std::memory_order_acq_rel,
                                                    std::memory_order_acquire)) {
    }
    return seen;
}

void SharedWords::load_into(uint64_t start, std::span<uint32_t> out) const {
    // A range wholly inside is checked once; one that is not faults on its first word outside.
    if (start <= len_ && out.size() <= len_ - start) {
        const std::atomic<uint32_t>* from = words_.get() + start;
        for (size_t k = 0; k < out.size(); ++k) out[k] = from[k].load(std::memory_order_acquire);
        return;
    }
    for (size_t k = 0; k < out.size(); ++k) out[k] = load(start + k);
}

}  // namespace fl
