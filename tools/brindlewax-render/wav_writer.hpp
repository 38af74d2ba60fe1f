#pragma once
// 32-bit float stereo WAV output written as it is rendered, a chunk at a time,
// to a named file or to an open descriptor that may be a pipe.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "frescoline-base/result.hpp"

struct sf_private_tag;

namespace bw::render {

struct StereoAudio;

// The file carries no peak chunk: that chunk holds a time stamp, and equal renders
// should give equal files. The length is announced when it opens, because a pipe
// can take the header only once and only first; a writer that is given more or
// fewer frames than announced fails to close.
class WavWriter {
public:
    // Writes into a new, empty file the caller opened for reading and writing and
    // closes. `name` is for messages.
    static fl::Result<std::unique_ptr<WavWriter>> on_file(int fd, std::string name, uint32_t rate,
                                                          uint64_t frames);
    // Writes to a descriptor the caller opened and closes, front to back without a
    // seek, so that a pipe gets the same bytes a file would. `name` is for messages.
    static fl::Result<std::unique_ptr<WavWriter>> on_descriptor(int fd, std::string name,
                                                                uint32_t rate, uint64_t frames);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // The next frames, left and right of equal length.
    fl::Result<void> write(std::span<const float> left, std::span<const float> right);
    // Writes what is held back and finishes the header; the file is done only when
    // this succeeds.
    fl::Result<void> close();

    struct Stream;

private:
    WavWriter(std::string name, uint64_t frames);
    fl::Result<void> flush();
    fl::Result<void> failed(const std::string& doing);

    std::string name_;
    uint64_t announced_ = 0;
    uint64_t written_ = 0;
    sf_private_tag* file_ = nullptr;
    std::unique_ptr<Stream> stream_;  // only on a descriptor
    std::vector<float> chunk_;        // interleaved frames not yet handed to libsndfile
};

// A whole render into a new file open at fd, as WavWriter::on_file takes it.
fl::Result<void> write_wav(int fd, const std::string& name, uint32_t rate,
                           const StereoAudio& audio);

}  // namespace bw::render
