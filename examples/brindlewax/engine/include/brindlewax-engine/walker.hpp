#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "frescoline-base/isa.hpp"

namespace bw {

// A uniform draw in [-1, 1) from one xorshift64* step of state.
double walk_draw(uint64_t& state);

// A slow, smooth random walk: cubic Hermite segments between random targets.
// Durations are in walk-rate units and never 0, so a fresh walker is stepped safely.
struct Walker {
    float p0 = 0.0f, p1 = 0.0f, p2 = 0.0f, p3 = 0.0f;  // targets; the walk runs from p1 to p2
    float a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;  // current segment
    float d0 = 1.0f, d1 = 1.0f, d2 = 1.0f;             // previous, current and next duration
    float x = 0.0f;                                    // position in the current segment

    float value() const { return ((a3 * x + a2) * x + a1) * x + a0; }

    // Advances one tick; each segment crossed consumes four draws from state.
    float step(float rate, uint64_t& state) {
        x = rate / d1 + x;
        // Most ticks stay inside the segment; this part is inlined into the walkers' loops.
        if (!(x >= 1.0f)) return value();
        return cross(state);
    }

    // Moves on past every segment end that x has reached, then refits.
    float cross(uint64_t& state);

    // Fresh targets, durations and a random position: sixteen draws from state.
    void restart(uint64_t& state);
};

// Walker's fields in the order that runs of them are kept side by side.
inline constexpr float Walker::*WALKER_FIELDS[] = {
    &Walker::p0, &Walker::p1, &Walker::p2, &Walker::p3, &Walker::a0, &Walker::a1,
    &Walker::a2, &Walker::a3, &Walker::d0, &Walker::d1, &Walker::d2, &Walker::x};

// Walker i of fields kept in runs of pad floats, and back.
inline Walker lane_walker(const float* fields, size_t pad, size_t i) {
    Walker w;
    for (size_t f = 0; f < std::size(WALKER_FIELDS); ++f) w.*WALKER_FIELDS[f] = fields[f * pad + i];
    return w;
}
inline void set_lane_walker(float* fields, size_t pad, size_t i, const Walker& w) {
    for (size_t f = 0; f < std::size(WALKER_FIELDS); ++f) fields[f * pad + i] = w.*WALKER_FIELDS[f];
}

// The core of step() for count walkers kept field by field in runs of pad floats, eight at
// a time; a walker that crosses a segment end moves on alone, in index order, so the draws
// and bits are those of step() on each in turn. AVX2 steps eight per instruction, SSE2 four.
void step_walker_lanes(float* fields, size_t pad, size_t count, const float* rates, uint64_t& state,
                       float* values, fl::Isa isa);

// N walkers kept field by field, so that they step side by side. Reading gives Walker copies.
template <size_t N>
struct WalkerLanes {
    static constexpr size_t PAD = (N + 7) / 8 * 8;
    static constexpr size_t FIELDS = std::size(WALKER_FIELDS);

    alignas(32) std::array<float, FIELDS* PAD> fields = fresh();

    Walker get(size_t i) const { return lane_walker(fields.data(), PAD, i); }
    void set(size_t i, const Walker& w) { set_lane_walker(fields.data(), PAD, i, w); }
    // Each walker restarted in turn, values[i] becoming walker i's value.
    void restart(uint64_t& state, float* values) {
        for (size_t i = 0; i < N; ++i) {
            Walker w = get(i);
            w.restart(state);
            set(i, w);
            values[i] = w.value();
        }
    }
    // rates holds PAD entries; the ones past N are 0.
    void step(const float* rates, uint64_t& state, float* values, fl::Isa isa) {
        step_walker_lanes(fields.data(), PAD, N, rates, state, values, isa);
    }

    struct Iterator {
        const WalkerLanes* lanes;
        size_t i;
        Walker operator*() const { return lanes->get(i); }
        Iterator& operator++() {
            ++i;
            return *this;
        }
        bool operator!=(const Iterator& o) const { return i != o.i; }
    };
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, N}; }

private:
    // Every lane, padding included, a default Walker.
    static std::array<float, FIELDS * PAD> fresh() {
        std::array<float, FIELDS * PAD> f{};
        for (size_t i = 0; i < PAD; ++i) set_lane_walker(f.data(), PAD, i, Walker{});
        return f;
    }
};

}  // namespace bw
