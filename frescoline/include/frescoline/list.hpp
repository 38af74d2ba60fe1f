#pragma once
// The one-column scrolling list of text rows behind every menu and list of
// the framework: selection, hover, a draggable scroll bar, wheel and keys,
// and a callback for the chosen row. It stands alone as an overlay or sits
// inside another widget that forwards its events. [main-thread]
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frescoline-text/text_engine.hpp"
#include "frescoline/widget.hpp"

namespace fl {

class List final : public Widget {
public:
    static constexpr float ROW_HEIGHT = 18;

    // Called with the chosen row, which is always below the row count.
    using OnChoose = std::function<WidgetResponse(uint64_t row, EditorState& editor)>;

    List(Rect rect, std::vector<std::string> rows, OnChoose on_choose);

    // Selects the row and scrolls it to the middle of the view; a row beyond
    // the list changes nothing.
    void select_centred(uint64_t index);
    // One byte per row; a missing byte is 0. Rows of style 0 are drawn in the
    // normal text colour, any other style dimmed.
    void set_styles(std::vector<uint8_t> styles);

    std::optional<uint64_t> selected() const { return selected_; }
    std::optional<uint64_t> hovered() const { return hovered_; }
    const std::vector<std::string>& rows() const { return rows_; }
    float scroll() const { return scroll_; }
    float max_scroll() const;
    bool has_scroll_bar() const;
    // The row under a point, as presses, moves and the cursor see it.
    std::optional<uint64_t> row_at(float px, float py) const;
    // The scroll bar thumb's top and bottom, on whole pixels.
    std::pair<float, float> thumb_span() const;

    Rect rect() const override { return rect_; }
    void paint(Pixmap& target, const Transform& transform) const override;
    // The same, with the text of row `row` ending `clear` before the right edge of
    // the rows, where the list's owner draws over that row.
    void paint_keeping_clear(Pixmap& target, const Transform& transform,
                             std::optional<uint64_t> row, float clear) const;
    // A row's label as drawn: cut at its end with "…" where it is too long.
    std::string row_text(uint64_t row, float clear, float scale) const;
    uint8_t cursor(float x, float y) const override;
    WidgetResponse event(const InputEvent& event, EditorState& editor) override;
    std::optional<Rect> opaque_rect() const override { return boxed_opaque_rect(rect_); }

private:
    float view_height() const { return rect_.height - 6; }
    float content_height() const { return ROW_HEIGHT * static_cast<float>(rows_.size()); }
    float track_height() const { return rect_.height - 10; }
    float thumb_height() const;
    float band_width() const { return rect_.width - (has_scroll_bar() ? 10.0f : 2.0f); }
    // The row's band clipped to the rows area, `width` wide.
    Rect row_band(uint64_t row, float width) const;
    void set_scroll(float scroll);
    WidgetResponse press(float px, float py);
    WidgetResponse release(float px, float py, EditorState& editor);
    WidgetResponse move(float px, float py);
    WidgetResponse key(EditorKey key, EditorState& editor);

    std::optional<uint64_t> selected_;
    std::optional<uint64_t> hovered_;
    std::optional<uint64_t> pressed_;
    std::vector<std::string> rows_;
    std::vector<uint8_t> styles_;
    TextEngine engine_;
    OnChoose on_choose_;
    Rect rect_;
    bool dragging_ = false;
    float drag_start_y_ = 0;
    float drag_start_scroll_ = 0;
    float scroll_ = 0;
};

}  // namespace fl
