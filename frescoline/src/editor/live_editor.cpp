#include "frescoline/editor/live_editor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <utility>

#include "frescoline-base/fatal.hpp"
#include "frescoline-base/index_check.hpp"
#include "frescoline-base/numeric.hpp"
#include "frescoline-text/text_engine.hpp"
#include "frescoline/browser.hpp"
#include "frescoline/editor/control_painters.hpp"
#include "frescoline/panel.hpp"
#include "frescoline/param_menu.hpp"
#include "frescoline/save_preset_as.hpp"
#include "frescoline/tooltip.hpp"
#include "release_read_events.hpp"

namespace fl {

namespace {

constexpr double DOUBLE_CLICK_MS = 400.0;
constexpr double HOVER_HOLD_MS = 500.0;
constexpr float DRAG_THRESHOLD = 3.0f;
constexpr double NOTICE_MS = 1500.0;
constexpr uint64_t HOVER_MOVE = 10;

std::vector<std::unique_ptr<ControlWidget>> painters_for(const EditorState& editor,
                                                         DisplayList& displays) {
    // The sprite cache lives only while the painters are made; they keep what they share.
    RasterCache sprites;
    return build_control_painters(editor.layout().controls, editor, sprites, displays);
}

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

struct LiveEditor::Impl {
    struct ShownTooltip {
        std::string text;
        ControlId control = 0;
        float scale = 1;
    };

    Impl(EditorState& editor, std::unique_ptr<Faceplate> face)
        : layout(&editor.layout()),
          compositor(editor.layout(), painters_for(editor, displays)),
          control_states(editor.layout().controls.size()),
          faceplate(std::move(face)),
          text_engine(ui_text_engine(TextUser::Widgets)),
          palette(editor.palette),
          window_closed_unended(editor.window_closed_unended()) {}

    const EditorLayout* layout;
    PointerTracker tracker{DOUBLE_CLICK_MS, HOVER_HOLD_MS, DRAG_THRESHOLD};
    DisplayList displays;
    Compositor compositor;
    std::vector<ControlState> control_states;
    std::vector<ControlEvent> events;
    std::vector<ControlEvent> running;  // the queue being dispatched; reused
    std::vector<WidgetCell> overlays;
    std::optional<ShownTooltip> tooltip;
    std::optional<std::string> notice_shown;
    double notice_expiry = 0;
    std::unique_ptr<Faceplate> faceplate;
    TextEngine text_engine;
    Palette palette;
    double now = 0;
    std::optional<ControlId> shown_hover;
    std::optional<ControlId> shown_pressed;
    std::optional<ControlId> shown_focus;
    std::optional<ControlId> tooltip_control;
    std::optional<ControlId> dragged_control;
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

    void dispatch(EditorState& editor);
    void run_action(EditorState& editor, const EditorAction& action);
    void refresh(EditorState& editor);
    void sync_pages(EditorState& editor);
    void show_tooltip();
    void drop_tooltip() {
        if (!tooltip) return;
        tooltip.reset();
        show_tooltip();
    }
    bool wants_refresh(const EditorState& editor) const;
    void resume_reading(EditorState& editor);
    void expire_notice(EditorState& editor);

    void open_overlay(EditorState& editor, std::unique_ptr<Widget> widget);
    void open_popup(EditorState& editor, ControlId control);
    void push_overlay(std::unique_ptr<Widget> widget);
    void close_top();
    void apply_response(const Rect& before, WidgetResponse response);
    void refresh_overlays();
    void route_to_overlay(EditorState& editor, const InputEvent& event);
    // Once the last overlay is gone, what the pointer rests on on the
    // faceplate is worked out again where it last was.
    void rehover(EditorState& editor);

