#pragma once
// Where a render without a length of its own ends: once its sound has ended. The output
// must stay below QUIET_DBFS for longer than the delay's longest repeat, since a delay
// leaves that long a silence between its echoes; the render then ends QUIET_SECONDS
// into that quiet.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "renderer.hpp"

namespace bw::render {

inline constexpr double TAIL_SECONDS = 2.0;  // the least a render lasts past its last note
inline constexpr double QUIET_DBFS = -90.0;
inline constexpr double QUIET_SECONDS = 0.1;  // of the quiet kept at the end
// The delay's longest time, free (4 s) or synced (1/1. at 120 bpm is 3 s), and a little
// more: a quiet this long after the last note has no echo after it.
inline constexpr double QUIET_HELD_SECONDS = 4.1;
// A tail may last this long past the last note's end. The longest the instrument makes is
// a 4 s delay at feedback 0.95: each repeat falls 0.45 dB, so 90 dB takes 202 of them, 808 s.
inline constexpr double MAX_TAIL_SECONDS = 900.0;
inline constexpr double MAX_SECONDS = 3600.0;  // the longest render

// The bounds of a render's length without --seconds, in frames.
struct Length {
    uint64_t release = 0;   // the last note's end: the quiet is looked for from here
    uint64_t shortest = 0;  // TAIL_SECONDS past it
    uint64_t longest = 0;   // MAX_TAIL_SECONDS past it, and MAX_SECONDS at most
    // Without notes the render is a silence of TAIL_SECONDS: there is no end to look for.
    // Every other length is looked for, one the longest render caps too, so that a cut
    // there is said.
    bool silent = false;
};
// For notes whose last ends at `last_end` seconds; without notes, a silence of TAIL_SECONDS.
Length length_after(std::optional<double> last_end, uint32_t rate);

struct SoundEnd {
    uint64_t frames = 0;
    // The sound went on past the longest length: the loudest it was from the last 50 ms
    // before that end on, in dBFS.
    bool cut = false;
    double level_dbfs = 0.0;
};

// Renders the timeline, keeping nothing, until the sound has ended, or a little past the
// longest length when it has not. A silent length is answered as it is.
SoundEnd find_sound_end(Renderer& renderer, std::span<const TimedEvent> timeline,
                        const Length& bounds, uint32_t rate, uint32_t block);

// What a cut render says: its level and the way to a longer one.
std::string cut_message(const SoundEnd& end, const Length& bounds, uint32_t rate);

}  // namespace bw::render
