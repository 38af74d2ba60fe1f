/*
 * Connects an editor thread to an audio thread over a fixed set of float parameters. BridgeShared
 * keeps editor and host values as float bits in atomic words, plus one dirty bit per parameter for
 * host changes. EditorPort writes editor values and pushes events on the ring. LinkHalf keeps the
 * audio end's own copy, publishes host changes and pops events. A snapshot writes every editor
 * value, bumps a counter and pushes a marker carrying that number, which the audio end uses to
 * drop the events queued before it.
 */
#include "frescoline-bridge/native_bridge.hpp"

#include <bit>

#include "frescoline-base/index_check.hpp"

namespace fl {

namespace {

constexpr auto relaxed = std::memory_order_relaxed;
constexpr auto acquire = std::memory_order_acquire;
constexpr auto release = std::memory_order_release;
constexpr auto acq_rel = std::memory_order_acq_rel;

std::unique_ptr<std::atomic<uint32_t>[]> words_of(std::span<const float> values) {
    auto w = std::make_unique<std::atomic<uint32_t>[]>(values.size());
    for (size_t i = 0; i < values.size(); ++i) w[i].store(std::bit_cast<uint32_t>(values[i]));
    return w;
}

}  // namespace

// Both value arrays start as the initial values; dirty_ and taking_ hold one bit per parameter
// rounded up to whole 64-bit words, e.g. 70 parameters need 2 words each.
BridgeShared::BridgeShared(std::span<const float> initial)
    : n_(initial.size()),
      editor_(words_of(initial)),
      host_(words_of(initial)),
      dirty_((initial.size() + 63) / 64),
      taking_((initial.size() + 63) / 64) {}

float BridgeShared::load_value(const std::atomic<uint32_t>* words, ParamIndex i) const {
    check_index(i, n_);
    return std::bit_cast<float>(words[i].load(relaxed));
}

void BridgeShared::store_value(std::atomic<uint32_t>* words, ParamIndex i, float v) {
    check_index(i, n_);
    words[i].store(std::bit_cast<uint32_t>(v), relaxed);
}

void BridgeShared::mark_host_change(ParamIndex i) {
    check_index(i, n_);
    // Release publishes the host value stored just before, so an editor that sees the bit with
    // acquire also sees that value.
    dirty_[i / 64].fetch_or(uint64_t{1} << (i % 64), release);
}

bool BridgeShared::host_change_pending(ParamIndex i) const {
    check_index(i, n_);
    // Dirty first: once a cleared bit is seen, the editor's mark of the bits it
    // is copying out is visible too.
    uint64_t bits = dirty_[i / 64].load(acquire);
    bits |= taking_[i / 64].load(acquire);
    return (bits >> (i % 64)) & 1;
}

// Per 64-bit word, this atomically takes the set dirty bits, copies each such host value into the
// editor array and reports it, lowest index first, then clears taking_ for that word.
void BridgeShared::take_host_changes(const std::function<void(ParamIndex, float)>& report) {
    for (size_t k = 0; k < dirty_.size(); ++k) {
        uint64_t bits = dirty_[k].load(acquire);
        if (bits == 0) continue;
        // Mark exactly the bits being cleared, so the audio end keeps treating them
        // as pending until the editor values hold the host's values.
        do {
            // taking_ is rewritten on each retry because a failed exchange reloads bits, which may
            // have gained bits the audio end set meanwhile.
            taking_[k].store(bits, relaxed);
        } while (!dirty_[k].compare_exchange_weak(bits, 0, acq_rel, acquire));
        // rest &= rest - 1 clears the lowest set bit, so bits 0b1010 in word 1 report parameters
        // 65 then 67.
        for (uint64_t rest = bits; rest != 0; rest &= rest - 1) {
            auto i =
                static_cast<ParamIndex>(64 * k + static_cast<uint64_t>(std::countr_zero(rest)));
            float v = host_value(i);
            set_editor_value(i, v);
            report(i, v);
        }
        taking_[k].store(0, release);
    }
}

uint32_t BridgeShared::publish_snapshot() {
    uint32_t s = snapshot_.load(relaxed);
    // Skips 0 on wrap, so a snapshot number is never 0, the value a plain drain-end marker
    // carries.
    s = s == 0xFFFFFFFFu ? 1u : s + 1;
    snapshot_.store(s, release);
    return s;
}

EditorPort::EditorPort(TelemetryReader reader, std::shared_ptr<BridgeShared> shared,
                       ParamEventRing::Producer ring)
    : reader_(std::move(reader)), shared_(std::move(shared)), ring_(std::move(ring)) {}

void EditorPort::send_event(const BridgeEvent& e) {
    // The value lands even when the ring is full, so a resync still brings it over.
    if (e.kind == BridgeEventKind::VALUE) shared_->set_editor_value(e.index, e.value);
    // A full ring drops the event and raises the overflow flag instead; the audio end's
    // take_overflow then drains the ring.
    if (!ring_.push(e)) shared_->set_overflow();
}

void EditorPort::take_host_changes(const std::function<void(ParamIndex, float)>& report) {
    shared_->take_host_changes(report);
}

void EditorPort::send_snapshot(std::span<const float> values) {
    uint64_t n = std::min<uint64_t>(shared_->size(), values.size());
    for (uint64_t i = 0; i < n; ++i)
        shared_->set_editor_value(static_cast<ParamIndex>(i), values[i]);
    uint32_t s = shared_->publish_snapshot();
    // Ends the audio end's discarding: what follows was sent after the snapshot.
    if (!ring_.push(BridgeEvent::marker(s))) shared_->set_overflow();
}

LinkHalf::LinkHalf(std::shared_ptr<BridgeShared> shared, ParamEventRing::Consumer ring,
                   std::vector<float> values, TelemetryWriter telemetry)
    : shared_(std::move(shared)),
      ring_(std::move(ring)),
      values_(std::move(values)),
      telemetry_(std::move(telemetry)) {}

// Own copy first, then the shared host value, then the dirty bit; the bit comes last so the editor
// never takes it before the value is there.
void LinkHalf::publish_host_value(ParamIndex i, float v) {
    check_index(i, values_.size());
    values_[i] = v;
    shared_->set_host_value(i, v);
    shared_->mark_host_change(i);
}

bool LinkHalf::snapshot_pending() const {
    return shared_->snapshot_sequence() != taken_snapshot_;
}

float LinkHalf::value(ParamIndex i) const {
    return snapshot_pending() ? shared_->editor_value(i) : own_value(i);
}

float LinkHalf::own_value(ParamIndex i) const {
    check_index(i, values_.size());
    return values_[i];
}

void LinkHalf::set_own_value(ParamIndex i, float v) {
    check_index(i, values_.size());
    values_[i] = v;
}

bool LinkHalf::is_taken_snapshot_marker(const BridgeEvent& e) const {
    return e.kind == BridgeEventKind::MARKER && e.index != 0 && e.index == taken_snapshot_;
}

// Returns false when no new snapshot was published, so the caller gets true at most once per
// snapshot number.
bool LinkHalf::take_snapshot() {
    uint32_t s = shared_->snapshot_sequence();
    if (s == taken_snapshot_) return false;
    taken_snapshot_ = s;
    // Everything the editor queued before the snapshot is visible now; drop it up
    // to the snapshot's marker. A marker that has not landed yet is skipped when
    // it comes.
    while (seen_marker_ != s) {
        auto e = ring_.pop();
        if (!e) break;
        // Any nonzero marker popped is recorded; the loop stops right after snapshot s's marker,
        // leaving later events queued.
        if (e->kind == BridgeEventKind::MARKER && e->index != 0) seen_marker_ = e->index;
    }
    return true;
}

// Once the overflow flag is taken, drops queued events up to the next plain drain-end marker or
// until the ring is empty, recording snapshot markers passed on the way.
bool LinkHalf::take_overflow() {
    if (!shared_->take_overflow()) return false;
    while (auto e = ring_.pop()) {
        if (e->kind != BridgeEventKind::MARKER) continue;
        if (e->index == 0) break;
        seen_marker_ = e->index;
    }
    return true;
}

float LinkHalf::resync_value(ParamIndex i) const {
    // While a host change is pending or still being copied to the editor array, the editor value
    // may be stale, so the audio end's own value wins.
    return shared_->host_change_pending(i) ? own_value(i) : shared_->editor_value(i);
}

std::optional<BridgeEvent> LinkHalf::next_event() {
    while (auto e = ring_.pop()) {
        if (e->kind != BridgeEventKind::MARKER) return e;
        if (e->index == 0) return std::nullopt;
        seen_marker_ = e->index;
        // A snapshot that has not been taken yet: the next sync takes it first.
        if (!is_taken_snapshot_marker(*e)) return std::nullopt;
    }
    return std::nullopt;
}

std::pair<EditorPort, LinkHalf> NativeBridge::create(std::span<const float> initial,
                                                     uint64_t ring_capacity,
                                                     uint64_t frame_capacity) {
    auto shared = std::make_shared<BridgeShared>(initial);
    auto [producer, consumer] = ParamEventRing::create(ring_capacity);
    auto [writer, reader] = TelemetryChannel::create(frame_capacity);
    std::vector<float> own(initial.begin(), initial.end());
    return {EditorPort(std::move(reader), shared, std::move(producer)),
            LinkHalf(std::move(shared), std::move(consumer), std::move(own), std::move(writer))};
}

}  // namespace fl
