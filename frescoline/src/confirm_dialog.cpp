#include "frescoline/confirm_dialog.hpp"

#include "frescoline/dialog.hpp"

namespace fl {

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
    draw_label(engine_, target, message_, r.x + 10, {r.x + 10, r.y + 10, r.width - 20, 18},
               pal.text, t);
    draw_dialog_buttons(engine_, target, r, action_label_, hover_, t);
}

uint8_t ConfirmDialog::cursor(float x, float y) const {
    return dialog_cursor(rect_, x, y);
}

WidgetResponse ConfirmDialog::event(const InputEvent& event, EditorState& editor) {
    namespace ie = input_event;
    if (const auto* e = std::get_if<ie::ButtonDown>(&event.payload)) {
        const auto button = dialog_button_at(rect_, e->position.x, e->position.y);
        if (button == CANCEL_BUTTON) return WidgetResponse::close();
        if (button == ACTION_BUTTON) return action_(editor);
        return WidgetResponse::redraw();
    }
    if (const auto* e = std::get_if<ie::PointerMoved>(&event.payload))
        return hover_dialog_button(rect_, hover_, e->position.x, e->position.y);
    if (const auto* e = std::get_if<ie::Key>(&event.payload)) {
        if (e->pressed && e->key == editor_key::ENTER) return action_(editor);
    }
    return WidgetResponse::nothing();
}

}  // namespace fl
