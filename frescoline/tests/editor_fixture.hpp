/*
 * Assembles a complete EditorState over fixed parameters, controls, page groups and bindings, and
 * wraps it in Editor so tests can drive controls and read what was sent. RecordingPort appends
 * every outgoing event to a PortLog that Editor also holds. sent() turns those events into short
 * strings and empties the log. The C enum, the CONTROLS table and the list from fixture_bindings
 * are all written in the same order, one entry per control.
 */
#pragma once
// A small editor for tests: seven parameters, sixteen controls over them, two
// page groups, and a port that records what it is sent.
#include <memory>
#include <string>
#include <vector>

#include "frescoline-model/binding.hpp"
#include "frescoline/editor/editor_state.hpp"

namespace fl::testing {

// Indexes into PARAMS in the same order; LEVEL is the parameter named Volume.
enum P : ParamIndex { CUTOFF, PAN, SHAPE, SYNC, DIVISION, RATE, LEVEL, PARAM_COUNT };

// Choice labels for the two stepped parameters, three each.
inline constexpr std::string_view SHAPES[] = {"Sine", "Saw", "Square"};
inline constexpr std::string_view DIVISIONS[] = {"1/4", "1/8", "1/16"};

// Each id equals the entry's position. The defaults, such as Cutoff 0.5, Rate 1 and Volume -6, are
// the values the preset tests expect after a reset.
inline const ParamSpec PARAMS[] = {
    ParamSpec::continuous("Cutoff", 0.0f, 1.0f, 0.5f).with_id(0).with_decimals(2),
    ParamSpec::continuous("Pan", -1.0f, 1.0f, 0.0f)
        .with_id(1)
        .with_taper(Taper::BipolarLinear)
        .with_decimals(2),
    ParamSpec::stepped("Shape", SHAPES, 0.0f).with_id(2),
    ParamSpec::toggle("Sync", 0.0f).with_id(3),
    ParamSpec::stepped("Division", DIVISIONS, 0.0f).with_id(4),
    ParamSpec::continuous("Rate", 0.0f, 10.0f, 1.0f).with_id(5).with_unit("Hz").with_decimals(1),
    ParamSpec::continuous("Volume", -60.0f, 0.0f, -6.0f)
        .with_id(6)
        .with_unit("dB")
        .with_decimals(1),
};

// Sixteen controls. Each value is also used as that control's .index in CONTROLS.
enum C : ControlId {
    K_CUTOFF,
    K_PAN,
    K_SHAPE,
    F_LEVEL,
    T_SYNC,
    R_SINE,
    R_SAW,
    R_SQUARE,
    K_RATE,
    TAB_FX_0,
    TAB_FX_1,
    PRESET_BAR,
    A_SAVE,
    A_RANDOM,
    M_OUT,
    K_PAGED,
    CONTROL_COUNT
};

// Four empty image layers. The fx group uses all four as pages and the osc group only the first
// two, which gives fx four pages and osc two.
inline const AssetLayer PAGE_IMAGES[4] = {};

// Radios, tabs, actions and the meter set no geometry and keep the default values. The three
// radios share group "shape" with positions 0 to 2, the two tabs share group "fx", and the last
// knob is marked as paged, in page group 0 on page 1.
inline const ControlSpec CONTROLS[] = {
    {.x = 0,
     .y = 0,
     .width = 40,
     .height = 40,
     .id = "cutoff",
     .kind = ControlKind::knob,
     .index = K_CUTOFF},
    {.x = 40,
     .y = 0,
     .width = 40,
     .height = 40,
     .id = "pan",
     .kind = ControlKind::knob,
     .index = K_PAN},
    {.x = 80,
     .y = 0,
     .width = 40,
     .height = 40,
     .id = "shape",
     .kind = ControlKind::knob,
     .index = K_SHAPE},
    {.x = 100,
     .y = 50,
     .width = 18,
     .height = 62,
     .id = "level",
     .kind = ControlKind::fader,
     .index = F_LEVEL},
    {.x = 130,
     .y = 0,
     .width = 30,
     .height = 15,
     .id = "sync",
     .kind = ControlKind::toggle,
     .index = T_SYNC},
    {.id = "sine", .kind = ControlKind::radio, .position = 0, .group = "shape", .index = R_SINE},
    {.id = "saw", .kind = ControlKind::radio, .position = 1, .group = "shape", .index = R_SAW},
    {.id = "square",
     .kind = ControlKind::radio,
     .position = 2,
     .group = "shape",
     .index = R_SQUARE},
    {.x = 200,
     .y = 0,
     .width = 40,
     .height = 40,
     .id = "rate",
     .kind = ControlKind::knob,
     .index = K_RATE},
    {.id = "fx_0", .kind = ControlKind::tab, .position = 0, .group = "fx", .index = TAB_FX_0},
    {.id = "fx_1", .kind = ControlKind::tab, .position = 1, .group = "fx", .index = TAB_FX_1},
    {.x = 300,
     .y = 10,
     .width = 246,
     .height = 20,
     .id = "preset",
     .kind = ControlKind::preset,
     .index = PRESET_BAR},
    {.id = "save", .kind = ControlKind::action, .index = A_SAVE},
    {.id = "random", .kind = ControlKind::action, .index = A_RANDOM},
    {.id = "out", .kind = ControlKind::meter, .index = M_OUT},
    {.x = 0,
     .y = 200,
     .width = 40,
     .height = 40,
     .id = "paged",
     .kind = ControlKind::knob,
     .index = K_PAGED,
     .paged = 1,
     .page_group = 0,
     .page = 1},
};

inline const PageGroupSpec PAGE_GROUPS[] = {
    {.name = "fx", .pages = std::span(PAGE_IMAGES, 4), .region = {0, 150, 400, 200}},
    {.name = "osc", .pages = std::span(PAGE_IMAGES, 2), .region = {400, 150, 400, 200}},
};

inline const EditorLayout LAYOUT = {CONTROLS, PAGE_GROUPS, 1120, 570};

// Builds one binding per control, in C order. All three radios bind SHAPE, and the synced rate
// knob takes one factor for each DIVISIONS entry. K_PAGED binds CUTOFF a second time, so two
// controls edit the same parameter.
inline BindingList fixture_bindings() {
    BindingList b;
    b.push_back(std::make_unique<ParamKnob>(CUTOFF));
    b.push_back(std::make_unique<ParamKnob>(PAN));
    b.push_back(std::make_unique<ParamKnob>(SHAPE));
    b.push_back(std::make_unique<ParamFader>(LEVEL));
    b.push_back(std::make_unique<ParamToggle>(SYNC));
    b.push_back(std::make_unique<ParamRadio>(SHAPE));
    b.push_back(std::make_unique<ParamRadio>(SHAPE));
    b.push_back(std::make_unique<ParamRadio>(SHAPE));
    b.push_back(
        std::make_unique<SyncedKnob>(RATE, DIVISION, SYNC, std::vector<float>{1.0f, 0.5f, 0.25f}));
    b.push_back(std::make_unique<TabButton>());
    b.push_back(std::make_unique<TabButton>(SYNC));
    b.push_back(std::make_unique<PresetButton>());
    b.push_back(std::make_unique<PresetCommand>(PRESET_COMMAND_SAVE));
    b.push_back(std::make_unique<PresetCommand>(PRESET_COMMAND_RANDOM));
    b.push_back(std::make_unique<Unbound>());
    b.push_back(std::make_unique<ParamKnob>(CUTOFF));
    return b;
}

// What the editor sent to the audio side, and host changes waiting for it.
struct PortLog {
    // Every event passed to send_event, oldest first.
    std::vector<BridgeEvent> events;
    // A copy of each value span passed to send_snapshot.
    std::vector<std::vector<float>> snapshots;
    // Host changes queued by a test, delivered and cleared by the next take_host_changes.
    std::vector<std::pair<ParamIndex, float>> host_changes;
};

// Holds the log through a shared_ptr, so Editor can still read it after the port has been moved
// into EditorState.
class RecordingPort final : public ParamPort {
public:
    explicit RecordingPort(std::shared_ptr<PortLog> log) : log_(std::move(log)) {}
    void send_event(const BridgeEvent& e) override { log_->events.push_back(e); }
    void take_host_changes(const std::function<void(ParamIndex, float)>& report) override {
        for (const auto& [i, v] : log_->host_changes) report(i, v);
        log_->host_changes.clear();
    }
    void send_snapshot(std::span<const float> values) override {
        log_->snapshots.emplace_back(values.begin(), values.end());
    }
    // Reports no telemetry.
    TelemetryReader* telemetry() override { return nullptr; }

private:
    std::shared_ptr<PortLog> log_;
};

// A readable form of a bridge event: "v2=1", "b2", "e2", "slot0=1", "reset".
inline std::string event_text(const BridgeEvent& e) {
    switch (e.kind) {
        case BridgeEventKind::VALUE:
            return fmt::format("v{}={}", e.index, e.value);
        case BridgeEventKind::GESTURE_BEGIN:
            return fmt::format("b{}", e.index);
        case BridgeEventKind::GESTURE_END:
            return fmt::format("e{}", e.index);
        case BridgeEventKind::SLOT:
            return fmt::format("slot{}={}", e.slot, e.index);
        case BridgeEventKind::RESET:
            return "reset";
        case BridgeEventKind::MARKER:
            return "marker";
    }
    // Reached only for a kind value outside the listed enumerators.
    return "?";
}

struct Editor {
    // Must stay declared before state: members are built in declaration order, and state's port is
    // created from log.
    std::shared_ptr<PortLog> log = std::make_shared<PortLog>();
    EditorState state{LAYOUT, PARAMS, fixture_bindings(), std::make_unique<RecordingPort>(log)};

