#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace quillo {

// The keys currently held down, oldest first, newest last; at most 16 distinct keys.
// [audio-thread] A plain fixed record: pushing and removing never allocate.
class HeldKeys {
public:
    static constexpr std::size_t CAPACITY = 16;

    // Moves a key that is already held to the end; otherwise drops the oldest key when
    // full. True when at least one other key is held besides k.
    bool push(uint8_t key);
    // Removes the first occurrence; a key not held changes nothing. When the list
    // becomes empty the first slot keeps the key, so `newest` still reads it.
    void remove(uint8_t key);
    void clear() { length_ = 0; }

    std::size_t size() const { return length_; }
    bool empty() const { return length_ == 0; }
    // The newest held key, or with no key held the key removed last.
    uint8_t newest() const { return length_ == 0 ? keys_[0] : keys_[length_ - 1]; }
    std::span<const uint8_t> keys() const { return {keys_, length_}; }

private:
    void erase_at(std::size_t i);

    uint8_t keys_[CAPACITY] = {};
    std::size_t length_ = 0;
};

}  // namespace quillo
