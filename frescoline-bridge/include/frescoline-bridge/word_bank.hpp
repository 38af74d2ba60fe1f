#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

namespace fl {

// A bank of atomic 32-bit words shared between the audio thread and the
// editor. [thread-safe] Every operation is lock-free; an index at
// or past len() stops the program. f32 values live in words as their bits.
class WordBank {
public:
    virtual ~WordBank() = default;

    virtual uint64_t len() const = 0;
    virtual uint32_t load(uint64_t i) const = 0;
    virtual void store(uint64_t i, uint32_t value) = 0;
    virtual uint32_t swap(uint64_t i, uint32_t value) = 0;
    virtual uint32_t fetch_or(uint64_t i, uint32_t bits) = 0;
    virtual uint32_t fetch_add(uint64_t i, uint32_t value) = 0;
    // Success and the previous value, or failure and the value found.
    virtual std::pair<bool, uint32_t> compare_exchange(uint64_t i, uint32_t expected,
                                                       uint32_t desired) = 0;
    virtual bool is_empty() const = 0;
    // Unsigned maximum; on non-negative float bits it keeps the larger level.
    virtual uint32_t fetch_max(uint64_t i, uint32_t value) = 0;
    // Loads each word of the run on its own: not one atomic snapshot.
    virtual void load_into(uint64_t start, std::span<uint32_t> out) const = 0;
};

// A reference to a block of N zeroed words; copies share the block, which goes
// with its last reference. Loads acquire, stores release, the read-modify-write
// operations are acquire-release.
class SharedWords final : public WordBank {
public:
    explicit SharedWords(uint64_t n);

    uint64_t len() const override { return len_; }
    uint32_t load(uint64_t i) const override { return at(i).load(std::memory_order_acquire); }
    void store(uint64_t i, uint32_t value) override {
        at(i).store(value, std::memory_order_release);
    }
    uint32_t swap(uint64_t i, uint32_t value) override {
        return at(i).exchange(value, std::memory_order_acq_rel);
    }
    uint32_t fetch_or(uint64_t i, uint32_t bits) override;
    uint32_t fetch_add(uint64_t i, uint32_t value) override {
        return at(i).fetch_add(value, std::memory_order_acq_rel);
    }
    std::pair<bool, uint32_t> compare_exchange(uint64_t i, uint32_t expected,
                                               uint32_t desired) override;
    bool is_empty() const override { return len_ == 0; }
    uint32_t fetch_max(uint64_t i, uint32_t value) override;
    void load_into(uint64_t start, std::span<uint32_t> out) const override;

private:
    std::atomic<uint32_t>& at(uint64_t i) const;

    std::shared_ptr<std::atomic<uint32_t>[]> words_;
    uint64_t len_;
};

}  // namespace fl
