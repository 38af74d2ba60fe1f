/*
 * Runs the editor window over an EditorState. tick advances clocks, pointer tracking, preset IO,
 * overlays, host changes and telemetry, then refreshes. handle_input sends each event to a drop,
 * the top overlay or the faceplate, and render catches up and draws. The Impl holds a redraw lease
 * on the model's event log while shown; hide and end_interaction drop it. resume_reading takes the
 * lease back and damages everything if the log moved meanwhile. A window destroyed without
 * end_interaction raises a shared flag, and settle_closed_window then ends the gestures it left
 * open.
 */
#include "frescoline/editor/live_editor.hpp"

#include <bit>
#include <utility>

#include "live_editor_impl.hpp"
#include "preset_io_polling.hpp"
#include "release_read_events.hpp"

namespace fl {

namespace {

constexpr double DOUBLE_CLICK_MS = 400.0;
constexpr double HOVER_HOLD_MS = 500.0;
constexpr float DRAG_THRESHOLD = 3.0f;

std::vector<std::unique_ptr<ControlWidget>> painters_for(const EditorState& editor,
                                                         DisplayList& displays) {
    // The sprite cache lives only while the painters are made; they keep what they share.
    RasterCache sprites;
    return build_control_painters(editor.layout().controls, editor, sprites, displays);
}

// The pointer's place as the editor state keeps it: unknown once it left.
void follow_pointer(EditorState& editor, const InputEvent& event) {
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            // Presses, releases and moves store the pointer, and a leave clears it, so cursor and
            // rehover see no position. Other events keep the last one.
            if constexpr (std::is_same_v<E, input_event::ButtonDown> ||
                          std::is_same_v<E, input_event::ButtonUp> ||
                          std::is_same_v<E, input_event::PointerMoved>)
                editor.pointer = std::pair{e.position.x, e.position.y};
            else if constexpr (std::is_same_v<E, input_event::PointerLeft>)
                editor.pointer.reset();
        },
        event.payload);
}

bool is_drop(const InputEvent& event) {
    return std::holds_alternative<input_event::FilesDropped>(event.payload) ||
           std::holds_alternative<input_event::ItemsDropped>(event.payload);
}

}  // namespace

// ---- Construction ----

LiveEditor::Impl::Impl(EditorState& editor, std::unique_ptr<Faceplate> face)
    : layout(&editor.layout()),
      tracker(DOUBLE_CLICK_MS, HOVER_HOLD_MS, DRAG_THRESHOLD),
      compositor(editor.layout(), painters_for(editor, displays)),
      control_states(editor.layout().controls.size()),
      faceplate(std::move(face)),
      text_engine(ui_text_engine(TextUser::Widgets)),
      palette(editor.palette),
      window_closed_unended(editor.window_closed_unended()) {}

// Settles gestures left by an earlier closed window before this one reads the model, and takes the
// lease before read events are released.
LiveEditor::LiveEditor(EditorState& editor, std::unique_ptr<Faceplate> faceplate) {
    editor.settle_closed_window();
    // The first frame draws everything; older model events are of no use to it.
    RedrawLease lease = editor.lease_redraw_reader();
    release_read_events(editor);
    impl_ = std::make_unique<Impl>(editor, std::move(faceplate));
    impl_->lease = std::move(lease);
    // read_to starts where the lease put the cursor, so resume_reading can tell whether the log
    // moved while the window was hidden.
    impl_->read_to = editor.redraw_cursor;
    impl_->sync_pages(editor);
}

LiveEditor::~LiveEditor() {
    if (!impl_) return;
    // Only a close with no end_interaction since the last input raises the flag the state checks
    // in settle_closed_window.
    if (!impl_->interaction_ended) *impl_->window_closed_unended = true;
}

// ---- The host window's calls ----

void LiveEditor::tick(EditorState& editor, double now_ms) {
    Impl& m = *impl_;
    // The lease comes back before anything reads the log. The clock is set before the tracker
    // turns time into events for dispatch, and refresh runs last so it sees every change made in
    // this tick.
    m.resume_reading(editor);
    m.seed_rng(editor, now_ms);
    m.set_clock(editor, now_ms);
    m.tracker.tick(now_ms, m.events);
    m.dispatch(editor);
    poll_preset_io(editor);
    m.tick_overlay(editor);
    m.expire_notice(editor);
    m.pull_host_changes(editor);
    if (TelemetryReader* reader = editor.port().telemetry()) editor.telemetry.pull(*reader, now_ms);
    m.refresh(editor);
}

void LiveEditor::handle_input(EditorState& editor, const InputEvent& event) {
    Impl& m = *impl_;
    // Any input makes the frame stale and counts as live interaction until end_interaction.
    m.up_to_date = false;
    m.interaction_ended = false;
    m.set_clock(editor, event.time_ms);
    follow_pointer(editor, event);
    // An accepted drop skips overlays and the faceplate; a refused one falls through to them.
    if (is_drop(event) && editor.accept_drop(event)) {
        m.refresh(editor);
    } else if (!m.overlays.empty()) {
        m.route_to_overlay(editor, event);
        m.refresh(editor);
    } else {
        m.route_to_faceplate(editor, event);
    }
}

