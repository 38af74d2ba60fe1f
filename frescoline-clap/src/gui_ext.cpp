// "clap.gui" with "clap.posix-fd-support" and "clap.timer-support": the
// editor window's life on the plug-in side. The host drives the window through
// the descriptors it watches when it offers posix-fd-support, else through
// the plug-in's timer; a host that offers neither gets no editor.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "clap/ext/gui.h"
#include "clap/ext/timer-support.h"
#include "frescoline-clap/editor_size.hpp"
#include "frescoline-host-native/display_scale.hpp"
#include "frescoline-host-native/host_window.hpp"
#include "frescoline-host-native/x11_window.hpp"
#include "plugin_instance.hpp"

namespace fl {

namespace {

// The period asked of the host's timer, in milliseconds, which is about 60 ticks a second.
constexpr uint32_t HOST_TIMER_MS = 16;
constexpr const char* OPEN_FAILED = "could not open the editor window";

}  // namespace

// Per-instance editor state, made on first use by `session()` and kept in `main().gui`. It holds
// the open window, the one registered host timer, the host's descriptor extension and the
// descriptors that host accepted.
struct GuiSession {
    struct HostTimer {
        const clap_host_timer_support_t* ext;
        clap_id id;
    };
    std::optional<EditorWindow> window;
    std::optional<HostTimer> timer;
    // Set again by each `open_editor` from `host_fds`. It is null when the host offers no usable
    // posix-fd-support, and then `fds` stays empty.
    const clap_host_posix_fd_support_t* fd_ext = nullptr;
    std::vector<int> fds;  // registered with the host
    // Set as soon as the host refuses any descriptor. From then on the window counts as
    // timer-driven, until the next `open_editor` clears the flag.
    bool fd_refused = false;
    // The host's set_scale, when it gave one; else the X server's scale, read at
    // create, so that the sizes answered before the window opens are its sizes.
    bool host_scale_given = false;
    // Stays 1 until `gui_create` reads the X server's scale.
    double system_scale = 1;

