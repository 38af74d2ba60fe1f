/*
 * A modal confirmation box showing a message above Cancel and action buttons. The message is
 * fitted again on each paint at the transform's scale, as one line or, if needed, two. Events
 * close the box on Cancel, run the action on the action button or Enter, and track which button is
 * hovered so only that button is repainted.
 */
#include "frescoline/confirm_dialog.hpp"

#include "frescoline/dialog.hpp"
#include "frescoline/fit_text.hpp"

namespace fl {

std::vector<PlacedLine> ConfirmDialog::message_lines(const TextEngine& engine,
                                                     std::string_view message, const Rect& r,
                                                     float scale) {
    // Lines are inset 10 on each side, so a 300-wide dialog gives 280-wide lines. fit_message
    // chooses between one line and two of that width, and fitted.layout 0 means the single-line
    // layout.
    const float w = r.width - 20;
    const std::vector<float> layouts[] = {{w}, {w, w}};
    FittedMessage fitted = fit_message(message, layouts, widget_text_measure(engine, scale));
    // One line where it always was; two share the room above the buttons.
    const std::vector<Rect> boxes =
        fitted.layout == 0
            ? std::vector<Rect>{{r.x + 10, r.y + 10, w, 18}}
            : std::vector<Rect>{{r.x + 10, r.y + 4, w, 18}, {r.x + 10, r.y + 19, w, 18}};
    std::vector<PlacedLine> lines;
    // Each line is drawn from x r.x+10 and clipped to its own box.
    for (size_t i = 0; i < fitted.lines.size(); ++i)
        lines.push_back({std::move(fitted.lines[i]), r.x + 10, boxes[i]});
    return lines;
}

ConfirmDialog::ConfirmDialog(Rect rect, std::string message, std::string action_label,
                             Action action)
    : message_(std::move(message)),
      action_label_(std::move(action_label)),
      action_(std::move(action)),
      engine_(ui_text_engine(TextUser::Widgets)),
      rect_(rect) {}

void ConfirmDialog::paint(Pixmap& target, const Transform& t) const {
    const Palette& pal = current_palette();
    const Rect& r = rect_;
    draw_dialog_box(target, r, t);
    draw_lines(engine_, target, message_lines(engine_, message_, r, t.sx), pal.text, t);
    draw_dialog_buttons(engine_, target, r, action_label_, hover_, t);
}

// A pointing hand over either button, an arrow elsewhere.
uint8_t ConfirmDialog::cursor(float x, float y) const {
    return dialog_cursor(rect_, x, y);
}

WidgetResponse ConfirmDialog::event(const InputEvent& event, EditorState& editor) {
    namespace ie = input_event;
    if (const auto* e = std::get_if<ie::ButtonDown>(&event.payload)) {
        // A click outside both buttons still asks for a redraw but leaves the dialog open.
        const auto button = dialog_button_at(rect_, e->position.x, e->position.y);
        if (button == CANCEL_BUTTON) return WidgetResponse::close();
        // The action's response is returned as is, so the action decides whether the dialog
        // closes.
        if (button == ACTION_BUTTON) return action_(editor);
        return WidgetResponse::redraw();
    }
    if (const auto* e = std::get_if<ie::PointerMoved>(&event.payload))
        return hover_dialog_button(rect_, hover_, e->position.x, e->position.y);
    if (const auto* e = std::get_if<ie::Key>(&event.payload)) {
        // Enter acts like clicking the action button; other keys and key releases do nothing.
        if (e->pressed && e->key == editor_key::ENTER) return action_(editor);
    }
    return WidgetResponse::nothing();
}

}  // namespace fl
