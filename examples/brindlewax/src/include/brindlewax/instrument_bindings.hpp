#pragma once
// One binding per control of the instrument's layout, and the instrument's own
// small bindings: the edit-slot, segment-shape, closed and points buttons, the
// readouts of the shown oscillator and the new-seed button. They act on the
// oscillator the shared curve edit state shows, each click one whole gesture.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brindlewax/curve_editor_geometry.hpp"
#include "frescoline-model/binding.hpp"

namespace bw {

class EditSlotButton : public fl::Binding {
public:
    EditSlotButton(CurveEditCell state, uint8_t slot) : state(std::move(state)), slot(slot) {}

    void handle(const fl::ControlEvent& event, fl::ParamEdit& edit) override;
    std::optional<std::string> tooltip(const fl::ParamModel& model) const override;

    CurveEditCell state;
    uint8_t slot;  // 0 A, 1 B
};

// Sets the selected segment's shape of the edited curve.
class ShapeButton : public fl::Binding {
public:
    ShapeButton(CurveEditCell state, size_t shape) : state(std::move(state)), shape(shape) {}

    void handle(const fl::ControlEvent& event, fl::ParamEdit& edit) override;
    std::optional<std::string> tooltip(const fl::ParamModel& model) const override;

    CurveEditCell state;
    size_t shape;  // a SegmentShape code 0..4
};

class ClosedToggle : public fl::Binding {
public:
    ClosedToggle(CurveEditCell state, fl::ParamIndex osc_1, fl::ParamIndex osc_2)
        : state(std::move(state)), closed{osc_1, osc_2} {}

    void handle(const fl::ControlEvent& event, fl::ParamEdit& edit) override;
    std::vector<fl::ParamIndex> params() const override { return {closed[0], closed[1]}; }
    std::optional<std::string> tooltip(const fl::ParamModel& model) const override;

    CurveEditCell state;
    fl::ParamIndex closed[2];
};

class PointsStepper : public fl::Binding {
public:
    PointsStepper(CurveEditCell state, fl::ParamIndex osc_1, fl::ParamIndex osc_2, int8_t step)
        : state(std::move(state)), points{osc_1, osc_2}, step(step) {}

    void handle(const fl::ControlEvent& event, fl::ParamEdit& edit) override;
    std::vector<fl::ParamIndex> params() const override { return {points[0], points[1]}; }
    std::optional<std::string> tooltip(const fl::ParamModel& model) const override;

    CurveEditCell state;
    fl::ParamIndex points[2];
    int8_t step;  // -1 or +1
};

// The shown oscillator's parameter, for the framework's tooltip; takes no input.
class PageParamReadout : public fl::Binding {
public:
    PageParamReadout(CurveEditCell state, fl::ParamIndex page_0, fl::ParamIndex page_1)
        : state(std::move(state)), by_page{page_0, page_1} {}

    void handle(const fl::ControlEvent&, fl::ParamEdit&) override {}
    std::vector<fl::ParamIndex> params() const override;

    CurveEditCell state;
    fl::ParamIndex by_page[2];
};

class NewSeedButton : public fl::Binding {
public:
    void handle(const fl::ControlEvent& event, fl::ParamEdit& edit) override;
    std::optional<std::string> tooltip(const fl::ParamModel& model) const override;
};

// The seed new_seed sets after `seed`: a fixed hash chain below 2^24 that
// never repeats the seed it starts from.
uint32_t next_seed(uint32_t seed);

// A SyncedKnob whose divisions run slowest to fastest on a rate in Hz and
// shortest to longest on a time.
std::unique_ptr<fl::SyncedKnob> synced_knob_binding(fl::ParamIndex free, fl::ParamIndex division,
                                                    fl::ParamIndex sync);

// The curve parameters (segment weights, point Ys, segment shapes, segment and
// point walks) among first..end-1, ascending.
std::vector<fl::ParamIndex> curve_param_indexes(fl::ParamIndex first, fl::ParamIndex end);

// The 115 bindings in control order.
fl::BindingList build_control_bindings(const CurveEditCell& state);

}  // namespace bw
