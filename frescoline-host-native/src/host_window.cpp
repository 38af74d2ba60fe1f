/*
 * Joins the live editor to an X11 child window. host_window::open builds a HostWindowState,
 * holding the editor, the frame pixmap and a soft presenter over an X11Surface, from inside the
 * shell's open. HostWindowHandler then turns the shell's callbacks into renders, rescales and
 * input. Each handler callback and each EditorWindow method that changes the state goes through a
 * StateBorrow, so a re-entrant call is deferred rather than nested: a missed frame or resize is
 * replayed on the next timer, and a missed hide is replayed when the borrow ends. The shell owns
 * the handler, which owns the state; EditorWindow holds the state only weakly.
 */
#include "frescoline-host-native/host_window.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "frescoline-base/fatal.hpp"
#include "frescoline-host-native/clipboard.hpp"
#include "frescoline-host-native/dialog_parent.hpp"
#include "frescoline-host-native/display_scale.hpp"
#include "frescoline-host-native/input_translate.hpp"
#include "frescoline-host-native/presenter.hpp"
#include "frescoline-host-native/preset_io.hpp"
#include "frescoline-host-native/x11_surface.hpp"
#include "frescoline-host-native/x11_window.hpp"
#include "frescoline/editor/live_editor.hpp"

namespace fl {

namespace {

// The shell timer that drives on_timer.
constexpr uint32_t WINDOW_TIMER_MS = 16;
// Live ticks closer together than this are skipped, so the window timer and idle together don't
// tick the editor twice in one period.
constexpr double LIVE_TICK_SPACING_MS = 8;

// Ordered by how much a present shows, so std::max keeps the stronger of two requests.
enum class PresentMode : uint8_t { damage = 0, repaint = 1, full = 2 };

}  // namespace

struct HostWindowState {
    ~HostWindowState();

