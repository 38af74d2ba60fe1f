// Control events run through the bindings, then the editor actions they
// queued: menus, the preset browser, popups, tabs and the preset commands.
#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "frescoline-base/fatal.hpp"
#include "frescoline-base/index_check.hpp"
#include "frescoline-base/numeric.hpp"
#include "frescoline/browser.hpp"
#include "frescoline/param_menu.hpp"
#include "frescoline/save_preset_as.hpp"
#include "live_editor_impl.hpp"

namespace fl {

namespace {

// The event kind that dispatch compares against; events of only this kind do not force a refresh
// by themselves.
constexpr uint64_t HOVER_MOVE = 10;

}  // namespace

void LiveEditor::Impl::dispatch(EditorState& editor) {
    // A refresh is needed if one was requested or any event is other than a hover move.
    bool changed = refresh_requested ||
                   std::any_of(events.begin(), events.end(),
                               [](const ControlEvent& e) { return e.kind() != HOVER_MOVE; });
    // The log end is taken before running the events, so parameter events the bindings append are
    // noticed.
    const uint64_t log_end = editor.model.events().end();
    run_control_events(editor);
    // The actions are taken out before running, so actions queued while they run wait for the next
    // dispatch.
    const std::vector<EditorAction> actions = std::exchange(editor.model.actions(), {});
    // Queued actions or a grown event log also force a refresh.
    changed = changed || !actions.empty() || editor.model.events().end() != log_end;
    for (const EditorAction& action : actions) run_action(editor, action);
    if (changed) refresh(editor);
}

// Each queued control event through the bindings, flushed to the audio side
// before the next.
void LiveEditor::Impl::run_control_events(EditorState& editor) {
    running.clear();
    // Events queued while these are dispatched land in the now-empty events and wait for the next
    // round.
    std::swap(running, events);
    for (const ControlEvent& e : running) {
        tooltip.follow(e);
        dispatch_control_event(editor.bindings, editor.model, e.control, e);
        // Flushed after each event, so the audio side receives them one at a time and in order.
        editor.flush_events();
    }
    running.clear();
}

void LiveEditor::Impl::run_action(EditorState& editor, const EditorAction& a) {
    switch (a.kind) {
        case EditorActionKind::open_param_menu:
            open_param_menu(editor, a);
            break;
        case EditorActionKind::open_preset_browser:
            open_preset_browser(editor);
            break;
        case EditorActionKind::open_popup:
            open_popup(editor, a.control);
            break;
        case EditorActionKind::select_tab: {
            // An out-of-range control is fatal; a control that is not a tab, has no group, or
            // names an unknown group is ignored.
            if (a.control >= layout->controls.size())
                fatalf("index out of range: control {} of {}", a.control, layout->controls.size());
            const ControlSpec& c = layout->controls[a.control];
            if (c.kind != ControlKind::tab || !c.group_name()) break;
            if (const auto group = find_page_group(*layout, *c.group_name()))
                editor.select_page(*group, c.position);
            break;
        }
        case EditorActionKind::step_preset:
            // A nonzero flag passes true; a returned text becomes the notice.
            if (auto text = editor.step_preset(a.flag != 0)) editor.notice = std::move(*text);
            break;
        case EditorActionKind::save_preset: {
            // Saved sets a notice, NeedsName opens the save-as dialog, and anything else is taken
            // as Failed and shows its message.
            SaveOutcome saved = editor.save_preset();
            if (std::holds_alternative<SaveOutcome::Saved>(saved.outcome))
                editor.notice =
                    fmt::format("Saved \u201c{}\u201d", editor.preset_name.value_or(""));
            else if (std::holds_alternative<SaveOutcome::NeedsName>(saved.outcome))
                open_save_as_dialog(editor);
            else
                editor.notice = std::get<SaveOutcome::Failed>(saved.outcome).message;
            break;
        }
        case EditorActionKind::save_preset_as:
            open_save_as_dialog(editor);
            break;
        case EditorActionKind::init:
            editor.init_preset();
            break;
        case EditorActionKind::random:
            editor.random_preset();
            break;
        case EditorActionKind::match_gain:
            editor.match_gain(a.index, a.param, a.value);
            break;
    }
}

void LiveEditor::Impl::open_param_menu(EditorState& editor, const EditorAction& action) {
    // The menu is built at the compositor's current scale.
    open_overlay(editor, std::make_unique<List>(fl::open_param_menu(
                             editor, action.control, action.param, compositor.scale())));
}

void LiveEditor::Impl::open_preset_browser(EditorState& editor) {
    // When open returns nothing, no overlay is opened.
    if (auto browser = PresetBrowser::open(editor)) open_overlay(editor, std::move(browser));
}

void LiveEditor::Impl::open_save_as_dialog(EditorState& editor) {
    // The area centred in the editor that the dialog centres itself on.
    const float width = fl::fmin(layout->width - 16, 520.0f);
    // An 800x600 layout gives a 520x320 area at (140, 140); smaller layouts keep 8 pixels clear on
    // each side.
    const float height = fl::fmin(layout->height - 16, 320.0f);
    const Rect area{round_half_away((layout->width - width) / 2),
                    round_half_away((layout->height - height) / 2), width, height};
    if (auto dialog = SavePresetAsDialog::for_editor(editor, area, std::nullopt))
        open_overlay(editor, std::move(dialog));
}

void LiveEditor::Impl::open_popup(EditorState& editor, ControlId control) {
    // The control index is checked; with no factory registered for it, or a null widget from the
    // factory, nothing opens.
    check_index(control, layout->controls.size());
    const auto& factories = editor.popup_factories;
    const auto entry = std::ranges::find_if(
        factories, [&](const auto& registered) { return registered.first == control; });
    if (entry == factories.end()) return;
    if (auto widget = entry->second(editor)) open_overlay(editor, std::move(widget));
}

}  // namespace fl
