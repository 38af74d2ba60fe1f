#pragma once
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "frescoline-base/isa.hpp"
#include "quillo-fx/util/smoother.hpp"
#include "quillo-fx/util/switched_mix.hpp"

namespace quillo {

struct ReverbSettings {
    bool on = true;
    float size = 0.55f;    // 0..1
    float decay_s = 2.4f;  // RT60
    float damp = 0.5f;     // 0 = 20 kHz .. 1 = 500 Hz
    float mix = 0.2f;
};

// Eight-line feedback delay network with Hadamard mixing, slowly modulated
// line lengths, damping in every line and an equal-power mix. Left feeds lines
// 0..3, right lines 4..7.
class Reverb {
public:
    static constexpr size_t LINES = 8;

    explicit Reverb(float sample_rate, fl::Isa isa);

    void set_params(const ReverbSettings& s);
    std::pair<float, float> process(float l, float r);
    // The same for n samples in place.
    void process(float* left, float* right, size_t n);
    // Silent network, LFO phases back to their start, mix 0 and not
    // initialised, switched off; the next set_params takes the size at once.
    void reset();

    float feedback() const { return feedback_; }
    float damp_coef() const { return damp_coef_; }
    float size_factor() const { return size_.current; }
    float max_delay() const { return max_delay_; }
    const std::array<float, LINES>& base_len() const { return base_len_; }

private:
    float loop_gain(float size_factor, float decay_s) const;
    template <int W>
    void process_lanes(float* left, float* right, size_t n);
    void process_sse2(float* left, float* right, size_t n);
    void process_avx2(float* left, float* right, size_t n);

    std::array<float, LINES> base_len_{};
    std::array<float, LINES> lfo_phase_{};
    std::array<float, LINES> damp_state_{};
    // One line after the other: each line's reads and writes walk forward.
    std::vector<float> buffer_;
    uint64_t frames_;
    uint64_t stride_;
    uint64_t mask_;
    uint64_t position_ = 0;  // the most recently written frame
    float sample_rate_;
    float inv_rate_;
    float max_delay_;
    Smoothed size_;
    float lfo_inc_;
    float damp_coef_;
    float feedback_;
    SwitchedMix mix_;
    bool size_initialised_ = true;
    fl::Isa isa_;
};

}  // namespace quillo
