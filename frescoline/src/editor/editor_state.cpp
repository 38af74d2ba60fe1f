/*
 * Keeps the parameter model, one binding per control, the page chosen in each group, telemetry and
 * the bridge port in step with each other. The constructor checks each binding's params and
 * attaches it. It also builds the index from params to their controls and tells the bridge that
 * each page group shows page 0. Edits go through ParamEdit on the model. flush_events reads the
 * model's event log from flush_cursor and forwards every event not from the host to the port, so
 * host changes coming in through pull_host_changes or apply_host_values are never echoed back.
 */
#include "frescoline/editor/editor_state.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "frescoline-base/fatal.hpp"
#include "frescoline-base/numeric.hpp"
#include "frescoline-base/rng.hpp"
#include "release_read_events.hpp"

namespace fl {

// Returns each param's default, clamped into its range, in the order of params. A range with min
// above max, or with a NaN bound, stops with fatalf, since !(min <= max) is true in both cases.
std::vector<float> param_defaults(std::span<const ParamSpec> params) {
    std::vector<float> values;
    values.reserve(params.size());
    for (const ParamSpec& spec : params) {
        if (!(spec.min <= spec.max))
            fatalf("param \"{}\" has the range {}..{}", spec.name, spec.min, spec.max);
        values.push_back(spec.clamp(spec.default_value));
    }
    return values;
}

uint64_t splitmix64(uint64_t x) {
    return splitmix64_seed(x + 0x9E3779B97F4A7C15ULL);
}

EditorState::EditorState(const EditorLayout& layout, std::span<const ParamSpec> params,
                         BindingList bindings_in, std::unique_ptr<ParamPort> port)
    : telemetry(layout.controls),
      model(params),
      bindings(std::move(bindings_in)),
      layout_(&layout),
      params_(params),
      port_(std::move(port)) {
    const auto controls = layout.controls;
    // Bindings are looked up by control index, so exactly one is needed per control.
    if (bindings.size() != controls.size())
        fatalf("one binding per control is required ({} controls, {} bindings)", controls.size(),
               bindings.size());

    for (const ControlSpec& control : controls) {
        // Matching counts are not enough: with three controls numbered 0, 1 and 5 and three
        // bindings, control 5 is fatal here.
        if (control.index >= bindings.size())
            fatalf("index out of range: control {} of {} bindings", control.index, bindings.size());
        Binding& binding = *bindings[control.index];
        std::optional<std::string> message;
        // Each param a binding names is checked before attach. The first bad index's message takes
        // the place of the attach call, so attach only ever sees valid params.
        for (ParamIndex p : binding.params()) {
            auto spec = check_param_index(params, p);
            if (!spec) {
                message = spec.error_message();
                break;
            }
        }
        if (!message) message = binding.attach(control, params, layout);
        if (message) fatalf("control \"{}\" {}", control.key(), *message);
    }

    // For each param, the controls bound to it in layout order. A binding that lists a param twice
    // puts its control in that list twice.
    param_controls.resize(params.size());
    for (const ControlSpec& control : controls)
        for (ParamIndex p : bindings[control.index]->params())
            param_controls[p].push_back(control.index);

    // Group indices are sent as u16, so more than 65536 groups is fatal. Each group is announced
    // at page 0 to match the pages vector below.
    if (layout.page_groups.size() > 65536) fatal("page groups fit u16");
    for (size_t g = 0; g < layout.page_groups.size(); ++g)
        send(BridgeEvent::slot_message(static_cast<uint16_t>(g), 0));

    pages.assign(layout.page_groups.size(), 0);
    // Both cursors start at the log's end, so events made before construction are never flushed or
    // redrawn.
    flush_cursor = model.events().end();
    redraw_cursor = flush_cursor;
}

void EditorState::send(const BridgeEvent& event) {
    port_->send_event(event);
}

void EditorState::set_preset_store(std::unique_ptr<PresetStore> s,
                                   std::span<const FactoryPreset> factory_presets) {
    store = PresetStoreCell::make(std::move(s));
    factory = factory_presets;
}

// Drops any earlier factory for the same control first, so each control keeps at most one and the
// latest call wins.
void EditorState::set_widget(ControlId control, DisplayFactory f) {
    std::erase_if(display_factories, [&](const auto& entry) { return entry.first == control; });
    display_factories.emplace_back(control, std::move(f));
}

// Only meter controls have a MeterState. Resetting the ballistics makes levels and peaks held from
// the old source start over.
void EditorState::set_meter_source(ControlId control, MeterSource source) {
    MeterState* meter = telemetry.meter_of(control);
    if (!meter) fatalf("control {} is not a meter", control_id_text(control));
    meter->source = source;
    meter->ballistics = MeterBallistics{};
}

// ---- Model and bridge ----

void EditorState::flush_events() {
    bool value_sent = false;
    // Every event since flush_cursor, in up to two contiguous runs that are walked in order.
    const ParamEventRuns runs = model.events().read_from(flush_cursor);
    for (const std::span<const ParamEvent> run : {runs.first, runs.second}) {
        for (const ParamEvent& e : run) {
            // Host events are skipped so they go no further. Any other event sets flush_wanted.
            if (e.source == EditSource::host) continue;
            flush_wanted = true;
            switch (e.kind) {
                case ParamEventKind::value:
                    send(BridgeEvent::param_value(e.index, e.value));
                    value_sent = true;
                    break;
                case ParamEventKind::gesture_begin:
                    send(BridgeEvent::gesture_begin(e.index));
                    break;
                case ParamEventKind::gesture_end:
                    send(BridgeEvent::gesture_end(e.index));
                    break;
            }
        }
    }
    // Only a value change that is not from the host and not during a preset load marks the state
    // modified. Gesture events alone do not.
    if (value_sent && !applying_preset && !modified) modified = true;
    release_read_events(*this);
}

RedrawLease EditorState::lease_redraw_reader() {
    // A reader already open keeps its place; the new one draws everything first anyway.
    if (*redraw_readers_ == 0) redraw_cursor = model.events().end();
    return RedrawLease(redraw_readers_);
}

void EditorState::apply_one(uint32_t index, float value) {
    // A host NaN in the model would make every preset saved afterwards unreadable.
    if (!std::isfinite(value)) return;
    ParamEdit edit(model, EditSource::host);
    edit.set_plain(index, value);
}

// Settles a closed window's gestures first. It gathers every pending host change before applying
// any, then flushes. The count returned includes non-finite values that apply_one dropped.
uint64_t EditorState::pull_host_changes() {
    settle_closed_window();
    host_changes_.clear();
    port_->take_host_changes([&](ParamIndex i, float v) { host_changes_.emplace_back(i, v); });
    for (const auto& [i, v] : host_changes_) apply_one(i, v);
    flush_events();
    return host_changes_.size();
}

void EditorState::apply_host_values(const IncomingValues& incoming) {
    if (const auto* one = std::get_if<IncomingValues::One>(&incoming.values)) {
        apply_one(one->index, one->value);
        flush_events();
        return;
    }
    const auto& all = std::get<IncomingValues::All>(incoming.values);
    // Starts from the defaults, so params missing from the set are reset rather than kept.
    // Out-of-range indices and non-finite values are skipped: with 3 params, pairs (0, 0.5) and
    // (99, 1.0) set param 0 to 0.5 and params 1 and 2 to their defaults.
    std::vector<float> values = param_defaults(params_);
    for (const auto& [i, v] : all.pairs)
        if (i < values.size() && std::isfinite(v)) values[i] = v;
    {
        // The edit's scope closes before the history is cleared and the open gestures are read.
        ParamEdit edit(model, EditSource::host);
        for (ParamIndex i = 0; i < values.size(); ++i) edit.set_plain(i, values[i]);
    }
    // The loaded state cannot be undone back into the previous one.
    model.history().clear();
    // An open gesture's end must not record the load as the user's change.
    for (ParamIndex i = 0; i < values.size(); ++i) {
        GestureSlot& slot = model.gesture(i);
        if (slot.open()) slot.start = model.value(i);
    }
    flush_events();
    // After the events, the host also gets the whole value snapshot.
    port_->send_snapshot(model.values());
    flush_wanted = true;
}

// Runs only when a window closed mid-interaction. The flag is cleared first, so this runs once per
// close. Each gesture the user left open is ended as a user edit, which flush_events then sends to
// the bridge as gesture_end.
void EditorState::settle_closed_window() {
    if (!*window_closed_unended_) return;
    *window_closed_unended_ = false;
    {
        ParamEdit edit(model, EditSource::user);
        for (ParamIndex i = 0; i < model.size(); ++i)
            if (model.gesture(i).state == static_cast<uint8_t>(EditSource::user))
                edit.end_gesture(i);
    }
    flush_events();
}

// Flushes whether or not anything was undone; redo below works the same way.
bool EditorState::undo() {
    const bool done = model.undo();
    flush_events();
    return done;
}

bool EditorState::redo() {
    const bool done = model.redo();
    flush_events();
    return done;
}

// A bad group or page is fatal. Choosing the page already shown sends nothing. Otherwise the
// choice is stored, pages_changed is raised so the live editor refreshes, and the bridge is told.
void EditorState::select_page(uint16_t group, uint16_t page) {
    const auto groups = layout_->page_groups;
    if (group >= groups.size())
        fatalf("index out of range: page group {} of {}", group, groups.size());
    if (page >= groups[group].pages.size())
        fatalf("page group {} has no page {}", groups[group].name, page);
    if (pages[group] == page) return;
    pages[group] = page;
    pages_changed = true;
    send(BridgeEvent::slot_message(group, page));
}

// Tries in turn the binding's own tooltip, then the preset comment for a preset control, then the
// first bound param's name and formatted value. A param named Gain gives "Gain", two spaces, then
// spec.format's text. A control with no params and no tooltip gets none.
std::optional<std::string> EditorState::tooltip_text(ControlId control) const {
    if (control >= bindings.size())
        fatalf("index out of range: control {} of {} bindings", control, bindings.size());
    const Binding& binding = *bindings[control];
    if (auto text = binding.tooltip(model)) return text;
    if (control < layout_->controls.size() &&
        layout_->controls[control].kind == ControlKind::preset)
        return comment;
    const auto params = binding.params();
    if (params.empty()) return std::nullopt;
    const ParamSpec& spec = params_[params.front()];
    return fmt::format("{}  {}", spec.name, spec.format(model.value(params.front())));
}

// Sets a param so the pair's louder peak lands at target_db: 10^(target_db/20) / peak, clamped to
// the param's range. For example, -6 dB gives about 0.501, and over a peak of 0.25 that is about
// 2.0. It fails for an unknown pair or param, a NaN peak, or a peak at or below 0.001. The
// begin/end gesture makes the change one user edit.
bool EditorState::match_gain(uint64_t pair, uint32_t param, float target_db) {
    if (pair >= PEAK_PAIR_COUNT) return false;
    const auto& peaks = telemetry.peak_pairs[pair];
    const float peak = fl::fmax(peaks[0], peaks[1]);
    if (std::isnan(peak) || !(peak > 0.001f) || param >= params_.size()) return false;
    const float value = params_[param].clamp(std::pow(10.0f, target_db / 20.0f) / peak);
    ParamEdit edit(model, EditSource::user);
    edit.begin_gesture(param);
    edit.set_plain(param, value);
    edit.end_gesture(param);
    flush_events();
    return true;
}

}  // namespace fl
