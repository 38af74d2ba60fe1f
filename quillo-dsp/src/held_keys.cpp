#include "quillo-dsp/held_keys.hpp"

namespace quillo {

void HeldKeys::erase_at(std::size_t i) {
    for (std::size_t j = i + 1; j < length_; ++j) keys_[j - 1] = keys_[j];
    --length_;
}

bool HeldKeys::push(uint8_t key) {
    std::size_t i = 0;
    while (i < length_ && keys_[i] != key) ++i;
    if (i < length_) {
        erase_at(i);
    } else if (length_ == CAPACITY) {
        erase_at(0);
    }
    keys_[length_++] = key;
    return length_ > 1;
}

void HeldKeys::remove(uint8_t key) {
    for (std::size_t i = 0; i < length_; ++i) {
        if (keys_[i] != key) continue;
        // Removing the only key leaves it in the first slot, readable as the last one.
        erase_at(i);
        return;
    }
}

}  // namespace quillo
