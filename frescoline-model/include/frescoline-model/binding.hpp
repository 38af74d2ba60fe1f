#pragma once
// The framework's bindings: controls tied directly to parameters (knob,
// fader, toggle, radio, synced knob) and controls that queue editor actions
// (tab, preset bar, command buttons) or only display (unbound). Every edit is
// a whole gesture made through the ParamEdit the controller passes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frescoline-model/controller.hpp"

namespace fl {

// ---- Slider geometry, shared with the fader painter ----

struct SliderRect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    float thumb = 0;  // thumb height
};

// min(0.6 x width, 0.25 x height), the latter when the former is NaN.
float slider_thumb_height(float width, float height);
// max(height - thumb, 1): how far the thumb's top moves over the value range.
float slider_travel(const SliderRect& r);
Rect slider_thumb_rect(const SliderRect& r, float normalized);
float slider_value_at(const SliderRect& r, float pointer_y);

// ---- Parameter bindings ----

class ParamKnob : public Binding {
public:
    explicit ParamKnob(ParamIndex param, float drag_pixels = 200.0f, float fine = 0.1f,
                       float wheel_step = 0.01f)
        : param(param), drag_pixels(drag_pixels), fine(fine), wheel_step(wheel_step) {}

    void handle(const ControlEvent& event, ParamEdit& edit) override;
    ControlState state(const ParamModel& model) const override;
    std::vector<ParamIndex> params() const override { return {param}; }
    std::optional<std::string> attach(const ControlSpec& control, std::span<const ParamSpec> params,
                                      const EditorLayout& layout) override;

    std::optional<float> drag;
    ParamIndex param;
    float drag_pixels;
    float fine;
    float wheel_step;
    uint16_t steps = 0;
};

class ParamFader : public Binding {
public:
    explicit ParamFader(ParamIndex param, float fine = 0.1f, float wheel_step = 0.01f)
        : param(param), fine(fine), wheel_step(wheel_step) {}

    void handle(const ControlEvent& event, ParamEdit& edit) override;
    ControlState state(const ParamModel& model) const override;
    std::vector<ParamIndex> params() const override { return {param}; }
    std::optional<std::string> attach(const ControlSpec& control, std::span<const ParamSpec> params,
                                      const EditorLayout& layout) override;

    std::optional<SliderRect> rect;
    std::optional<float> drag;
    std::optional<float> jump;
    ParamIndex param;
    float fine;
    float wheel_step;
    uint16_t steps = 0;
};

class ParamToggle : public Binding {
public:
    explicit ParamToggle(ParamIndex param) : param(param) {}

    void handle(const ControlEvent& event, ParamEdit& edit) override;
    ControlState state(const ParamModel& model) const override;
    std::vector<ParamIndex> params() const override { return {param}; }
    std::optional<std::string> attach(const ControlSpec& control, std::span<const ParamSpec> params,
                                      const EditorLayout& layout) override;

    ParamIndex param;
};

class ParamRadio : public Binding {
public:
    explicit ParamRadio(ParamIndex param) : param(param) {}

    void handle(const ControlEvent& event, ParamEdit& edit) override;
    ControlState state(const ParamModel& model) const override;
    std::vector<ParamIndex> params() const override { return {param}; }
    std::optional<std::string> attach(const ControlSpec& control, std::span<const ParamSpec> params,
                                      const EditorLayout& layout) override;

    ParamIndex param;
    uint16_t position = 0;  // the plain value this button stands for
};

// One knob over a free-running value, or, while its sync switch is on, over a
// list of divisions ordered by length.
class SyncedKnob : public Binding {
public:
    // lengths: one per division value; the knob runs from the smallest to the largest.
    SyncedKnob(ParamIndex free, ParamIndex division, ParamIndex sync, std::vector<float> lengths);

    void handle(const ControlEvent& event, ParamEdit& edit) override;
    ControlState state(const ParamModel& model) const override;
    std::vector<ParamIndex> params() const override { return {free(), division(), sync()}; }
    std::optional<std::string> tooltip(const ParamModel& model) const override;
    std::optional<std::string> attach(const ControlSpec& control, std::span<const ParamSpec> params,
                                      const EditorLayout& layout) override;

    ParamIndex free() const { return param_indices[0]; }
    ParamIndex division() const { return param_indices[1]; }
    ParamIndex sync() const { return param_indices[2]; }

    // The division's plain value at a knob position 0..1 along the order.
    float division_at(float position) const;
    // The knob position of a division's plain value.
    float position_of(float plain) const;

    std::vector<uint32_t> order;
    std::optional<float> sync_drag;
    ParamKnob knob;
    ParamIndex param_indices[3];

private:
    bool synced(const ParamModel& model) const;
};

// Ends the gestures of every index as one undo step.
void end_gestures(ParamEdit& edit, std::span<const ParamIndex> indices);

// ---- Command, tab and display bindings ----

class TabButton : public Binding {
public:
    explicit TabButton(std::optional<ParamIndex> lit_param = std::nullopt) : lit_param(lit_param) {}

    void handle(const ControlEvent& event, ParamEdit& edit) override;
    ControlState state(const ParamModel& model) const override;
    std::vector<ParamIndex> params() const override;
    std::optional<std::string> attach(const ControlSpec& control, std::span<const ParamSpec> params,
                                      const EditorLayout& layout) override;

    std::optional<ParamIndex> lit_param;
    std::optional<ControlId> control;
};

// The preset bar: its ends step through presets, its middle opens the browser.
class PresetButton : public Binding {
public:
    void handle(const ControlEvent& event, ParamEdit& edit) override;
    std::optional<std::string> attach(const ControlSpec& control, std::span<const ParamSpec> params,
                                      const EditorLayout& layout) override;

    std::optional<ControlId> control;
    Rect rect;
    int8_t zone = 0;  // last press: -1 previous end, 0 middle, 1 next end
};

enum PresetCommandCode : uint8_t {
    PRESET_COMMAND_SAVE = 0,
    PRESET_COMMAND_SAVE_AS = 1,
    PRESET_COMMAND_INIT = 2,
    PRESET_COMMAND_RANDOM = 3,
    PRESET_COMMAND_PREVIOUS = 4,
    PRESET_COMMAND_NEXT = 5,
    PRESET_COMMAND_BROWSE = 6,
};

class PresetCommand : public Binding {
public:
    explicit PresetCommand(uint8_t command) : command(command) {}

    void handle(const ControlEvent& event, ParamEdit& edit) override;
    std::optional<std::string> tooltip(const ParamModel& model) const override;
    std::optional<std::string> attach(const ControlSpec& control, std::span<const ParamSpec> params,
                                      const EditorLayout& layout) override;

    // The command's label, which is also its tooltip.
    std::string_view label() const;

    std::optional<ControlId> control;
    uint8_t command;
};

using CommandTooltip = std::optional<std::string> (*)(const ParamModel& model);

class PresetCommandWithTooltip : public PresetCommand {
public:
    PresetCommandWithTooltip(uint8_t command, CommandTooltip text)
        : PresetCommand(command), text(text) {}

    std::optional<std::string> tooltip(const ParamModel& model) const override;

    CommandTooltip text;
};

// Display-only controls: scope, meter, canvas.
class Unbound : public Binding {
public:
    void handle(const ControlEvent&, ParamEdit&) override {}
    std::optional<std::string> attach(const ControlSpec& control, std::span<const ParamSpec> params,
                                      const EditorLayout& layout) override;
};

}  // namespace fl
