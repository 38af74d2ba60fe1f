/*
 * Holds each param's value, clamped by its spec, together with a gesture slot per param, an event
 * log and an undo history. Every value change goes through set_plain, which logs an event only
 * when the stored bits actually change. Gestures bracket changes, and closing a user-opened
 * gesture whose value moved records one undo step. Reset, history replay and bulk apply each wrap
 * their writes in begin, set and end gesture calls, so they log the same sequence as a drag. Undo
 * and redo refuse to run while any gesture is open.
 */
#include "frescoline-model/param_model.hpp"

#include <bit>
#include <optional>

#include "frescoline-base/index_check.hpp"

namespace fl {

namespace {

// Comparing bits treats -0 and +0 as different, and treats a NaN as equal to an identical NaN.
bool same_bits(float a, float b) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

}  // namespace

ParamModel::ParamModel(std::span<const ParamSpec> specs) : specs_(specs), gestures_(specs.size()) {
    values_.reserve(specs.size());
    // Defaults pass through the spec's clamp, so the starting values already obey range and
    // rounding.
    for (const ParamSpec& s : specs) values_.push_back(s.clamp(s.default_value));
}

ParamEdit ParamModel::edit(EditSource source) {
    return ParamEdit(*this, source);
}

float ParamModel::value(ParamIndex i) const {
    check_index(i, values_.size());
    return values_[i];
}

const ParamSpec& ParamModel::spec(ParamIndex i) const {
    check_index(i, specs_.size());
    return specs_[i];
}

GestureSlot& ParamModel::gesture(ParamIndex i) {
    check_index(i, gestures_.size());
    return gestures_[i];
}

std::vector<float> ParamModel::values_between(ParamIndex first, ParamIndex end) const {
    if (end <= first) return {};
    if (end > values_.size()) index_out_of_range(end - 1, values_.size());
    return {values_.begin() + first, values_.begin() + end};
}

void ParamModel::set_plain(EditSource s, ParamIndex i, float v) {
    float w = spec(i).clamp(v);
    // A write that clamps to the value already stored emits no event.
    if (same_bits(w, values_[i])) return;
    values_[i] = w;
    events_.append({ParamEventKind::value, s, i, w});
}

void ParamEdit::set_normalized(ParamIndex i, float x) {
    set_plain(i, model_->spec(i).plain_from_normalized(x));
}

void ParamModel::begin_gesture(EditSource s, ParamIndex i) {
    GestureSlot& g = gesture(i);
    // A second begin on an open slot is ignored, so the start value from the first begin is kept.
    if (g.open()) return;
    // The slot stores the starting value, and its state holds the opener's source; that state is
    // what end_gesture later tests.
    g = {values_[i], static_cast<uint8_t>(s)};
    events_.append({ParamEventKind::gesture_begin, s, i, 0.0f});
}

void ParamModel::end_gesture(EditSource s, ParamIndex i) {
    GestureSlot& g = gesture(i);
    GestureSlot was = g;
    g.state = GestureSlot::IDLE;
    // The slot is cleared even when it was not open, so an unmatched end is harmless.
    if (!was.open()) return;
    events_.append({ParamEventKind::gesture_end, s, i, 0.0f});
    // Only gestures opened by the user record undo steps. Replay opens gestures with the history
    // source, so undo and redo never record themselves.
    if (was.state == static_cast<uint8_t>(EditSource::user) && !same_bits(values_[i], was.start))
        history_.record({i, was.start, values_[i]});
}

void ParamModel::reset_to_default(EditSource s, ParamIndex i) {
    begin_gesture(s, i);
    set_plain(s, i, specs_[i].default_value);
    end_gesture(s, i);
}

void ParamModel::apply_history_value(ParamIndex i, float v) {
    begin_gesture(EditSource::history, i);
    set_plain(EditSource::history, i, v);
    end_gesture(EditSource::history, i);
}

void ParamModel::apply_all(EditSource s, std::vector<float> values) {
    // Passing fewer values than there are params is allowed and leaves the remaining params
    // unchanged.
    if (values.size() > values_.size()) index_out_of_range(values_.size(), values_.size());
    // The group makes all the changed params a single undo step. Values that match the current
    // ones bitwise are skipped without any events.
    history_.begin_group();
    for (ParamIndex i = 0; i < values.size(); ++i) {
        if (same_bits(values[i], values_[i])) continue;
        begin_gesture(s, i);
        set_plain(s, i, values[i]);
        end_gesture(s, i);
    }
    history_.end_group();
}

bool ParamModel::any_gesture_open() const {
    for (const GestureSlot& g : gestures_)
        if (g.open()) return true;
    return false;
}

bool ParamModel::replay(std::optional<UndoGroup> group, bool forward) {
    if (!group) return false;
    if (forward) {
        for (const UndoRecord& r : *group) apply_history_value(r.index, r.new_value);
    } else {
        // Undo walks the group backwards restoring old values, so a param changed twice in one
        // group ends at its first old value.
        for (auto r = group->rbegin(); r != group->rend(); ++r)
            apply_history_value(r->index, r->old_value);
    }
    return true;
}

bool ParamModel::undo() {
    if (any_gesture_open()) return false;
    return replay(history_.take_undo(), false);
}

bool ParamModel::redo() {
    if (any_gesture_open()) return false;
    return replay(history_.take_redo(), true);
}

}  // namespace fl