    X11Window* shell = nullptr;  // owns the handler that owns this state
    std::unique_ptr<LiveEditor> live;
    // Time of the last live tick in clock_ms. It is empty before the first tick and reset on show,
    // so the next tick then runs at once.
    std::optional<double> last_tick;
    std::optional<OwnedPixmap> frame;
    SharedCell<EditorState> editor;
    std::unique_ptr<SoftPresenter> presenter;
    // zoom times host_scale. For example, zoom 1.5 at host scale 2 gives 3.
    double device_scale = 1;
    double host_scale = 1;
    TranslationState translation;
    float base_width = 0;
    float base_height = 0;
    float zoom = 1;
    PresentMode present_mode = PresentMode::full;
    uint8_t cursor = 0;
    bool keys = false;
    // Set while a StateBorrow holds this state.
    bool busy = false;
    // A hide came while a call further up the stack held this state.
    bool hide_missed = false;
};

namespace {

// A hidden window can't hold the keyboard, and the event log keeps nothing for it.
void follow_hide(HostWindowState& s) {
    if (s.keys) {
        s.keys = false;
        s.shell->set_key_focus(false);
    }
    s.live->hide();
}

// The window state's borrow for writing; empty when code further up the
// stack already holds it.
class StateBorrow {
public:
    // A second borrow taken while the first is alive is empty, so callers test it and defer their
    // work instead.
    explicit StateBorrow(HostWindowState& s) : s_(s.busy ? nullptr : &s) {
        if (s_) s_->busy = true;
    }
    ~StateBorrow() {
        if (!s_) return;
        // A hide the borrow kept out is followed as the borrow ends, before the
        // host's next pull of its changes.
        if (std::exchange(s_->hide_missed, false) && s_->shell->hidden()) follow_hide(*s_);
        s_->busy = false;
    }
    StateBorrow(const StateBorrow&) = delete;
    StateBorrow& operator=(const StateBorrow&) = delete;
    explicit operator bool() const { return s_ != nullptr; }
    HostWindowState* operator->() const { return s_; }
    HostWindowState& operator*() const { return *s_; }

private:
    HostWindowState* s_;
};

bool frame_wanted(const HostWindowState& s) {
    // A full present is always drawn; otherwise only editor damage warrants a frame.
    return s.present_mode == PresentMode::full || s.live->has_damage();
}

void request_frame_if_wanted(HostWindowState& s) {
    if (frame_wanted(s)) s.shell->request_frame();
}

enum class KeyFollow : uint8_t { release_only, take_or_release };

// The window selects keys and holds the focus while the top overlay takes keys.
// The focus is taken only after a live tick: an overlay that opens on an event
// has had its first tick by then, so a dialog that hands its text to the native
// prompt never takes the keyboard from it, not even for one frame.
void follow_key_wish(HostWindowState& s, KeyFollow follow) {
    const bool wanted = s.live->overlay_wants_keys();
    // Letting go is always followed, but taking the keyboard waits for take_or_release. For
    // example, wanted true with keys false under release_only changes nothing.
    if (wanted == s.keys || (wanted && follow == KeyFollow::release_only)) return;
    s.keys = wanted;
    s.shell->set_key_focus(wanted);
}

// A rejected scale leaves the state untouched. Otherwise the frame pixmap and presenter are remade
// at the live editor's new frame size, the next present is full, and the shell gets exactly those
// device pixels. Because fit_physical reports no on_resize, calling this from on_resize does not
// loop.
Result<void> apply_scale(HostWindowState& s, double host_scale) {
    if (!usable_host_scale(host_scale)) return error(INVALID_SCALE);
    s.device_scale = static_cast<double>(s.zoom) * host_scale;
    s.host_scale = host_scale;
    s.translation.device_scale = s.device_scale;
    s.translation.host_scale = host_scale;
    // The last pointer position was measured at the old scale.
    s.translation.last_pointer = Position{-1, -1};
    s.live->set_scale(static_cast<float>(s.device_scale));
    const FrameSize size = s.live->frame_size();
    s.frame = OwnedPixmap::create(size.width, size.height);
    if (!s.frame) fatal("non-empty editor");
    if (auto resized = s.presenter->resize(size.width, size.height); !resized) return resized;
    s.present_mode = PresentMode::full;
    s.shell->fit_physical(size.width, size.height);
    return success();
}

// When the editor cell is busy, nothing is drawn and the damage list is empty, but the present
// still runs with the frame as last drawn. Only a successful present lowers the mode to damage; a
// failed one keeps it for the next try.
Result<void> render_frame(HostWindowState& s) {
    std::vector<PixelRect> damage;
    if (auto editor = s.editor.try_borrow_mut()) {
        Pixmap view = s.frame->view();
        const std::span<const PixelRect> drawn = s.live->render(**editor, view);
        damage.assign(drawn.begin(), drawn.end());
    }
    auto shown = s.presenter->present(s.frame->view(), damage, s.present_mode == PresentMode::full,
                                      s.present_mode == PresentMode::repaint);
    if (!shown) return error(shown.error_message());
    s.present_mode = PresentMode::damage;
    return success();
}

// The only place the keyboard is taken, per follow_key_wish.
void live_tick(HostWindowState& s) {
    const double now = host_window::clock_ms();
    if (s.last_tick && now - *s.last_tick < LIVE_TICK_SPACING_MS) return;
    s.last_tick = now;
    if (auto editor = s.editor.try_borrow_mut()) s.live->tick(**editor, now);
    follow_key_wish(s, KeyFollow::take_or_release);
}

bool is_key(const ShellEvent& e) {
    return std::holds_alternative<shell_event::Key>(e);
}

bool is_drag_over(const ShellEvent& e) {
    return std::holds_alternative<shell_event::DragEntered>(e) ||
           std::holds_alternative<shell_event::DragMoved>(e);
}

class HostWindowHandler final : public WindowHandler {
public:
    explicit HostWindowHandler(std::shared_ptr<HostWindowState> state) : state_(std::move(state)) {}

