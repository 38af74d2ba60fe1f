#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace fl {

// The notes a host's note off or choke names; -1 in a field matches every value.
struct NoteAddress {
    int16_t key = -1;      // -1 or 0..127
    int16_t channel = -1;  // -1 or 0..15
    int32_t note_id = -1;  // -1 or the host's id, >= 0
};

// One held key: the channel and note id (-1 for none) of the note on that struck it last.
struct HeldNote {
    uint8_t key = 0;
    uint8_t channel = 0;
    int32_t note_id = -1;
};

// The keys the host holds down, oldest first. The engine plays one voice per key
// whatever the channel (a key struck again on another channel is the same voice), so a
// held key is what a host's note off names. [audio-thread] A fixed record of one entry
// per key: nothing allocates and every walk is bounded by 128.
class HeldNotes {
public:
    static constexpr size_t CAPACITY = 128;

    // A key struck again moves to the newest place with its new channel and id.
    void press(HeldNote note);
    void lift(uint8_t key);
    void clear() { count_ = 0; }

    // Whether a note off with this address names the held note. A given key names its
    // voice on every channel, as a note off naming a key always has; with the key -1 a
    // given channel picks the keys its note ons came on. A given id names only the note
    // on that gave it, or, with its key given, a note on that gave none.
    static bool names(const NoteAddress& address, const HeldNote& note);

    // Lifts every held note the address names and calls lifted(note) for each, oldest
    // first, so that a solo voice keeps its sounding key until the last one goes.
    template <typename F>
    void lift_named(const NoteAddress& address, F&& lifted) {
        size_t kept = 0;
        for (size_t i = 0; i < count_; ++i) {
            const HeldNote note = notes_[i];
            if (names(address, note)) {
                lifted(note);
            } else {
                notes_[kept++] = note;
            }
        }
        count_ = kept;
    }

private:
    std::array<HeldNote, CAPACITY> notes_{};
    size_t count_ = 0;
};

}  // namespace fl