    void open_param_menu(EditorState& editor, const EditorAction& action);
    void open_preset_browser(EditorState& editor) {
        if (auto browser = PresetBrowser::open(editor)) open_overlay(editor, std::move(browser));
    }
    void open_save_as_dialog(EditorState& editor);
};

// ---- Construction ----

LiveEditor::LiveEditor(EditorState& editor, std::unique_ptr<Faceplate> faceplate) {
    editor.settle_closed_window();
    // The first frame draws everything; older model events are of no use to it.
    RedrawLease lease = editor.lease_redraw_reader();
    release_read_events(editor);
    impl_ = std::make_unique<Impl>(editor, std::move(faceplate));
    impl_->lease = std::move(lease);
    impl_->read_to = editor.redraw_cursor;
    impl_->sync_pages(editor);
}

LiveEditor::~LiveEditor() {
    if (!impl_) return;
    if (!impl_->interaction_ended) *impl_->window_closed_unended = true;
}

// ---- The host window's calls ----

void LiveEditor::tick(EditorState& editor, double now_ms) {
    Impl& m = *impl_;
    m.resume_reading(editor);
    if (!m.rng_seeded) {
        editor.rng ^= std::bit_cast<uint64_t>(now_ms);
        m.rng_seeded = true;
    }
    m.now = now_ms;
    editor.now = now_ms;
    m.tracker.tick(now_ms, m.events);
    m.dispatch(editor);

    if (const std::shared_ptr<PresetIo> io = editor.preset_io) {
        while (auto outcome = io->poll()) {
            if (auto* read = std::get_if<PresetFileRead>(&*outcome)) {
                editor.import_data(
                    {reinterpret_cast<const char*>(read->bytes.data()), read->bytes.size()});
            } else if (auto* written = std::get_if<PresetFileWritten>(&*outcome)) {
                editor.notice = fmt::format("Exported \u201c{}\u201d", written->path);
            } else {
                editor.notice = std::get<PresetFileFailed>(*outcome).message;
            }
        }
    }

    if (!m.overlays.empty()) {
        const size_t open = m.overlays.size();
        const WidgetCell top = m.overlays.back();
        const Rect before = (*top.borrow())->rect();
        WidgetResponse response = (*top.borrow_mut())->tick(editor);
        m.apply_response(before, std::move(response));
        if (m.overlays.size() < open) m.rehover(editor);
    }

    m.expire_notice(editor);
    const uint64_t log_end = editor.model.events().end();
    editor.pull_host_changes();
    // The host changed the model under a resting pointer: what it points at
    // may have moved or gone.
    if (editor.model.events().end() != log_end && m.overlays.empty() &&
        m.tracker.state() == PointerTracker::State::idle && m.tracker.hover() && editor.pointer) {
        const auto [x, y] = *editor.pointer;
        m.events.push_back({*m.tracker.hover(), control_event::HoverMove{x, y}});
        m.dispatch(editor);
    }
    if (TelemetryReader* reader = editor.port().telemetry()) editor.telemetry.pull(*reader, now_ms);
    m.refresh(editor);
}

void LiveEditor::Impl::expire_notice(EditorState& editor) {
    if (!notice_shown || now < notice_expiry) return;
    // Only the notice that was shown expires: one set since (an export's
    // answer in this very tick) gets its own time from the next refresh.
    if (editor.notice == notice_shown) editor.notice.reset();
    notice_shown.reset();
}

void LiveEditor::handle_input(EditorState& editor, const InputEvent& event) {
    Impl& m = *impl_;
    m.up_to_date = false;
    m.interaction_ended = false;
    m.now = event.time_ms;
    editor.now = event.time_ms;
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, input_event::ButtonDown> ||
                          std::is_same_v<E, input_event::ButtonUp> ||
                          std::is_same_v<E, input_event::PointerMoved>)
                editor.pointer = std::pair{e.position.x, e.position.y};
            else if constexpr (std::is_same_v<E, input_event::PointerLeft>)
                editor.pointer.reset();
        },
        event.payload);

    const bool dropped = std::holds_alternative<input_event::FilesDropped>(event.payload) ||
                         std::holds_alternative<input_event::ItemsDropped>(event.payload);
    if (dropped && editor.accept_drop(event)) {
        m.refresh(editor);
        return;
    }
    if (!m.overlays.empty()) {
        const size_t open = m.overlays.size();
        m.route_to_overlay(editor, event);
        if (m.overlays.size() < open) m.rehover(editor);
        m.refresh(editor);
        return;
    }
    const bool keeps_hold = std::holds_alternative<input_event::ButtonUp>(event.payload) ||
                            std::holds_alternative<input_event::Key>(event.payload);
    if (!keeps_hold) {
        if (m.tooltip_control) m.refresh_requested = true;
        m.tooltip_control.reset();
    }
    m.tracker.handle(*m.layout, event, m.events);
    m.dispatch(editor);
}

uint8_t LiveEditor::cursor(const EditorState& editor) const {
    const Impl& m = *impl_;
    if (!m.overlays.empty()) {
        if (!editor.pointer) return CURSOR_ARROW;
        const auto widget = m.overlays.back().borrow();
        const auto [x, y] = *editor.pointer;
        return (*widget)->rect().contains(x, y) ? (*widget)->cursor(x, y) : CURSOR_ARROW;
    }
    const std::optional<ControlId> c = m.tracker.cursor_control();
    if (!c) return CURSOR_ARROW;
    return resolve_cursor(editor.bindings[*c]->cursor(), m.layout->controls[*c].kind);
}

