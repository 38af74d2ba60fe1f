/*
 * Routes pointer, wheel, key and focus events for the preset browser. The targets are the close
 * area, the search field, the footer buttons, right-click and three-dot row menus, the two lists,
 * and dragging user presets onto folders. A press on a user preset arms drag_candidate_. Moving
 * past DRAG_THRESHOLD promotes it to drag_, a release drops it, and a new press or focus loss
 * cancels it. Hover state is remembered so that only elements whose look changes are damaged. The
 * lists report picks through folder_choice_ and preset_choice_, which are taken after routing and
 * turned into folder selection or preset loading.
 */
#include <algorithm>
#include <cmath>

#include "browser_menus.hpp"
#include "frescoline/browser.hpp"
#include "frescoline/editor/editor_state.hpp"
#include "widget_paint.hpp"

namespace fl {

namespace {

using namespace input_event;

// Distance in pixels. move compares squared distances against its square, so no square root is
// taken.
constexpr float DRAG_THRESHOLD = 4;

std::optional<uint64_t> take(const SharedCell<std::optional<uint64_t>>& cell) {
    // Reading and clearing happen in one step, so a list's choice is acted on at most once.
    return std::exchange(*cell.borrow_mut(), std::nullopt);
}

bool is_user_preset(const PresetRow& row) {
    // Any row whose place is not the factory place counts as a user preset.
    return row.place.get_if<PresetPlace::Factory>() == nullptr;
}

// The part of a row with the three dots, clear of the list's scroll bar.
bool in_more_zone(const Rect& rows_area, float px) {
    const float right = rows_area.x + rows_area.width;
    // Example: with a rows area from x 0 to 300, px in [270, 292) is in the zone.
    return right - 30 <= px && px < right - 8;
}

std::optional<Rect> clip(const Rect& r, const Rect& area) {
    const float left = std::max(r.x, area.x);
    const float top = std::max(r.y, area.y);
    const float right = std::min(r.x + r.width, area.x + area.width);
    const float bottom = std::min(r.y + r.height, area.y + area.height);
    // Rectangles that only touch at an edge have zero width or height and count as no overlap.
    if (!(right > left && bottom > top)) return std::nullopt;
    return Rect{left, top, right - left, bottom - top};
}

Rect grown(const Rect& r) {
    return {r.x - 2, r.y - 2, r.width + 4, r.height + 4};
}

WidgetResponse with_damage(std::vector<Rect> damage, WidgetResponse response) {
    // With no damage the response passes through unchanged instead of being merged.
    if (damage.empty()) return response;
    return WidgetResponse::merge(WidgetResponse::damage(std::move(damage)), std::move(response));
}

}  // namespace

WidgetResponse PresetBrowser::event(const InputEvent& event, EditorState& editor) {
    if (const auto* d = std::get_if<ButtonDown>(&event.payload)) return press(*d, event, editor);
    if (std::holds_alternative<ButtonUp>(event.payload)) return release(event, editor);
    if (const auto* m = std::get_if<PointerMoved>(&event.payload))
        return move(m->position.x, m->position.y, event, editor);
    if (const auto* w = std::get_if<Wheel>(&event.payload)) {
        // The rows move under a resting pointer: what it hovers changes with them.
        WidgetResponse lists = route_to_lists(event, editor);
        // While a preset is held or armed, the wheel does not change hover state.
        if (drag_ || drag_candidate_) return lists;
        return with_damage(hover_at(w->position.x, w->position.y), std::move(lists));
    }
    if (const auto* k = std::get_if<Key>(&event.payload)) return key(*k, event, editor);
    // A release that happens elsewhere never arrives: the drag ends here.
    if (std::holds_alternative<FocusLost>(event.payload))
        return with_damage(cancel_drag(editor), WidgetResponse::nothing());
    return WidgetResponse::nothing();
}

WidgetResponse PresetBrowser::press(const ButtonDown& down, const InputEvent& event,
                                    EditorState& editor) {
    // A press while a preset is held means its release was missed.
    std::vector<Rect> damage = cancel_drag(editor);
    const float px = down.position.x;
    const float py = down.position.y;
    // The checks run in priority order: close area, search field, footer buttons, right button,
    // then rows.
    if (close_area().contains(px, py)) return WidgetResponse::close();
    if (search_rect().contains(px, py))
        return with_damage(std::move(damage), search_.event(event, editor));
    if (const auto button = footer_button_at(px, py))
        return with_damage(std::move(damage), run_footer_command(footer_labels()[*button], editor));
    // A right press anywhere not handled above tries for a row menu. On an empty spot it just
    // redraws.
    if (down.button == MouseButton::right)
        return with_damage(std::move(damage), open_row_menu(px, py));

    const auto preset = preset_row_at(px, py);
    const bool user_preset = preset && is_user_preset(shown_presets_[*preset]);
    const auto folder = folder_row_at(px, py);
    // Only user presets and user folders have the three-dot zone. A press there on a factory row
    // falls through to ordinary selection.
    if ((user_preset && in_more_zone(preset_rows_area(), px)) ||
        (folder && shown_folders_[*folder].user_folder() && in_more_zone(folder_rows_area(), px)))
        return with_damage(std::move(damage), open_row_menu(px, py));
    // Arming a drag does not stop the press from reaching the lists below, so a press without
    // movement still acts as a click.
    if (user_preset) {
        const PresetRow& row = shown_presets_[*preset];
        // The press point is kept so move can measure how far the pointer has travelled from it.
        drag_candidate_ = PresetDrag{{row.name, place_folder(row.place)}, row.place, px, py};
    }
    return with_damage(std::move(damage), route_to_lists(event, editor));
}

WidgetResponse PresetBrowser::open_row_menu(float px, float py) {
    const std::pair<float, float> layout{layout_width_, layout_height_};
    // Factory presets get no menu.
    if (const auto row = preset_row_at(px, py); row && is_user_preset(shown_presets_[*row])) {
        const PresetRow& preset = shown_presets_[*row];
        auto menu = std::make_unique<List>(
            browser_menus::menu_rect(px, py, 60, layout),
            std::vector<std::string>{"Rename", "Move to…", "Delete"},
            browser_menus::preset_menu_action({{preset.name, place_folder(preset.place)},
                                               preset.place,
                                               shared_,
                                               preset_row_rect(*row),
                                               layout,
                                               {px, py},
                                               confirm_rect()}));
        return WidgetResponse::open(std::move(menu));
    }
    if (const auto row = folder_row_at(px, py)) {
        if (const std::string* folder = shown_folders_[*row].user_folder()) {
            // When the folder is the selected one, the rename menu is told so, and its commit
            // requests the folder again under its new name.
            const bool selected = selected_folder_ == user_place(*folder);
            auto menu = std::make_unique<List>(
                browser_menus::menu_rect(px, py, 42, layout),
                std::vector<std::string>{"Rename", "Delete"},
                browser_menus::folder_menu_action(
                    {*folder, shared_, folder_row_rect(*row), confirm_rect(), selected}));
            return WidgetResponse::open(std::move(menu));
        }
    }
    // A press on no user row opens nothing and only redraws.
    return WidgetResponse::redraw();
}

WidgetResponse PresetBrowser::release(const InputEvent& event, EditorState& editor) {
    // A release with only a candidate armed never became a drag, so it is handled as a normal
    // click release below.
    drag_candidate_.reset();
    if (drag_) {
        // The held preset is moved out and drag_ cleared before drop runs, so the browser no
        // longer counts as holding a preset during the drop.
        const PresetDrag held = std::move(*drag_);
        drag_.reset();
        return drop(held, editor);
    }
    // The search field sees the release, but only the lists' response is returned.
    search_.event(event, editor);
    return route_to_lists(event, editor);
}

// Compares what lies under the point with the stored hover state. It damages each element whose
// state changed, then stores the new state.
std::vector<Rect> PresetBrowser::hover_at(float px, float py) {
    const auto folder = folder_row_at(px, py);
    const auto preset = preset_row_at(px, py);
    const auto button = footer_button_at(px, py);
    const bool close = close_area().contains(px, py);
    std::vector<Rect> damage;
    if (close != close_hovered_) damage.push_back(close_area());
    auto rows_damage = [&](std::optional<uint64_t> old_row, std::optional<uint64_t> new_row,
                           Rect area, auto row_rect) {
        // An unchanged row, including none to none, needs no repaint. Otherwise both the old and
        // the new row are damaged, so one loses its highlight and the other gains it.
        if (old_row == new_row) return;
        for (const auto& row : {old_row, new_row})
            if (row)
                if (auto r = clip(row_rect(*row), area)) damage.push_back(*r);
    };
    rows_damage(hovered_folder_, folder, folder_rows_area(),
                [this](uint64_t r) { return folder_row_rect(r); });
    rows_damage(hovered_preset_, preset, preset_rows_area(),
                [this](uint64_t r) { return preset_row_rect(r); });
    if (button != hovered_button_) {
        if (hovered_button_) damage.push_back(footer_button_rect(*hovered_button_));
        if (button) damage.push_back(footer_button_rect(*button));
    }
    // The point is remembered so rehover can recompute hover after the lists are rebuilt.
    hover_point_ = Position{px, py};
    close_hovered_ = close;
    hovered_folder_ = folder;
    hovered_preset_ = preset;
    hovered_button_ = button;
    return damage;
}

void PresetBrowser::rehover(const EditorState& editor) {
    // Nothing is done until some hover has been recorded. After that, the editor's current pointer
    // position is preferred when known.
    if (!hover_point_) return;
    if (editor.pointer) hover_point_ = Position{editor.pointer->first, editor.pointer->second};
    // Every rebuild redraws the whole browser: the damage is not needed.
    hover_at(hover_point_->x, hover_point_->y);
}

WidgetResponse PresetBrowser::move(float px, float py, const InputEvent& event,
                                   EditorState& editor) {
    if (drag_candidate_) {
        const float dx = px - drag_candidate_->x;
        const float dy = py - drag_candidate_->y;
        // Before a drag starts, the pointer must move more than 4 px. From (100,100), a move to
        // (103,102) gives 9 + 4 = 13 ≤ 16 and stays a click. A move to (103,103) gives 18 > 16 and
        // starts the drag. Once dragging, every move is followed.
        if (drag_ || dx * dx + dy * dy > DRAG_THRESHOLD * DRAG_THRESHOLD) {
            std::vector<Rect> damage;
            if (drag_) {
                // Damaging the old ghost and target erases them at their previous place.
                damage = drag_damage(*drag_);
            } else {
                // The more dots go while a preset is held.
                add_hovered_rows(damage);
                // The press that armed the drag must not choose a row later.
                release_lists(editor);
            }
            // The drag keeps the candidate's preset and place but takes the current pointer
            // position.
            drag_ = PresetDrag{drag_candidate_->preset, drag_candidate_->place, px, py};
            for (const Rect& r : drag_damage(*drag_)) damage.push_back(r);
            return damage.empty() ? WidgetResponse::nothing()
                                  : WidgetResponse::damage(std::move(damage));
        }
    }

    // Moves under the threshold, or with nothing armed, get ordinary hover, search and list
    // handling.
    std::vector<Rect> damage = hover_at(px, py);
    WidgetResponse hover =
        damage.empty() ? WidgetResponse::nothing() : WidgetResponse::damage(std::move(damage));
    WidgetResponse field = search_.event(event, editor);
    WidgetResponse lists = route_to_lists(event, editor);
    return WidgetResponse::merge(WidgetResponse::merge(std::move(hover), std::move(field)),
                                 std::move(lists));
}

WidgetResponse PresetBrowser::key(const Key& k, const InputEvent& event, EditorState& editor) {
    // Key releases are ignored.
    if (!k.pressed) return WidgetResponse::nothing();
    switch (k.key) {
        case editor_key::ENTER:
        case editor_key::ARROW_UP:
        case editor_key::ARROW_DOWN:
        case editor_key::PAGE_UP:
        case editor_key::PAGE_DOWN: {
            WidgetResponse response = presets_.event(event, editor);
            // Navigation keys go to the preset list only. If the list reported a choice during
            // this event, that row is loaded instead of returning the list's response.
            if (const auto row = take(preset_choice_)) return load_row(*row, editor);
            return response;
        }
        default:
            break;
    }
    WidgetResponse response = search_.event(event, editor);
    // Other keys go to the search field. The preset list is rebuilt only when the text actually
    // changed, so keys that leave it as is cost nothing.
    if (search_.text() == query_) return response;
    query_ = search_.text();
    rebuild_presets(editor);
    return WidgetResponse::redraw();
}

WidgetResponse PresetBrowser::route_to_lists(const InputEvent& event, EditorState& editor) {
    WidgetResponse response;
    const Position* at = nullptr;
    if (const auto* d = std::get_if<ButtonDown>(&event.payload)) at = &d->position;
    if (const auto* w = std::get_if<Wheel>(&event.payload)) at = &w->position;
    // Presses and wheel turns go only to the list under the point. Events without a position, such
    // as releases and moves, go to both lists.
    if (at) {
        if (folder_list_rect().contains(at->x, at->y))
            response = folders_.event(event, editor);
        else if (preset_list_rect().contains(at->x, at->y))
            response = presets_.event(event, editor);
    } else {
        WidgetResponse first = folders_.event(event, editor);
        WidgetResponse second = presets_.event(event, editor);
        response = WidgetResponse::merge(std::move(first), std::move(second));
    }
    // A folder pick is handled before a preset pick made in the same event.
    if (const auto row = take(folder_choice_)) return choose_folder(*row, editor);
    if (const auto row = take(preset_choice_)) return load_row(*row, editor);
    return response;
}

WidgetResponse PresetBrowser::choose_folder(uint64_t row, EditorState& editor) {
    // A header row or an out-of-range row selects nothing. The folder list is rebuilt so its
    // highlight matches the selection again.
    if (row >= shown_folders_.size() || shown_folders_[row].get_if<FolderRow::Header>()) {
        rebuild_folders(editor);
        return WidgetResponse::redraw();
    }
    // A row with a place selects that place and starts it with an empty search.
    if (const PresetPlace* place = shown_folders_[row].place()) {
        selected_folder_ = *place;
        reset_search();
        rebuild_both(editor);
        return WidgetResponse::redraw();
    }
    // A row without a place creates a folder through the store. If that fails, the error becomes
    // the notice.
    Result<std::string> made = shared_.borrow_mut()->store->new_folder();
    if (!made) {
        BrowserShared::set_notice(shared_, made.error_message());
        rebuild_folders(editor);
        return WidgetResponse::redraw();
    }
    const std::string name = *made;
    BrowserShared::set_notice(shared_, std::nullopt);
    selected_folder_ = user_place(name);
    reset_search();
    rebuild_both(editor);
    // The new folder's row is found so the rename field can be placed over it. j stays 0 if the
    // name is not shown.
    uint64_t j = 0;
    for (uint64_t i = 0; i < shown_folders_.size(); ++i)
        if (const std::string* f = shown_folders_[i].user_folder(); f && *f == name) {
            j = i;
            break;
        }
    // select_after is true, so the new folder stays selected under whatever name the user commits.
    return WidgetResponse::open(
        browser_menus::prompting(rename_field(shared_, folder_row_rect(j), name, true), editor));
}

void PresetBrowser::release_lists(EditorState& editor) {
    // The release lands far outside every list, so a list holding a press lets go without picking
    // a row. Any choice it still reports is then discarded.
    const InputEvent nowhere{ButtonUp{{}, {-1e9f, -1e9f}, {}}};
    folders_.event(nowhere, editor);
    presets_.event(nowhere, editor);
    take(folder_choice_);
    take(preset_choice_);
}

// These rows gain or lose their three dots when a drag starts or ends, so they are repainted.
void PresetBrowser::add_hovered_rows(std::vector<Rect>& damage) const {
    if (hovered_folder_)
        if (auto r = clip(folder_row_rect(*hovered_folder_), folder_rows_area()))
            damage.push_back(*r);
    if (hovered_preset_)
        if (auto r = clip(preset_row_rect(*hovered_preset_), preset_rows_area()))
            damage.push_back(*r);
}

std::vector<Rect> PresetBrowser::cancel_drag(EditorState& editor) {
    std::vector<Rect> damage;
    const bool held = drag_candidate_ || drag_;
    drag_candidate_.reset();
    if (drag_) {
        damage = drag_damage(*drag_);
        drag_.reset();
        // The hovered rows get their more dots back.
        add_hovered_rows(damage);
    }
    // The lists are released only when a press was actually held.
    if (held) release_lists(editor);
    return damage;
}

std::optional<DropTarget> PresetBrowser::drop_target(const PresetDrag& drag) const {
    if (!folder_rows_area().contains(drag.x, drag.y)) return std::nullopt;
    const auto row = folder_row_at(drag.x, drag.y);
    if (!row) return std::nullopt;
    const PresetPlace* place = shown_folders_[*row].place();
    // A drop needs a folder row with a place that is not factory and differs from the preset's
    // current place.
    if (!place || place->get_if<PresetPlace::Factory>() || *place == drag.place)
        return std::nullopt;
    return DropTarget{*row, place_folder(*place)};
}

Rect PresetBrowser::drag_ghost_rect(const PresetDrag& drag, float scale) const {
    // The ghost is the text width plus 12, and 18 high. It sits 10 px right of the pointer and 9
    // px above it, clamped inside rect_. Example: rect_ at x 0 with width 400, pointer x 380 and w
    // 100 gives left = min(390, 299) = 299.
    const float t = TextEngine::measure(engine_.cache(), *engine_.face(), drag.preset.name,
                                        widget_paint::TEXT_SIZE, scale);
    const float w = t + 12;
    const float left = std::min(drag.x + 10, rect_.x + rect_.width - 1 - w);
    const float top = std::max(rect_.y + 1, std::min(drag.y - 9, rect_.y + rect_.height - 19));
    return Rect{left, top, w, 18};
}

std::vector<Rect> PresetBrowser::drag_damage(const PresetDrag& drag) const {
    std::vector<Rect> damage;
    // The grown margin covers the ghost and the target highlight painted around their rectangles.
    damage.push_back(grown(drag_ghost_rect(drag, 1)));
    if (const auto target = drop_target(drag))
        damage.push_back(grown(folder_row_rect(target->row)));
    return damage;
}

WidgetResponse PresetBrowser::drop(const PresetDrag& drag, EditorState& editor) {
    release_lists(editor);
    const auto target = drop_target(drag);
    // Without a valid target, the redraw still erases the ghost.
    if (!target) return WidgetResponse::redraw();
    Result<void> moved = shared_.borrow_mut()->store->move_to(drag.preset, target->folder);
    if (!moved) {
        BrowserShared::set_notice(shared_, moved.error_message());
    } else {
        // When the dragged preset is the one loaded in the editor, the editor's place follows it
        // to the new folder.
        if (editor.place == drag.place && editor.preset_name == drag.preset.name)
            editor.place = user_place(target->folder);
        // The browser switches to the target folder, so the moved preset stays in view.
        selected_folder_ = user_place(target->folder);
        BrowserShared::set_notice(shared_, std::nullopt);
    }
    rebuild_both(editor);
    return WidgetResponse::redraw();
}

}  // namespace fl
