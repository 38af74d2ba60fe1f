/*
 * Carries out preset-browser actions: loading a shown row into the editor, running a footer button
 * by its label, placing the export menu, and opening the save-as dialog. Each path sets or clears
 * a notice and returns a response that redraws, opens a widget or does nothing. Export, Import and
 * Share depend on preset_io_ and are ignored without it.
 */
#include <fmt/format.h>

#include <algorithm>

#include "browser_menus.hpp"
#include "frescoline/browser.hpp"
#include "frescoline/editor/editor_state.hpp"
#include "frescoline/preset.hpp"
#include "frescoline/save_preset_as.hpp"

namespace fl {

WidgetResponse PresetBrowser::load_row(uint64_t index, EditorState& editor) {
    // An index past the shown rows, such as a stale choice after a rebuild, loads nothing.
    if (index >= shown_presets_.size()) return WidgetResponse::nothing();
    const PresetRow row = shown_presets_[index];
    // The shared record is borrowed only inside this lambda, so that borrow has ended before the
    // editor applies the row and the notice is set on shared_.
    const auto text = [&] {
        const auto shared = shared_.borrow();
        return read_preset_row(row, shared->factory, *shared->store);
    }();
    BrowserShared::set_notice(shared_, editor.apply_preset_row(row, text));
    return WidgetResponse::redraw();
}

WidgetResponse PresetBrowser::run_footer_command(std::string_view label, EditorState& editor) {
    if (label == "Save As…") return open_save_as(editor);
    if (label == "Random" || label == "Init") {
        if (label == "Random")
            editor.random_preset();
        else
            editor.init_preset();
        BrowserShared::set_notice(shared_, std::nullopt);
        return WidgetResponse::redraw();
    }
    if (label == "Save") {
        SaveOutcome saved = editor.save_preset();
        // A preset that has no name yet cannot be saved in place, so Save falls back to the Save
        // As dialog.
        if (std::holds_alternative<SaveOutcome::NeedsName>(saved.outcome))
            return open_save_as(editor);
        if (const auto* failed = std::get_if<SaveOutcome::Failed>(&saved.outcome))
            BrowserShared::set_notice(shared_, failed->message);
        else
            editor.set_notice(fmt::format("Saved “{}”", editor.preset_name.value_or("")));
        return WidgetResponse::redraw();
    }
    // The remaining labels need preset_io_. Without it they return nothing.
    if (!preset_io_) return WidgetResponse::nothing();
    if (label == "Export") {
        return WidgetResponse::open(std::make_unique<List>(
            export_menu_rect(), std::vector<std::string>{"This preset…", "All user presets…"},
            browser_menus::export_menu_action(preset_io_, shared_)));
    }
    if (label == "Import") {
        preset_io_->import_file();
        return WidgetResponse::redraw();
    }
    if (label == "Share") {
        const auto [name, text] = editor.export_preset_text();
        const std::optional<std::string> failed = preset_io_->share(text);
        BrowserShared::set_notice(shared_, failed ? *failed : std::string("Link copied"));
        return WidgetResponse::redraw();
    }
    return WidgetResponse::nothing();
}

Rect PresetBrowser::export_menu_rect() const {
    const std::vector<std::string> labels = footer_labels();
    const auto at = std::find(labels.begin(), labels.end(), "Export");
    // This is the fallback anchor near the bottom-left corner, used when Export is not among the
    // footer labels.
    Rect anchor{rect_.x + 1, rect_.y + rect_.height - 29, 0, 0};
    if (at != labels.end()) anchor = footer_button_rect(static_cast<size_t>(at - labels.begin()));
    float top = anchor.y - 42;
    // The 42-high menu sits just above its anchor. If it would reach past layout_height_ - 2, it
    // moves up another 42, but never above 2. Example: anchor.y 500 gives top 458. With a layout
    // height of 480, 458 + 42 = 500 > 478, so top becomes 416.
    if (top + 42 > layout_height_ - 2) top = std::max(top - 42, 2.0f);
    // Left is clamped into [2, layout_width_ - 152]. Example: anchor.x 300 with width 400 gives
    // left 248.
    const float left = std::max(std::min(anchor.x, layout_width_ - 152), 2.0f);
    return {left, top, browser_menus::MENU_WIDTH, 42};
}

WidgetResponse PresetBrowser::open_save_as(EditorState& editor) {
    auto dialog = SavePresetAsDialog::for_editor(editor, rect_, place_folder(selected_folder_));
    // for_editor can return no dialog, and then nothing opens.
    if (!dialog) return WidgetResponse::nothing();
    return WidgetResponse::open(std::move(dialog));
}

}  // namespace fl
