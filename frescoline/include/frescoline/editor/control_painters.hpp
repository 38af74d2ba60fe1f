#pragma once
// One painter per control for the compositor, made whenever a window opens:
// the display the instrument registered, a display of the framework (preset
// bar, meter, scope), or the sprite or vector painter of the control's kind.
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "frescoline-core/assets.hpp"
#include "frescoline-core/control_widget.hpp"
#include "frescoline/editor/display.hpp"

namespace fl {

class EditorState;

using DisplayList = std::vector<std::pair<ControlId, DisplayCell>>;

// The painter of a control drawn by a display; it shares the display's cell
// with the live editor's display list.
class DisplayPainter final : public ControlWidget {
public:
    explicit DisplayPainter(DisplayCell display) : display_(std::move(display)) {}
    void paint(Pixmap& target, const Rect& rect, const Transform& transform,
               const ControlState& state) override;
    bool paint_part(Pixmap& target, const Rect& rect, const Transform& transform,
                    const ControlState& state, const PixelRect& area) override;
    std::optional<PixelRect> covers(const Rect& rect, const Transform& transform,
                                    const PixelRect& area) override;
    bool hover_sensitive() const override { return false; }

private:
    DisplayCell display_;
};

// In layout order. Every control painted by a display adds (control, cell) to
// `displays`. A canvas control without a registered display stops the program.
std::vector<std::unique_ptr<ControlWidget>> build_control_painters(
    std::span<const ControlSpec> controls, const EditorState& editor, RasterCache& sprites,
    DisplayList& displays);

}  // namespace fl