uint8_t LiveEditor::cursor(const EditorState& editor) const {
    const Impl& m = *impl_;
    // With an overlay open, the top one chooses the cursor, but only while the pointer is inside
    // its rect; outside it, or with no pointer known, the cursor is the arrow.
    if (!m.overlays.empty()) {
        if (!editor.pointer) return CURSOR_ARROW;
        const auto widget = m.overlays.top().borrow();
        const auto [x, y] = *editor.pointer;
        return (*widget)->rect().contains(x, y) ? (*widget)->cursor(x, y) : CURSOR_ARROW;
    }
    const std::optional<ControlId> c = m.tracker.cursor_control();
    if (!c) return CURSOR_ARROW;
    // Otherwise the tracker's control combines its binding's cursor with the control kind.
    return resolve_cursor(editor.bindings[*c]->cursor(), m.layout->controls[*c].kind);
}

bool LiveEditor::overlay_wants_keys() const {
    const Impl& m = *impl_;
    return m.overlays.top_wants_keys();
}

void LiveEditor::hide() {
    // What this window has not read goes at the state's next flush.
    impl_->lease.reset();
}

std::span<const PixelRect> LiveEditor::render(EditorState& editor, Pixmap& target) {
    Impl& m = *impl_;
    m.resume_reading(editor);
    // Retakes the lease and refreshes only when something changed, then gathers states only for
    // the controls the compositor will paint.
    if (m.wants_refresh(editor)) m.refresh(editor);
    m.compositor.prepare_frame();
    m.gather_control_states(editor);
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
    // The tooltip box was built at the old scale; since shown_ is now empty, the next refresh with
    // a candidate builds it again.
    m.tooltip.hide();
}

void LiveEditor::end_interaction(EditorState& editor) {
    Impl& m = *impl_;
    m.up_to_date = false;
    // Cancelling the tracker queues events that are dispatched before the lease is dropped.
    // interaction_ended then keeps the destructor from raising the unended-close flag.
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
    return impl_->tooltip.shown();
}

std::span<const WidgetCell> LiveEditor::overlays() const {
    return impl_->overlays.cells();
}

// ---- Steps of the window's calls ----

void LiveEditor::Impl::set_clock(EditorState& editor, double now_ms) {
    now = now_ms;
    editor.now = now_ms;
}

// The first tick's time mixes into the seed of the random presets.
void LiveEditor::Impl::seed_rng(EditorState& editor, double now_ms) {
    if (rng_seeded) return;
    // Only the first tick's time is mixed in; later ticks leave rng alone.
    editor.rng ^= std::bit_cast<uint64_t>(now_ms);
    rng_seeded = true;
}

void LiveEditor::Impl::resume_reading(EditorState& editor) {
    if (lease) return;
    lease = editor.lease_redraw_reader();
    // A lease already held means reading never stopped. On retaking one, a log end still at
    // read_to means nothing was missed and no full redraw is needed.
    if (editor.model.events().end() == read_to) return;
    // What changed while hidden was released unread: every control shows its
    // current value again.
    compositor.damage_all();
    missed_events = true;
    up_to_date = false;
}

void LiveEditor::Impl::expire_notice(EditorState& editor) {
    if (!notice_shown || now < notice_expiry) return;
    // Only the notice that was shown expires: one set since (an export's
    // answer in this very tick) gets its own time from the next refresh.
    if (editor.notice == notice_shown) editor.notice.reset();
    notice_shown.reset();
}

void LiveEditor::Impl::pull_host_changes(EditorState& editor) {
    // The log end before the pull shows whether any host edit, or settled gesture, landed.
    const uint64_t log_end = editor.model.events().end();
    editor.pull_host_changes();
    // The host changed the model under a resting pointer: what it points at
    // may have moved or gone.
    if (editor.model.events().end() != log_end && overlays.empty() &&
        tracker.state() == PointerTracker::State::idle && tracker.hover() && editor.pointer) {
        const auto [x, y] = *editor.pointer;
        events.push_back({*tracker.hover(), control_event::HoverMove{x, y}});
        dispatch(editor);
    }
}

void LiveEditor::Impl::route_to_faceplate(EditorState& editor, const InputEvent& event) {
    // A release or a key keeps the tooltip the pointer rests for.
    const bool keeps_hold = std::holds_alternative<input_event::ButtonUp>(event.payload) ||
                            std::holds_alternative<input_event::Key>(event.payload);
    if (!keeps_hold) {
        // Any other input drops the rest. If there was one, a refresh is requested so its tooltip
        // can go.
        if (tooltip.forget_rest()) refresh_requested = true;
    }
    tracker.handle(*layout, event, events);
    dispatch(editor);
}

bool LiveEditor::Impl::wants_refresh(const EditorState& editor) const {
    // Due after input or a scale change, when model events lie past redraw_cursor, after a page
    // change, or when the palette or notice differs from the one last followed.
    return !up_to_date || editor.model.events().end() != editor.redraw_cursor ||
           editor.pages_changed || editor.palette != palette || editor.notice != notice_shown;
}

// What each control needing paint shows: its binding's state and the editor's
// highlights.
void LiveEditor::Impl::gather_control_states(const EditorState& editor) {
    for (const ControlSpec& c : layout->controls) {
        // Controls with no pending paint keep their last state in control_states.
        if (!compositor.control_needs_paint(c.index)) continue;
        ControlState state = editor.bindings[c.index]->state(editor.model);
        state.hovered = c.index == shown_hover;
        state.pressed = c.index == shown_pressed;
        state.active = c.index == shown_focus;
        // A tab is selected when its group's current page equals its position. A tab whose group
        // isn't found is never selected.
        if (c.kind == ControlKind::tab) {
            const auto group =
                c.group_name() ? find_page_group(*layout, *c.group_name()) : std::nullopt;
            state.selected = group && editor.pages[*group] == c.position;
        }
        control_states[c.index] = state;
    }
}

}  // namespace fl
