#pragma once
// The triggered scope: every new buffer of the telemetry's scope ring is
// decimated into a window that starts at a rising zero crossing, so a periodic
// signal stands still, the shown window changes at most once per hold time, and
// the window is drawn as a glowing trace over a centre line.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "frescoline/editor/display.hpp"
#include "quillo-ui/trace.hpp"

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

// A level line drawn under the trace, with its mirror below the centre.
struct ScopeGuide {
    float level = 0;  // signal units
    std::array<uint8_t, 4> colour{};
};

// The oscilloscope display: the latest output samples the telemetry view holds,
// aligned on a rising crossing, repainted only when the window changed.
class TriggeredScope final : public fl::Display {
public:
    explicit TriggeredScope(fl::Isa isa) : renderer_(isa) {}

    bool update(const fl::EditorState& editor) override;
    void paint(fl::Pixmap& target, const fl::Rect& rect, const fl::Transform& transform,
               const fl::ControlState& state) override;

    // The update of a ring (oldest sample first) whose changed-buffer counter
    // is `reads`, at `now` ms.
    bool update(std::span<const float> ring, uint64_t reads, double now) {
        return window.update(ring, reads, now);
    }

    std::vector<ScopeGuide> guides;
    ScopeWindow window;
    TraceStyle style{
        .glow = GlowStyle{.width = 2.5f, .radius = 2.0f, .gain = 0.75f, .max_alpha = 0.3f},
        .opacity = 1.0f,
        .width = 1.3f,
        .colour = {111, 224, 196}};
    float range = 1.0f;  // the signal at the top edge; its negative at the bottom
    bool centre_line = true;
    std::array<uint8_t, 4> centre_colour{58, 64, 62, 255};

private:
    TraceRenderer renderer_;
};

}  // namespace quillo
