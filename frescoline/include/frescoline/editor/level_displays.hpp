#pragma once
// The framework's displays of meter and scope controls: they copy what the
// telemetry view holds into their painter's shared cell whenever its
// generation moves. [main-thread]
#include <cstdint>
#include <optional>
#include <vector>

#include "frescoline-core/meter_painters.hpp"
#include "frescoline-core/pixmap.hpp"
#include "frescoline/editor/display.hpp"

namespace fl {

class MeterDisplay final : public Display {
public:
    MeterDisplay(ControlId control, const MeterStyle& style);
    bool update(const EditorState& editor) override;
    void paint(Pixmap& target, const Rect& rect, const Transform& transform,
               const ControlState& state) override;
    // The segments that changed between lit and unlit, at the last paint's place.
    std::optional<std::span<const PixelRect>> changed_pixels() const override;
    bool paint_part(Pixmap& target, const Rect& rect, const Transform& transform,
                    const ControlState& state, const PixelRect& area) override;

private:
    struct Painted {
        Rect rect;
        Transform transform;
    };
    std::optional<uint64_t> seen_;
    std::optional<Painted> painted_;
    std::vector<bool> lit_;  // what the levels of the last update light
    bool parts_known_ = false;
    std::vector<PixelRect> changed_;
    LedMeter painter_;
    SharedCell<MeterLevels> levels_;
    ControlId control_;
};

class ScopeDisplay final : public Display {
public:
    explicit ScopeDisplay(const ScopeStyle& style);
    bool update(const EditorState& editor) override;
    void paint(Pixmap& target, const Rect& rect, const Transform& transform,
               const ControlState& state) override;

private:
    std::optional<uint64_t> seen_;
    HistoryTrace painter_;
    SharedCell<std::vector<float>> samples_;
};

}  // namespace fl
