#pragma once
// The framework's displays of meter and scope controls: they copy what the
// telemetry view holds into their painter's shared cell whenever its
// generation moves. UI thread only.
#include <cstdint>
#include <optional>
#include <vector>

#include "frescoline-core/meter_painters.hpp"
#include "frescoline/editor/display.hpp"

namespace fl {

class MeterDisplay final : public Display {
public:
    MeterDisplay(ControlId control, const MeterStyle& style);
    bool update(const EditorState& editor) override;
    void paint(Pixmap& target, const Rect& rect, const Transform& transform,
               const ControlState& state) override;

private:
    std::optional<uint64_t> seen_;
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
