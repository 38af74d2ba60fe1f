#pragma once
// The binding of the curve editor canvas: node drags set point Ys and share
// weight between neighbouring segments, walk-box drags set walk amounts, clicks
// select a segment and step its shape, hovering records what is under the
// pointer. Edits go to the shown oscillator's edited shape. [main-thread]
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "brindlewax/curve_editor_geometry.hpp"
#include "frescoline-model/binding.hpp"

namespace bw {

struct PointDrag {
    size_t node = 0;
    CurvePoint anchor;  // the node's plot position plus the pointer's travel
};

struct WalkDrag {
    bool x_axis = false;
    bool y_axis = false;
    bool diagonal = false;
    size_t node = 0;
    CurvePoint offset;  // the handle's extent, signed towards the pressed side, plus travel
};

struct CurveDrag {
    std::variant<PointDrag, WalkDrag> what;
    // The gestures opened at drag start. A host change or state load during the
    // drag may change Points or Closed; only these are written and ended.
    std::vector<fl::ParamIndex> opened;
};

class CurveEditorBinding : public fl::Binding {
public:
    explicit CurveEditorBinding(CurveEditCell state);

    void handle(const fl::ControlEvent& event, fl::ParamEdit& edit) override;
    std::vector<fl::ParamIndex> params() const override { return curve_params; }
    std::optional<std::string> tooltip(const fl::ParamModel& model) const override;
    uint8_t cursor() const override;
    std::optional<std::string> attach(const fl::ControlSpec& control,
                                      std::span<const fl::ParamSpec> params,
                                      const fl::EditorLayout& layout) override;

    std::vector<fl::ParamIndex> curve_params;  // the 148, ascending
    std::optional<CurveDrag> drag;
    CurveHit pressed;
    CurvePoint press_pos;
    CurveEditCell state;
    fl::Rect plot{14, 42, 72, 46};

private:
    void press(const fl::control_event::Press& e, const fl::ParamModel& model);
    void click(fl::ParamEdit& edit);
    void start_drag(fl::ParamEdit& edit);
    void move(const fl::control_event::Drag& e, fl::ParamEdit& edit);
    void end_drag(fl::ParamEdit& edit);
    void hover(float x, float y, const fl::ParamModel& model);
};

// The shown parameters of oscillator `osc` as the engine decodes the model's values.
OscParams shown_params(const fl::ParamModel& model, size_t osc);

// The parameters a drag of the hit moves.
std::vector<fl::ParamIndex> gesture_params(const CurveHit& hit, size_t osc, uint8_t slot,
                                           uint64_t points, bool closed);

// "start", "point {k}" or "end".
std::string point_label(uint64_t points, size_t node);

// The status line for a hit on the shown parameters; empty for a miss.
std::string curve_status_text(const CurveHit& hit, uint8_t slot, const OscParams& shown,
                              std::optional<size_t> selected);

}  // namespace bw
