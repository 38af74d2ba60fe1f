#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "frescoline-model/param_spec.hpp"

namespace fl {

enum class BridgeEventKind : uint16_t {
    VALUE = 0,
    GESTURE_BEGIN = 1,
    GESTURE_END = 2,
    SLOT = 3,
    RESET = 4,
    MARKER = 5,
};

// One queued editor event, kept in the ring as it is.
struct BridgeEvent {
    BridgeEventKind kind = BridgeEventKind::VALUE;
    uint16_t slot = 0;   // SLOT only: 0..7
    uint32_t index = 0;  // a ParamIndex; SLOT: the slot's value in the low 16 bits
    float value = 0.0f;  // VALUE only: the plain value

    static BridgeEvent param_value(ParamIndex i, float v) {
        return {BridgeEventKind::VALUE, 0, i, v};
    }
    static BridgeEvent gesture_begin(ParamIndex i) {
        return {BridgeEventKind::GESTURE_BEGIN, 0, i, 0.0f};
    }
    static BridgeEvent gesture_end(ParamIndex i) {
        return {BridgeEventKind::GESTURE_END, 0, i, 0.0f};
    }
    static BridgeEvent slot_message(uint16_t slot, uint16_t value) {
        return {BridgeEventKind::SLOT, slot, value, 0.0f};
    }
    static BridgeEvent reset_request() { return {BridgeEventKind::RESET, 0, 0, 0.0f}; }
    // Ends a drain. A snapshot's own marker carries the snapshot's number (never
    // 0), so the audio end can tell which discarding it ends.
    static BridgeEvent marker(uint32_t snapshot = 0) {
        return {BridgeEventKind::MARKER, 0, snapshot, 0.0f};
    }
};
static_assert(sizeof(BridgeEvent) == 12);

namespace detail {
struct RingBlock;
}

// Single-producer single-consumer ring of BridgeEvent from the editor to the
// audio end. All c slots are usable: positions run over 0..2c-1. Push and pop
// are wait-free and allocate nothing; each end reads the other's position only
// when its cached copy says full or empty.
class ParamEventRing {
    // One end: the ring, its own position and a cached copy of the other's. The
    // end released last frees the ring.
    class End {
    public:
        End(End&& o) noexcept;
        End& operator=(End&& o) noexcept;
        ~End();

    protected:
        explicit End(detail::RingBlock* b) : block_(b) {}
        detail::RingBlock* block_;
        uint64_t own_ = 0;
        uint64_t cached_ = 0;
    };

public:
    class Producer : public End {
    public:
        // False when the ring is full: the event is not queued.
        bool push(const BridgeEvent& e);
        uint64_t write_position() const { return own_; }

    private:
        friend class ParamEventRing;
        using End::End;
    };

    class Consumer : public End {
    public:
        std::optional<BridgeEvent> pop();
        uint64_t read_position() const { return own_; }

    private:
        friend class ParamEventRing;
        using End::End;
    };

    static std::pair<Producer, Consumer> create(uint64_t capacity);
};

}  // namespace fl
