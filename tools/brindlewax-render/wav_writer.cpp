#include "wav_writer.hpp"

#include <fmt/format.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "frescoline-base/file_io.hpp"
#include "renderer.hpp"

namespace bw::render {

namespace {

constexpr int CHANNELS = 2;
constexpr uint64_t FRAME_BYTES = CHANNELS * sizeof(float);
// Frames handed to libsndfile at once: few calls, a small fixed buffer.
constexpr size_t CHUNK_FRAMES = size_t{1} << 16;

SF_INFO wav_info(uint32_t rate) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = CHANNELS;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    return info;
}

void omit_peak_chunk(SNDFILE* file) {
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

// A file as libsndfile sees it through its virtual IO: a position and a length.
struct VirtualFile {
    uint64_t pos = 0;
    uint64_t length = 0;

    sf_count_t seek(sf_count_t offset, int whence) {
        const sf_count_t base = whence == SEEK_CUR   ? sf_count_t(pos)
                                : whence == SEEK_END ? sf_count_t(length)
                                                     : 0;
        if (base + offset < 0) return -1;
        pos = uint64_t(base + offset);
        return sf_count_t(pos);
    }
    void wrote(uint64_t n) {
        pos += n;
        length = std::max(length, pos);
    }
};

// The header libsndfile writes for a file of `frames` frames, made by writing one
// (of silence) that keeps only its first `keep` bytes.
struct DryRun : VirtualFile {
    std::string kept;
    uint64_t keep = UINT64_MAX;

    bool take(const char* bytes, uint64_t n) {
        if (pos < keep) {
            n = std::min(n, keep - pos);
            if (kept.size() < pos + n) kept.resize(pos + n);
            std::memcpy(kept.data() + pos, bytes, n);
        }
        return true;
    }
};

// libsndfile's virtual IO over a File with seek, and take for the bytes it writes.
template <typename File>
SF_VIRTUAL_IO virtual_io = {[](void* f) { return sf_count_t(static_cast<File*>(f)->length); },
                            [](sf_count_t offset, int whence, void* f) {
                                return static_cast<File*>(f)->seek(offset, whence);
                            },
                            [](void*, sf_count_t, void*) { return sf_count_t(0); },
                            [](const void* bytes, sf_count_t count, void* f) {
                                File& file = *static_cast<File*>(f);
                                if (!file.take(static_cast<const char*>(bytes), uint64_t(count)))
                                    return sf_count_t(0);
                                file.wrote(uint64_t(count));
                                return count;
                            },
                            [](void* f) { return sf_count_t(static_cast<File*>(f)->pos); }};

fl::Result<std::string> finished_header(uint32_t rate, uint64_t frames) {
    DryRun dry;
    SF_INFO info = wav_info(rate);
    SNDFILE* file = sf_open_virtual(&virtual_io<DryRun>, SFM_WRITE, &info, &dry);
    if (file == nullptr) return fl::error(sf_strerror(nullptr));
    omit_peak_chunk(file);
    dry.keep = dry.pos;
    const std::vector<float> silence(CHUNK_FRAMES * CHANNELS, 0.0f);
    for (uint64_t left = frames; left > 0;) {
        const sf_count_t n = sf_count_t(std::min<uint64_t>(left, CHUNK_FRAMES));
        if (sf_writef_float(file, silence.data(), n) != n) {
            const std::string why = sf_strerror(file);
            sf_close(file);
            return fl::error(why);
        }
        left -= uint64_t(n);
    }
    if (sf_close(file) != 0) return fl::error("libsndfile could not finish the header");
    dry.kept.resize(dry.keep);
    return std::move(dry.kept);
}

}  // namespace

// Bytes to a descriptor, front to back. The finished header goes out first;
// libsndfile's first header, written before it knows the length, is not sent, and
// the one it writes as it closes must be the one that was sent.
struct WavWriter::Stream : VirtualFile {
    enum class Phase { opening, data, closing };
    int fd = -1;
    std::string name;
    std::string header;
    Phase phase = Phase::opening;
    uint64_t sent = 0;
    std::string fault;

    bool send(const char* bytes, uint64_t n) {
        while (n > 0) {
            const ssize_t w = ::write(fd, bytes, n);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                fault = fmt::format("cannot write {}: {}", name, fl::os_error(errno));
                return false;
            }
            bytes += w;
            n -= uint64_t(w);
            sent += uint64_t(w);
        }
        return true;
    }

