#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "frescoline-model/binding_events.hpp"
#include "frescoline-model/event_log.hpp"
#include "frescoline-model/param_spec.hpp"
#include "frescoline-model/undo_history.hpp"

namespace fl {

// One per parameter: the value when the open gesture began and who opened it.
struct GestureSlot {
    static constexpr uint8_t IDLE = 3;

    float start = 0.0f;
    uint8_t state = IDLE;  // IDLE, or the EditSource of the open gesture

    bool open() const { return state != IDLE; }
};

class ParamEdit;

// The editor side's authoritative copy of every parameter value. Every edit
// passes through a ParamEdit, is limited to its parameter's range, logged as
// events for the audio side and the redraw, and, when it is a finished user
// gesture, recorded for undo. [main-thread] An index past the table stops.
class ParamModel {
public:
    explicit ParamModel(std::span<const ParamSpec> specs);

    ParamEdit edit(EditSource source);

    size_t size() const { return values_.size(); }
    std::span<const float> values() const { return values_; }
    float value(ParamIndex i) const;
    const ParamSpec& spec(ParamIndex i) const;
    std::span<const ParamSpec> specs() const { return specs_; }
    // Values of indices first..end-1; empty when end <= first.
    std::vector<float> values_between(ParamIndex first, ParamIndex end) const;

    // A whole gesture with the history as source (undo and redo replays).
    void apply_history_value(ParamIndex i, float v);
    // Refused (false) while any gesture is open; false too with nothing to do.
    bool undo();
    bool redo();
    bool any_gesture_open() const;

    // The slots are the editor's to adjust (a state load moves open gestures' starts).
    GestureSlot& gesture(ParamIndex i);
    ParamEventLog& events() { return events_; }
    const ParamEventLog& events() const { return events_; }
    UndoHistory& history() { return history_; }
    const UndoHistory& history() const { return history_; }
    // Requests queued by the controls for the editor to run.
    std::vector<EditorAction>& actions() { return actions_; }

private:
    friend class ParamEdit;

    void set_plain(EditSource s, ParamIndex i, float v);
    void begin_gesture(EditSource s, ParamIndex i);
    void end_gesture(EditSource s, ParamIndex i);
    void reset_to_default(EditSource s, ParamIndex i);
    void apply_all(EditSource s, std::vector<float> values);
    bool replay(std::optional<UndoGroup> group, bool forward);

    std::span<const ParamSpec> specs_;
    std::vector<float> values_;
    std::vector<GestureSlot> gestures_;
    ParamEventLog events_;
    UndoHistory history_;
    std::vector<EditorAction> actions_;
};

// The model together with the source every edit made through it carries.
class ParamEdit {
public:
    ParamEdit(ParamModel& model, EditSource source) : model_(&model), source_(source) {}

    // Limited to the range and rounded unless continuous; an unchanged value
    // (same bits) logs nothing. No gesture is opened.
    void set_plain(ParamIndex i, float v) { model_->set_plain(source_, i, v); }
    void set_normalized(ParamIndex i, float x);
    // Opens a gesture unless one is open, whoever opened it.
    void begin_gesture(ParamIndex i) { model_->begin_gesture(source_, i); }
    // Closes the open gesture; a user gesture that moved the value is an undo record.
    void end_gesture(ParamIndex i) { model_->end_gesture(source_, i); }
    // A whole gesture to the default; it also closes a gesture someone else opened.
    void reset_to_default(ParamIndex i) { model_->reset_to_default(source_, i); }
    // Every value that differs gets a gesture of its own; all form one undo step.
    void apply_all(std::vector<float> values) { model_->apply_all(source_, std::move(values)); }
    void push_action(const EditorAction& a) { model_->actions_.push_back(a); }

    ParamModel& model() const { return *model_; }
    EditSource source() const { return source_; }

private:
    ParamModel* model_;
    EditSource source_;
};

}  // namespace fl
