#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "frescoline-bridge/word_bank.hpp"

namespace fl {

// Word layout of the telemetry block, from its base word.
namespace telemetry_words {
inline constexpr uint64_t SCOPE_COUNT = 0;
inline constexpr uint64_t CHANNELS = 1;
inline constexpr uint64_t OUTPUT_PEAKS = 2;  // two words
inline constexpr uint64_t PEAK_PAIRS = 4;    // four left/right pairs
inline constexpr uint64_t METERS = 12;       // sixteen words
inline constexpr uint64_t SCOPE = 28;        // the ring
inline constexpr uint64_t FRAME_SEQUENCE = 4124;
inline constexpr uint64_t FRAME_CAPACITY = 4125;
inline constexpr uint64_t FRAME_BUFFERS = 4126;  // two of (length, F data words)
inline constexpr uint64_t FIXED = 4128;          // words besides the 2F frame data words
}  // namespace telemetry_words

inline constexpr uint64_t SCOPE_LEN = 4096;
inline constexpr uint64_t METER_COUNT = 16;
inline constexpr uint64_t PEAK_PAIR_COUNT = 4;
inline constexpr uint64_t MAX_FRAME = 65536;

// Views of the telemetry writer handed to the engine, which never sees the writer.
// [audio-thread] None allocates.
class PeakSink {
public:
    virtual ~PeakSink() = default;
    // Gathers the largest |left| and |right| of pair k (0..3) since the editor's last read.
    virtual void peak_pair(uint64_t k, float left, float right) = 0;
};

class MeterSink {
public:
    virtual ~MeterSink() = default;
    virtual void set(uint64_t k, float value) = 0;
    // The engine's entry; the same as set.
    virtual void set_meter(uint64_t k, float value) = 0;
};

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Publishes one frame of engine state; words past the frame capacity are cut.
    virtual void publish(std::span<const uint32_t> words) = 0;
};

class TelemetryWriter;

class WriterPeaks final : public PeakSink {
public:
    explicit WriterPeaks(TelemetryWriter& w) : w_(&w) {}
    void peak_pair(uint64_t k, float left, float right) override;

private:
    TelemetryWriter* w_;
};

class WriterMeters final : public MeterSink {
public:
    explicit WriterMeters(TelemetryWriter& w) : w_(&w) {}
    void set(uint64_t k, float value) override;
    void set_meter(uint64_t k, float value) override { set(k, value); }

private:
    TelemetryWriter* w_;
};

class WriterFrames final : public FrameSink {
public:
    explicit WriterFrames(TelemetryWriter& w) : w_(&w) {}
    void publish(std::span<const uint32_t> words) override;

private:
    TelemetryWriter* w_;
};

// The audio end of the telemetry block. [audio-thread] It moves with the audio
// end of the thread bridge; nothing it does allocates, locks or waits.
class TelemetryWriter {
public:
    TelemetryWriter(SharedWords bank, uint64_t base, uint64_t frame_capacity);

    // Scope samples (mono mean of the first two channels) and output peaks of one
    // block; then the engine's meters and, when it has one due, its state frame.
    // Engine needs publish_meters(MeterSink&) and publish_frame(FrameSink&).
    template <typename Engine>
    void publish_block(Engine& engine, std::span<const std::span<const float>> outputs) {
        publish_output(outputs);
        WriterMeters meters(*this);
        engine.publish_meters(meters);
        WriterFrames frames(*this);
        engine.publish_frame(frames);
    }
    // The scope and output-peak part of publish_block.
    void publish_output(std::span<const std::span<const float>> outputs);

    WriterPeaks peaks() { return WriterPeaks(*this); }
    WriterMeters meters() { return WriterMeters(*this); }
    WriterFrames frames() { return WriterFrames(*this); }

private:
    friend class WriterPeaks;
    friend class WriterMeters;
    friend class WriterFrames;

    SharedWords bank_;
    uint64_t base_;
    uint64_t frame_capacity_;
    uint32_t scope_count_;
    uint32_t frame_sequence_;
};

// The editor's end, polled once per frame. [main-thread]
class TelemetryReader {
public:
    TelemetryReader(std::unique_ptr<WordBank> bank, uint64_t base);

    // True when a new, consistent frame was copied into frame().
    bool read_frame();
    std::span<const uint32_t> frame() const { return frame_; }
    // Channel count of the last block with output (0..2) and both peaks, cleared.
    struct OutputPeaks {
        uint32_t channels;
        float peak[2];
    };
    OutputPeaks take_output_peaks();
    std::array<float, METER_COUNT> read_meters() const;
    std::pair<float, float> take_peak_pair(uint64_t k);
    // The 4096 newest scope samples, oldest first; whether any arrived since the last call.
    bool read_scope(std::span<float, SCOPE_LEN> out);

    uint64_t frame_capacity() const { return scratch_.size(); }

private:
    std::vector<uint32_t> frame_;
    std::unique_ptr<WordBank> bank_;
    std::vector<uint32_t> scratch_;
    uint64_t base_;
    uint32_t last_scope_count_ = 0;
    uint32_t last_sequence_ = 0;
};

struct TelemetryChannel {
    // Stops with a message when frame_capacity is over MAX_FRAME.
    static std::pair<TelemetryWriter, TelemetryReader> create(uint64_t frame_capacity);
};

}  // namespace fl
