#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "quillo-fx/util/smoother.hpp"
#include "quillo-fx/util/switched_mix.hpp"

namespace quillo {

struct DelaySettings {
    bool on = false;
    bool sync = true;
    float time_ms = 375.0f;    // free time
    float sync_beats = 0.75f;  // synced time in quarter notes
    float feedback = 0.45f;
    float mix = 0.25f;
    bool ping_pong = false;
    float colour = 0.0f;  // -1 darker repeats .. +1 brighter
};

// Colour tilt gains (below 1 kHz, above 1 kHz): one band is lowered by up to 12 dB.
std::pair<float, float> balance_gains(float x);

// A power-of-two delay line that wraps by masking; position is the most
// recently written sample.
struct DelayLine {
    std::vector<float> data;
    uint64_t mask = 0;
    uint64_t position = 0;

    explicit DelayLine(uint64_t length) : data(length, 0.0f), mask(length - 1) {}
    void clear();
    void write(float x) {
        position = (position + 1) & mask;
        data[position] = x;
    }
    // Where a read d samples behind the most recent sample falls and its
    // Catmull-Rom weights (before the halving), shared by lines read alike.
    struct Point {
        uint64_t back;
        float wa, wb, wc, we;
        explicit Point(float d);
    };
    float read(const Point& at) const;
    // Catmull-Rom read d samples behind the most recent sample.
    float read(float d) const { return read(Point(d)); }
};

// Stereo delay with a gliding time read by cubic interpolation, feedback
// through a DC blocker and a colour tilt, ping-pong and an equal-power mix.
class Delay {
public:
    explicit Delay(float sample_rate);

    // Synced times use the tempo set last.
    void set_params(const DelaySettings& s);
    void set_tempo(float bpm) { tempo_ = bpm; }
    float tempo() const { return tempo_; }
    std::pair<float, float> process(float l, float r);
    // The same for n samples in place.
    void process(float* l, float* r, size_t n) {
        process(l, r, n, [](float&, float&) {});
    }
    // The same, each sample first passed through before(l, r): a unit in
    // front whose own feedback loop then overlaps the delay's work.
    template <class Before>
    void process(float* l, float* r, size_t n, Before before);
    // Silent lines, mix 0 and not initialised, switched off; the next
    // set_params takes the time without a glide.
    void reset();

    float max_time() const { return max_time_; }
    const Smoothed& time() const { return time_; }

private:
    struct DcBlocker {
        float x1 = 0.0f;
        float y1 = 0.0f;
        float coef = 0.0f;
        float process(float x) {
            const float y = y1 * coef + (x - x1);
            x1 = x;
            y1 = y;
            return y;
        }
    };
    void clear_sound();

    DelayLine line_l_;
    DelayLine line_r_;
    DcBlocker dc_l_;
    DcBlocker dc_r_;
    Smoothed time_;  // samples
    float sample_rate_;
    float max_time_;
    float feedback_ = 0.45f;
    float tempo_ = 120.0f;
    float colour_lp_[2] = {0.0f, 0.0f};
    float colour_coef_;
    Smoothed gain_low_;
    Smoothed gain_high_;
    SwitchedMix mix_;
    bool active_ = false;
    bool time_initialised_ = true;
    bool ping_pong_ = false;
};

// With nothing gliding the read point, the colour gains and the mix weights
// hold for the whole run, so they are worked out once.
template <class Before>
void Delay::process(float* l, float* r, size_t n, Before before) {
    const bool steady = active_ && !mix_.bypassed() && mix_.mix.holds() && time_.holds() &&
                        gain_low_.holds() && gain_high_.holds();
    if (!steady) {
        for (size_t i = 0; i < n; ++i) {
            before(l[i], r[i]);
            std::tie(l[i], r[i]) = process(l[i], r[i]);
        }
        return;
    }
    const float m = mix_.mix.current;
    active_ = mix_.on || m > 0.0f;
    const DelayLine::Point at(time_.current);
    const float gl = gain_low_.current;
    const float gh = gain_high_.current;
    const bool colour = gl != 1.0f || gh != 1.0f;
    const float dry = std::sqrt(1.0f - m);
    const float wet = std::sqrt(m);
    DelayLine& to_l = ping_pong_ ? line_r_ : line_l_;
    DelayLine& to_r = ping_pong_ ? line_l_ : line_r_;
    for (size_t i = 0; i < n; ++i) {
        const float rl = line_l_.read(at);
        const float rr = line_r_.read(at);
        float y[2] = {dc_l_.process(rl), dc_r_.process(rr)};
        if (colour) {
            for (int ch = 0; ch < 2; ++ch) {
                colour_lp_[ch] = colour_lp_[ch] + colour_coef_ * (y[ch] - colour_lp_[ch]);
                y[ch] = gh * (y[ch] - colour_lp_[ch]) + gl * colour_lp_[ch];
            }
        }
        before(l[i], r[i]);
        // Ping-pong sends each side's input and echo into the other line.
        const float xl = l[i];
        const float xr = r[i];
        to_l.write(xl + y[0] * feedback_);
        to_r.write(xr + y[1] * feedback_);
        l[i] = xl * dry + rl * wet;
        r[i] = xr * dry + rr * wet;
    }
}

}  // namespace quillo
