/*
 * Moves audio-thread telemetry to the editor through one shared word bank: scope samples in a
 * 4096-word ring with a running count, output and pair peaks gathered by fetch_max and cleared by
 * the reader's swap, sixteen plain meter words, and engine frames double-buffered under a sequence
 * number. The writer only stores or maxes words; the reader copies them out and checks the
 * sequence again to catch a frame replaced while it read.
 */
#include "frescoline-bridge/telemetry.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "frescoline-base/fatal.hpp"

namespace fl {

namespace tw = telemetry_words;

namespace {

uint32_t bits(float f) {
    return std::bit_cast<uint32_t>(f);
}
float from_bits(uint32_t w) {
    return std::bit_cast<float>(w);
}

// The buffer b (0 or 1) of a frame capacity f starts with its length word.
uint64_t frame_buffer(uint64_t f, uint32_t b) {
    // With f = 10, buffer 0 has its length at 4126 and data at 4127..4136, buffer 1 its length at
    // 4137 and data up to 4147, the last of 4128 + 2 * 10 words.
    return tw::FRAME_BUFFERS + (f + 1) * b;
}

}  // namespace

void WriterPeaks::peak_pair(uint64_t k, float left, float right) {
    if (k >= PEAK_PAIR_COUNT) return;
    TelemetryWriter& w = *w_;
    uint64_t at = w.base_ + tw::PEAK_PAIRS + 2 * k;
    // Clearing the sign bit takes |x|; non-negative float bits order like unsigned integers, so
    // fetch_max keeps the larger level until the reader swaps in 0.
    w.bank_.fetch_max(at, bits(left) & 0x7FFFFFFFu);
    w.bank_.fetch_max(at + 1, bits(right) & 0x7FFFFFFFu);
}

void WriterMeters::set(uint64_t k, float value) {
    if (k >= METER_COUNT) return;
    w_->bank_.store(w_->base_ + tw::METERS + k, bits(value));
}

void WriterFrames::publish(std::span<const uint32_t> words) {
    TelemetryWriter& w = *w_;
    uint64_t f = w.frame_capacity_;
    if (f == 0) return;
    uint64_t n = std::min<uint64_t>(f, words.size());
    // 0 means "no frame yet"; skipping it keeps the buffers alternating.
    uint32_t next = w.frame_sequence_ == 0xFFFFFFFFu ? 2u : w.frame_sequence_ + 1;
    // Writes into the buffer the current frame is not in, and publishes the sequence last, so a
    // reader never picks a buffer before its length and data are stored.
    uint64_t at = w.base_ + frame_buffer(f, next & 1);
    w.bank_.store(at, static_cast<uint32_t>(n));
    for (uint64_t i = 0; i < n; ++i) w.bank_.store(at + 1 + i, words[i]);
    w.frame_sequence_ = next;
    w.bank_.store(w.base_ + tw::FRAME_SEQUENCE, next);
}

// Counts resume from whatever the bank already holds, so scope slots and buffer parity continue
// from earlier writes.
TelemetryWriter::TelemetryWriter(SharedWords bank, uint64_t base, uint64_t frame_capacity)
    : bank_(std::move(bank)),
      base_(base),
      frame_capacity_(frame_capacity),
      scope_count_(bank_.load(base + tw::SCOPE_COUNT)),
      frame_sequence_(bank_.load(base + tw::FRAME_SEQUENCE)) {}

void TelemetryWriter::publish_output(std::span<const std::span<const float>> outputs) {
    if (outputs.empty()) return;
    size_t m = std::min<size_t>(outputs.size(), 2);
    size_t n = outputs[0].size();
    if (m == 2) n = std::min(n, outputs[1].size());
    float scale = 1.0f / static_cast<float>(m);
    for (size_t j = 0; j < n; ++j) {
        // Starting from -0.0 keeps an all -0.0 input at -0.0; e.g. left 0.5 and right -0.1 give
        // 0.5 * 0.4 = 0.2.
        float sum = -0.0f;
        for (size_t c = 0; c < m; ++c) sum += outputs[c][j];
        // 4096 divides 2^32, so slots stay in order when the 32-bit count wraps.
        uint64_t slot = (scope_count_ + j) % SCOPE_LEN;
        bank_.store(base_ + tw::SCOPE + slot, bits(scale * sum));
    }
    scope_count_ += static_cast<uint32_t>(n);
    bank_.store(base_ + tw::SCOPE_COUNT, scope_count_);
    if (n > 0) {
        for (size_t c = 0; c < m; ++c) {
            float p = 0.0f;
            // fmax lets a NaN sample lose.
            for (size_t j = 0; j < n; ++j) p = std::fmax(p, std::fabs(outputs[c][j]));
            bank_.fetch_max(base_ + tw::OUTPUT_PEAKS + c, bits(p));
        }
    }
    // Stored even when n is 0, so a block of empty buffers still sets the channel count; an empty
    // output list changes nothing.
    bank_.store(base_ + tw::CHANNELS, static_cast<uint32_t>(m));
}

TelemetryReader::TelemetryReader(std::unique_ptr<WordBank> bank, uint64_t base)
    : bank_(std::move(bank)), base_(base) {
    uint64_t len = bank_->len();
    uint64_t room = 0;
    if (len >= base + tw::FRAME_BUFFERS) {
        // Room is half the words after FRAME_BUFFERS less one length word; with f = 10, (4148 -
        // 4126) / 2 - 1 = 10. The minimum with the stated capacity keeps reads inside the bank
        // even when that word disagrees with its length.
        uint64_t half = (len - base - tw::FRAME_BUFFERS) / 2;
        room = half == 0 ? 0 : half - 1;
    }
    uint64_t stated = len > base + tw::FRAME_CAPACITY ? bank_->load(base + tw::FRAME_CAPACITY) : 0;
    uint64_t f = std::min(stated, room);
    frame_.reserve(f);
    scratch_.assign(f, 0);
}

bool TelemetryReader::read_frame() {
    uint64_t f = scratch_.size();
    for (int attempt = 0; attempt < 4; ++attempt) {
        uint32_t s = bank_->load(base_ + tw::FRAME_SEQUENCE);
        // 0 means no frame was ever published; an unchanged sequence means this frame was already
        // copied.
        if (s == 0 || s == last_sequence_) return false;
        uint64_t at = base_ + frame_buffer(f, s & 1);
        uint64_t n = std::min<uint64_t>(f, bank_->load(at));
        bank_->load_into(at + 1, std::span(scratch_).first(n));
        if (bank_->load(base_ + tw::FRAME_SEQUENCE) != s) continue;  // torn: the writer lapped us
        frame_.assign(scratch_.begin(), scratch_.begin() + static_cast<ptrdiff_t>(n));
        last_sequence_ = s;
        return true;
    }
    return false;
}

TelemetryReader::OutputPeaks TelemetryReader::take_output_peaks() {
    uint32_t c = bank_->load(base_ + tw::CHANNELS);
    if (c == 0) return {0, {0.0f, 0.0f}};
    OutputPeaks r{std::min<uint32_t>(c, 2), {0.0f, 0.0f}};
    r.peak[0] = from_bits(bank_->swap(base_ + tw::OUTPUT_PEAKS, 0));
    if (c >= 2) r.peak[1] = from_bits(bank_->swap(base_ + tw::OUTPUT_PEAKS + 1, 0));
    return r;
}

std::array<float, METER_COUNT> TelemetryReader::read_meters() const {
    std::array<float, METER_COUNT> m;
    for (uint64_t k = 0; k < METER_COUNT; ++k)
        m[k] = from_bits(bank_->load(base_ + tw::METERS + k));
    return m;
}

std::pair<float, float> TelemetryReader::take_peak_pair(uint64_t k) {
    if (k >= PEAK_PAIR_COUNT) return {0.0f, 0.0f};
    uint64_t at = base_ + tw::PEAK_PAIRS + 2 * k;
    float left = from_bits(bank_->swap(at, 0));
    float right = from_bits(bank_->swap(at + 1, 0));
    return {left, right};
}

bool TelemetryReader::read_scope(std::span<float, SCOPE_LEN> out) {
    uint32_t c = bank_->load(base_ + tw::SCOPE_COUNT);
    std::array<uint32_t, SCOPE_LEN> ring;
    bank_->load_into(base_ + tw::SCOPE, ring);
    // Oldest first: the ring from the next write on, then from its start.
    const uint64_t next = c % SCOPE_LEN;
    for (uint64_t j = next; j < SCOPE_LEN; ++j) out[j - next] = from_bits(ring[j]);
    for (uint64_t j = 0; j < next; ++j) out[SCOPE_LEN - next + j] = from_bits(ring[j]);
    bool changed = c != last_scope_count_;
    last_scope_count_ = c;
    return changed;
}

std::pair<TelemetryWriter, TelemetryReader> TelemetryChannel::create(uint64_t frame_capacity) {
    if (frame_capacity > MAX_FRAME) fatalf("a frame of {} words is over MAX_FRAME", frame_capacity);
    SharedWords bank(tw::FIXED + 2 * frame_capacity);
    // Written before the reader is built, because its constructor sizes its buffers from this
    // word.
    bank.store(tw::FRAME_CAPACITY, static_cast<uint32_t>(frame_capacity));
    TelemetryWriter writer(bank, 0, frame_capacity);
    TelemetryReader reader(std::make_unique<SharedWords>(bank), 0);
    return {std::move(writer), std::move(reader)};
}

}  // namespace fl