    // The events sent since the last call, as text.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        for (const BridgeEvent& e : log->events) out.push_back(event_text(e));
        // Clearing the log means the next call returns only newer events.
        log->events.clear();
        return out;
    }

    // Hands one event to a control's binding, then flushes, as the live editor does.
    void send(ControlId control, ControlPayload payload) {
        dispatch_control_event(state.bindings, state.model, control,
                               ControlEvent{control, std::move(payload)});
        state.flush_events();
    }
    // Sends DragStart, then one Drag per entry of dys as a vertical delta, then DragEnd, flushing
    // after each step. A gesture with no deltas still begins and ends.
    void drag(ControlId control, std::initializer_list<float> dys, Modifiers m = {}) {
        send(control, control_event::DragStart{m, 0, 0});
        for (float dy : dys) send(control, control_event::Drag{m, 0, dy, 0, 0});
        send(control, control_event::DragEnd{control, m});
    }
    void click(ControlId control, uint8_t count = 1, Modifiers m = {}) {
        send(control, control_event::Click{m, count});
    }
    void wheel(ControlId control, float dy, Modifiers m = {}) {
        send(control, control_event::Wheel{m, 0, dy});
    }
    float value(ParamIndex p) const { return state.model.value(p); }
    // Moves the pending actions out and leaves the model's list empty.
    std::vector<EditorAction> take_actions() { return std::exchange(state.model.actions(), {}); }
};

}  // namespace fl::testing
