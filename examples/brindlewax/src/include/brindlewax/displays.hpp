#pragma once
// The controls the instrument draws itself: the two number readouts, the morph
// overview, the lit indicators of the curve editor's buttons and the limiter's
// gain-reduction bar, with the registration of every instrument display and the
// output meter's style. [main-thread]
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "brindlewax/curve_editor_geometry.hpp"
#include "brindlewax/lettering.hpp"
#include "frescoline-base/isa.hpp"
#include "frescoline/editor/display.hpp"
#include "frescoline/editor/editor_state.hpp"

namespace bw {

// Registers the curve display, indicators, readouts, morph overview,
// gain-reduction bar and scope, and points the output meter at the output
// peaks with the instrument's meter style. isa: the instruction set the
// displays draw their traces with; every choice draws the same pixels.
void register_displays(fl::EditorState& editor, const CurveEditCell& state,
                       fl::Isa isa = fl::widest_isa());

// 22 segments from -60 to 0 dB in ambers.
fl::MeterStyle instrument_meter_style();

// Follows the osc tabs: the curve editor shows the oscillator of the shown page.
void follow_osc_page(const CurveEditCell& state, const fl::EditorState& editor);

using DisplayText = std::string (*)(const CurveEditState& state, const fl::ParamModel& model);
// The Seed as eight digits.
std::string seed_text(const CurveEditState& state, const fl::ParamModel& model);
// The shown oscillator's Points.
std::string points_text(const CurveEditState& state, const fl::ParamModel& model);

class TextReadout final : public fl::Display {
public:
    TextReadout(CurveEditCell state, DisplayText source);
    bool update(const fl::EditorState& editor) override;
    void paint(fl::Pixmap& target, const fl::Rect& rect, const fl::Transform& transform,
               const fl::ControlState& state) override;
    const std::string& text() const { return text_; }

private:
    std::string text_;
    CurveEditCell state_;
    DisplayText source_;
    Lettering lettering_ = Lettering::for_displays();
};

// Both oscillators' Morph against their live morph positions.
class MorphsView final : public fl::Display {
public:
    explicit MorphsView(CurveEditCell state);
    bool update(const fl::EditorState& editor) override;
    void paint(fl::Pixmap& target, const fl::Rect& rect, const fl::Transform& transform,
               const fl::ControlState& state) override;
    // When only the live morphs moved: each moved row between its old and new dot.
    std::optional<std::span<const fl::PixelRect>> changed_pixels() const override;
    bool paint_part(fl::Pixmap& target, const fl::Rect& rect, const fl::Transform& transform,
                    const fl::ControlState& state, const fl::PixelRect& area) override;

    struct Shown {
        float morph_1 = 0, live_1 = 0, morph_2 = 0, live_2 = 0;
        bool operator==(const Shown&) const = default;
    };
    const std::optional<Shown>& shown() const { return shown_; }

private:
    struct Painted {
        fl::Rect rect;
        fl::Transform transform;
    };
    void paint_rows(fl::Pixmap& target, const fl::Rect& rect, const fl::Transform& transform,
                    const fl::PixelRect* area);

    CurveEditCell state_;
    Lettering lettering_ = Lettering::for_displays();
    size_t page_ = 0;
    std::optional<Shown> shown_;
    std::optional<Painted> painted_;
    bool parts_known_ = false;
    std::vector<fl::PixelRect> changed_;
};

using IndicatorPredicate =
    std::function<bool(const CurveEditState& state, const fl::ParamModel& model)>;

// Whether the selected segment of the shown oscillator's edited shape has shape k.
bool segment_has_shape(size_t shape, const CurveEditState& state, const fl::ParamModel& model);

// The LED of a curve editor button.
class LitIndicator final : public fl::Display {
public:
    LitIndicator(CurveEditCell state, IndicatorPredicate predicate);
    bool update(const fl::EditorState& editor) override;
    void paint(fl::Pixmap& target, const fl::Rect& rect, const fl::Transform& transform,
               const fl::ControlState& state) override;
    bool lit() const { return last_ == LIT; }

private:
    static constexpr uint8_t DARK = 0, LIT = 1, UNKNOWN = 2;
    CurveEditCell state_;
    IndicatorPredicate predicate_;
    uint8_t last_ = UNKNOWN;
};

// The limiter's gain reduction as a bar hanging from the top: 20 dB fill it.
// It jumps up at once and falls at 60 dB per second.
class GainReductionMeter final : public fl::Display {
public:
    bool update(const fl::EditorState& editor) override;
    // The same for the limiter's gain change in dB (0 or below) at `now` ms.
    bool update(double now, float gain_db);
    void paint(fl::Pixmap& target, const fl::Rect& rect, const fl::Transform& transform,
               const fl::ControlState& state) override;
    float shown() const { return shown_; }

private:
    std::optional<double> previous_;
    float shown_ = 0;
    // What the last paint drew: a change is measured against it, so a slow
    // drift of less than the threshold per tick still repaints once it adds up.
    float painted_ = 0;
};

}  // namespace bw
