/*
 * A scrollable list widget of text rows with one selected row, a hover highlight, an optional dim
 * style per row and a draggable scroll bar. event sends pointer input to press, release and move,
 * and keys to key; all of them share scroll_ (kept within 0 to max_scroll), selected_, hovered_,
 * pressed_ and the drag state. A row is chosen, through on_choose_, when the pointer is released
 * on the same row it was pressed on, or when Enter is pressed with a row selected. Painting starts
 * at the first row that scroll_ reaches, and fit_line shortens each row's text to its band.
 */
#include "frescoline/list.hpp"

#include <algorithm>
#include <cmath>

#include "frescoline-base/index_check.hpp"
#include "frescoline-base/numeric.hpp"
#include "frescoline/fit_text.hpp"
#include "widget_paint.hpp"

namespace fl {

namespace wp = widget_paint;

List::List(Rect rect, std::vector<std::string> rows, OnChoose on_choose)
    : rows_(std::move(rows)),
      engine_(ui_text_engine(TextUser::Widgets)),
      on_choose_(std::move(on_choose)),
      rect_(rect) {}

float List::max_scroll() const {
    return fl::fmax(0.0f, content_height() - view_height());
}

bool List::has_scroll_bar() const {
    return content_height() - view_height() > 0;
}

// The thumb's share of the track matches the view's share of the content, but it is never under 16
// and never taller than the track. For example, a view of 100, content of 400 and a track of 90
// give 22.5, while content of 2000 would give 4.5, raised to 16.
float List::thumb_height() const {
    const float t = track_height();
    return fl::fmin(t, fl::fmax(16.0f, view_height() * t / content_height()));
}

std::pair<float, float> List::thumb_span() const {
    const float m = max_scroll();
    const float travel = track_height() - thumb_height();
    // The thumb moves over the track in proportion to scroll_ / max_scroll. When nothing scrolls,
    // m is 0, so the division is skipped and the thumb sits at the track's top.
    const float top = std::round(rect_.y + 5 + (m > 0 ? travel * scroll_ / m : 0.0f));
    return {top, std::round(top + thumb_height())};
}

void List::select_centred(uint64_t index) {
    if (index >= rows_.size()) return;
    selected_ = index;
    // Puts the row's top half a spare view height below the view's top. set_scroll clamps the
    // value, so rows near either end cannot be centred.
    set_scroll(ROW_HEIGHT * static_cast<float>(index) - (view_height() - ROW_HEIGHT) / 2);
}

void List::set_styles(std::vector<uint8_t> styles) {
    styles_ = std::move(styles);
}

void List::set_scroll(float scroll) {
    scroll_ = std::clamp(scroll, 0.0f, max_scroll());
}

std::optional<uint64_t> List::row_at(float px, float py) const {
    const Rect& r = rect_;
    // Only the inside of the box counts: 1 pixel of border at each side, 3 at the top and bottom.
    if (!(r.x + 1 <= px && px < r.x + r.width - 1)) return std::nullopt;
    if (!(r.y + 3 <= py && py < r.y + r.height - 3)) return std::nullopt;
    // The 9 pixels at the right belong to the scroll bar whenever it is shown.
    if (has_scroll_bar() && px >= r.x + r.width - 9) return std::nullopt;
    const float row = std::floor((py - (r.y + 3) + scroll_) / ROW_HEIGHT);
    // Written as !(row >= 0) so that a NaN row is refused as well as a negative one.
    if (!(row >= 0) || row >= static_cast<float>(rows_.size())) return std::nullopt;
    return static_cast<uint64_t>(row);
}

Rect List::row_band(uint64_t row, float width) const {
    // The band is clipped to the inner area, so a row scrolled out of view gets a height of zero
    // or less.
    const float top = rect_.y + 3 + ROW_HEIGHT * static_cast<float>(row) - scroll_;
    const float clipped = std::max(top, rect_.y + 3);
    const float bottom = std::min(rect_.y + rect_.height - 3, top + ROW_HEIGHT);
    return {rect_.x + 1, clipped, width, bottom - clipped};
}

std::string List::row_text(uint64_t row, float clear, float scale) const {
    check_index(row, rows_.size());
    // With clear > 0, the text stops clear + 2 pixels short of the inner right edge, so it leaves
    // room for whatever the caller draws there. Otherwise it runs to the end of the row band. The
    // text itself starts 9 pixels in.
    const float right =
        clear > 0 ? rect_.x + rect_.width - 1 - clear - 2 : rect_.x + 1 + band_width();
    return fit_line(rows_[row], right - (rect_.x + 9), widget_text_measure(engine_, scale));
}

void List::paint(Pixmap& target, const Transform& t) const {
    paint_keeping_clear(target, t, std::nullopt, 0);
}

void List::paint_keeping_clear(Pixmap& target, const Transform& t,
                               std::optional<uint64_t> clear_row, float clear) const {
    const Palette& pal = current_palette();
    const float s = wp::device_scale(t);
    const Rect& r = rect_;
    const auto box = wp::inset_box_path(r, s);
    wp::fill_shape(target, box, pal.background, t);

    const float band = band_width();
    const float rows_bottom = r.y + r.height - 3;
    const Rect clip{r.x + 1, r.y + 3, band, r.height - 6};
    const LineMetrics m = wp::line_metrics(engine_);
    // Rows above the first one that scroll_ reaches are skipped, and the loop ends at the first
    // row whose top falls below the inner bottom.
    for (uint64_t row = static_cast<uint64_t>(std::floor(scroll_ / ROW_HEIGHT)); row < rows_.size();
         ++row) {
        const float top = r.y + 3 + ROW_HEIGHT * static_cast<float>(row) - scroll_;
        if (!(top < rows_bottom)) break;
        // The selection highlight takes priority over the hover highlight.
        if (row == selected_)
            wp::fill_plain_rect(target, row_band(row, band), pal.selection, t);
        else if (row == hovered_)
            wp::fill_plain_rect(target, row_band(row, band), pal.hover, t);
        // Rows beyond styles_ are drawn in the normal style.
        const bool dim = row < styles_.size() && styles_[row] != 0;
        TextEngine::draw_text(engine_.cache(), target,
                              row_text(row, row == clear_row ? clear : 0, s), r.x + 9,
                              top + (ROW_HEIGHT + m.ascent + m.descent) / 2,
                              wp::text_style(engine_, dim ? pal.dim_text : pal.text), t, clip);
    }

    if (has_scroll_bar()) {
        wp::fill_plain_rect(target, {r.x + r.width - 8, r.y + 5, 5, track_height()},
                            pal.scroll_track, t);
        const auto [top, bottom] = thumb_span();
        wp::fill_plain_rect(target, {r.x + r.width - 8, top, 5, bottom - top}, pal.scroll_thumb, t);
    }
    // The outline is stroked last, over the fills, with a width of 1/s so that it stays one device
    // pixel wide.
    wp::stroke_shape(target, box, pal.outline, 1 / s, t);
}

uint8_t List::cursor(float x, float y) const {
    return row_at(x, y) ? CURSOR_POINTING_HAND : CURSOR_ARROW;
}

WidgetResponse List::press(float px, float py) {
    const Rect& r = rect_;
    if (has_scroll_bar()) {
        const auto [top, bottom] = thumb_span();
        // A press on the thumb starts a drag. move works out the scroll from the pointer position
        // and scroll value saved here.
        if (r.x + r.width - 8 <= px && px < r.x + r.width - 3 && top <= py && py < bottom) {
            dragging_ = true;
            drag_start_y_ = py;
            drag_start_scroll_ = scroll_;
            return WidgetResponse::redraw();
        }
        if (r.x + r.width - 9 <= px && px < r.x + r.width && r.y + 3 <= py &&
            py < r.y + r.height - 3) {
            // A page is the view less one row, so one row stays in sight across a page step.
            const float page = view_height() - ROW_HEIGHT;
            set_scroll(py < top ? scroll_ - page : scroll_ + page);
            return WidgetResponse::redraw();
        }
    }
    pressed_ = row_at(px, py);
    if (!pressed_) return WidgetResponse::nothing();
    // The row is selected on press, but it is chosen only on release.
    selected_ = pressed_;
    return WidgetResponse::redraw();
}

WidgetResponse List::release(float px, float py, EditorState& editor) {
    if (dragging_) {
        dragging_ = false;
        return WidgetResponse::redraw();
    }
    // pressed_ is cleared on every release that is not the end of a drag, so a later release
    // cannot choose a stale row.
    const auto pressed = std::exchange(pressed_, std::nullopt);
    if (pressed && row_at(px, py) == pressed) return on_choose_(*pressed, editor);
    return WidgetResponse::nothing();
}

WidgetResponse List::move(float px, float py) {
    if (dragging_) {
        const auto [top, bottom] = thumb_span();
        // Uses the rounded thumb height, as drawn, so the thumb keeps pace with the pointer. The
        // floor of 1 avoids a division by zero.
        const float travel = track_height() - (std::round(top + thumb_height()) - top);
        set_scroll(drag_start_scroll_ + (py - drag_start_y_) * max_scroll() / fl::fmax(travel, 1));
        return WidgetResponse::redraw();
    }
    const auto now = row_at(px, py);
    if (now == hovered_) return WidgetResponse::nothing();
    std::vector<Rect> damage;
    // Only the old and new hovered rows are repainted, across the full inner width, and only the
    // parts that are visible.
    for (const auto& row : {hovered_, now}) {
        if (!row) continue;
        const Rect band = row_band(*row, rect_.width - 2);
        if (band.height > 0) damage.push_back(band);
    }
    hovered_ = now;
    if (damage.empty()) return WidgetResponse::nothing();
    return WidgetResponse::damage(std::move(damage));
}

WidgetResponse List::key(EditorKey key, EditorState& editor) {
    namespace k = editor_key;
    const uint64_t n = rows_.size();
    if (n == 0) return WidgetResponse::nothing();
    // A page is the number of whole rows that fit in the view, and at least one.
    const uint64_t page =
        std::max<uint64_t>(1, static_cast<uint64_t>(std::floor(view_height() / ROW_HEIGHT)));
    const auto sel = selected_;
    uint64_t next = 0;
    switch (key) {
        case k::ENTER:
            if (!sel) return WidgetResponse::nothing();
            return on_choose_(*sel, editor);
        case k::ARROW_UP:
            // With no selection, the movement keys go to the first row, except End.
            next = sel && *sel > 0 ? *sel - 1 : 0;
            break;
        case k::ARROW_DOWN:
            next = sel ? std::min(*sel + 1, n - 1) : 0;
            break;
        case k::HOME:
            next = 0;
            break;
        case k::END:
            next = n - 1;
            break;
        case k::PAGE_UP:
            next = sel && *sel >= page ? *sel - page : 0;
            break;
        case k::PAGE_DOWN:
            next = sel ? std::min(*sel + page, n - 1) : 0;
            break;
        default:
            return WidgetResponse::nothing();
    }
    selected_ = next;
    const float top = ROW_HEIGHT * static_cast<float>(next);
    // Scrolls as little as possible: a row above the view moves to its top, and a row below moves
    // to its bottom edge. The result is clamped as set_scroll would clamp it.
    if (scroll_ > top)
        scroll_ = std::min(max_scroll(), top);
    else if (top + ROW_HEIGHT > scroll_ + view_height())
        scroll_ = std::min(max_scroll(), std::max(0.0f, top + ROW_HEIGHT - view_height()));
    return WidgetResponse::redraw();
}

WidgetResponse List::event(const InputEvent& event, EditorState& editor) {
    namespace ie = input_event;
    if (const auto* e = std::get_if<ie::ButtonDown>(&event.payload))
        return press(e->position.x, e->position.y);
    if (const auto* e = std::get_if<ie::ButtonUp>(&event.payload))
        return release(e->position.x, e->position.y, editor);
    if (const auto* e = std::get_if<ie::PointerMoved>(&event.payload))
        return move(e->position.x, e->position.y);
    if (const auto* e = std::get_if<ie::Wheel>(&event.payload)) {
        const float before = scroll_;
        // Each wheel step scrolls by one row, and a positive dy scrolls up.
        scroll_ = std::min(max_scroll(), std::max(0.0f, scroll_ - ROW_HEIGHT * e->dy));
        if (scroll_ == before) return WidgetResponse::nothing();
        // The rows moved under the pointer; the whole list repaints anyway.
        if (!dragging_) hovered_ = row_at(e->position.x, e->position.y);
        return WidgetResponse::redraw();
    }
    if (const auto* e = std::get_if<ie::Key>(&event.payload))
        return e->pressed ? key(e->key, editor) : WidgetResponse::nothing();
    return WidgetResponse::nothing();
}

}  // namespace fl
