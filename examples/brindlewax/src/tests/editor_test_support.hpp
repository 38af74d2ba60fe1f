#pragma once
// The instrument's editor against a port that records what it is sent, and a
// few helpers to drive its controls as the live editor would.
#include <fmt/format.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "brindlewax/curve_editor_binding.hpp"
#include "brindlewax/editor_builder.hpp"
#include "brindlewax/editor_layout.hpp"
#include "live_harness.hpp"

namespace bw::testing {

struct PortLog {
    std::vector<fl::BridgeEvent> events;
    std::vector<std::pair<fl::ParamIndex, float>> host_changes;
};

class RecordingPort final : public fl::ParamPort {
public:
    explicit RecordingPort(std::shared_ptr<PortLog> log) : log_(std::move(log)) {}
    void send_event(const fl::BridgeEvent& e) override { log_->events.push_back(e); }
    void take_host_changes(const std::function<void(fl::ParamIndex, float)>& report) override {
        for (const auto& [i, v] : log_->host_changes) report(i, v);
        log_->host_changes.clear();
    }
    void send_snapshot(std::span<const float>) override {}
    fl::TelemetryReader* telemetry() override { return nullptr; }

private:
    std::shared_ptr<PortLog> log_;
};

// "v63=5", "b63", "e63", "slot1=0".
inline std::string event_text(const fl::BridgeEvent& e) {
    return bridge_event_text(e);
}

struct Instrument {
    std::shared_ptr<PortLog> log = std::make_shared<PortLog>();
    // Held in a cell as the plug-in core holds it.
    fl::SharedCell<fl::EditorState> cell = fl::SharedCell<fl::EditorState>::make(
        build_instrument_editor(std::make_unique<RecordingPort>(log)));

    fl::EditorState& editor() { return *editor_ref; }

    // The curve edit state every instrument binding of this editor shares.
    CurveEditCell curve_state() {
        return dynamic_cast<CurveEditorBinding&>(*editor().bindings[EDITOR]).state;
    }

    std::vector<std::string> sent() {
        std::vector<std::string> out;
        for (const fl::BridgeEvent& e : log->events) out.push_back(event_text(e));
        log->events.clear();
        return out;
    }

    // One control event through the controller, then the flush the live editor makes.
    void send(fl::ControlId control, fl::ControlPayload payload) {
        fl::dispatch_control_event(editor().bindings, editor().model, control,
                                   fl::ControlEvent{control, std::move(payload)});
        editor().flush_events();
    }
    void click(fl::ControlId control) { send(control, fl::control_event::Click{}); }

    // Shows an oscillator page as the osc tabs and the displays' page rule would.
    void show_osc(uint16_t page) {
        editor().select_page(PAGE_GROUP_OSC, page);
        curve_state().borrow_mut()->follow_page(editor().pages[PAGE_GROUP_OSC]);
    }

    // A user edit outside any control, as one gesture.
    void set(fl::ParamIndex p, float v) {
        fl::ParamEdit edit(editor().model, fl::EditSource::user);
        edit.begin_gesture(p);
        edit.set_plain(p, v);
        edit.end_gesture(p);
        editor().flush_events();
    }
    // A value from the host: applied without echo and without an undo step.
    void host_set(fl::ParamIndex p, float v) {
        fl::ParamEdit edit(editor().model, fl::EditSource::host);
        edit.set_plain(p, v);
        editor().flush_events();
    }
    float value(fl::ParamIndex p) { return editor().model.value(p); }
    std::optional<std::string> tooltip(fl::ControlId c) { return editor().tooltip_text(c); }

private:
    fl::SharedCell<fl::EditorState>::RefMut editor_ref = cell.borrow_mut();
};

}  // namespace bw::testing
