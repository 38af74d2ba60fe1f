#pragma once
#include <algorithm>
#include <cstdint>

#include "clap/events.h"

namespace fl {

// [audio-thread] Walks a host block cut at its input events' times, allocating nothing.
// Events with one time form a batch: apply(header) runs for each of them in list
// order, then render(start, end) for the frames up to the next event time. A
// leading event-free stretch is rendered first. Times past the block give empty
// stretches, so late events are applied after the whole block has been rendered.
// Hosts must sort events by time; a time that goes backwards is read as the time
// before it, so no frame is ever rendered twice.
template <typename Apply, typename Render>
void split_block(const clap_input_events_t* in, uint32_t frames, Apply&& apply, Render&& render) {
    const uint32_t count = in != nullptr ? in->size(in) : 0;
    auto time_of = [&](uint32_t i, uint32_t floor) {
        const clap_event_header_t* h = in->get(in, i);
        return h != nullptr ? std::max(h->time, floor) : floor;
    };
    uint32_t i = 0;
    uint32_t t = count > 0 ? time_of(0, 0) : frames;
    if (std::min(t, frames) > 0) render(0u, std::min(t, frames));
    while (i < count) {
        uint32_t next = t;
        for (; i < count; ++i) {
            next = time_of(i, t);
            if (next != t) break;
            if (const clap_event_header_t* h = in->get(in, i)) apply(h);
        }
        const uint32_t end = i < count ? next : frames;
        const uint32_t start = std::min(t, frames);
        const uint32_t stop = std::min(end, frames);
        if (start < stop) render(start, stop);
        t = next;
    }
}

}  // namespace fl
