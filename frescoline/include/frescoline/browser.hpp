#pragma once
// The preset browser: the large overlay in which the user finds, loads,
// searches, organises and saves presets. Folders on the left, presets on the
// right, a search field above, a notice line and command buttons below. The
// menus, rename fields and confirmations it opens are overlays of their own
// that reach back through the browser's shared record. [main-thread]
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "frescoline-base/shared_cell.hpp"
#include "frescoline-text/text_engine.hpp"
#include "frescoline/browser_rows.hpp"
#include "frescoline/dialog.hpp"
#include "frescoline/list.hpp"
#include "frescoline/preset_store.hpp"
#include "frescoline/textfield.hpp"
#include "frescoline/widget.hpp"

namespace fl {

// What the browser shares with the overlays it opens, so that they can
// change what it shows after the event that opened them.
struct BrowserShared {
    std::optional<std::string> notice;
    // A folder the browser selects at its next refresh.
    std::optional<PresetPlace> pending_folder;
    // A handle on the editor's store; each call borrows it for its own length.
    std::unique_ptr<PresetStore> store;
    std::span<const FactoryPreset> factory;
    // The store changed: the browser rebuilds its lists at its next refresh.
    bool refresh = false;

    static void set_notice(const SharedCell<BrowserShared>& shared,
                           std::optional<std::string> text);
};
using BrowserSharedCell = SharedCell<BrowserShared>;

// The editor's current preset and notice as the browser last saw them.
struct PresetSnapshot {
    std::optional<std::string> name;
    std::optional<PresetPlace> place;
    std::optional<std::string> notice;
    bool operator==(const PresetSnapshot&) const = default;
};

// A user preset held by the pointer: armed by a press on its row, dragging
// once the pointer has moved far enough. It names the preset itself, so a
// rebuild of the lists in between cannot change which preset is moved.
struct PresetDrag {
    PresetRef preset;
    PresetPlace place;
    float x = 0;  // the press position while armed, the pointer's while dragging
    float y = 0;
};

// A folder row that a dragged preset would be dropped into.
struct DropTarget {
    uint64_t row = 0;
    std::optional<std::string> folder;  // none is Uncategorised
};

class PresetBrowser final : public Widget {
public:
    // None when the editor keeps no presets.
    static std::unique_ptr<PresetBrowser> open(const EditorState& editor);
    PresetBrowser(Rect rect, std::unique_ptr<PresetStore> store,
                  std::span<const FactoryPreset> factory, const EditorState& editor);

    Rect rect() const override { return rect_; }
    void paint(Pixmap& target, const Transform& transform) const override;
    uint8_t cursor(float x, float y) const override;
    WidgetResponse event(const InputEvent& event, EditorState& editor) override;
    std::optional<Rect> opaque_rect() const override { return boxed_opaque_rect(rect_); }
    bool wants_keys() const override { return true; }
    WidgetUpdate update(const EditorState& editor) override;

    // ---- Layout, from the browser's rectangle on every use ----
    float folder_width() const;
    Rect search_rect() const;
    Rect close_area() const;
    Rect close_box() const;
    Rect folder_list_rect() const;
    Rect folder_rows_area() const;
    Rect preset_list_rect() const;
    Rect preset_rows_area() const;
    Rect notice_rect() const;
    // The notice on one line, or on two, its name shortened when it fits neither.
    std::vector<PlacedLine> notice_lines(std::string_view text, float scale) const;
    std::vector<std::string> footer_labels() const;
    Rect footer_button_rect(size_t index) const;
    Rect export_menu_rect() const;
    // A row's rectangle inside its list's rows area, scrolled.
    Rect folder_row_rect(uint64_t row) const;
    Rect preset_row_rect(uint64_t row) const;

    // ---- Row menus and the overlays they lead to ----
    static PresetSnapshot snapshot_current(const EditorState& editor);
    static std::unique_ptr<TextField> rename_field(const BrowserSharedCell& shared, Rect row,
                                                   std::string folder, bool select_after);
    static std::unique_ptr<TextField> rename_preset_field(const BrowserSharedCell& shared, Rect row,
                                                          PresetRef preset, PresetPlace place);
    static std::unique_ptr<Widget> confirm_delete_folder(const BrowserSharedCell& shared, Rect rect,
                                                         std::string folder);
    static std::unique_ptr<Widget> confirm_delete_preset(const BrowserSharedCell& shared, Rect rect,
                                                         PresetRef preset, PresetPlace place);
    static std::unique_ptr<List> move_to_menu(const BrowserSharedCell& shared,
                                              std::pair<float, float> pointer, PresetRef preset,
                                              PresetPlace place, float layout_width,
                                              float layout_height);

