#pragma once
// The live editor's state and its steps, shared by the files that write them:
// live_editor.cpp (the window's calls), editor_refresh.cpp (what changed
// becomes damage), overlay_stack.cpp (menus and dialogs over the faceplate)
// and editor_actions.cpp (control events and the actions they queue). The
// overlay stack (overlay_stack.hpp) and the tooltip (hover_tooltip.hpp) keep
// their own state.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frescoline-text/text_engine.hpp"
#include "frescoline/editor/control_painters.hpp"
#include "frescoline/editor/live_editor.hpp"
#include "hover_tooltip.hpp"
#include "overlay_stack.hpp"

namespace fl {

struct LiveEditor::Impl {
    Impl(EditorState& editor, std::unique_ptr<Faceplate> face);

    const EditorLayout* layout;
    PointerTracker tracker;
    DisplayList displays;
    Compositor compositor;
    std::vector<ControlState> control_states;
    std::vector<ControlEvent> events;
    std::vector<ControlEvent> running;  // the queue being dispatched; reused
    OverlayStack overlays{compositor};
    std::optional<std::string> notice_shown;
    double notice_expiry = 0;
    std::unique_ptr<Faceplate> faceplate;
    TextEngine text_engine;
    Palette palette;
    HoverTooltip tooltip{compositor, *layout, text_engine};
    double now = 0;
    std::optional<ControlId> shown_hover;
    std::optional<ControlId> shown_pressed;
    std::optional<ControlId> shown_focus;
    bool refresh_requested = false;
    bool up_to_date = false;
    bool rng_seeded = false;
    // Whether end_interaction ran since the last input; a window closed while
    // the editor state was busy drops the live editor without it.
    bool interaction_ended = false;
    std::shared_ptr<bool> window_closed_unended;
    // Held from construction until hidden or closed, and again from the
    // first tick or frame after showing.
    RedrawLease lease;
    // How far this editor read the log while it held the lease: a log that
    // moved on from there means the shown window redraws whole.
    uint64_t read_to = 0;
    bool missed_events = false;  // for the tooltip: its text may be stale

    void damage(const Rect& r) { compositor.add_damage(to_pixel_rect(r, compositor.scale())); }

    // ---- The window's calls (live_editor.cpp) ----
    void set_clock(EditorState& editor, double now_ms);
    void seed_rng(EditorState& editor, double now_ms);
    void resume_reading(EditorState& editor);
    void expire_notice(EditorState& editor);
    void pull_host_changes(EditorState& editor);
    void route_to_faceplate(EditorState& editor, const InputEvent& event);
    bool wants_refresh(const EditorState& editor) const;
    void gather_control_states(const EditorState& editor);

    // ---- Refresh (editor_refresh.cpp) ----
    void refresh(EditorState& editor);
    void time_notice(const EditorState& editor);
    void follow_palette(const EditorState& editor);
    bool read_param_events(EditorState& editor);
    void follow_highlights();
    bool update_displays(EditorState& editor);
    void sync_pages(EditorState& editor);

    // ---- Overlays (overlay_stack.cpp) ----
    void open_overlay(EditorState& editor, std::unique_ptr<Widget> widget);
    void push_overlay(std::unique_ptr<Widget> widget);
    void close_top();
    void apply_response(const Rect& before, WidgetResponse response);
    // The top overlay's tick, then its input: once the last overlay is gone,
    // what the pointer rests on on the faceplate is worked out again where it
    // last was.
    void tick_overlay(EditorState& editor);
    void route_to_overlay(EditorState& editor, const InputEvent& event);
    void rehover(EditorState& editor);

    // ---- Control events and actions (editor_actions.cpp) ----
    void dispatch(EditorState& editor);
    void run_control_events(EditorState& editor);
    void run_action(EditorState& editor, const EditorAction& action);
    void open_param_menu(EditorState& editor, const EditorAction& action);
    void open_preset_browser(EditorState& editor);
    void open_popup(EditorState& editor, ControlId control);
    void open_save_as_dialog(EditorState& editor);
};

}  // namespace fl
