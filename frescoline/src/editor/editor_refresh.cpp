// A refresh brings what the window shows up to date with the editor state:
// the notice's time, the palette, the controls of changed parameters, the
// pages, the highlights, the displays, the overlays and the tooltip.
#include <algorithm>
#include <utility>

#include "frescoline-base/fatal.hpp"
#include "live_editor_impl.hpp"
#include "release_read_events.hpp"

namespace fl {

namespace {

constexpr double NOTICE_MS = 1500.0;

// The tab controls of a page group, by the page they show.
std::vector<const ControlSpec*> page_group_tabs(const EditorLayout& layout, size_t group) {
    std::vector<const ControlSpec*> tabs;
    if (group >= layout.page_groups.size()) return tabs;
    const std::string_view name = layout.page_groups[group].name;
    for (const ControlSpec& c : layout.controls)
        if (c.kind == ControlKind::tab && c.group_name() == name) tabs.push_back(&c);
    std::stable_sort(tabs.begin(), tabs.end(), [](const ControlSpec* a, const ControlSpec* b) {
        return a->position < b->position;
    });
    return tabs;
}

}  // namespace

void LiveEditor::Impl::refresh(EditorState& editor) {
    time_notice(editor);
    refresh_requested = false;
    follow_palette(editor);
    bool content_changed = read_param_events(editor);
    if (editor.pages_changed) {
        editor.pages_changed = false;
        sync_pages(editor);
    }
    follow_highlights();
    if (update_displays(editor)) content_changed = true;
    overlays.update(editor);
    tooltip.refresh(editor, !overlays.empty(), tracker.hover(), content_changed);
    up_to_date = true;
}

// A notice newly set is shown for NOTICE_MS from now.
void LiveEditor::Impl::time_notice(const EditorState& editor) {
    if (!editor.notice) {
        notice_shown.reset();
    } else if (notice_shown != editor.notice) {
        notice_shown = editor.notice;
        notice_expiry = now + NOTICE_MS;
    }
}

void LiveEditor::Impl::follow_palette(const EditorState& editor) {
    if (editor.palette == palette) return;
    palette = editor.palette;
    overlays.remake_panels(palette.overlays_opaque());
    compositor.damage_all();
}

// The controls of every parameter that changed since the last read are
// painted again; true when anything changed, or went unread while hidden.
bool LiveEditor::Impl::read_param_events(EditorState& editor) {
    bool changed = std::exchange(missed_events, false);
    const ParamEventRuns runs = editor.model.events().read_from(editor.redraw_cursor);
    if (lease) read_to = editor.redraw_cursor;
    for (const std::span<const ParamEvent> run : {runs.first, runs.second}) {
        for (const ParamEvent& e : run) {
            changed = true;
            if (e.index < editor.param_controls.size())
                for (ControlId c : editor.param_controls[e.index]) compositor.invalidate_control(c);
        }
    }
    release_read_events(editor);
    return changed;
}

// The hovered, pressed and focused controls as the tracker has them now.
void LiveEditor::Impl::follow_highlights() {
    const auto highlight = [&](std::optional<ControlId>& shown, std::optional<ControlId> now_c) {
        if (shown == now_c) return;
        if (shown) compositor.invalidate_control(*shown);
        if (now_c) compositor.invalidate_control(*now_c);
        shown = now_c;
    };
    highlight(shown_hover, tracker.hover());
    highlight(shown_pressed, tracker.pressed_control());
    highlight(shown_focus, tracker.focus());
}

// True when the display under the tooltip changed: what it says may have too.
bool LiveEditor::Impl::update_displays(EditorState& editor) {
    bool tooltip_changed = false;
    for (const auto& [control, cell] : displays) {
        if (!(*cell.borrow_mut())->update(editor)) continue;
        if (const auto parts = (*cell.borrow())->changed_pixels())
            compositor.invalidate_control_parts(control, *parts);
        else
            compositor.invalidate_control(control);
        if (tooltip.shown_for(control)) tooltip_changed = true;
    }
    return tooltip_changed;
}

void LiveEditor::Impl::sync_pages(EditorState& editor) {
    const size_t groups = layout->page_groups.size();
    if (groups > 65536) fatal("page groups fit u16");
    for (size_t g = 0; g < groups && g < editor.pages.size(); ++g) {
        if (editor.pages[g] == compositor.pages()[g]) continue;
        compositor.select_page(static_cast<uint16_t>(g), editor.pages[g]);
        for (const ControlSpec* tab : page_group_tabs(*layout, g))
            compositor.invalidate_control(tab->index);
    }
    tracker.on_pages_changed(*layout, compositor.pages());
}

}  // namespace fl