    // ---- Loading and commands ----
    WidgetResponse load_row(uint64_t row, EditorState& editor);
    WidgetResponse run_footer_command(std::string_view label, EditorState& editor);

    // ---- Drag and drop ----
    std::optional<DropTarget> drop_target(const PresetDrag& drag) const;
    Rect drag_ghost_rect(const PresetDrag& drag, float scale) const;
    std::vector<Rect> drag_damage(const PresetDrag& drag) const;

    // ---- What the browser shows, for its owner and tests ----
    const List& folders() const { return folders_; }
    const List& presets() const { return presets_; }
    const std::vector<FolderRow>& shown_folders() const { return shown_folders_; }
    const std::vector<PresetRow>& shown_presets() const { return shown_presets_; }
    const PresetPlace& selected_folder() const { return selected_folder_; }
    const std::string& query() const { return query_; }
    const BrowserSharedCell& shared() const { return shared_; }
    const std::optional<PresetDrag>& drag() const { return drag_; }
    // The notice line's text: the browser's notice, else the store's status.
    std::optional<std::string> notice_text() const;

private:
    using ChoiceCell = SharedCell<std::optional<uint64_t>>;

    void rebuild_folders(const EditorState& editor);
    void rebuild_presets(const EditorState& editor);
    void rebuild_both(const EditorState& editor);
    void reset_search();
    WidgetResponse route_to_lists(const InputEvent& event, EditorState& editor);
    WidgetResponse choose_folder(uint64_t row, EditorState& editor);
    WidgetResponse open_save_as(EditorState& editor);
    // The row menu of the user preset or user folder under the point.
    WidgetResponse open_row_menu(float px, float py);
    WidgetResponse press(const input_event::ButtonDown& down, const InputEvent& event,
                         EditorState& editor);
    WidgetResponse release(const InputEvent& event, EditorState& editor);
    WidgetResponse move(float px, float py, const InputEvent& event, EditorState& editor);
    // Takes the rows, button and close box under the pointer as hovered;
    // answers what that repaints.
    std::vector<Rect> hover_at(float px, float py);
    // Rebuilt rows (or a new scroll) move under a resting pointer: the hover is taken
    // again where the pointer is, once the browser has seen it move.
    void rehover(const EditorState& editor);
    WidgetResponse key(const input_event::Key& key, const InputEvent& event, EditorState& editor);
    WidgetResponse drop(const PresetDrag& drag, EditorState& editor);
    // Ends a drag without a drop; answers the damage it leaves.
    std::vector<Rect> cancel_drag(EditorState& editor);
    // The hovered rows as they show, for their more dots.
    void add_hovered_rows(std::vector<Rect>& damage) const;
    // A release over no row: the lists forget a press or a thumb drag.
    void release_lists(EditorState& editor);
    std::optional<uint64_t> folder_row_at(float px, float py) const;
    std::optional<uint64_t> preset_row_at(float px, float py) const;
    std::optional<size_t> footer_button_at(float px, float py) const;
    std::vector<float> footer_button_widths() const;
    Rect confirm_rect() const;
    std::vector<FolderListing> listing() const;

    List folders_;
    List presets_;
    std::optional<uint64_t> hovered_folder_;
    std::optional<uint64_t> hovered_preset_;
    std::optional<size_t> hovered_button_;
    // Where the hover was last taken; none until the pointer moves over the browser.
    std::optional<Position> hover_point_;
    std::optional<PresetDrag> drag_candidate_;
    std::optional<PresetDrag> drag_;
    TextField search_;
    std::string query_;
    std::vector<FolderRow> shown_folders_;
    std::vector<PresetRow> shown_presets_;
    PresetSnapshot seen_;
    PresetPlace selected_folder_;
    BrowserSharedCell shared_;
    ChoiceCell folder_choice_;
    ChoiceCell preset_choice_;
    TextEngine engine_;
    Rect rect_;
    float layout_width_ = 0;
    float layout_height_ = 0;
    std::shared_ptr<PresetIo> preset_io_;
    bool close_hovered_ = false;
    // The store's listing the lists were last built from.
    std::vector<FolderListing> built_listing_;
};

}  // namespace fl
