/*
 * Shows the preset browser: a search field, a folder list and a preset list side by side, a notice
 * line with footer buttons below, and a drag ghost while a preset is dragged onto a folder. Its
 * lists only record clicked rows in choice cells; the store, the factory table, the notice, a
 * pending folder and a refresh flag live in one shared cell that other parts of the browser can
 * reach. The constructor and `update` both end in `rebuild_both`, which re-reads the store listing
 * and rebuilds both lists. `update` compares a snapshot of the editor's preset and notice with the
 * last one seen to decide between nothing, a notice-only repaint and a full rebuild.
 */
#include "frescoline/browser.hpp"

#include <algorithm>
#include <cmath>

#include "frescoline-base/numeric.hpp"
#include "frescoline/dialog.hpp"
#include "frescoline/editor/editor_state.hpp"
#include "frescoline/fit_text.hpp"
#include "widget_paint.hpp"

namespace fl {

namespace {

// A row's more zone starts this far before the right edge of its rows area.
constexpr float MORE_ZONE_CLEAR = 30;

// Shared by both lists' callbacks: a click only records the row in the cell and asks for a redraw.
WidgetResponse remember_choice(const SharedCell<std::optional<uint64_t>>& cell, uint64_t row) {
    *cell.borrow_mut() = row;
    return WidgetResponse::redraw();
}

// The first place the browser shows when the editor names no place.
PresetPlace initial_folder(const EditorState& editor, const PresetStore& store,
                           std::span<const FactoryPreset> factory) {
    // Precedence: the editor's place, then the first row with the editor's preset name (factory
    // rows come before store rows), then the first factory category, then the root.
    if (editor.place) return *editor.place;
    if (editor.preset_name) {
        for (const PresetRow& row : collect_preset_entries(factory, store.list()))
            if (row.name == *editor.preset_name) return row.place;
    }
    if (!factory.empty()) return {PresetPlace::Factory{factory.front().category}};
    return {PresetPlace::Uncategorised{}};
}

// The browser reads the search text itself; Enter goes to the preset list.
TextField empty_search(Rect rect) {
    // Its commit callback does nothing.
    return TextField(rect, "", [](const std::string&, EditorState&) { return WidgetResponse{}; });
}

bool has_place_row(const std::vector<FolderRow>& rows, const PresetPlace& place) {
    // Rows whose place() is null, such as headers, never match.
    return std::any_of(rows.begin(), rows.end(), [&](const FolderRow& r) {
        return r.place() != nullptr && *r.place() == place;
    });
}

}  // namespace

void BrowserShared::set_notice(const SharedCell<BrowserShared>& shared,
                               std::optional<std::string> text) {
    shared.borrow_mut()->notice = std::move(text);
}

// `update` compares this with the editor's current one to see what changed since the last refresh.
PresetSnapshot PresetBrowser::snapshot_current(const EditorState& editor) {
    return {editor.preset_name, editor.place, editor.notice};
}

std::unique_ptr<PresetBrowser> PresetBrowser::open(const EditorState& editor) {
    // With no store, no browser is opened.
    if (!editor.store) return nullptr;
    const float lw = editor.layout().width;
    const float lh = editor.layout().height;
    // An 8 px margin on each side, capped at 520 x 320 and centred. For a 600 x 400 layout the
    // rect is 520 x 320 at (40, 40); a 400-wide layout gives width 384 at x 8.
    const float w = fl::fmin(lw - 16, 520.0f);
    const float h = fl::fmin(lh - 16, 320.0f);
    const Rect rect{round_half_away((lw - w) / 2), round_half_away((lh - h) / 2), w, h};
    // Copies of a SharedPresetStore share the store, so the browser works on the editor's store.
    return std::make_unique<PresetBrowser>(rect, std::make_unique<SharedPresetStore>(*editor.store),
                                           editor.factory, editor);
}

PresetBrowser::PresetBrowser(Rect rect, std::unique_ptr<PresetStore> store,
                             std::span<const FactoryPreset> factory, const EditorState& editor)
    : folders_(Rect{}, {}, nullptr),
      presets_(Rect{}, {}, nullptr),
      search_(empty_search(Rect{})),
      selected_folder_(initial_folder(editor, *store, factory)),
      shared_(BrowserSharedCell::make(
          BrowserShared{std::nullopt, std::nullopt, std::move(store), factory, false})),
      folder_choice_(ChoiceCell::make()),
      preset_choice_(ChoiceCell::make()),
      engine_(ui_text_engine(TextUser::Widgets)),
      rect_(rect),
      layout_width_(editor.layout().width),
      layout_height_(editor.layout().height),
      preset_io_(editor.preset_io) {
    // The field was built with an empty rect; search_rect() needs rect_, which is set by now.
    search_.set_rect(search_rect());
    // Taking the snapshot now means the first `update` sees no change.
    seen_ = snapshot_current(editor);
    rebuild_both(editor);
}

// ---- Layout ----

float PresetBrowser::folder_width() const {
    // 36% of the width, kept within 100..170. A 520-wide browser gives 170; a 250-wide one gives
    // 100.
    return fl::fmin(170.0f, fl::fmax(100.0f, 0.36f * rect_.width));
}

Rect PresetBrowser::search_rect() const {
    // Leaves room on the right for the close box.
    return {rect_.x + 5, rect_.y + 5, rect_.width - 36, 18};
}

Rect PresetBrowser::close_area() const {
    return {rect_.x + rect_.width - 27, rect_.y + 1, 26, 26};
}

Rect PresetBrowser::close_box() const {
    return {rect_.x + rect_.width - 23, rect_.y + 5, 18, 18};
}

Rect PresetBrowser::folder_list_rect() const {
    return {rect_.x + 4, rect_.y + 27, folder_width(), rect_.height - 56};
}

Rect PresetBrowser::folder_rows_area() const {
    // The rows area sits inside the list rect's frame, which is why it is smaller than
    // folder_list_rect().
    return {rect_.x + 5, rect_.y + 30, folder_width() - 2, rect_.height - 62};
}

Rect PresetBrowser::preset_list_rect() const {
    const float f = folder_width();
    return {rect_.x + f + 8, rect_.y + 27, rect_.width - f - 12, rect_.height - 56};
}

Rect PresetBrowser::preset_rows_area() const {
    const float f = folder_width();
    return {rect_.x + f + 9, rect_.y + 30, rect_.width - f - 14, rect_.height - 62};
}

Rect PresetBrowser::notice_rect() const {
    // The notice fills the footer from the left edge to 4 px before the first button.
    const float b = footer_button_rect(0).x;
    return {rect_.x + 1, rect_.y + rect_.height - 29, b - 4 - (rect_.x + 1), 28};
}

std::vector<PlacedLine> PresetBrowser::notice_lines(std::string_view text, float scale) const {
    const Rect r = notice_rect();
    const float x = rect_.x + 7, w = r.x + r.width - x;
    const std::vector<float> layouts[] = {{w}, {w, w}};
    // The first layout is one line of width w, the second two lines; layout 0 gets the whole
    // notice rect.
    FittedMessage fitted = fit_message(text, layouts, widget_text_measure(engine_, scale));
    if (fitted.layout == 0) return {{std::move(fitted.lines[0]), x, r}};
    // Two lines share the height: with the 28 px notice rect each half is 13 px tall.
    const float half = r.height / 2 - 1;
    return {{std::move(fitted.lines[0]), x, {r.x, r.y + 1, r.width, half}},
            {std::move(fitted.lines[1]), x, {r.x, r.y + 1 + half, r.width, half}}};
}

std::vector<std::string> PresetBrowser::footer_labels() const {
    std::vector<std::string> labels;
    // Export and Import appear only with preset I/O, and Share only when offered, so an index
    // names a different button depending on them.
    if (preset_io_) {
        labels.push_back("Export");
        labels.push_back("Import");
        if (preset_io_->share_offered()) labels.push_back("Share");
    }
    for (const char* l : {"Random", "Init", "Save", "Save As…"}) labels.push_back(l);
    return labels;
}

std::vector<float> PresetBrowser::footer_button_widths() const {
    std::vector<float> widths;
    for (const std::string& label : footer_labels())
        widths.push_back(TextEngine::measure(engine_.cache(), *engine_.face(), label,
                                             widget_paint::TEXT_SIZE, 1) +
                         16);
    return widths;
}

Rect PresetBrowser::footer_button_rect(size_t index) const {
    const std::vector<float> widths = footer_button_widths();
    if (index >= widths.size()) fatal("PresetBrowser: no such footer button");
    float total = 0;
    // Buttons are right-aligned with 4 px gaps; when their total exceeds the width less 6, factor
    // e below 1 shrinks every width and gap alike.
    for (float w : widths) total += w + 4;
    const float e = fl::fmin(1.0f, (rect_.width - 6) / total);
    float after = 0;
    // A button starts at the right edge less everything from it to the end. With widths 50 and 50
    // and e 1, button 1 starts 55 px left of the right edge and button 0 109 px.
    for (size_t j = index; j < widths.size(); ++j) after += widths[j] + 4;
    return {round_half_away(rect_.x + rect_.width - 1 - after * e), rect_.y + rect_.height - 25,
            std::floor(e * widths[index]), 20};
}

std::optional<size_t> PresetBrowser::footer_button_at(float px, float py) const {
    const size_t n = footer_labels().size();
    for (size_t i = 0; i < n; ++i)
        if (footer_button_rect(i).contains(px, py)) return i;
    return std::nullopt;
}

Rect PresetBrowser::folder_row_rect(uint64_t row) const {
    const Rect a = folder_rows_area();
    // Row index times row height, less the list's scroll; a scrolled row may lie partly outside
    // the area.
    return {a.x, a.y + List::ROW_HEIGHT * static_cast<float>(row) - folders_.scroll(), a.width,
            List::ROW_HEIGHT};
}

Rect PresetBrowser::preset_row_rect(uint64_t row) const {
    const Rect a = preset_rows_area();
    return {a.x, a.y + List::ROW_HEIGHT * static_cast<float>(row) - presets_.scroll(), a.width,
            List::ROW_HEIGHT};
}

// The lists' own hit test: it leaves out the scroll bar column.
std::optional<uint64_t> PresetBrowser::folder_row_at(float px, float py) const {
    auto row = folders_.row_at(px, py);
    // A hit below the last shown row gives none.
    if (row && *row >= shown_folders_.size()) return std::nullopt;
    return row;
}

std::optional<uint64_t> PresetBrowser::preset_row_at(float px, float py) const {
    auto row = presets_.row_at(px, py);
    if (row && *row >= shown_presets_.size()) return std::nullopt;
    return row;
}

uint8_t PresetBrowser::cursor(float x, float y) const {
    return folder_row_at(x, y) || preset_row_at(x, y) ? CURSOR_POINTING_HAND : CURSOR_ARROW;
}

std::optional<std::string> PresetBrowser::notice_text() const {
    const auto shared = shared_.borrow();
    // A notice set through the shared cell wins over the store's own status.
    if (shared->notice) return shared->notice;
    return shared->store->status();
}

// ---- Lists ----

std::vector<FolderListing> PresetBrowser::listing() const {
    return shared_.borrow()->store->list();
}

void PresetBrowser::rebuild_folders(const EditorState& editor) {
    // Kept so `update` can tell whether the store changed under a notice.
    built_listing_ = listing();
    shown_folders_ = folder_rows(built_listing_, shared_.borrow()->factory);
    std::vector<std::string> labels;
    std::vector<uint8_t> styles;
    for (const FolderRow& row : shown_folders_) {
        labels.push_back(row.label());
        // Header rows get style 1, every other row style 0.
        styles.push_back(row.get_if<FolderRow::Header>() ? 1 : 0);
    }
    List list(
        folder_list_rect(), std::move(labels),
        [cell = folder_choice_](uint64_t row, EditorState&) { return remember_choice(cell, row); });
    list.set_styles(std::move(styles));
    // Selects the first row whose place matches the selected folder; with none, nothing is
    // selected.
    for (size_t i = 0; i < shown_folders_.size(); ++i) {
        if (shown_folders_[i].place() && *shown_folders_[i].place() == selected_folder_) {
            list.select_centred(i);
            break;
        }
    }
    folders_ = std::move(list);
    rehover(editor);
}

void PresetBrowser::rebuild_presets(const EditorState& editor) {
    built_listing_ = listing();
    shown_presets_ =
        filter_preset_rows(collect_preset_entries(shared_.borrow()->factory, built_listing_),
                           query_, selected_folder_);
    std::vector<std::string> labels;
    for (const PresetRow& row : shown_presets_)
        labels.push_back(preset_row_label(row, !query_.empty()));
    List list(
        preset_list_rect(), std::move(labels),
        [cell = preset_choice_](uint64_t row, EditorState&) { return remember_choice(cell, row); });
    if (editor.preset_name) {
        for (size_t i = 0; i < shown_presets_.size(); ++i) {
            const PresetRow& row = shown_presets_[i];
            // With no editor place, the first row of that name is selected.
            if (row.name == *editor.preset_name && (!editor.place || row.place == *editor.place)) {
                list.select_centred(i);
                break;
            }
        }
    }
    presets_ = std::move(list);
    rehover(editor);
}

void PresetBrowser::rebuild_both(const EditorState& editor) {
    rebuild_folders(editor);
    rebuild_presets(editor);
}

void PresetBrowser::reset_search() {
    query_.clear();
    // A fresh field, with empty text and the search rect.
    search_ = empty_search(search_rect());
}

// ---- Painting ----

void PresetBrowser::paint(Pixmap& target, const Transform& t) const {
    const Palette& pal = current_palette();
    // Used for hairline outlines one device pixel wide.
    const float px = 1 / t.sx;  // one device pixel
    fill_rounded_rect(target, rect_, pal.background, t);

    search_.paint(target, t);
    if (search_.text().empty())
        draw_text_in(engine_, target, "Search", rect_.x + 13, search_rect(), pal.dim_text, t);
    draw_close_box(target, close_box(), close_hovered_, t);

    // The row under the pointer shows its more dots, and its text ends clear of them.
    std::optional<uint64_t> preset_dots, folder_dots;
    // No more dots while dragging; factory presets and rows that are not user folders never get
    // them.
    if (!drag_) {
        if (hovered_preset_ && *hovered_preset_ < shown_presets_.size() &&
            !shown_presets_[*hovered_preset_].place.get_if<PresetPlace::Factory>())
            preset_dots = hovered_preset_;
        if (hovered_folder_ && *hovered_folder_ < shown_folders_.size() &&
            shown_folders_[*hovered_folder_].user_folder())
            folder_dots = hovered_folder_;
    }
    folders_.paint_keeping_clear(target, t, folder_dots, MORE_ZONE_CLEAR);
    presets_.paint_keeping_clear(target, t, preset_dots, MORE_ZONE_CLEAR);
    // Drawn only where the row shows them whole: a row scrolled half out of
    // its list has no dots, so they never spill past the list.
    auto dots = [&](const Rect& area, const Rect& row) {
        // The dots centre 9 px below the row top and are drawn only when 2 px above and below lie
        // inside the area.
        const float cy = row.y + 9;
        if (cy - 2 < area.y || cy + 2 > area.y + area.height) return;
        draw_more_dots(target, area.x + area.width - 19, cy, pal.text, t);
    };
    if (preset_dots) dots(preset_rows_area(), preset_row_rect(*preset_dots));
    if (folder_dots) dots(folder_rows_area(), folder_row_rect(*folder_dots));

    if (const auto text = notice_text())
        draw_lines(engine_, target, notice_lines(*text, t.sx), pal.text, t);

    const std::vector<std::string> labels = footer_labels();
    for (size_t i = 0; i < labels.size(); ++i) {
        const Rect r = footer_button_rect(i);
        if (hovered_button_ == i) fill_rounded_rect(target, r, pal.hover, t);
        stroke_rounded_rect(target, r, pal.outline, px, t);
        const float w = TextEngine::measure(engine_.cache(), *engine_.face(), labels[i],
                                            widget_paint::TEXT_SIZE, t.sx);
        draw_text_in(engine_, target, labels[i], r.x + r.width / 2 - w / 2, r, pal.text, t);
    }

    if (drag_) {
        // The folder a drop would land on is outlined in red, 2 logical px wide.
        if (const auto target_row = drop_target(*drag_))
            stroke_rounded_rect(target, folder_row_rect(target_row->row), Rgba8{226, 38, 46, 255},
                                2, t);
        const Rect ghost = drag_ghost_rect(*drag_, t.sx);
        fill_rounded_rect(target, ghost, pal.background, t);
        stroke_rounded_rect(target, ghost, pal.outline, px, t);
        draw_text_in(engine_, target, drag_->preset.name, ghost.x + 6, ghost, pal.text, t);
    }

    // The outline is drawn last so nothing covers it.
    stroke_rounded_rect(target, rect_, pal.outline, px, t);
}

// ---- Refresh ----

WidgetUpdate PresetBrowser::update(const EditorState& editor) {
    const PresetSnapshot now = snapshot_current(editor);
    const bool preset_changed = now.name != seen_.name || now.place != seen_.place;
    const bool notice_changed = now.notice != seen_.notice;
    if (notice_changed) {
        // An editor notice is mirrored while it lasts; when it expires it
        // takes only its own copy away, never a notice the browser set since.
        auto shared = shared_.borrow_mut();
        // Example: the editor shows "Saved" and it is copied here; the browser then sets its own
        // notice; when "Saved" expires, the copy differs from the seen notice, so the browser's
        // notice stays.
        if (now.notice || shared->notice == seen_.notice) shared->notice = now.notice;
    }
    seen_ = now;

    bool refresh = false;
    std::optional<PresetPlace> pending;
    {
        auto shared = shared_.borrow_mut();
        // Exchanging clears the refresh flag and the pending folder, so each request is handled
        // once.
        refresh = std::exchange(shared->refresh, false);
        pending = std::exchange(shared->pending_folder, std::nullopt);
    }
    if (pending) selected_folder_ = std::move(*pending);
    if (!preset_changed && !refresh) {
        if (!notice_changed) return WidgetUpdate::nothing();
        // A notice alone keeps the lists, their scroll and selection, unless
        // the store changed with it (a library import).
        if (listing() == built_listing_) return WidgetUpdate::damage({notice_rect()});
    }

    // When the selected folder no longer has a row, such as after a delete or rename, the root is
    // shown instead.
    if (!has_place_row(folder_rows(listing(), shared_.borrow()->factory), selected_folder_))
        selected_folder_ = {PresetPlace::Uncategorised{}};
    rebuild_both(editor);
    return WidgetUpdate::redraw();
}

}  // namespace fl
