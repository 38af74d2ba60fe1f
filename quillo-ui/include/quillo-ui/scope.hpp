#pragma once
// The signal side of the triggered scope: every new buffer of the telemetry's
// scope ring is decimated into a window that starts at a rising zero crossing,
// so a periodic signal stands still, and the shown window changes at most once
// per hold time.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quillo {

// The first i with 1 <= i <= min(limit, size - 1) where v[i - 1] <= 0 < v[i].
std::optional<size_t> find_rising_crossing(std::span<const float> v, size_t limit);

class ScopeWindow {
public:
    size_t samples = 384;          // how many samples a window gathers
    size_t stride = 4;             // distance between gathered samples in the ring
    double hold_ms = 30.0;         // minimum time between two window changes
    float trigger_window = 0.25f;  // fraction of the gathered samples searched for the trigger

    // Looks at the ring (oldest sample first) when `reads`, the ring's
    // counter of changed buffers, moved on; `now` in ms. True when the shown
    // window changed and the scope must be repainted.
    bool update(std::span<const float> ring, uint64_t reads, double now);

    // Always the gathered count less the searched part from the crossing on,
    // so the horizontal step is the same for every buffer.
    const std::vector<float>& shown() const { return shown_; }

private:
    std::optional<uint64_t> last_frame_;
    bool has_shown_ = false;
    double shown_at_ = 0.0;
    std::vector<float> shown_;
    std::vector<float> gathered_;
};

}  // namespace quillo
