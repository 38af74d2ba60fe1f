#pragma once
// The painting routines of the framework's dialogs and the preset browser:
// boxes, labels, buttons and icons, and the placing of a pop-up over an
// anchor. They hold no state; each paints through the transform it is given,
// whose horizontal scale is the device scale. Text is 11 px. [main-thread]
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frescoline-core/palette.hpp"
#include "frescoline-core/pixmap.hpp"
#include "frescoline-model/binding_records.hpp"
#include "frescoline-text/text_engine.hpp"
#include "frescoline/widget.hpp"

namespace fl {

// The rounded box of radius 3 on the rectangle; an empty rectangle draws nothing.
void fill_rounded_rect(Pixmap& target, const Rect& rect, Rgba8 colour, const Transform& transform);
// The same box built on the rectangle inset by width / 2, so the stroke lies inside it.
void stroke_rounded_rect(Pixmap& target, const Rect& rect, Rgba8 colour, float width,
                         const Transform& transform);

// A pop-up of the size centred on the anchor, kept 2 px inside the layout
// (one too large sits at 2), its position on whole pixels.
Rect place_popup(const Rect& anchor, float width, float height, float layout_width,
                 float layout_height);

// The "more" icon: three dots around the centre.
void draw_more_dots(Pixmap& target, float cx, float cy, Rgba8 colour, const Transform& transform);

// One line from x, centred vertically in the rectangle and cut at its edges.
void draw_label(const TextEngine& engine, Pixmap& target, std::string_view text, float x,
                const Rect& rect, Rgba8 colour, const Transform& transform);
// The browser's name for draw_label.
inline void draw_text_in(const TextEngine& engine, Pixmap& target, std::string_view text, float x,
                         const Rect& rect, Rgba8 colour, const Transform& transform) {
    draw_label(engine, target, text, x, rect, colour, transform);
}

// One line of a message: its text, where it starts and the box it is centred and cut in.
struct PlacedLine {
    std::string text;
    float x = 0;
    Rect box;
};
void draw_lines(const TextEngine& engine, Pixmap& target, std::span<const PlacedLine> lines,
                Rgba8 colour, const Transform& transform);

// A dialog button with its label centred; a primary button is filled with
// the selection colour, a hovered one with the hover colour over that.
void draw_button(const TextEngine& engine, Pixmap& target, std::string_view label, const Rect& rect,
                 bool hovered, bool primary, const Transform& transform);

// The half size of the close box's cross.
float close_cross_half_size(const Rect& rect);
void draw_close_box(Pixmap& target, const Rect& rect, bool hovered, const Transform& transform);

// ---- The two buttons at a dialog's bottom right: 0 Cancel, 1 the action ----

inline constexpr uint8_t CANCEL_BUTTON = 0;
inline constexpr uint8_t ACTION_BUTTON = 1;

// 72 x 22, 6 apart, 10 from the dialog's right and bottom edges.
Rect dialog_button_rect(const Rect& dialog, uint8_t button);
std::optional<uint8_t> dialog_button_at(const Rect& dialog, float px, float py);
// Moves the hover to the button under the pointer: nothing when it stays,
// else damage for the button left and the button entered.
WidgetResponse hover_dialog_button(const Rect& dialog, std::optional<uint8_t>& hover, float px,
                                   float py);
// Both buttons, the action one primary.
void draw_dialog_buttons(const TextEngine& engine, Pixmap& target, const Rect& dialog,
                         std::string_view action_label, std::optional<uint8_t> hover,
                         const Transform& transform);
// The dialog's box: background fill, one-device-pixel outline.
void draw_dialog_box(Pixmap& target, const Rect& dialog, const Transform& transform);
// Hand over a button, arrow elsewhere.
uint8_t dialog_cursor(const Rect& dialog, float px, float py);

}  // namespace fl
