/*
 * Writes stereo 32-bit float WAV output as a stream. wav_header builds every byte before the
 * samples from the rate and the announced frame count, switching to RF64 when sizes overflow 32
 * bits. WavWriter::open sends that header first, write interleaves left and right into a fixed
 * chunk that flush sends whenever it fills, and close sends the rest and checks the frame count
 * against the announcement. write_wav runs that sequence for audio held in memory.
 */
#include "wav_writer.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>

#include "frescoline-base/file_io.hpp"
#include "renderer.hpp"

namespace bw::render {

namespace {

// Samples and header fields go out in the machine's byte order, which WAV shares.
static_assert(std::endian::native == std::endian::little);

constexpr uint16_t CHANNELS = 2;
constexpr uint32_t FRAME_BYTES = CHANNELS * sizeof(float);
constexpr uint16_t IEEE_FLOAT = 3;
// The fmt body: 16 bytes of format fields plus the 2-byte extension size.
constexpr uint32_t FMT_BYTES = 18;
// The ds64 body: three 64-bit sizes and a 32-bit table count, 3 * 8 + 4.
constexpr uint32_t DS64_BYTES = 28;
// Frames written at once: few calls, a small fixed buffer.
constexpr size_t CHUNK_FRAMES = size_t{1} << 16;

struct Header {
    std::string bytes;
    // Appends only the four characters, never the literal's terminating zero.
    void tag(const char (&four)[5]) { bytes.append(four, 4); }
    template <typename T>
    void put(T value) {
        // Copies the value's bytes as they lie in memory, which the static_assert makes
        // little-endian.
        char raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        bytes.append(raw, sizeof(T));
    }
};

std::string cannot_write(const std::string& name, int err) {
    return fmt::format("cannot write {}: {}", name, fl::os_error(err));
}

}  // namespace

std::string wav_header(uint32_t rate, uint64_t frames) {
    const uint64_t data = frames * FRAME_BYTES;
    // The chunks after "WAVE" in a RIFF file: fmt, fact and the data's own header.
    const uint64_t riff = 4 + (8 + FMT_BYTES) + (8 + 4) + 8 + data;
    // Past 536,870,905 frames, over three hours at 48 kHz, the sizes no longer fit and RF64 is
    // used.
    const bool rf64 = riff > UINT32_MAX;
    const uint32_t unknown = UINT32_MAX;  // in RF64: the size is in the ds64 chunk
    Header h;
    h.tag(rf64 ? "RF64" : "RIFF");
    h.put<uint32_t>(rf64 ? unknown : static_cast<uint32_t>(riff));
    h.tag("WAVE");
    if (rf64) {
        h.tag("ds64");
        h.put<uint32_t>(DS64_BYTES);
        // The RF64 size also counts the ds64 chunk, its 8-byte header and 28-byte body.
        h.put<uint64_t>(riff + 8 + DS64_BYTES);
        h.put<uint64_t>(data);
        h.put<uint64_t>(frames);
        h.put<uint32_t>(0);  // no table of other chunks' sizes
    }
    h.tag("fmt ");
    h.put<uint32_t>(FMT_BYTES);
    h.put<uint16_t>(IEEE_FLOAT);
    h.put<uint16_t>(CHANNELS);
    h.put<uint32_t>(rate);
    // Bytes per second: 48000 Hz gives 384000.
    h.put<uint32_t>(rate * FRAME_BYTES);
    h.put<uint16_t>(FRAME_BYTES);
    h.put<uint16_t>(8 * sizeof(float));
    h.put<uint16_t>(0);  // no extension
    h.tag("fact");
    h.put<uint32_t>(4);
    // The fact chunk holds the frame count per channel.
    h.put<uint32_t>(rf64 ? unknown : static_cast<uint32_t>(frames));
    h.tag("data");
    h.put<uint32_t>(rf64 ? unknown : static_cast<uint32_t>(data));
    return std::move(h.bytes);
}

WavWriter::WavWriter(int fd, std::string name, uint64_t frames)
    : fd_(fd), name_(std::move(name)), announced_(frames) {
    // write flushes when the chunk reaches this capacity, 65536 frames or 131072 floats, 512 KiB.
    chunk_.reserve(CHUNK_FRAMES * CHANNELS);
}

fl::Result<std::unique_ptr<WavWriter>> WavWriter::open(int fd, std::string name, uint32_t rate,
                                                       uint64_t frames) {
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<WavWriter> w(new WavWriter(fd, std::move(name), frames));
    const std::string header = wav_header(rate, frames);
    // The header goes out before any sample; on failure only the message is returned and the
    // writer is dropped.
    if (auto sent = w->send(header.data(), header.size()); !sent)
        return fl::error(sent.error_message());
    return w;
}

fl::Result<void> WavWriter::send(const char* bytes, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd_, bytes, n);
        // A write interrupted by a signal is retried; short writes advance and loop, so a pipe
        // taking fewer bytes still receives all of them.
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return fl::error(cannot_write(name_, errno));
        bytes += w;
        n -= static_cast<size_t>(w);
    }
    return fl::success();
}

fl::Result<void> WavWriter::flush() {
    const fl::Result<void> sent =
        send(reinterpret_cast<const char*>(chunk_.data()), chunk_.size() * sizeof(float));
    // The chunk is emptied even when sending failed.
    chunk_.clear();
    return sent;
}

fl::Result<void> WavWriter::write(std::span<const float> left, std::span<const float> right) {
    for (size_t i = 0; i < left.size(); ++i) {
        chunk_.push_back(left[i]);
        chunk_.push_back(right[i]);
        if (chunk_.size() == chunk_.capacity()) {
            if (fl::Result<void> flushed = flush(); !flushed) return flushed;
        }
    }
    // Counts frames, not floats, to match the announced count.
    written_ += left.size();
    return fl::success();
}

fl::Result<void> WavWriter::close() {
    if (fl::Result<void> flushed = flush(); !flushed) return flushed;
    // More or fewer frames than announced leave the header's sizes wrong for the bytes sent.
    if (written_ != announced_) {
        return fl::error(fmt::format("closing {} failed: {} frames of the {} announced", name_,
                                     written_, announced_));
    }
    return fl::success();
}

fl::Result<void> write_wav(int fd, const std::string& name, uint32_t rate,
                           const StereoAudio& audio) {
    // The announced length is the left channel's size.
    fl::Result<std::unique_ptr<WavWriter>> w = WavWriter::open(fd, name, rate, audio.left.size());
    if (!w) return fl::error(w.error_message());
    if (fl::Result<void> wrote = (*w)->write(audio.left, audio.right); !wrote) return wrote;
    return (*w)->close();
}

}  // namespace bw::render
