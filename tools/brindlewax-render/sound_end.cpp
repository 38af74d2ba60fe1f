/*
 * Decides where a render without a length of its own ends by rendering the timeline once and
 * watching for a held quiet. length_after turns the last note's end into frame bounds.
 * find_sound_end streams the render through a sink that tracks where the current quiet run began
 * and the loudest late sample, and stops the render by returning an error from the sink once the
 * quiet has held. cut_message words a result whose sound outlasted the bounds.
 */
#include "sound_end.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace bw::render {

namespace {

uint64_t frames_of(double seconds, uint32_t rate) {
    return static_cast<uint64_t>(std::llround(seconds * rate));
}

}  // namespace

Length length_after(std::optional<double> last_end, uint32_t rate) {
    // Every second count is clamped to MAX_SECONDS before conversion, so near the cap shortest and
    // longest meet: 3599.5 s gives both at 3600 s.
    const auto at = [&](double s) { return frames_of(std::min(s, MAX_SECONDS), rate); };
    if (!last_end) return {0, at(TAIL_SECONDS), at(TAIL_SECONDS), true};
    const double end = *last_end;
    return {at(end), at(end + TAIL_SECONDS), at(end + MAX_TAIL_SECONDS)};
}

SoundEnd find_sound_end(Renderer& renderer, std::span<const TimedEvent> timeline,
                        const Length& bounds, uint32_t rate, uint32_t block) {
    if (bounds.silent) return {bounds.shortest};
    // -90 dBFS as a linear amplitude, 10^(-90/20), about 3.16e-5.
    const auto below = static_cast<float>(std::pow(10.0, QUIET_DBFS / 20.0));
    const uint64_t held = frames_of(QUIET_HELD_SECONDS, rate);
    const uint64_t kept = frames_of(QUIET_SECONDS, rate);
    // Past the longest length only to see whether the quiet there lasts.
    const uint64_t most = bounds.longest + held;
    // The late window starts 50 ms before the longest length, or at frame 0 when that length is
    // shorter.
    const uint64_t late = bounds.longest - std::min(bounds.longest, frames_of(0.05, rate));
    // The quiet run starts at the release, so frames before it never count toward the quiet.
    uint64_t frame = 0, quiet_from = bounds.release;
    float late_peak = 0.0f;
    std::optional<uint64_t> end;
    const fl::Result<void> done = render_timeline(
        renderer, timeline, most, block,
        [&](std::span<const float> l, std::span<const float> r) -> fl::Result<void> {
            for (size_t i = 0; i < l.size(); ++i, ++frame) {
                if (frame < bounds.release) continue;
                const float a = std::fabs(l[i]), b = std::fabs(r[i]);
                if (frame >= late) late_peak = std::fmax(late_peak, std::fmax(a, b));
                // What is not a number is no quiet.
                if (!(a < below && b < below)) quiet_from = frame + 1;
                // The count grows by one per quiet frame and restarts on a loud one, so equality
                // is hit exactly once per run. At rate 1000, quiet from 1500 reaches 4100 frames
                // at frame 5599, giving end 1600.
                if (frame + 1 - quiet_from == held) {
                    end = quiet_from + kept;
                    return fl::error("quiet");  // ends the render: the rest is not needed
                }
            }
            return fl::success();
        });
    (void)done;
    // An end inside the bounds is raised to the shortest length: sound ending at 1.5 s after a
    // note ending at 1 s gives 1.6 s, raised to 3 s.
    if (end && *end <= bounds.longest) return {std::max(bounds.shortest, *end)};
    // The quiet began by the longest length but held only past it: the render ends at the longest
    // length, not cut.
    if (end && quiet_from <= bounds.longest) return {bounds.longest};
    return {bounds.longest, true, 20.0 * std::log10(late_peak)};
}

std::string cut_message(const SoundEnd& end, const Length& bounds, uint32_t rate) {
    // The longest length reaching MAX_SECONDS means the cap on every render ended it, not the
    // limit past the last note.
    if (bounds.longest >= frames_of(MAX_SECONDS, rate))
        return fmt::format("still sounding at {:.1f} dBFS when the longest render, {} s, ended it",
                           end.level_dbfs, MAX_SECONDS);
    return fmt::format(
        "still sounding at {:.1f} dBFS when the limit of {} s past the last note ended the "
        "render; --seconds sets a longer one",
        end.level_dbfs, MAX_TAIL_SECONDS);
}

}  // namespace bw::render
