#pragma once
// The widgets open over the faceplate, bottom first: menus, the preset browser
// and dialogs. Each is drawn by a panel of the compositor's that shares its
// cell, so the stack and the compositor's overlays change together.
// [main-thread]
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "frescoline-core/compositor.hpp"
#include "frescoline/editor/editor_state.hpp"
#include "frescoline/widget.hpp"

namespace fl {

class OverlayStack {
public:
    explicit OverlayStack(Compositor& compositor) : compositor_(&compositor) {}

    bool empty() const { return cells_.empty(); }
    size_t size() const { return cells_.size(); }
    std::span<const WidgetCell> cells() const { return cells_; }
    // The stack is not empty.
    const WidgetCell& top() const { return cells_.back(); }
    // The top overlay's own wants_keys(); false without one.
    bool top_wants_keys() const { return !empty() && (*top().borrow())->wants_keys(); }

    // `opaque`: the palette's background is fully opaque.
    void push(std::unique_ptr<Widget> widget, bool opaque);
    // False when none was open.
    bool pop();
    // Every panel made again, as a new palette needs.
    void remake_panels(bool opaque);
    // Each overlay's update, what it says changed becoming damage.
    void update(EditorState& editor);

private:
    void damage(const Rect& r);

    Compositor* compositor_;
    std::vector<WidgetCell> cells_;
};

}  // namespace fl