    // A frame that arrives while the state is held is noted; the next timer turns it into a full
    // present.
    Result<void> on_frame() override {
        StateBorrow s(*state_);
        if (!s) {
            missed_frame_ = true;
            return success();
        }
        return render_frame(*s);
    }

    void on_host_paint(const PixelRect&) override {
        StateBorrow s(*state_);
        // Raises damage to repaint but keeps full.
        if (s) s->present_mode = std::max(s->present_mode, PresentMode::repaint);
    }

    Result<void> on_resize(const WindowInfo& info) override {
        StateBorrow s(*state_);
        if (!s) {
            // Only the latest size is kept; on_timer applies it.
            pending_resize_ = info;
            return success();
        }
        auto applied = apply_scale(*s, info.scale);
        if (applied) request_frame_if_wanted(*s);
        return applied;
    }

    EventStatus on_event(const ShellEvent& event) override {
        StateBorrow s(*state_);
        if (!s) return EventStatus::ignored;
        // The key is left unclaimed while no overlay wants keys.
        if (is_key(event) && !s->live->overlay_wants_keys()) return EventStatus::ignored;
        InputEvent input = translate_event(s->translation, event);
        if (!input.is_none()) {
            input.time_ms = host_window::clock_ms();
            if (auto editor = s->editor.try_borrow_mut()) {
                s->live->handle_input(**editor, input);
                const uint8_t cursor = s->live->cursor(**editor);
                if (cursor != s->cursor) {
                    s->cursor = cursor;
                    (void)s->shell->set_cursor(cursor);
                }
            }
        }
        follow_key_wish(*s, KeyFollow::release_only);
        request_frame_if_wanted(*s);
        // Drag enter and move answer accept_drop_copy, so the drop target can accept the drag.
        return is_drag_over(event) ? EventStatus::accept_drop_copy : EventStatus::captured;
    }

    // Deferred work runs first, in this order: a pending resize, so the tick and the frame use the
    // new scale; then a missed frame as a full present; then the live tick.
    void on_timer(uint32_t) override {
        StateBorrow s(*state_);
        if (!s) return;
        if (pending_resize_) {
            const WindowInfo info = *std::exchange(pending_resize_, std::nullopt);
            if (apply_scale(*s, info.scale)) request_frame_if_wanted(*s);
        }
        if (missed_frame_) {
            missed_frame_ = false;
            s->present_mode = PresentMode::full;
        }
        live_tick(*s);
        request_frame_if_wanted(*s);
    }

private:
    std::optional<WindowInfo> pending_resize_;
    std::shared_ptr<HostWindowState> state_;
    bool missed_frame_ = false;
};

// A prompt bound to the window: once the window is gone it answers cancelled.
class WindowPrompt final : public TextPrompt {
public:
    WindowPrompt(std::weak_ptr<X11Window> window, std::shared_ptr<TextPrompt> inner)
        : window_(std::move(window)), inner_(std::move(inner)) {}

