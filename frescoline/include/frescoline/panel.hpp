#pragma once
// How the compositor draws an open widget: one overlay per widget of the
// live editor's overlay stack, sharing the widget's cell with the stack.
#include "frescoline-core/overlay.hpp"
#include "frescoline/widget.hpp"

namespace fl {

class Panel final : public Overlay {
public:
    // `opaque`: the palette's background was fully opaque when the panel was
    // made; over a translucent one nothing under the widget may be skipped.
    Panel(WidgetCell widget, bool opaque) : widget_(std::move(widget)), opaque_(opaque) {}

    Rect rect() const override { return (*widget_.borrow())->rect(); }
    void paint(Pixmap& target, const Transform& transform) override {
        (*widget_.borrow())->paint(target, transform);
    }
    std::optional<Rect> opaque_rect() const override {
        if (!opaque_) return std::nullopt;
        return (*widget_.borrow())->opaque_rect();
    }

private:
    WidgetCell widget_;
    bool opaque_;
};

}  // namespace fl
