#pragma once
// A control painted by code instead of a sprite. The instrument registers a
// factory per control; every window gets fresh displays from it.
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "frescoline-base/shared_cell.hpp"
#include "frescoline-core/partial_painter.hpp"
#include "frescoline-core/pixel_rect.hpp"
#include "frescoline-model/binding_records.hpp"

namespace fl {

class EditorState;
// Drawing types of the raster layer.
class Pixmap;
struct Transform;

class Display : public PartialPainter {
public:
    // True when the display changed and its control must be repainted.
    virtual bool update(const EditorState& editor) = 0;
    virtual void paint(Pixmap& target, const Rect& rect, const Transform& transform,
                       const ControlState& state) = 0;
    // The device pixels that the last `update` returning true changed, when
    // the display can tell (none of them when nothing shown moved); none
    // means the whole control.
    virtual std::optional<std::span<const PixelRect>> changed_pixels() const {
        return std::nullopt;
    }
};

using DisplayFactory = std::function<std::unique_ptr<Display>(const EditorState&)>;

// Shared by the live editor, which updates the display once per frame, and
// the control's painter, which paints it.
using DisplayCell = SharedCell<std::unique_ptr<Display>>;

}  // namespace fl