    // A window that exists but reports itself closed does not count as open.
    bool open() const { return window && window->is_open(); }
    // By the host's descriptors, else by the plug-in's timer ticks.
    bool fd_driven() const { return fd_ext != nullptr && !fd_refused; }
};

namespace {

// The session is made here on first use, so every callback finds one, even `gui_destroy` on an
// instance that never created a window.
GuiSession& session(PluginInstance& self) {
    PluginMainThread& main = self.main();
    if (!main.gui) main.gui = std::make_shared<GuiSession>();
    return *main.gui;
}

// Only embedded X11 windows pass; a floating window or any other API is refused.
bool is_x11(const char* api, bool is_floating) {
    return api != nullptr && !is_floating && std::strcmp(api, CLAP_WINDOW_API_X11) == 0;
}

// The scale sizes are computed at: the open window's, else the one it will open with.
double size_scale(PluginInstance& self) {
    GuiSession& g = session(self);
    // The open window's own scale comes first, because the frame was laid out at that scale.
    if (g.open()) return g.window->shell()->scale_factor();
    return g.host_scale_given ? self.main().host_scale : g.system_scale;
}

std::pair<float, float> base_size(PluginInstance& self) {
    // The layout never changes, so a shared read is enough; a writer further
    // up the stack gets the instrument's known size.
    if (auto editor = self.main().editor.try_borrow()) {
        return {(*editor)->layout().width, (*editor)->layout().height};
    }
    return {EDITOR_BASE_WIDTH, EDITOR_BASE_HEIGHT};
}

const clap_host_timer_support_t* host_timers(PluginInstance& self) {
    const auto* t =
        static_cast<const clap_host_timer_support_t*>(self.host_extension(CLAP_EXT_TIMER_SUPPORT));
    // A timer extension that lacks either callback counts as absent, so later calls never go
    // through a null pointer.
    if (t == nullptr || t->register_timer == nullptr || t->unregister_timer == nullptr)
        return nullptr;
    return t;
}

const clap_host_posix_fd_support_t* host_fds(PluginInstance& self) {
    const auto* f = static_cast<const clap_host_posix_fd_support_t*>(
        self.host_extension(CLAP_EXT_POSIX_FD_SUPPORT));
    if (f == nullptr || f->register_fd == nullptr || f->unregister_fd == nullptr) return nullptr;
    return f;
}

// Called by the window as it adds or drops a descriptor. A descriptor enters `fds` only if the
// host accepts it; a refusal sets `fd_refused`. Removing a descriptor that is not in `fds` does
// nothing, so the host is only asked to unregister descriptors it accepted.
void watch_fd(PluginInstance& self, int fd, bool added) {
    GuiSession& g = session(self);
    if (g.fd_ext == nullptr) return;
    const clap_host_t* host = self.main().host;
    if (added) {
        if (g.fd_ext->register_fd(host, fd, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR)) {
            g.fds.push_back(fd);
        } else {
            g.fd_refused = true;
        }
        return;
    }
    const auto at = std::find(g.fds.begin(), g.fds.end(), fd);
    if (at == g.fds.end()) return;
    g.fds.erase(at);
    g.fd_ext->unregister_fd(host, fd);
}

void flush_if_wanted(PluginInstance& self) {
    // If the editor is already borrowed, the flag stays set and a later tick, hide or destroy
    // tries again.
    auto editor = self.main().editor.try_borrow_mut();
    if (!editor || !(*editor)->flush_wanted) return;
    (*editor)->flush_wanted = false;
    // The borrow ends before the host is called, so the editor is not held during the request.
    editor.reset();
    self.request_flush_if_idle();
}

void unregister_timer(PluginInstance& self) {
    GuiSession& g = session(self);
    // The session's timer is cleared first, so a second call finds none and unregisters nothing.
    if (auto t = std::exchange(g.timer, std::nullopt)) {
        t->ext->unregister_timer(self.main().host, t->id);
    }
}

void register_timer(PluginInstance& self) {
    GuiSession& g = session(self);
    const clap_host_timer_support_t* timers = host_timers(self);
    // There is at most one timer. A refusal, or an id of `CLAP_INVALID_ID`, leaves `timer` empty,
    // and callers test for that.
    if (g.timer || timers == nullptr) return;
    clap_id id = CLAP_INVALID_ID;
    if (timers->register_timer(self.main().host, HOST_TIMER_MS, &id) && id != CLAP_INVALID_ID)
        g.timer = GuiSession::HostTimer{timers, id};
}

void close_window(PluginInstance& self) {
    GuiSession& g = session(self);
    // The window is taken out of the session before it closes, so a window that closes itself sees
    // the session already empty.
    if (auto w = std::exchange(g.window, std::nullopt)) w->close();
    // The window gives back its descriptors as it closes; any left are ours to drop.
    const std::vector<int> left = std::exchange(g.fds, {});
    if (g.fd_ext != nullptr) {
        for (int fd : left) g.fd_ext->unregister_fd(self.main().host, fd);
    }
}

// When this gives null, each callback below returns its failure value without touching the
// session.
PluginInstance* gui_instance(const clap_plugin_t* plugin, const char* callback) {
    return PluginInstance::ready(plugin, callback);
}

// ---- clap.gui ----

bool gui_is_api_supported(const clap_plugin_t* plugin, const char* api, bool is_floating) {
    return gui_instance(plugin, "gui.is_api_supported") != nullptr && is_x11(api, is_floating);
}

bool gui_get_preferred_api(const clap_plugin_t* plugin, const char** api, bool* is_floating) {
    if (gui_instance(plugin, "gui.get_preferred_api") == nullptr) return false;
    // A null out-parameter is skipped, but the call still reports success.
    if (api != nullptr) *api = CLAP_WINDOW_API_X11;
    if (is_floating != nullptr) *is_floating = false;
    return true;
}

bool gui_create(const clap_plugin_t* plugin, const char* api, bool is_floating) {
    PluginInstance* self = gui_instance(plugin, "gui.create");
    if (self == nullptr || !is_x11(api, is_floating)) return false;
    return guarded(*self, false, [&] {
        // The scale is read here, so that `gui_get_size` answers at the right scale before
        // `set_parent` opens the window.
        session(*self).system_scale = system_scale(nullptr);
        return true;
    });
}

void gui_destroy(const clap_plugin_t* plugin) {
    PluginInstance* self = gui_instance(plugin, "gui.destroy");
    if (self == nullptr) return;
    guarded(*self, 0, [&] {
        unregister_timer(*self);
        close_window(*self);
        flush_if_wanted(*self);
        return 0;
    });
}

bool gui_set_scale(const clap_plugin_t* plugin, double scale) {
    PluginInstance* self = gui_instance(plugin, "gui.set_scale");
    // An unusable scale is refused and the stored scale stays as it was.
    if (self == nullptr || !usable_host_scale(scale)) return false;
    return guarded(*self, false, [&] {
        GuiSession& g = session(*self);
        self->main().host_scale = scale;
        g.host_scale_given = true;
        // The window's answer is ignored; the host's scale is kept for later sizes either way.
        if (g.open()) (void)g.window->set_host_scale(scale);
        return true;
    });
}

bool gui_get_size(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) {
    PluginInstance* self = gui_instance(plugin, "gui.get_size");
    if (self == nullptr || width == nullptr || height == nullptr) return false;
    GuiSession& g = session(*self);
    // The child window has the frame's size exactly.
    if (g.open()) {
        if (auto size = g.window->frame_size()) {
            *width = size->width;
            *height = size->height;
            return true;
        }
    }
    const auto [w, h] = base_size(*self);
    const float zoom = self->main().zoom;
    *width = side_length(w, zoom, size_scale(*self));
    *height = side_length(h, zoom, size_scale(*self));
    return true;
}

bool gui_can_resize(const clap_plugin_t* plugin) {
    return gui_instance(plugin, "gui.can_resize") != nullptr;
}

bool gui_get_resize_hints(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints) {
    PluginInstance* self = gui_instance(plugin, "gui.get_resize_hints");
    if (self == nullptr || hints == nullptr) return false;
    const auto [w, h] = base_size(*self);
    hints->can_resize_horizontally = true;
    hints->can_resize_vertically = true;
    // The ratio is the layout's size rounded to whole numbers, so a host that keeps it resizes
    // within the editor's own proportions.
    hints->preserve_aspect_ratio = true;
    hints->aspect_ratio_width = static_cast<uint32_t>(std::lround(w));
    hints->aspect_ratio_height = static_cast<uint32_t>(std::lround(h));
    return true;
}

bool gui_adjust_size(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) {
    PluginInstance* self = gui_instance(plugin, "gui.adjust_size");
    if (self == nullptr || width == nullptr || height == nullptr) return false;
    // The proposed size is snapped to the nearest zoom step and answered with that step's exact
    // pixel sides.
    const EditorSize size = editor_size_for(*width, *height, size_scale(*self));
    *width = size.width;
    *height = size.height;
    return true;
}

bool gui_set_size(const clap_plugin_t* plugin, uint32_t width, uint32_t height) {
    PluginInstance* self = gui_instance(plugin, "gui.set_size");
    if (self == nullptr) return false;
    return guarded(*self, false, [&] {
        // Only the zoom is stored, found the same way `adjust_size` finds it, so a size that went
        // through `adjust_size` gives back the zoom it came from.
        const float zoom = editor_size_for(width, height, size_scale(*self)).zoom;
        self->main().zoom = zoom;
        GuiSession& g = session(*self);
        if (g.open()) g.window->set_zoom(zoom);
        return true;
    });
}

bool open_editor(PluginInstance& self, const clap_window_t* window) {
    GuiSession& g = session(self);
    PluginMainThread& main = self.main();
    // A missing window, a non-X11 API or a zero X11 handle cannot hold the editor.
    if (window == nullptr || window->api == nullptr ||
        std::strcmp(window->api, CLAP_WINDOW_API_X11) != 0 || window->x11 == 0) {
        self.fail(UNUSABLE_PARENT);
        return false;
    }
    const clap_host_posix_fd_support_t* fds = host_fds(self);
    const clap_host_timer_support_t* timers = host_timers(self);
    // The window needs at least one source of wake-ups; without either extension it would never
    // run.
    if (fds == nullptr && timers == nullptr) {
        self.report(
            "could not open the editor: the host offers neither clap.posix-fd-support nor "
            "clap.timer-support");
        self.fail(OPEN_FAILED);
        return false;
    }
    // A second window while one is open: the old one's descriptors stay
    // registered until it closes below.
    g.fd_ext = fds;
    g.fd_refused = false;

    const auto [w, h] = base_size(self);
    WindowOptions options;
    options.title = std::string(self.description().product);
    options.base_width = w;
    options.base_height = h;
    options.zoom = main.zoom;
    options.host_scale = size_scale(self);
    const std::string status =
        fmt::format("v{} {}", self.description().version, self.description().build_tag);
    options.status_text = status;
    if (fds != nullptr) {
        // The listener is installed only when the host has descriptor support, so without it `fds`
        // never fills and the window is timer-driven.
        options.fd_listener = [&self](int fd, bool added) { watch_fd(self, fd, added); };
    }
    auto opened = host_window::open(window->x11, options, main.editor,
                                    Faceplate::create(self.description().faceplate));
    if (!opened) {
        // The unusable-parent error is passed on as it is; any other error is reported in full and
        // then failed with the general message.
        if (opened.error_message() == UNUSABLE_PARENT) {
            self.fail(UNUSABLE_PARENT);
        } else {
            self.report(fmt::format("could not open the editor: {}", opened.error_message()));
            self.fail(OPEN_FAILED);
        }
        return false;
    }
    EditorWindow editor_window = std::move(opened).value();
    editor_window.set_status_text(status);
    // The old window closes only after the new one has opened, so a failed open leaves the old
    // window as it was.
    if (g.window) g.window->close();
    g.window = std::move(editor_window);

    // The timer is registered even when descriptors drive the window, because ticks also pull host
    // changes and flush edits.
    register_timer(self);
    if (!g.fd_driven() && !g.timer) {
        // Nothing would ever wake the window.
        close_window(self);
        self.report("could not open the editor: the host refused both its descriptors and a timer");
        self.fail(OPEN_FAILED);
        return false;
    }
    return true;
}

bool gui_set_parent(const clap_plugin_t* plugin, const clap_window_t* window) {
    PluginInstance* self = gui_instance(plugin, "gui.set_parent");
    return self != nullptr && guarded(*self, false, [&] { return open_editor(*self, window); });
}

bool gui_set_transient(const clap_plugin_t* plugin, const clap_window_t* window) {
    // Any non-null window is accepted, and nothing is done with it.
    return gui_instance(plugin, "gui.set_transient") != nullptr && window != nullptr;
}

// The suggested title is ignored; the window's title comes from the product name.
void gui_suggest_title(const clap_plugin_t*, const char*) {}

bool gui_show(const clap_plugin_t* plugin) {
    PluginInstance* self = gui_instance(plugin, "gui.show");
    if (self == nullptr) return false;
    return guarded(*self, false, [&] {
        GuiSession& g = session(*self);
        // With no window open, showing succeeds and does nothing.
        if (!g.open()) return true;
        // The timer was given back at hide; without it a timer-driven window would never wake.
        register_timer(*self);
        if (!g.fd_driven() && !g.timer) {
            self->report("could not show the editor: the host refused a timer");
            return false;
        }
        g.window->show();
        return true;
    });
}

bool gui_hide(const clap_plugin_t* plugin) {
    PluginInstance* self = gui_instance(plugin, "gui.hide");
    if (self == nullptr) return false;
    return guarded(*self, false, [&] {
        GuiSession& g = session(*self);
        // The hidden window reads no host changes, so the editor state must not keep them for it.
        if (!g.open()) return true;
        g.window->hide();
        // A hidden window does no periodic work: nothing should wake the host for it.
        flush_if_wanted(*self);
        // The timer is given back on hide; `gui_show` registers it again.
        unregister_timer(*self);
        return true;
    });
}

// ---- clap.timer-support ----

void timer_on_timer(const clap_plugin_t* plugin, clap_id timer_id) {
    PluginInstance* self = gui_instance(plugin, "timer.on_timer");
    if (self == nullptr) return;
    guarded(*self, 0, [&] {
        GuiSession& g = session(*self);
        // Another timer's tick would run this work twice per period.
        if (!g.timer || g.timer->id != timer_id) return 0;
        // Host changes are pulled only when the editor can be borrowed; otherwise the next tick
        // pulls them.
        if (auto editor = self->main().editor.try_borrow_mut()) (*editor)->pull_host_changes();
        if (g.window) g.window->idle();
        flush_if_wanted(*self);
        // Only a timer-driven window gets ticks here; a descriptor-driven one is woken by
        // `fd_on_fd`.
        if (g.window && !g.fd_driven()) g.window->on_tick();
        return 0;
    });
}

// ---- clap.posix-fd-support ----

void fd_on_fd(const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t) {
    PluginInstance* self = gui_instance(plugin, "posix_fd.on_fd");
    if (self == nullptr) return;
    guarded(*self, 0, [&] {
        GuiSession& g = session(*self);
        // Every descriptor the host reports is passed on, and the window decides what it belongs
        // to.
        if (g.window) g.window->on_fd(fd);
        return 0;
    });
}

}  // namespace

void close_editor(PluginInstance& self) {
    // With no session there was never a window, so none is created just to be closed.
    if (!self.main().gui) return;
    unregister_timer(self);
    close_window(self);
}

// While the editor is closed, the loaded zoom is simply stored for the next open. While it is
// open, the host must first agree to the new pixel size. If the host has no `request_resize` or
// refuses, the zoom stays as it was and the result is false.
bool zoom_after_load(PluginInstance& self, float zoom) {
    GuiSession& g = session(self);
    if (!g.open()) {
        self.main().zoom = zoom;
        return true;
    }
    const auto* gui = static_cast<const clap_host_gui_t*>(self.host_extension(CLAP_EXT_GUI));
    if (gui == nullptr || gui->request_resize == nullptr) return false;
    const auto [w, h] = base_size(self);
    const double scale = size_scale(self);
    if (!gui->request_resize(self.main().host, side_length(w, zoom, scale),
                             side_length(h, zoom, scale))) {
        return false;
    }
    self.main().zoom = zoom;
    g.window->set_zoom(zoom);
    return true;
}

// The entries follow the field order of `clap_plugin_gui_t`, since the struct is filled by
// position.
const clap_plugin_gui_t GUI_EXTENSION = {
    &gui_is_api_supported,
    &gui_get_preferred_api,
    &gui_create,
    &gui_destroy,
    &gui_set_scale,
    &gui_get_size,
    &gui_can_resize,
    &gui_get_resize_hints,
    &gui_adjust_size,
    &gui_set_size,
    &gui_set_parent,
    &gui_set_transient,
    &gui_suggest_title,
    &gui_show,
    &gui_hide,
};

const clap_plugin_timer_support_t TIMER_EXTENSION = {&timer_on_timer};

const clap_plugin_posix_fd_support_t POSIX_FD_EXTENSION = {&fd_on_fd};

}  // namespace fl
