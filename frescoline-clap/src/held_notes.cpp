#include "frescoline-clap/held_notes.hpp"

namespace fl {

void HeldNotes::press(HeldNote note) {
    lift(note.key);
    // Every key has at most one entry, so there is always room.
    if (count_ < CAPACITY) notes_[count_++] = note;
}

void HeldNotes::lift(uint8_t key) {
    lift_named(NoteAddress{key, -1, -1}, [](const HeldNote&) {});
}

bool HeldNotes::names(const NoteAddress& address, const HeldNote& note) {
    if (address.key >= 0 && address.key != note.key) return false;
    if (address.key < 0 && address.channel >= 0 && address.channel != note.channel) return false;
    if (address.note_id < 0 || address.note_id == note.note_id) return true;
    // A note struck without an id (MIDI, or a host that gives none) is still named by its key.
    return note.note_id < 0 && address.key >= 0;
}

}  // namespace fl