    bool take(const char* bytes, uint64_t n) {
        if (pos < header.size()) {
            // Before the close libsndfile writes headers that lack the lengths.
            const uint64_t in_header = std::min<uint64_t>(n, header.size() - pos);
            if (phase == Phase::closing &&
                std::memcmp(header.data() + pos, bytes, in_header) != 0) {
                fault = fmt::format("{} cannot take the header again once it is sent", name);
                return false;
            }
            bytes += in_header;
            n -= in_header;
            if (n == 0) return true;
        }
        if (phase == Phase::opening) return true;
        if (std::max<uint64_t>(pos, header.size()) != sent) {
            fault = fmt::format("{} takes bytes only in order", name);
            return false;
        }
        return send(bytes, n);
    }
};

WavWriter::WavWriter(std::string name, uint64_t frames)
    : name_(std::move(name)), announced_(frames) {
    chunk_.reserve(CHUNK_FRAMES * CHANNELS);
}

WavWriter::~WavWriter() {
    if (file_ != nullptr) sf_close(file_);
}

fl::Result<std::unique_ptr<WavWriter>> WavWriter::on_file(int fd, std::string name, uint32_t rate,
                                                          uint64_t frames) {
    std::unique_ptr<WavWriter> w(new WavWriter(std::move(name), frames));
    SF_INFO info = wav_info(rate);
    w->file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (w->file_ == nullptr)
        return fl::error(fmt::format("cannot write {}: {}", w->name_, sf_strerror(nullptr)));
    omit_peak_chunk(w->file_);
    return w;
}

fl::Result<std::unique_ptr<WavWriter>> WavWriter::on_descriptor(int fd, std::string name,
                                                                uint32_t rate, uint64_t frames) {
    std::unique_ptr<WavWriter> w(new WavWriter(name, frames));
    fl::Result<std::string> header = finished_header(rate, frames);
    if (!header) return fl::error(fmt::format("cannot write {}: {}", name, header.error_message()));
    w->stream_ = std::make_unique<Stream>();
    Stream& s = *w->stream_;
    s.fd = fd;
    s.name = std::move(name);
    s.header = std::move(*header);
    if (!s.send(s.header.data(), s.header.size())) return fl::error(s.fault);
    SF_INFO info = wav_info(rate);
    w->file_ = sf_open_virtual(&virtual_io<Stream>, SFM_WRITE, &info, &s);
    if (w->file_ == nullptr)
        return fl::error(fmt::format("cannot write {}: {}", w->name_, sf_strerror(nullptr)));
    omit_peak_chunk(w->file_);
    if (s.pos != s.header.size())
        return fl::error(
            fmt::format("cannot write {}: the header came out at two lengths", s.name));
    s.phase = Stream::Phase::data;
    return w;
}

fl::Result<void> WavWriter::failed(const std::string& doing) {
    const std::string why =
        stream_ && !stream_->fault.empty() ? stream_->fault : std::string(sf_strerror(file_));
    return fl::error(fmt::format("{} {} failed: {}", doing, name_, why));
}

fl::Result<void> WavWriter::flush() {
    const auto n = sf_count_t(chunk_.size() / CHANNELS);
    if (n == 0) return fl::success();
    if (sf_writef_float(file_, chunk_.data(), n) != n) return failed("writing");
    chunk_.clear();
    return fl::success();
}

fl::Result<void> WavWriter::write(std::span<const float> left, std::span<const float> right) {
    for (size_t i = 0; i < left.size(); ++i) {
        chunk_.push_back(left[i]);
        chunk_.push_back(right[i]);
        if (chunk_.size() == chunk_.capacity()) {
            if (fl::Result<void> flushed = flush(); !flushed) return flushed;
        }
    }
    written_ += left.size();
    return fl::success();
}

fl::Result<void> WavWriter::close() {
    if (fl::Result<void> flushed = flush(); !flushed) return flushed;
    if (written_ != announced_) {
        return fl::error(fmt::format("closing {} failed: {} frames of the {} announced", name_,
                                     written_, announced_));
    }
    if (stream_) stream_->phase = Stream::Phase::closing;
    const int closed = sf_close(file_);
    file_ = nullptr;
    if (stream_ && !stream_->fault.empty())
        return fl::error(fmt::format("closing {} failed: {}", name_, stream_->fault));
    if (closed != 0) return fl::error(fmt::format("closing {} failed", name_));
    return fl::success();
}

fl::Result<void> write_wav(int fd, const std::string& name, uint32_t rate,
                           const StereoAudio& audio) {
    fl::Result<std::unique_ptr<WavWriter>> w =
        WavWriter::on_file(fd, name, rate, audio.left.size());
    if (!w) return fl::error(w.error_message());
    if (fl::Result<void> wrote = (*w)->write(audio.left, audio.right); !wrote) return wrote;
    return (*w)->close();
}

}  // namespace bw::render
