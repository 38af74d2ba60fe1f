#include "renderer.hpp"

#include <sndfile.h>

#include <algorithm>
#include <string>

namespace bw::render {

StereoAudio render_timeline(Renderer& renderer, std::span<const TimedEvent> timeline,
                            uint64_t frames, uint32_t block) {
    StereoAudio out;
    out.left.assign(frames, 0.0f);
    out.right.assign(frames, 0.0f);
    std::vector<NoteEvent> block_events;
    size_t next = 0;
    for (uint64_t start = 0; start < frames; start += block) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(block, frames - start));
        block_events.clear();
        for (; next < timeline.size() && timeline[next].frame < start + n; ++next) {
            NoteEvent ev = timeline[next].event;
            ev.offset = static_cast<uint32_t>(timeline[next].frame - start);
            block_events.push_back(ev);
        }
        renderer.process(block_events, std::span(out.left).subspan(start, n),
                         std::span(out.right).subspan(start, n));
    }
    return out;
}

fl::Result<void> write_wav(const std::filesystem::path& path, uint32_t rate,
                           const StereoAudio& audio) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        return fl::error("cannot write \"" + path.string() + "\": " + sf_strerror(nullptr));
    }
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    const size_t frames = audio.left.size();
    std::vector<float> interleaved(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        interleaved[2 * i] = audio.left[i];
        interleaved[2 * i + 1] = audio.right[i];
    }
    if (sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames)) !=
        static_cast<sf_count_t>(frames)) {
        const std::string why = sf_strerror(file);
        sf_close(file);
        return fl::error("writing \"" + path.string() + "\" failed: " + why);
    }
    if (sf_close(file) != 0) return fl::error("closing \"" + path.string() + "\" failed");
    return fl::success();
}

}  // namespace bw::render
