/*
 * Renders a note timeline block by block through a Renderer, handing each block to a sink or
 * gathering the whole render into one stereo buffer, and sums levels. The streaming overload
 * reuses two buffers of at most one block, moves one timeline cursor forward across blocks, and
 * stops at the first sink error. The keeping overload is that loop with a sink that appends.
 * Levels::add accumulates across calls, so blocks may come in any size.
 */
#include "renderer.hpp"

#include <algorithm>
#include <cmath>

namespace bw::render {

fl::Result<void> render_timeline(Renderer& renderer, std::span<const TimedEvent> timeline,
                                 uint64_t frames, uint32_t block, const BlockSink& sink) {
    // Sized to the smaller of block and frames, so a short render allocates less: block 256 with
    // frames 100 gives 100.
    const size_t most = static_cast<size_t>(std::min<uint64_t>(block, frames));
    std::vector<float> left(most), right(most);
    std::vector<NoteEvent> block_events;
    size_t next = 0;
    for (uint64_t start = 0; start < frames; start += block) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(block, frames - start));
        block_events.clear();
        // The cursor persists across blocks, so each event is taken once. Block 64 and an event at
        // frame 130 put it in the block starting at 128, at offset 2.
        for (; next < timeline.size() && timeline[next].frame < start + n; ++next) {
            NoteEvent ev = timeline[next].event;
            ev.offset = static_cast<uint32_t>(timeline[next].frame - start);
            block_events.push_back(ev);
        }
        // Each block starts from silence, as a host's output buffers do.
        const std::span<float> l = std::span(left).first(n), r = std::span(right).first(n);
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
        renderer.process(block_events, l, r);
        // A sink error stops the render at once and is returned unchanged; later blocks are never
        // processed.
        if (fl::Result<void> taken = sink(l, r); !taken) return taken;
    }
    return fl::success();
}

StereoAudio render_timeline(Renderer& renderer, std::span<const TimedEvent> timeline,
                            uint64_t frames, uint32_t block) {
    StereoAudio out;
    out.left.reserve(frames);
    out.right.reserve(frames);
    const fl::Result<void> done = render_timeline(
        renderer, timeline, frames, block,
        [&](std::span<const float> l, std::span<const float> r) -> fl::Result<void> {
            out.left.insert(out.left.end(), l.begin(), l.end());
            out.right.insert(out.right.end(), r.begin(), r.end());
            return fl::success();
        });
    (void)done;  // keeping the audio cannot fail
    return out;
}

void Levels::add(std::span<const float> left, std::span<const float> right) {
    const std::span<const float> channels[2] = {left, right};
    for (size_t c = 0; c < 2; ++c) {
        for (const float x : channels[c]) {
            // std::fmax returns the other operand when one is NaN, so a NaN sample leaves the peak
            // unchanged.
            peak[c] = std::fmax(peak[c], std::fabs(x));
            sum_squares[c] += static_cast<double>(x) * x;
        }
    }
}

}  // namespace bw::render
