#include "quillo-ui/scope.hpp"

#include <algorithm>

#include "frescoline-base/numeric.hpp"

namespace quillo {

std::optional<size_t> find_rising_crossing(std::span<const float> v, size_t limit) {
    const size_t last = v.empty() ? 0 : std::min(limit, v.size() - 1);
    for (size_t i = 1; i <= last; ++i) {
        if (v[i - 1] <= 0.0f && v[i] > 0.0f) return i;
    }
    return std::nullopt;
}

bool ScopeWindow::update(std::span<const float> ring, uint64_t reads, double now) {
    if (last_frame_ == reads) return false;
    // Not recorded: the same buffer is looked at again once the hold is over.
    if (hold_ms > 0.0 && has_shown_ && now - shown_at_ < hold_ms) return false;
    last_frame_ = reads;

    gathered_.clear();
    if (samples != 0 && !ring.empty() && stride <= ring.size() / samples) {
        // The last gathered value is the newest sample.
        const size_t first = ring.size() - 1 - stride * (samples - 1);
        for (size_t k = 0; k < samples; ++k) gathered_.push_back(ring[first + k * stride]);
    }

    const size_t count = gathered_.size();
    const size_t searched =
        std::min(count, fl::sat_cast<size_t>(static_cast<float>(count) * trigger_window));
    const size_t start =
        searched == 0 ? 0 : find_rising_crossing(gathered_, searched).value_or(searched);
    // A crossing found early still gives a window of the fixed length.
    const auto window = std::span<const float>(gathered_).subspan(start, count - searched);

    if (std::equal(window.begin(), window.end(), shown_.begin(), shown_.end())) return false;
    shown_.assign(window.begin(), window.end());
    has_shown_ = true;
    shown_at_ = now;
    return true;
}

}  // namespace quillo
