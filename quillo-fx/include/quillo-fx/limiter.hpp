#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quillo {

// Stereo look-ahead peak limiter with a ceiling of 0.931 and a hard clip at
// +-1 behind it. The output is the input delayed by the look-ahead times a
// gain that starts falling as soon as a peak above the ceiling enters the
// window.
class Limiter {
public:
    // Below this the audio rings are too short for the look-ahead delay.
    static constexpr float MIN_SAMPLE_RATE = 40.0f;

    explicit Limiter(float sample_rate);

    std::pair<float, float> process(float left, float right);
    // The same for n samples in place.
    void process(float* left, float* right, size_t n);
    // Silent rings, empty window, gain 1, meter minimum 1.
    void reset();

    // The smallest gain since the last call; the next call starts again from 1.
    float take_min_gain() {
        const float g = min_gain_;
        min_gain_ = 1.0f;
        return g;
    }
    float min_gain() const { return min_gain_; }
    float gain() const { return gain_; }
    uint64_t lookahead() const { return lookahead_; }
    uint64_t delay() const { return delay_; }
    uint64_t window_len() const { return window_len_; }
    uint64_t ring_frames() const { return ring_l_.size(); }
    uint64_t peak_frames() const { return peaks_.size(); }

private:
    void push_window(uint64_t k);
    float advance_window(uint64_t k);
    void rebuild_window();
    // One step of the gain toward what the window's peak b asks for.
    float step_gain(float b);

    std::vector<float> ring_l_;
    std::vector<float> ring_r_;
    uint64_t ring_mask_;
    uint64_t ring_pos_ = 0;
    std::vector<float> peaks_;
    uint64_t peak_mask_;
    uint64_t peak_pos_ = 0;
    std::vector<uint64_t> window_;  // positions in peaks_, largest peak at the head
    uint64_t head_ = 0;
    uint64_t count_ = 1;
    uint64_t window_len_;
    // The block form tracks the window's maximum without the queue above.
    bool window_stale_ = false;
    uint64_t chunk_;
    std::vector<float> scratch_;
    uint64_t lookahead_;
    uint64_t delay_;
    float gain_ = 1.0f;
    float ceiling_;
    float attack_coef_;
    float release_coef_;
    float min_gain_ = 1.0f;
};

}  // namespace quillo