    std::unique_ptr<PromptHandle> open_prompt(std::string_view label,
                                              std::string_view initial) override {
        auto window = window_.lock();
        if (window && !window->closed()) return inner_->open_prompt(label, initial);
        return std::make_unique<Cancelled>();
    }

private:
    struct Cancelled final : PromptHandle {
        PromptAnswer poll() override { return PromptAnswer{false, std::nullopt}; }
    };
    std::weak_ptr<X11Window> window_;
    std::shared_ptr<TextPrompt> inner_;
};

// The zenity services get the X display name and a dialog parent for this window. An installed
// prompt is wrapped so it cancels once the window has closed, and the clipboard reads through the
// window.
void install_services(X11Window& shell, EditorState& editor) {
    const std::weak_ptr<X11Window> window = shell.weak_from_this();
    install_zenity_services(editor, DisplayString(shell.connection().display()),
                            make_x11_dialog_parent(window));
    if (editor.prompt) editor.set_prompt(std::make_shared<WindowPrompt>(window, editor.prompt));
    editor.set_clipboard(std::make_shared<X11Clipboard>(window));
}

// The editor cell is borrowed only to build the LiveEditor; a busy cell fails the open. The first
// frame is rendered before build returns. made is set only on success, so a failed build leaves it
// empty.
Result<std::unique_ptr<WindowHandler>> build(X11Window& shell, const WindowOptions& options,
                                             const SharedCell<EditorState>& editor,
                                             std::unique_ptr<Faceplate> faceplate,
                                             std::weak_ptr<HostWindowState>& made) {
    auto state = std::make_shared<HostWindowState>();
    state->shell = &shell;
    {
        auto borrowed = editor.try_borrow_mut();
        if (!borrowed) return error("editor state is busy");
        state->live = std::make_unique<LiveEditor>(**borrowed, std::move(faceplate));
    }
    state->live->set_status(options.status_text);
    state->editor = editor;
    auto surface = X11Surface::create(shell.shared_connection(), shell.window(), shell.visual());
    if (!surface) return error(surface.error_message());
    state->presenter = std::make_unique<SoftPresenter>(std::move(*surface));
    if (auto timer = shell.add_timer(WINDOW_TIMER_MS); !timer) return error(timer.error_message());
    state->frame = OwnedPixmap::create(1, 1);
    if (!state->frame) fatal("1x1");
    state->base_width = options.base_width;
    state->base_height = options.base_height;
    state->zoom = options.zoom;
    if (auto scaled = apply_scale(*state, shell.scale_factor()); !scaled) {
        return error(scaled.error_message());
    }
    if (auto rendered = render_frame(*state); !rendered) return error(rendered.error_message());
    // Last, so that a failed build leaves the editor state as it was.
    install_services(shell, *editor.borrow_mut());
    made = state;
    return std::unique_ptr<WindowHandler>(std::make_unique<HostWindowHandler>(std::move(state)));
}

}  // namespace

HostWindowState::~HostWindowState() {
    // The interaction ends only when the editor cell can be borrowed; a busy cell skips it. The
    // members are then dropped in this explicit order.
    if (live && editor) {
        if (auto e = editor.try_borrow_mut()) live->end_interaction(**e);
    }
    editor = SharedCell<EditorState>();
    live.reset();
    presenter.reset();
    frame.reset();
}

EditorWindow::EditorWindow(std::shared_ptr<X11Window> window, std::weak_ptr<HostWindowState> state)
    : window_(std::move(window)), state_(std::move(state)) {}
EditorWindow::~EditorWindow() = default;
EditorWindow::EditorWindow(EditorWindow&&) noexcept = default;
EditorWindow& EditorWindow::operator=(EditorWindow&&) noexcept = default;

// Also false once the shell has dropped the handler, and so the state, for example after a failed
// frame.
bool EditorWindow::is_open() const {
    return window_ && !window_->closed() && !state_.expired();
}

void EditorWindow::close() {
    // The exchange makes a second close do nothing and drops this object's hold on the shell.
    if (auto w = std::exchange(window_, nullptr)) w->close();
}

void EditorWindow::idle() {
    auto state = state_.lock();
    if (!state) return;
    StateBorrow s(*state);
    // Hidden, the editor's periodic work waits for show.
    if (!s || s->shell->hidden()) return;
    // Shares the spacing with on_timer's tick, so calling idle often does not speed the editor up.
    live_tick(*s);
    request_frame_if_wanted(*s);
}

// The borrow ends before resize because the shell reports the new size through on_resize, which
// needs the state; still held, the rescale would only be deferred to the timer. For example, a 400
// by 300 base at zoom 1.5 asks for 600 by 450 logical.
void EditorWindow::set_zoom(float zoom) {
    auto state = state_.lock();
    if (!state || !window_) return;
    double width = 0;
    double height = 0;
    {
        StateBorrow s(*state);
        if (!s || s->zoom == zoom) return;
        s->zoom = zoom;
        width = static_cast<double>(s->base_width * zoom);
        height = static_cast<double>(s->base_height * zoom);
    }
    // The shell reports the new size through on_resize, which rescales.
    (void)window_->resize(width, height);
    window_->request_frame();
}

Result<void> EditorWindow::set_host_scale(double scale) {
    // A closed window accepts any scale without checking it.
    if (!is_open()) return success();
    return window_->set_scale(scale);
}

void EditorWindow::set_status_text(std::optional<std::string> text) {
    auto state = state_.lock();
    if (!state) return;
    StateBorrow s(*state);
    if (!s) return;
    s->live->set_status(std::move(text));
    if (s->live->has_damage()) s->shell->request_frame();
}

void EditorWindow::show() {
    if (!is_open()) return;
    const bool was_hidden = window_->hidden();
    window_->show();
    auto state = state_.lock();
    // Only a real change from hidden runs the catch-up below.
    if (!was_hidden || !state) return;
    {
        StateBorrow s(*state);
        if (!s) return;
        // What happened while hidden (notices, telemetry, host changes) shows at once.
        s->last_tick.reset();
        live_tick(*s);
        s->present_mode = PresentMode::full;
    }
    // The map request goes first on the connection, so this frame lands on the mapped window.
    window_->paint_now();
}

void EditorWindow::hide() {
    if (!is_open()) return;
    // Before the unmap, so the keyboard goes back to where it was; show takes it again.
    if (auto state = state_.lock()) {
        StateBorrow s(*state);
        if (s) {
            follow_hide(*s);
        } else {
            // The borrow holding the state follows the hide as it ends.
            state->hide_missed = true;
        }
    }
    window_->hide();
}

std::optional<FrameSize> EditorWindow::frame_size() const {
    auto state = state_.lock();
    // Reads the state without a borrow; the size is that of the last pixmap apply_scale made.
    if (!state || !state->frame) return std::nullopt;
    return FrameSize{state->frame->width(), state->frame->height()};
}

// False, without calling f, when the state is gone, the state is held, or the editor cell is busy.
bool EditorWindow::with_live_editor(const std::function<void(LiveEditor&, EditorState&)>& f) {
    auto state = state_.lock();
    if (!state) return false;
    StateBorrow s(*state);
    if (!s) return false;
    {
        auto editor = s->editor.try_borrow_mut();
        if (!editor) return false;
        f(*s->live, **editor);
    }
    follow_key_wish(*s, KeyFollow::release_only);
    request_frame_if_wanted(*s);
    return true;
}

// After close these calls do nothing.
void EditorWindow::on_fd(int fd) {
    if (window_) window_->on_fd(fd);
}

void EditorWindow::on_tick() {
    if (window_) window_->on_tick();
}

namespace host_window {

// Milliseconds since the first call, so the first call returns about zero.
double clock_ms() {
    static const auto start = std::chrono::steady_clock::now();
    const auto since = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double, std::milli>(since).count();
}

Result<EditorWindow> open(unsigned long parent, const WindowOptions& options,
                          SharedCell<EditorState> editor, std::unique_ptr<Faceplate> faceplate) {
    X11WindowOptions o;
    o.parent = parent;
    o.title = options.title;
    // The logical size is base times zoom, as set_zoom computes it.
    o.logical_width = static_cast<double>(options.base_width * options.zoom);
    o.logical_height = static_cast<double>(options.base_height * options.zoom);
    o.host_scale = options.host_scale;
    o.display_name = options.display_name;
    o.fd_listener = options.fd_listener;
    std::weak_ptr<HostWindowState> made;
    auto window = X11Window::open_parented(o, [&](X11Window& shell) {
        return build(shell, options, editor, std::move(faceplate), made);
    });
    if (!window) return error(window.error_message());
    return EditorWindow(std::move(*window), std::move(made));
}

}  // namespace host_window

}  // namespace fl
