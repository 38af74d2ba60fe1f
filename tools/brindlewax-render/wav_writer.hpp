#pragma once
// 32-bit float stereo WAV output written as it is rendered, a chunk at a time,
// front to back without a seek, so that a pipe gets the same bytes a file does.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "frescoline-base/result.hpp"

namespace bw::render {

struct StereoAudio;

// The bytes before the samples of a render of `frames` frames: a RIFF file while its
// sizes fit in 32 bits, an RF64 file past that. The fmt chunk is the 18-byte one, with
// its extension size, that every reader takes for float samples; no peak chunk, whose
// time stamp would make equal renders unequal files.
std::string wav_header(uint32_t rate, uint64_t frames);

// The length is announced when it opens, because a pipe can take the header only
// once and only first; a writer given more or fewer frames than announced fails to close.
class WavWriter {
public:
    // Writes to a descriptor the caller opened and closes. `name` is for messages.
    static fl::Result<std::unique_ptr<WavWriter>> open(int fd, std::string name, uint32_t rate,
                                                       uint64_t frames);
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // The next frames, left and right of equal length.
    fl::Result<void> write(std::span<const float> left, std::span<const float> right);
    // Writes what is held back; the file is whole only when this succeeds.
    fl::Result<void> close();

private:
    WavWriter(int fd, std::string name, uint64_t frames);
    fl::Result<void> send(const char* bytes, size_t n);
    fl::Result<void> flush();

    int fd_ = -1;
    std::string name_;
    uint64_t announced_ = 0;
    uint64_t written_ = 0;
    std::vector<float> chunk_;  // interleaved frames not yet written
};

// A whole render into a new file open at fd, as WavWriter::open takes it.
fl::Result<void> write_wav(int fd, const std::string& name, uint32_t rate,
                           const StereoAudio& audio);

}  // namespace bw::render
