/*
 * Builds the popups that the preset browser opens and places them in the layout. These are the row
 * menus for user presets and folders, the export menu, rename fields, the move-to menu and delete
 * confirmations. Each popup captures the shared browser record. Its action changes the store
 * through change_store, which raises refresh so the browser rebuilds later. It then updates the
 * editor's place or name when the changed preset or folder is the loaded one, and sets or clears
 * the notice. Renames and moves can leave pending_folder for the browser to select.
 */
#include "browser_menus.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "frescoline-base/unicode.hpp"
#include "frescoline/confirm_dialog.hpp"
#include "frescoline/dialog.hpp"
#include "frescoline/editor/editor_state.hpp"
#include "frescoline/preset_library.hpp"

namespace fl {

namespace {

constexpr float ROW = List::ROW_HEIGHT;

// The loaded preset is identified by both its place and its name.
bool is_current(const EditorState& editor, const PresetRef& preset, const PresetPlace& place) {
    return editor.place == place && editor.preset_name == preset.name;
}

// Store changes happen under the shared record's exclusive borrow; the
// browser rebuilds its lists at its next refresh.
template <typename F>
auto change_store(const BrowserSharedCell& shared, F&& change) {
    // The exclusive borrow is held while change runs, so change must not borrow shared itself.
    auto record = shared.borrow_mut();
    auto result = change(*record->store);
    // refresh is raised even when the change fails.
    record->refresh = true;
    return result;
}

void show(const BrowserSharedCell& shared, std::optional<std::string> notice) {
    BrowserShared::set_notice(shared, std::move(notice));
}

}  // namespace

namespace browser_menus {

Rect menu_rect(float px, float py, float height, std::pair<float, float> layout_size) {
    const auto [w, h] = layout_size;
    // x is clamped so the menu stays 2 px inside both sides. The menu opens below the point unless
    // it would pass h - 2, in which case it opens above. Example: h 480, py 450, height 60 gives
    // 510 > 478, so y is 390.
    const float x = std::max(std::min(px, w - 2 - MENU_WIDTH), 2.0f);
    const float y = py + height > h - 2 ? std::max(py - height, 2.0f) : py;
    return {x, y, MENU_WIDTH, height};
}

std::unique_ptr<TextField> prompting(std::unique_ptr<TextField> field, EditorState& editor) {
    // The prompt is opened before the field is returned, so it starts out editing.
    field->open_prompt(editor);
    return field;
}

List::OnChoose preset_menu_action(PresetMenu menu) {
    return [menu = std::move(menu)](uint64_t row, EditorState& editor) {
        // Row 0 is Rename, row 1 is Move to…, and any other row deletes, matching the labels built
        // in open_row_menu.
        if (row == 0)
            return WidgetResponse::replace(prompting(
                PresetBrowser::rename_preset_field(menu.shared, menu.row, menu.preset, menu.place),
                editor));
        if (row == 1)
            return WidgetResponse::replace(
                PresetBrowser::move_to_menu(menu.shared, menu.pointer, menu.preset, menu.place,
                                            menu.layout_size.first, menu.layout_size.second));
        return WidgetResponse::replace(PresetBrowser::confirm_delete_preset(
            menu.shared, menu.confirm, menu.preset, menu.place));
    };
}

List::OnChoose folder_menu_action(FolderMenu menu) {
    return [menu = std::move(menu)](uint64_t row, EditorState& editor) {
        // Row 0 renames and any other row deletes.
        if (row == 0)
            return WidgetResponse::replace(prompting(
                PresetBrowser::rename_field(menu.shared, menu.row, menu.folder, menu.select_after),
                editor));
        return WidgetResponse::replace(
            PresetBrowser::confirm_delete_folder(menu.shared, menu.confirm, menu.folder));
    };
}

List::OnChoose export_menu_action(std::shared_ptr<PresetIo> io, BrowserSharedCell shared) {
    return [io = std::move(io), shared = std::move(shared)](uint64_t row, EditorState& editor) {
        // Row 0 exports the loaded preset as a file named "<name>.preset".
        if (row == 0) {
            auto [name, text] = editor.export_preset_text();
            io->export_file(fmt::format("{}.{}", name, "preset"), std::move(text));
            return WidgetResponse::close();
        }
        LibraryText library;
        // Without an editor store, the library is left as constructed.
        if (editor.store) library = write_library(*shared.borrow()->store, editor.identity);
        if (library.count > 0) {
            io->export_file("User presets.presetbank", std::move(library.text));
        } else {
            // With nothing to export, a notice is posted and refresh raised so the browser shows
            // it.
            auto record = shared.borrow_mut();
            record->notice = "No user presets to export";
            record->refresh = true;
        }
        return WidgetResponse::close();
    };
}

}  // namespace browser_menus

std::unique_ptr<TextField> PresetBrowser::rename_field(const BrowserSharedCell& shared, Rect row,
                                                       std::string folder, bool select_after) {
    auto commit = [shared, old = folder, select_after](const std::string& text,
                                                       EditorState& editor) {
        Result<void> renamed =
            change_store(shared, [&](PresetStore& s) { return s.rename_folder(old, text); });
        // A failed rename returns redraw instead of close, with the error as the notice.
        if (!renamed) {
            show(shared, renamed.error_message());
            return WidgetResponse::redraw();
        }
        // The editor's place and the pending selection use the trimmed name.
        const std::string name(unicode::trim(text));
        if (editor.place == user_place(old)) editor.place = user_place(name);
        auto record = shared.borrow_mut();
        record->notice.reset();
        if (select_after) record->pending_folder = user_place(name);
        return WidgetResponse::close();
    };
    auto field = std::make_unique<TextField>(row, std::move(folder), std::move(commit));
    field->set_label("Folder Name");
    return field;
}

std::unique_ptr<TextField> PresetBrowser::rename_preset_field(const BrowserSharedCell& shared,
                                                              Rect row, PresetRef preset,
                                                              PresetPlace place) {
    std::string name = preset.name;
    auto commit = [shared, preset = std::move(preset), place = std::move(place)](
                      const std::string& text, EditorState& editor) {
        Result<void> renamed =
            change_store(shared, [&](PresetStore& s) { return s.rename(preset, text); });
        if (!renamed) {
            show(shared, renamed.error_message());
            return WidgetResponse::redraw();
        }
        if (is_current(editor, preset, place))
            editor.preset_name = std::string(unicode::trim(text));
        show(shared, std::nullopt);
        return WidgetResponse::close();
    };
    auto field = std::make_unique<TextField>(row, std::move(name), std::move(commit));
    field->set_label("Preset Name");
    return field;
}

std::unique_ptr<List> PresetBrowser::move_to_menu(const BrowserSharedCell& shared,
                                                  std::pair<float, float> pointer, PresetRef preset,
                                                  PresetPlace place, float layout_width,
                                                  float layout_height) {
    // The first target is nullopt, the place with no folder, followed by each listed folder. The
    // preset's own folder is then erased, so it is never offered.
    std::vector<std::optional<std::string>> targets{std::nullopt};
    for (const FolderListing& entry : shared.borrow()->store->list())
        if (entry.folder) targets.push_back(entry.folder);
    std::erase(targets, preset.folder);

    // However many folders there are, the menu stays inside the layout and scrolls.
    const float fit = std::max(1.0f, std::floor((layout_height - 4 - 6) / ROW));
    const float rows = std::min(std::max(1.0f, static_cast<float>(targets.size())), fit);
    const Rect rect = browser_menus::menu_rect(pointer.first, pointer.second, ROW * rows + 6,
                                               {layout_width, layout_height});

    std::vector<std::string> labels = move_target_labels(targets);
    auto action = [targets = std::move(targets), preset = std::move(preset),
                   place = std::move(place), shared](uint64_t row, EditorState& editor) {
        // The row indexes targets, in the same order as the labels built from them.
        const std::optional<std::string>& target = targets[row];
        Result<void> moved =
            change_store(shared, [&](PresetStore& s) { return s.move_to(preset, target); });
        if (moved) {
            if (is_current(editor, preset, place)) editor.place = user_place(target);
            auto record = shared.borrow_mut();
            record->notice.reset();
            // pending_folder asks the browser to show the target folder after the move.
            record->pending_folder = user_place(target);
        } else {
            show(shared, moved.error_message());
        }
        return WidgetResponse::close();
    };
    return std::make_unique<List>(rect, std::move(labels), std::move(action));
}

std::unique_ptr<Widget> PresetBrowser::confirm_delete_folder(const BrowserSharedCell& shared,
                                                             Rect rect, std::string folder) {
    size_t count = 0;
    {
        // The listing's borrow ends with this block, before the dialog is built.
        const std::vector<FolderListing> listing = shared.borrow()->store->list();
        if (const FolderListing* entry = find_folder_listing(listing, folder))
            count = entry->names.size();
    }
    // The message depends on the preset count: none, one, or several, as in "Delete “Pads” and its
    // 3 presets?".
    std::string message = count == 0 ? fmt::format("Delete “{}”?", folder)
                          : count == 1
                              ? fmt::format("Delete “{}” and its preset?", folder)
                              : fmt::format("Delete “{}” and its {} presets?", folder, count);
    auto action = [shared, folder](EditorState& editor) {
        Result<void> deleted =
            change_store(shared, [&](PresetStore& s) { return s.delete_folder(folder); });
        if (deleted) {
            // If the editor's preset lived in the deleted folder, its place is cleared.
            if (editor.place == user_place(folder)) editor.place.reset();
            show(shared, fmt::format("Deleted “{}”", folder));
        } else {
            show(shared, deleted.error_message());
        }
        return WidgetResponse::close();
    };
    return std::make_unique<ConfirmDialog>(rect, std::move(message), "Delete", std::move(action));
}

std::unique_ptr<Widget> PresetBrowser::confirm_delete_preset(const BrowserSharedCell& shared,
                                                             Rect rect, PresetRef preset,
                                                             PresetPlace place) {
    std::string message = fmt::format("Delete “{}”?", preset.name);
    auto action = [shared, preset = std::move(preset),
                   place = std::move(place)](EditorState& editor) {
        Result<void> deleted =
            change_store(shared, [&](PresetStore& s) { return s.delete_preset(preset); });
        if (deleted) {
            // Deleting the loaded preset clears the editor's place but keeps its contents.
            if (is_current(editor, preset, place)) editor.place.reset();
            show(shared, fmt::format("Deleted “{}”", preset.name));
        } else {
            show(shared, deleted.error_message());
        }
        return WidgetResponse::close();
    };
    return std::make_unique<ConfirmDialog>(rect, std::move(message), "Delete", std::move(action));
}

Rect PresetBrowser::confirm_rect() const {
    // The confirmation is 260 × 74, placed by place_popup relative to rect_ within the layout.
    return place_popup(rect_, 260, 74, layout_width_, layout_height_);
}

}  // namespace fl
