#pragma once
// The draws the random patch generator takes from the editor's generator state.
// Every draw is one xorshift64* step; patches are reproduced bit for bit only while
// the number and order of draws stay the same. [main-thread]
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "frescoline-base/rng.hpp"
#include "frescoline/random_names.hpp"

namespace bw {

// A draw and the weight with which pick() chooses it.
template <typename T>
struct Choice {
    T value;
    float weight;
};

// The caller's generator state, advanced in place by every draw.
class PatchRng {
public:
    explicit PatchRng(uint64_t& state) : state_(&state) {}

    uint64_t step() { return fl::xorshift64star(*state_); }
    // [0, 1) from the top 24 bits; never 1.
    float u() { return fl::uniform24(step()); }
    // u x (hi - lo) + lo, the difference rounded to f32 first.
    float range(float lo, float hi) {
        const float width = hi - lo;
        return u() * width + lo;
    }
    // A small offset in [-0.12, 0.12).
    float j() { return 0.24f * u() - 0.12f; }
    uint64_t below(uint64_t n) { return step() % n; }
    uint32_t bits24() { return static_cast<uint32_t>(step() & 0xFFFFFFu); }
    // Weighted choice scaled by the weights' sum (the framework's rule).
    uint8_t weighted(std::span<const fl::WeightedItem> items) {
        return fl::weighted_choice(*state_, items);
    }
    // One unit draw walked over the weights as they stand (they sum to about 1);
    // the last entry when rounding leaves none taken.
    template <typename T>
    T pick(std::initializer_list<Choice<T>> choices) {
        float r = u();
        for (const Choice<T>& c : choices) {
            if (c.weight > r) return c.value;
            r -= c.weight;
        }
        return (choices.end() - 1)->value;
    }

private:
    uint64_t* state_;
};

inline float c01(float x) {
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}
// t = 1 gives hi itself, which lo + (hi - lo) does not always round to.
inline float lerp(float lo, float hi, float t) {
    return t >= 1.0f ? hi : lo + (hi - lo) * t;
}
// lo x (hi / lo)^t, the ratio rounded to f32; t = 1 gives hi itself.
float expo(float lo, float hi, float t);

}  // namespace bw