bool LiveEditor::overlay_wants_keys() const {
    const Impl& m = *impl_;
    return !m.overlays.empty() && (*m.overlays.back().borrow())->wants_keys();
}

void LiveEditor::hide() {
    // What this window has not read goes at the state's next flush.
    impl_->lease.reset();
}

void LiveEditor::Impl::resume_reading(EditorState& editor) {
    if (lease) return;
    lease = editor.lease_redraw_reader();
    if (editor.model.events().end() == read_to) return;
    // What changed while hidden was released unread: every control shows its
    // current value again.
    compositor.damage_all();
    missed_events = true;
    up_to_date = false;
}

bool LiveEditor::Impl::wants_refresh(const EditorState& editor) const {
    return !up_to_date || editor.model.events().end() != editor.redraw_cursor ||
           editor.pages_changed || editor.palette != palette || editor.notice != notice_shown;
}

std::span<const PixelRect> LiveEditor::render(EditorState& editor, Pixmap& target) {
    Impl& m = *impl_;
    m.resume_reading(editor);
    if (m.wants_refresh(editor)) m.refresh(editor);
    m.compositor.prepare_frame();
    const EditorLayout& layout = *m.layout;
    for (const ControlSpec& c : layout.controls) {
        if (!m.compositor.control_needs_paint(c.index)) continue;
        ControlState state = editor.bindings[c.index]->state(editor.model);
        state.hovered = c.index == m.shown_hover;
        state.pressed = c.index == m.shown_pressed;
        state.active = c.index == m.shown_focus;
        if (c.kind == ControlKind::tab) {
            const auto group =
                c.group_name() ? find_page_group(layout, *c.group_name()) : std::nullopt;
            state.selected = group && editor.pages[*group] == c.position;
        }
        m.control_states[c.index] = state;
    }
    return render_with_theme(editor.palette, m.compositor, target, *m.faceplate, m.control_states);
}

bool LiveEditor::has_damage() const {
    return !impl_->compositor.damage().empty();
}

void LiveEditor::redraw_all() {
    impl_->compositor.damage_all();
}

FrameSize LiveEditor::frame_size() const {
    return impl_->compositor.frame_size();
}

float LiveEditor::scale() const {
    return impl_->compositor.scale();
}

void LiveEditor::set_status(std::optional<std::string> text) {
    impl_->compositor.set_status_text(std::move(text));
}

void LiveEditor::set_scale(float scale) {
    Impl& m = *impl_;
    m.up_to_date = false;
    m.compositor.set_scale(scale);
    m.tooltip.reset();
    m.compositor.set_hover_overlay(nullptr);
}

void LiveEditor::end_interaction(EditorState& editor) {
    Impl& m = *impl_;
    m.up_to_date = false;
    m.tracker.cancel(m.events);
    m.dispatch(editor);
    m.lease.reset();
    m.interaction_ended = true;
}

void LiveEditor::open_overlay(EditorState& editor, std::unique_ptr<Widget> widget) {
    impl_->open_overlay(editor, std::move(widget));
}

size_t LiveEditor::overlay_count() const {
    return impl_->overlays.size();
}

const PointerTracker& LiveEditor::tracker() const {
    return impl_->tracker;
}

const Compositor& LiveEditor::compositor() const {
    return impl_->compositor;
}

std::optional<std::pair<std::string, ControlId>> LiveEditor::tooltip() const {
    if (!impl_->tooltip) return std::nullopt;
    return std::pair{impl_->tooltip->text, impl_->tooltip->control};
}

std::span<const WidgetCell> LiveEditor::overlays() const {
    return impl_->overlays;
}

// ---- Dispatch ----

