#pragma once
// The instrument's editor frame without a window: the editor state built as
// the plug-in builds it, one painter per control, the faceplate and the
// compositor, drawn into a frame pixmap. Shared by the snapshot tool and the
// frame benchmarks.
#include <memory>
#include <span>
#include <vector>

#include "frescoline-bridge/native_bridge.hpp"
#include "frescoline-core/assets.hpp"
#include "frescoline-core/compositor.hpp"
#include "frescoline/editor/control_painters.hpp"
#include "frescoline/editor/editor_state.hpp"

namespace bw {

class InstrumentFrame {
public:
    InstrumentFrame();

    fl::EditorState& editor() { return editor_; }
    fl::Compositor& compositor() { return compositor_; }
    const fl::OwnedPixmap& frame() const { return frame_; }

    // Drawing scale: zoom x host scale. Resizes the frame and damages it all.
    void set_scale(float scale);
    // Brings the compositor's pages to the editor's, updates the displays and
    // refreshes the state of every control that the next render paints, as
    // the live editor does.
    void prepare();
    // Draws the pending damage with the editor's palette.
    std::span<const fl::PixelRect> render();

private:
    std::pair<fl::EditorPort, fl::LinkHalf> bridge_;
    fl::EditorState editor_;
    std::unique_ptr<fl::Faceplate> faceplate_;
    fl::RasterCache sprites_;
    fl::DisplayList displays_;
    fl::Compositor compositor_;
    std::vector<fl::ControlState> states_;
    fl::OwnedPixmap frame_;
};

}  // namespace bw
