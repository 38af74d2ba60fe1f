/*
 * Combines two widget responses into one and gives the opaque interior of a boxed widget.
 */
#include "frescoline/widget.hpp"

namespace fl {

// Precedence: a stack change in first wins, then one in second. A nothing yields the other side,
// and two damage lists are concatenated.
WidgetResponse WidgetResponse::merge(WidgetResponse first, WidgetResponse second) {
    if (first.changes_stack()) return first;
    if (first.kind == Kind::nothing) return second;
    if (second.changes_stack()) return second;
    if (second.kind == Kind::nothing) return first;
    if (first.kind == Kind::damage && second.kind == Kind::damage) {
        first.rects.insert(first.rects.end(), second.rects.begin(), second.rects.end());
        return first;
    }
    // Any other mix, such as damage with redraw, becomes a full redraw.
    return redraw();
}

std::optional<Rect> boxed_opaque_rect(const Rect& r) {
    // Both sides must exceed 6 px so that the 3 px inset on each edge leaves a positive size.
    // Otherwise there is no opaque part.
    if (!(r.width > 6 && r.height > 6)) return std::nullopt;
    return Rect{r.x + 3, r.y + 3, r.width - 6, r.height - 6};
}

}  // namespace fl