void LiveEditor::Impl::dispatch(EditorState& editor) {
    bool changed = refresh_requested ||
                   std::any_of(events.begin(), events.end(),
                               [](const ControlEvent& e) { return e.kind() != HOVER_MOVE; });
    const uint64_t log_end = editor.model.events().end();
    running.clear();
    std::swap(running, events);
    for (const ControlEvent& e : running) {
        std::visit(
            [&](const auto& p) {
                using P = std::decay_t<decltype(p)>;
                if constexpr (std::is_same_v<P, control_event::Press> ||
                              std::is_same_v<P, control_event::HoverLeave>)
                    tooltip_control.reset();
                else if constexpr (std::is_same_v<P, control_event::HoverHold>)
                    tooltip_control = e.control;
                else if constexpr (std::is_same_v<P, control_event::DragStart>)
                    dragged_control = e.control;
                else if constexpr (std::is_same_v<P, control_event::DragEnd>)
                    dragged_control.reset();
            },
            e.payload);
        dispatch_control_event(editor.bindings, editor.model, e.control, e);
        editor.flush_events();
    }
    running.clear();

    const std::vector<EditorAction> actions = std::exchange(editor.model.actions(), {});
    changed = changed || !actions.empty() || editor.model.events().end() != log_end;
    for (const EditorAction& action : actions) run_action(editor, action);
    if (changed) refresh(editor);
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
            if (a.control >= layout->controls.size())
                fatalf("index out of range: control {} of {}", a.control, layout->controls.size());
            const ControlSpec& c = layout->controls[a.control];
            if (c.kind != ControlKind::tab || !c.group_name()) break;
            if (const auto group = find_page_group(*layout, *c.group_name()))
                editor.select_page(*group, c.position);
            break;
        }
        case EditorActionKind::step_preset:
            if (auto text = editor.step_preset(a.flag != 0)) editor.notice = std::move(*text);
            break;
        case EditorActionKind::save_preset: {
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

// ---- Refresh ----

void LiveEditor::Impl::refresh(EditorState& editor) {
    if (!editor.notice) {
        notice_shown.reset();
    } else if (notice_shown != editor.notice) {
        notice_shown = editor.notice;
        notice_expiry = now + NOTICE_MS;
    }
    refresh_requested = false;

    if (editor.palette != palette) {
        palette = editor.palette;
        refresh_overlays();
        compositor.damage_all();
    }

    bool content_changed = std::exchange(missed_events, false);
    {
        const ParamEventRuns runs = editor.model.events().read_from(editor.redraw_cursor);
        if (lease) read_to = editor.redraw_cursor;
        for (const std::span<const ParamEvent> run : {runs.first, runs.second}) {
            for (const ParamEvent& e : run) {
                content_changed = true;
                if (e.index < editor.param_controls.size())
                    for (ControlId c : editor.param_controls[e.index])
                        compositor.invalidate_control(c);
            }
        }
        release_read_events(editor);
    }

    if (editor.pages_changed) {
        editor.pages_changed = false;
        sync_pages(editor);
    }

    const auto highlight = [&](std::optional<ControlId>& shown, std::optional<ControlId> now_c) {
        if (shown == now_c) return;
        if (shown) compositor.invalidate_control(*shown);
        if (now_c) compositor.invalidate_control(*now_c);
        shown = now_c;
    };
    highlight(shown_hover, tracker.hover());
    highlight(shown_pressed, tracker.pressed_control());
    highlight(shown_focus, tracker.focus());

    for (const auto& [control, cell] : displays) {
        if (!(*cell.borrow_mut())->update(editor)) continue;
        if (const auto parts = (*cell.borrow())->changed_pixels())
            compositor.invalidate_control_parts(control, *parts);
        else
            compositor.invalidate_control(control);
        if (tooltip && tooltip->control == control) content_changed = true;
    }

    for (const WidgetCell& cell : overlays) {
        WidgetUpdate update = (*cell.borrow_mut())->update(editor);
        if (update.kind == WidgetUpdate::Kind::damage)
            for (const Rect& r : update.rects) damage(r);
        else if (update.kind == WidgetUpdate::Kind::redraw)
            damage((*cell.borrow())->rect());
    }

    if (!overlays.empty()) {
        drop_tooltip();
    } else {
        std::optional<ControlId> candidate = dragged_control;
        if (!candidate && tooltip_control && tracker.hover() == tooltip_control)
            candidate = tooltip_control;
        const float scale = compositor.scale();
        if (!candidate) {
            drop_tooltip();
        } else if (tooltip && tooltip->control == *candidate && tooltip->scale == scale &&
                   !content_changed) {
            // Shown and nothing it says can have changed.
        } else if (auto text = editor.tooltip_text(*candidate); !text) {
            drop_tooltip();
        } else if (!tooltip || tooltip->text != *text || tooltip->control != *candidate ||
                   tooltip->scale != scale) {
            tooltip = ShownTooltip{std::move(*text), *candidate, scale};
            show_tooltip();
        }
    }
    up_to_date = true;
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

void LiveEditor::Impl::show_tooltip() {
    if (!tooltip) {
        compositor.set_hover_overlay(nullptr);
        return;
    }
    const Rect control = layout->controls[tooltip->control].rect();
    compositor.set_hover_overlay(std::make_unique<Tooltip>(
        tooltip->text, control, layout->width, layout->height, tooltip->scale, text_engine));
}

// ---- Overlays ----

void LiveEditor::Impl::open_overlay(EditorState& editor, std::unique_ptr<Widget> widget) {
    if (overlays.empty()) {
        // The faceplate shows no drag and no hover while overlays are open.
        tracker.cancel(events);
        tracker.handle(*layout, InputEvent{input_event::PointerLeft{}, now}, events);
        dispatch(editor);
        tooltip_control.reset();
        dragged_control.reset();
    }
    push_overlay(std::move(widget));
    show_tooltip();
}

void LiveEditor::Impl::open_param_menu(EditorState& editor, const EditorAction& action) {
    open_overlay(editor, std::make_unique<List>(fl::open_param_menu(
                             editor, action.control, action.param, compositor.scale())));
}

void LiveEditor::Impl::open_save_as_dialog(EditorState& editor) {
    // The area centred in the editor that the dialog centres itself on.
    const float width = fl::fmin(layout->width - 16, 520.0f);
    const float height = fl::fmin(layout->height - 16, 320.0f);
    const Rect area{round_half_away((layout->width - width) / 2),
                    round_half_away((layout->height - height) / 2), width, height};
    if (auto dialog = SavePresetAsDialog::for_editor(editor, area, std::nullopt))
        open_overlay(editor, std::move(dialog));
}

void LiveEditor::Impl::open_popup(EditorState& editor, ControlId control) {
    check_index(control, layout->controls.size());
    const auto& factories = editor.popup_factories;
    const auto entry = std::ranges::find_if(
        factories, [&](const auto& registered) { return registered.first == control; });
    if (entry == factories.end()) return;
    if (auto widget = entry->second(editor)) open_overlay(editor, std::move(widget));
}

void LiveEditor::Impl::push_overlay(std::unique_ptr<Widget> widget) {
    up_to_date = false;
    WidgetCell cell = WidgetCell::make(std::move(widget));
    compositor.push_overlay(std::make_unique<Panel>(cell, palette.overlays_opaque()));
    overlays.push_back(std::move(cell));
    tooltip.reset();
}

void LiveEditor::Impl::close_top() {
    if (overlays.empty()) return;
    overlays.pop_back();
    up_to_date = false;
    tooltip.reset();
    compositor.pop_overlay();
    compositor.set_hover_overlay(nullptr);
}

void LiveEditor::Impl::apply_response(const Rect& before, WidgetResponse response) {
    using K = WidgetResponse::Kind;
    switch (response.kind) {
        case K::nothing:
            return;
        case K::redraw:
            damage(before);
            if (!overlays.empty()) damage((*overlays.back().borrow())->rect());
            return;
        case K::damage:
            for (const Rect& r : response.rects) damage(r);
            return;
        case K::close:
            close_top();
            return;
        case K::open:
            damage(before);
            break;
        case K::replace:
            close_top();
            break;
    }
    if (!response.widget) return;
    push_overlay(std::move(response.widget));
    show_tooltip();
}

void LiveEditor::Impl::refresh_overlays() {
    std::vector<std::unique_ptr<Overlay>> panels;
    for (const WidgetCell& cell : overlays)
        panels.push_back(std::make_unique<Panel>(cell, palette.overlays_opaque()));
    compositor.set_overlays(std::move(panels));
}

void LiveEditor::Impl::rehover(EditorState& editor) {
    if (!overlays.empty() || !editor.pointer) return;
    const auto [x, y] = *editor.pointer;
    tracker.handle(*layout, InputEvent{input_event::PointerMoved{{}, {x, y}}, now}, events);
    dispatch(editor);
}

void LiveEditor::Impl::route_to_overlay(EditorState& editor, const InputEvent& event) {
    const WidgetCell top = overlays.back();
    const Rect r = (*top.borrow())->rect();
    bool deliver = false;
    bool close = false;
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, input_event::ButtonDown>) {
                deliver = r.contains(e.position.x, e.position.y);
                close = !deliver;
            } else if constexpr (std::is_same_v<E, input_event::ButtonUp> ||
                                 std::is_same_v<E, input_event::PointerMoved>) {
                deliver = true;
            } else if constexpr (std::is_same_v<E, input_event::Wheel>) {
                deliver = r.contains(e.position.x, e.position.y);
            } else if constexpr (std::is_same_v<E, input_event::Key>) {
                close = e.key == editor_key::ESCAPE && e.pressed;
                deliver = !close;
            } else if constexpr (std::is_same_v<E, input_event::FocusLost>) {
                // A drag inside an overlay must not outlive a release it never saw.
                deliver = true;
            }
        },
        event.payload);
    if (close) {
        close_top();
    } else if (deliver) {
        WidgetResponse response = (*top.borrow_mut())->event(event, editor);
        apply_response(r, std::move(response));
    }
}

}  // namespace fl
