/*
 * Dialog for saving the current preset under a chosen name and folder. for_editor gathers the
 * store's folders, picks a starting folder and builds the dialog with an on_save callback that
 * runs save_as_action. The folder comes from a pop-up List that writes into a SharedCell shared
 * with the dialog; update compares that cell with the folder last shown and damages the folder box
 * when it changed. Submitting hands name and folder to on_save, which answers with either an error
 * string kept in the dialog or a response that closes it or swaps in a replace confirmation. With
 * an external prompt available, tick opens it once and submits the name it returns.
 */
#include "frescoline/save_preset_as.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "frescoline/confirm_dialog.hpp"
#include "frescoline/dialog.hpp"
#include "frescoline/editor/editor_state.hpp"
#include "frescoline/fit_text.hpp"
#include "widget_paint.hpp"

namespace fl {

namespace {

// Shown for the root in the folder box and as the first row of the folder list.
constexpr std::string_view ROOT_NAME = "Uncategorised";

// Equal only at equal length and equal bytes once A–Z are folded; other bytes must match exactly.
bool same_ascii_letters(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// The folder a new preset goes to, which may add the flavour's folder to the list.
std::optional<std::string> initial_folder(const EditorState& editor,
                                          std::vector<std::string>& folders,
                                          std::optional<std::string> fallback) {
    // A preset already in a folder or at the root keeps that place; any other place falls through
    // to the flavour rule.
    if (editor.place) {
        if (const auto* f = editor.place->get_if<PresetPlace::Folder>()) return f->name;
        if (editor.place->get_if<PresetPlace::Uncategorised>()) return std::nullopt;
    }
    // The fallback is used only when neither the place nor a flavour gives an answer.
    if (!editor.flavour_name) return fallback;
    const std::string& flavour = *editor.flavour_name;
    // Folders that clash in letter case may exist on disk: the exact spelling wins.
    if (std::ranges::find(folders, flavour) != folders.end()) return flavour;
    for (const std::string& f : folders)
        if (same_ascii_letters(f, flavour)) return f;
    // An unmatched flavour is added as a choice and the list re-sorted, so it can be picked before
    // the folder exists in the store.
    folders.push_back(flavour);
    sort_names(folders);
    return flavour;
}

std::string saved_notice(std::string_view name) {
    return fmt::format("Saved “{}”", name);
}

WidgetResponse replace_action(const std::string& name, const std::optional<std::string>& folder,
                              EditorState& editor) {
    // Runs after the user confirms replacing; the outcome becomes the editor notice and the dialog
    // closes either way.
    const auto saved = editor.save_preset_as(name, folder);
    editor.set_notice(saved ? saved_notice(name) : saved.error_message());
    return WidgetResponse::close();
}

// Layout inside the dialog.
Rect name_label_rect(const Rect& r) {
    // Label column 52 wide at a margin of 10; the field starts at x + 62 and stops 10 short of the
    // right edge.
    return {r.x + 10, r.y + 10, 52, 20};
}
Rect name_field_rect(const Rect& r) {
    return {r.x + 62, r.y + 10, r.width - 72, 20};
}
Rect folder_label_rect(const Rect& r) {
    return {r.x + 10, r.y + 38, 52, 20};
}
// Vertical step between stacked error lines.
constexpr float ERROR_LINE_PITCH = 15;

Rect error_rect(const Rect& r) {
    // Bottom-aligned with the button row and 22 high; its width is the dialog width less 174.
    return {r.x + 10, r.y + r.height - 10 - 22, r.width - 174, 22};
}

}  // namespace

SaveAnswer save_as_action(const SharedPresetStore& store, const Rect& confirm_rect,
                          const std::string& name, const std::optional<std::string>& folder,
                          EditorState& editor) {
    // The name is trimmed and checked before the store is touched; a bad name returns its message
    // for the dialog to show.
    auto checked = check_preset_name(name);
    if (!checked) return checked.error_message();
    std::string trimmed = std::move(*checked);
    // An existing preset swaps this dialog for a confirmation. The lambda copies name and folder
    // because it runs after this call has returned.
    if (store.exists(PresetRef{trimmed, folder})) {
        std::string message = fmt::format("Replace “{}”?", trimmed);
        return WidgetResponse::replace(std::make_unique<ConfirmDialog>(
            confirm_rect, std::move(message), "Replace",
            [trimmed, folder](EditorState& e) { return replace_action(trimmed, folder, e); }));
    }
    // A new name is saved directly; on failure the message is returned and the dialog stays open.
    const auto saved = editor.save_preset_as(trimmed, folder);
    if (!saved) return saved.error_message();
    editor.set_notice(saved_notice(trimmed));
    return WidgetResponse::close();
}

std::unique_ptr<SavePresetAsDialog> SavePresetAsDialog::for_editor(
    EditorState& editor, const Rect& anchor, std::optional<std::string> fallback_folder) {
    // Without a store there is nothing to save to, so no dialog is made.
    if (!editor.store) return nullptr;
    // A handle copy sharing the editor's store cell.
    const SharedPresetStore store(*editor.store);
    std::string name = editor.preset_name.value_or("New Preset");
    std::vector<std::string> folders;
    for (const FolderListing& entry : store.list())
        if (entry.folder) folders.push_back(*entry.folder);
    std::optional<std::string> folder = initial_folder(editor, folders, std::move(fallback_folder));
    const float w = editor.layout().width, h = editor.layout().height;
    // Both the dialog and its later confirmation are placed against the same anchor within the
    // editor's layout.
    const Rect rect = place_popup(anchor, WIDTH, HEIGHT, w, h);
    const Rect confirm = place_popup(anchor, ConfirmDialog::WIDTH, ConfirmDialog::HEIGHT, w, h);
    // The callback owns copies of the handle and confirm rect, so it still works once for_editor
    // has returned.
    OnSave on_save = [store, confirm](const std::string& n, const std::optional<std::string>& f,
                                      EditorState& e) {
        return save_as_action(store, confirm, n, f, e);
    };
    return std::make_unique<SavePresetAsDialog>(rect, std::move(name), std::move(folder),
                                                std::move(folders), w, h, std::move(on_save));
}

SavePresetAsDialog::SavePresetAsDialog(Rect rect, std::string name,
                                       std::optional<std::string> folder,
                                       std::vector<std::string> folders, float layout_width,
                                       float layout_height, OnSave on_save)
    : name_field_(name_field_rect(rect), std::move(name),
                  [](const std::string&, EditorState&) { return WidgetResponse::nothing(); }),
      folders_(std::move(folders)),
      chosen_folder_(SharedCell<std::optional<std::string>>::make(folder)),
      shown_folder_(std::move(folder)),
      on_save_(std::move(on_save)),
      engine_(ui_text_engine(TextUser::Widgets)),
      rect_(rect),
      layout_width_(layout_width),
      layout_height_(layout_height) {
    name_field_.set_label("Save Preset As");
}

Rect SavePresetAsDialog::folder_box() const {
    return {rect_.x + 62, rect_.y + 38, rect_.width - 72, 20};
}

std::unique_ptr<List> SavePresetAsDialog::folder_list() const {
    // Row 0 is the root and row i is folders_[i - 1].
    std::vector<std::string> rows{std::string(ROOT_NAME)};
    rows.insert(rows.end(), folders_.begin(), folders_.end());
    const Rect box = folder_box();
    // Height covers at most 8 rows plus 6 units of padding.
    const float height =
        static_cast<float>(std::min<size_t>(rows.size(), 8)) * List::ROW_HEIGHT + 6;
    float y = box.y + box.height + 1;
    // Opens below the box when it fits above layout_height_ - 2, otherwise above the box, never
    // higher than y = 2.
    if (y + height > layout_height_ - 2) y = std::max(box.y - 1 - height, 2.0f);
    uint64_t selected = 0;
    // Selects the chosen folder's row (index + 1), or row 0 for the root or for a folder missing
    // from the list.
    if (const auto chosen = chosen_folder()) {
        const auto it = std::find(folders_.begin(), folders_.end(), *chosen);
        if (it != folders_.end()) selected = static_cast<uint64_t>(it - folders_.begin()) + 1;
    }
    auto list = std::make_unique<List>(
        Rect{box.x, y, box.width, height}, std::move(rows),
        [cell = chosen_folder_, folders = folders_](uint64_t row, EditorState&) {
            *cell.borrow_mut() = row == 0 ? std::nullopt : std::optional(folders[row - 1]);
            return WidgetResponse::close();
        });
    list->select_centred(selected);
    return list;
}

WidgetResponse SavePresetAsDialog::submit(EditorState& editor) {
    const std::string name = name_field_.text();
    const std::optional<std::string> folder = chosen_folder();
    SaveAnswer answer = on_save_(name, folder, editor);
    // A string means the save was refused: keep the dialog open and show the message.
    if (auto* message = std::get_if<std::string>(&answer)) {
        error_ = std::move(*message);
        return WidgetResponse::redraw();
    }
    return std::move(std::get<WidgetResponse>(answer));
}

void SavePresetAsDialog::paint(Pixmap& target, const Transform& t) const {
    const Palette& pal = current_palette();
    // Width of one device pixel in layout units.
    const float px = 1 / widget_paint::device_scale(t);
    const Rect& r = rect_;
    draw_dialog_box(target, r, t);
    draw_label(engine_, target, "Name", r.x + 10, name_label_rect(r), pal.dim_text, t);
    name_field_.paint(target, t);
    draw_label(engine_, target, "Folder", r.x + 10, folder_label_rect(r), pal.dim_text, t);

    const Rect box = folder_box();
    stroke_rounded_rect(target, box, pal.outline, px, t);
    const auto chosen = chosen_folder();
    draw_label(engine_, target, chosen ? *chosen : ROOT_NAME, box.x + 6, box, pal.text, t);
    // Chevron centred 10 in from the box's right edge and 10 below its top: a V 6 wide and 3 high.
    const float cr = box.x + box.width - 10, cy = box.y + 10;
    PathBuilder chevron;
    chevron.move_to(cr - 3, cy - 1.5f);
    chevron.line_to(cr, cy + 1.5f);
    chevron.line_to(cr + 3, cy - 1.5f);
    if (const auto path = chevron.finish())
        stroke_path(target, *path, widget_paint::solid(pal.dim_text),
                    Stroke{.width = 1.2f, .miter_limit = 4, .cap = LineCap::round}, t);

    if (error_) draw_lines(engine_, target, error_lines(engine_, *error_, r, t.sx), pal.text, t);
    draw_dialog_buttons(engine_, target, r, "Save", hover_, t);
}

std::vector<PlacedLine> SavePresetAsDialog::error_lines(const TextEngine& engine,
                                                        std::string_view error, const Rect& r,
                                                        float scale) {
    // Beside the buttons first; a longer text also takes the free room above them.
    const float wide = r.width - 20, beside = error_rect(r).width;
    // Candidate layouts in order: one line beside the buttons; one full-width line then one
    // beside; two full-width lines then one beside.
    const std::vector<float> layouts[] = {{beside}, {wide, beside}, {wide, wide, beside}};
    FittedMessage fitted = fit_message(error, layouts, widget_text_measure(engine, scale));
    std::vector<PlacedLine> lines;
    if (fitted.layout == 0) {
        lines.push_back({std::move(fitted.lines[0]), r.x + 10, error_rect(r)});
        return lines;
    }
    // The layout's lines end at the buttons' line; a text may leave its last ones empty.
    const float bottom = r.y + r.height - 10 - 22 - 4;
    const size_t n = layouts[fitted.layout].size();
    for (size_t i = 0; i < fitted.lines.size(); ++i) {
        const float top = bottom - static_cast<float>(n - 1 - i) * ERROR_LINE_PITCH;
        lines.push_back({std::move(fitted.lines[i]),
                         r.x + 10,
                         {r.x + 10, top, i + 1 == n ? beside : wide, ERROR_LINE_PITCH}});
    }
    return lines;
}

uint8_t SavePresetAsDialog::cursor(float x, float y) const {
    return dialog_cursor(rect_, x, y);
}

WidgetResponse SavePresetAsDialog::event(const InputEvent& event, EditorState& editor) {
    namespace ie = input_event;
    if (const auto* e = std::get_if<ie::ButtonDown>(&event.payload)) {
        const float x = e->position.x, y = e->position.y;
        // A click on the field edits it directly unless prompt mode is on, in which case the
        // prompt is opened again.
        if (name_field_.rect().contains(x, y)) {
            if (!name_field_.prompt_mode()) return name_field_.event(event, editor);
            name_field_.open_prompt(editor);
            return WidgetResponse::redraw();
        }
        // The folder list opens as its own widget above the dialog.
        if (folder_box().contains(x, y)) return WidgetResponse::open(folder_list());
        const auto button = dialog_button_at(rect_, x, y);
        if (button == CANCEL_BUTTON) return WidgetResponse::close();
        if (button == ACTION_BUTTON) return submit(editor);
        // Clicks elsewhere in the dialog only redraw.
        return WidgetResponse::redraw();
    }
    if (std::holds_alternative<ie::ButtonUp>(event.payload))
        return name_field_.event(event, editor);
    if (const auto* e = std::get_if<ie::PointerMoved>(&event.payload)) {
        // The field gets moves for drag selection and the buttons get hover; both responses are
        // merged.
        WidgetResponse field = name_field_.event(event, editor);
        WidgetResponse hover = hover_dialog_button(rect_, hover_, e->position.x, e->position.y);
        return WidgetResponse::merge(std::move(hover), std::move(field));
    }
    if (const auto* e = std::get_if<ie::Key>(&event.payload)) {
        // The name typed while the prompt starts is the prompt's: no Enter saves under another.
        if (name_field_.prompt_pending()) return WidgetResponse::nothing();
        if (e->pressed && e->key == editor_key::ENTER) return submit(editor);
        return name_field_.event(event, editor);
    }
    return WidgetResponse::nothing();
}

WidgetUpdate SavePresetAsDialog::update(const EditorState&) {
    std::optional<std::string> chosen = chosen_folder();
    // Damages only the folder box, and only when the cell changed since the last update.
    if (chosen == shown_folder_) return WidgetUpdate::nothing();
    shown_folder_ = std::move(chosen);
    return WidgetUpdate::damage({folder_box()});
}

WidgetResponse SavePresetAsDialog::tick(EditorState& editor) {
    // open_prompt is retried each tick until it succeeds; prompt_asked_ then stops further opens.
    if (!prompt_asked_) {
        if (!name_field_.open_prompt(editor)) return WidgetResponse::nothing();
        prompt_asked_ = true;
    }
    if (!name_field_.prompt_pending()) return WidgetResponse::nothing();
    const PromptAnswer answer = name_field_.poll_prompt();
    // While pending, or after a cancel (no text), the dialog stays for manual editing.
    if (answer.pending || !answer.text) return WidgetResponse::nothing();
    // The prompt's answer fills the field and is submitted as if Save were pressed.
    name_field_.set_text(*answer.text);
    return submit(editor);
}

}  // namespace fl
