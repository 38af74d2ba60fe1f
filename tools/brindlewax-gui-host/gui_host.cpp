/*
 * Loads a CLAP module, opens an X window, and hosts the plug-in's editor inside it so tests can
 * drive and inspect it. open must succeed before anything else: it loads the module, maps the
 * parent window, and creates and initialises the plug-in. The editor calls then embed the GUI and
 * keep a DAMAGE object on the first child window. pump_until is the event loop. It drains X
 * events, flushes parameters, runs due audio blocks, and serves the plug-in's registered
 * descriptors and timers. Every main-thread plug-in call goes through timed so its CPU time is
 * summed, and counters for presents, timers, flushes and resizes record what happened. Pointer
 * input is faked with XTest, and read_child copies the editor's pixels.
 */
#include "gui_host.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xcomposite.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fmt/format.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "clap/ext/state.h"
#include "module_file.hpp"
#include "shown_text.hpp"

namespace bw::gui_host {

namespace {

constexpr const char* PLUGIN_ID = "labs.quillo.brindlewax";
// Far longer than any window manager takes, however busy the machine.
constexpr auto WINDOW_MAPS_WITHIN = std::chrono::seconds(30);

// CPU time of the calling thread only, in milliseconds. timed sums the differences across plug-in
// calls.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Used where no error can be returned, as in the constructor. It aborts rather than exits.
[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "gui host: %s\n", why.c_str());
    std::abort();
}

// Output events of a flush.
struct FlushOut {
    // Receives the pushed events. Its owner must outlive the flush.
    std::vector<ParamEvent>* events;
    // The ctx points at this object, so a FlushOut must stay where it was built while the plug-in
    // uses out.
    clap_output_events_t out{this, &FlushOut::push};
    // Records only parameter value changes and gesture begin and end events, with gestures
    // carrying a value of 0. Other event types are accepted and dropped, so the push always
    // succeeds.
    static bool push(const clap_output_events_t* l, const clap_event_header_t* e) {
        auto* self = static_cast<FlushOut*>(l->ctx);
        if (e->type == CLAP_EVENT_PARAM_VALUE) {
            const auto* p = reinterpret_cast<const clap_event_param_value_t*>(e);
            self->events->push_back({e->type, p->param_id, p->value});
        } else if (e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ||
                   e->type == CLAP_EVENT_PARAM_GESTURE_END) {
            const auto* g = reinterpret_cast<const clap_event_param_gesture_t*>(e);
            self->events->push_back({e->type, g->param_id, 0.0});
        }
        return true;
    }
};

// The block size, also passed as the maximum frame count when activating.
constexpr uint32_t BLOCK_FRAMES = 480;  // 10 ms at 48 kHz
constexpr double SAMPLE_RATE = 48000;

// The note-on events of the first block.
struct NoteList {
    // Every note has to be in place before the list is handed to process. The ctx is this, so the
    // object must not move while the plug-in reads it.
    std::vector<clap_event_note_t> notes;
    clap_input_events_t in{
        this,
        [](const clap_input_events_t* l) {
            return static_cast<uint32_t>(static_cast<const NoteList*>(l->ctx)->notes.size());
        },
        [](const clap_input_events_t* l, uint32_t i) {
            const auto* self = static_cast<const NoteList*>(l->ctx);
            return &self->notes[i].header;
        }};
};

// An always-empty input list, used for parameter flushes.
const clap_input_events_t NO_INPUT = {
    nullptr, [](const clap_input_events_t*) -> uint32_t { return 0; },
    [](const clap_input_events_t*, uint32_t) -> const clap_event_header_t* { return nullptr; }};

}  // namespace

// Shared by every host, because the X error handler is process-wide.
uint64_t GuiHost::x_errors = 0;
// Checked in the wait for the window to map and on each pump turn, so setting it ends both.
std::atomic<bool> GuiHost::interrupted{false};

// Aborts with the message on any failure of open, so a constructed host is always usable.
GuiHost::GuiHost(const std::string& module_path, Drive drive, const char* display_name, int width,
                 int height)
    : drive_(drive) {
    if (const std::string why = open(module_path, display_name, width, height); !why.empty())
        die(why);
}

// Unlike the constructor, failure is reported in why and the result is null. The partly opened
// host is released by its destructor.
std::unique_ptr<GuiHost> GuiHost::start(const std::string& module_path, Drive drive,
                                        std::string& why, int width, int height) {
    std::unique_ptr<GuiHost> host(new GuiHost(drive));
    why = host->open(module_path, nullptr, width, height);
    if (!why.empty()) host.reset();
    return host;
}

// Returns an empty string on success, otherwise a message. Whatever was acquired before a failure
// stays in the members, and the destructor's null checks release it.
std::string GuiHost::open(const std::string& module_path, const char* display_name, int width,
                          int height) {
    const std::string file = bw::module_file(module_path);
    // RTLD_NOW resolves every symbol now, so a module with unresolved symbols fails here rather
    // than on a later call.
    module_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module_ == nullptr) return bw::module_load_error(module_path, dlerror());
    const auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(module_, "clap_entry"));
    if (entry == nullptr)
        return bw::quoted_path(module_path) + " is no CLAP module: it has no clap_entry";
    // A host survives its own protocol errors; the tests count them.
    XSetErrorHandler([](::Display*, XErrorEvent*) {
        ++x_errors;
        return 0;
    });
    display_ = XOpenDisplay(display_name);
    if (display_ == nullptr) {
        // With no name given, the message reports DISPLAY, the variable XOpenDisplay falls back
        // to.
        const char* name = display_name ? display_name : std::getenv("DISPLAY");
        return name && *name ? "cannot open the X display " + bw::quoted(name)
                             : "cannot open the X display: DISPLAY is not set";
    }
    int error_base = 0;
    // damage_event_ holds the extension's event base. drain_host_events adds XDamageNotify to it
    // to recognise damage events.
    if (!XDamageQueryExtension(display_, &damage_event_, &error_base))
        return "the X server has no DAMAGE extension";
    XSetWindowAttributes a{};
    a.background_pixel = 0x202020;
    // StructureNotifyMask is what delivers the MapNotify awaited below.
    a.event_mask = StructureNotifyMask;
    parent_ =
        XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWBackPixel | CWEventMask, &a);
    name_window();
    // A window larger than the screen, or partly off it, is still read whole.
    int composite_event = 0, composite_error = 0;
    // Redirection keeps the window's contents in an offscreen pixmap. read_child reads that pixmap
    // only when composited_ is set.
    if (XCompositeQueryExtension(display_, &composite_event, &composite_error)) {
        XCompositeRedirectWindow(display_, parent_, CompositeRedirectAutomatic);
        composited_ = true;
    }
    XMapWindow(display_, parent_);
    // A window manager maps it for us: one that never does must not hold the tool for ever.
    const auto mapped_by = std::chrono::steady_clock::now() + WINDOW_MAPS_WITHIN;
    // XCheckWindowEvent never blocks, and the loop ends once it returns the MapNotify. Between
    // checks, XFlush sends the queued requests and poll sleeps until the connection is readable,
    // for at most 100 ms or the time left.
    for (XEvent ev{}; ev.type != MapNotify;) {
        if (XCheckWindowEvent(display_, parent_, StructureNotifyMask, &ev)) continue;
        if (interrupted) return "interrupted";
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            mapped_by - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return fmt::format("the window was not shown within {} s", WINDOW_MAPS_WITHIN.count());
        XFlush(display_);
        pollfd ready{ConnectionNumber(display_), POLLIN, 0};
        poll(&ready, 1, static_cast<int>(std::min<long>(left.count(), 100)));
    }

    // The module's entry is initialised only after the window is shown.
    if (!entry->init(module_path.c_str())) return "the module's entry failed";
    // Stored only after a successful init, so the destructor calls deinit only on an entry that
    // was initialised.
    entry_ = entry;
    const auto* factory =
        static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (factory == nullptr) return "the module has no plug-in factory";
    // host_data is this, which the static callbacks in get_extension use to reach the host. The
    // last three no-op callbacks fill the restart, process and callback requests.
    host_ = {CLAP_VERSION,
             this,
             "brindlewax gui host",
             "tests",
             "",
             "1.0",
             &GuiHost::get_extension,
             [](const clap_host_t*) {},
             [](const clap_host_t*) {},
             [](const clap_host_t*) {}};
    // Only the single plug-in id above is created.
    plugin_ = factory->create_plugin(factory, &host_, PLUGIN_ID);
    if (plugin_ == nullptr) return std::string("the module has no plug-in ") + PLUGIN_ID;
    if (!plugin_->init(plugin_)) return "the plug-in did not initialise";
    // The timer, fd and params extensions may stay null. Only the GUI is required.
    gui_ = static_cast<const clap_plugin_gui_t*>(plugin_->get_extension(plugin_, CLAP_EXT_GUI));
    params_ =
        static_cast<const clap_plugin_params_t*>(plugin_->get_extension(plugin_, CLAP_EXT_PARAMS));
    plugin_timer_ = static_cast<const clap_plugin_timer_support_t*>(
        plugin_->get_extension(plugin_, CLAP_EXT_TIMER_SUPPORT));
    plugin_fd_ = static_cast<const clap_plugin_posix_fd_support_t*>(
        plugin_->get_extension(plugin_, CLAP_EXT_POSIX_FD_SUPPORT));
    if (gui_ == nullptr) return "the plug-in offers no clap.gui";
    return {};
}

// Sets the legacy and UTF-8 titles, the class hint, the client machine and pid, and opts into
// WM_DELETE_WINDOW.
void GuiHost::name_window() {
    constexpr std::string_view TITLE = "brindlewax gui host";
    XStoreName(display_, parent_, std::string(TITLE).c_str());
    const auto text = reinterpret_cast<const unsigned char*>(TITLE.data());
    XChangeProperty(display_, parent_, XInternAtom(display_, "_NET_WM_NAME", False),
                    XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace, text,
                    static_cast<int>(TITLE.size()));
    // Writable arrays, because XClassHint holds non-const char pointers.
    char instance[] = "brindlewax-gui-host", klass[] = "Brindlewax-gui-host";
    XClassHint hint{instance, klass};
    XSetClassHint(display_, parent_, &hint);
    // A window manager may end a client by its pid only on the machine it names.
    char host[256] = {};
    // The buffer is zeroed and one byte is held back, so the name stays null-terminated even if it
    // is truncated.
    if (gethostname(host, sizeof host - 1) == 0) {
        XTextProperty machine{reinterpret_cast<unsigned char*>(host), XA_STRING, 8,
                              std::strlen(host)};
        XSetWMClientMachine(display_, parent_, &machine);
    }
    // Xlib takes format-32 property data as an array of long, hence long rather than pid_t.
    const long pid = getpid();
    XChangeProperty(display_, parent_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    // Closed from the window manager, the window says so instead of being killed.
    wm_protocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
    wm_delete_window_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display_, parent_, &wm_delete_window_, 1);
}

// Teardown runs in reverse order of set-up: the plug-in goes before the entry's deinit, and the
// window before the display connection closes.
GuiHost::~GuiHost() {
    destroy_plugin();
    if (entry_ != nullptr) entry_->deinit();
    destroy_parent();
    if (display_ != nullptr) XCloseDisplay(display_);
    // The module stays loaded: its exit-time destructors would outlive the process's X state.
}

// A plug-in that is processing is stopped and deactivated before it is destroyed.
void GuiHost::destroy_plugin() {
    if (plugin_ == nullptr) return;
    if (audio_) {
        plugin_->stop_processing(plugin_);
        plugin_->deactivate(plugin_);
        audio_ = false;
    }
    timed([&] { plugin_->destroy(plugin_); });
    plugin_ = nullptr;
}

void GuiHost::destroy_parent() {
    if (parent_ == None) return;
    // The damage object is destroyed only if the tracked child still exists.
    if (damage_ != 0 && child() == damaged_child_) XDamageDestroy(display_, damage_);
    damage_ = 0;
    damaged_child_ = None;
    XDestroyWindow(display_, parent_);
    // Waits until the server has destroyed the window before the handle is forgotten.
    XSync(display_, False);
    parent_ = None;
}

// Returns false when the plug-in has no state extension or its load fails. Each read copies at
// most what is left and returns the count, with 0 at the end. For 10 bytes read 4 at a time, the
// reads return 4, 4, 2, 0.
bool GuiHost::load_state(std::span<const uint8_t> bytes) {
    const auto* state =
        static_cast<const clap_plugin_state_t*>(plugin_->get_extension(plugin_, CLAP_EXT_STATE));
    if (state == nullptr) return false;
    struct Reader {
        std::span<const uint8_t> left;
    } reader{bytes};
    const clap_istream_t stream{&reader, [](const clap_istream_t* s, void* buffer, uint64_t size) {
                                    auto* r = static_cast<Reader*>(s->ctx);
                                    const size_t n = std::min<size_t>(size, r->left.size());
                                    std::memcpy(buffer, r->left.data(), n);
                                    r->left = r->left.subspan(n);
                                    return static_cast<int64_t>(n);
                                }};
    bool loaded = false;
    timed([&] { loaded = state->load(plugin_, &stream); });
    return loaded;
}

// Returns the first screen corner outside the window, or none if the window covers all four. For
// example, on a 1920x1080 screen with an 800x600 window at the origin, the result is (1919, 0).
std::optional<std::pair<int, int>> GuiHost::point_off_window() const {
    XWindowAttributes a{};
    if (parent_ == None || !XGetWindowAttributes(display_, parent_, &a)) return std::nullopt;
    const auto [left, top] = root_point(0, 0);
    const auto [width, height] = screen_size();
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{width - 1, 0}, std::pair{0, height - 1},
                               std::pair{width - 1, height - 1}}) {
        if (x < left || y < top || x >= left + a.width || y >= top + a.height)
            return std::pair{x, y};
    }
    return std::nullopt;
}

// Adds the call's CPU time on this thread to plugin_cpu_ms. Audio processing is the one plug-in
// call not made through it.
template <typename F>
void GuiHost::timed(F&& call) {
    const double start = thread_cpu_ms();
    call();
    plugin_cpu_ms += thread_cpu_ms() - start;
}

// Because of &&, set_parent and show are skipped once an earlier step fails. created_ keeps the
// create result either way. The parent is fitted and damage retargeted even after a failure.
bool GuiHost::open_editor() {
    bool opened = false;
    timed([&] {
        created_ = gui_->create(plugin_, CLAP_WINDOW_API_X11, false);
        clap_window_t w{};
        w.api = CLAP_WINDOW_API_X11;
        w.x11 = parent_;
        opened = created_ && gui_->set_parent(plugin_, &w) && gui_->show(plugin_);
    });
    fit_parent();
    track_damage();
    return opened;
}

bool GuiHost::set_size(uint32_t width, uint32_t height) {
    bool done = false;
    timed([&] { done = gui_->set_size(plugin_, width, height); });
    fit_parent();
    return done;
}

// Leaves the parent as it is when the plug-in reports no size or a zero dimension.
void GuiHost::fit_parent() {
    uint32_t width = 0, height = 0;
    bool known = false;
    timed([&] { known = gui_->get_size(plugin_, &width, &height); });
    if (!known || width == 0 || height == 0) return;
    XResizeWindow(display_, parent_, width, height);
    XSync(display_, False);
}

// Hands the existing GUI the same parent again without creating it, then follows whatever child
// window results.
bool GuiHost::reparent() {
    bool opened = false;
    timed([&] {
        clap_window_t w{};
        w.api = CLAP_WINDOW_API_X11;
        w.x11 = parent_;
        opened = gui_->set_parent(plugin_, &w);
    });
    track_damage();
    return opened;
}

void GuiHost::close_editor() {
    timed([&] { gui_->destroy(plugin_); });
    created_ = false;
    track_damage();
}

// Returns the first child only, or None when there is no parent, no child, or the query fails.
// XSync first so this connection's pending requests are done before the tree is read.
Window GuiHost::child() const {
    if (parent_ == None) return None;
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    XSync(display_, False);
    if (!XQueryTree(display_, parent_, &root, &parent, &children, &count)) return None;
    const Window first = count > 0 ? children[0] : None;
    if (children) XFree(children);
    return first;
}

std::optional<std::pair<int, int>> GuiHost::child_size() const {
    const Window c = child();
    if (c == None) return std::nullopt;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display_, c, &a)) return std::nullopt;
    return std::pair{a.width, a.height};
}

// Returns pixels row by row, width times height, with the bits above the low 24 cleared. The
// result is empty when there is no child or the image cannot be read. The composite path reads the
// child's area from the parent's pixmap, offset by the child's position and border.
std::vector<uint32_t> GuiHost::read_child() {
    std::vector<uint32_t> out;
    const Window c = child();
    const auto size = child_size();
    if (c == None || !size) return out;
    XWindowAttributes parent{}, child{};
    XImage* image = nullptr;
    // The parent's pixmap exists only while it is shown.
    if (composited_ && XGetWindowAttributes(display_, parent_, &parent) &&
        parent.map_state == IsViewable && XGetWindowAttributes(display_, c, &child)) {
        const Pixmap pixels = XCompositeNameWindowPixmap(display_, parent_);
        image = XGetImage(display_, pixels, child.x + child.border_width,
                          child.y + child.border_width, static_cast<unsigned>(size->first),
                          static_cast<unsigned>(size->second), AllPlanes, ZPixmap);
        XFreePixmap(display_, pixels);
    } else {
        image = XGetImage(display_, c, 0, 0, static_cast<unsigned>(size->first),
                          static_cast<unsigned>(size->second), AllPlanes, ZPixmap);
    }
    if (image == nullptr) return out;
    out.reserve(static_cast<size_t>(size->first) * static_cast<size_t>(size->second));
    for (int y = 0; y < size->second; ++y) {
        for (int x = 0; x < size->first; ++x) {
            out.push_back(static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
        }
    }
    XDestroyImage(image);
    return out;
}

// Creates a damage object only when the first child has changed. With ReportNonEmpty, one
// notification comes until the damage is subtracted.
void GuiHost::track_damage() {
    const Window c = child();
    if (c == damaged_child_) return;
    // The old child is gone, and its damage object with it.
    damage_ = 0;
    damaged_child_ = c;
    if (c != None) damage_ = XDamageCreate(display_, c, XDamageReportNonEmpty);
    XSync(display_, False);
}

// Each damage notification counts as one present. Subtracting clears the damage, so the next
// drawing reports again.
void GuiHost::drain_host_events() {
    while (XPending(display_) > 0) {
        XEvent ev;
        XNextEvent(display_, &ev);
        if (ev.type == damage_event_ + XDamageNotify) {
            ++presents;
            const auto* d = reinterpret_cast<const XDamageNotifyEvent*>(&ev);
            XDamageSubtract(display_, d->damage, None, None);
        } else if (ev.type == ClientMessage && ev.xclient.window == parent_ &&
                   ev.xclient.message_type == wm_protocols_ && ev.xclient.format == 32 &&
                   static_cast<Atom>(ev.xclient.data.l[0]) == wm_delete_window_) {
            close_requested = true;
        }
    }
}

// Runs only after the plug-in has requested a flush, and only if it offers params. The request is
// cleared before the call, so a request made during the flush is served next turn.
void GuiHost::flush_params() {
    if (!flush_wanted_ || params_ == nullptr) return;
    flush_wanted_ = false;
    FlushOut out{&param_events};
    timed([&] { params_->flush(plugin_, &NO_INPUT, &out.out); });
}

// A second call while running only queues more keys for the next block. Activation is at 48 kHz
// with block sizes from 1 to 480 frames. The output buffers are zeroed once and reused.
bool GuiHost::start_audio(std::vector<int16_t> held_keys) {
    if (audio_) {
        held_keys_.insert(held_keys_.end(), held_keys.begin(), held_keys.end());
        return true;
    }
    bool started = false;
    timed([&] {
        started = plugin_->activate(plugin_, SAMPLE_RATE, 1, BLOCK_FRAMES) &&
                  plugin_->start_processing(plugin_);
    });
    if (!started) return false;
    audio_ = true;
    held_keys_ = std::move(held_keys);
    left_.assign(BLOCK_FRAMES, 0.0f);
    right_.assign(BLOCK_FRAMES, 0.0f);
    next_block_ = std::chrono::steady_clock::now();
    return true;
}

// The period is 10000 µs. next_block_ advances by whole periods, so a backlog is caught up at up
// to four blocks per pump turn.
void GuiHost::process_due_blocks() {
    if (!audio_) return;
    const auto period =
        std::chrono::microseconds(static_cast<int64_t>(1e6 * double(BLOCK_FRAMES) / SAMPLE_RATE));
    // A host's audio has a thread of its own: a few blocks a turn at most, so that on a
    // machine too busy to keep up the timers and descriptors still run.
    constexpr int MOST_A_TURN = 4;
    for (int n = 0; n < MOST_A_TURN && std::chrono::steady_clock::now() >= next_block_; ++n) {
        next_block_ += period;
        NoteList notes;
        // Held keys are sent as note-ons in the next block only, because the exchange empties the
        // list.
        for (int16_t key : std::exchange(held_keys_, {})) {
            clap_event_note_t n{};
            // Time 0 puts the note at the start of the block. The flags are 0.
            n.header = {sizeof n, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0};
            n.note_id = -1;
            n.port_index = 0;
            n.channel = 0;
            n.key = key;
            n.velocity = 0.8;
            notes.notes.push_back(n);
        }
        float* channels[2] = {left_.data(), right_.data()};
        clap_audio_buffer_t output{};
        output.data32 = channels;
        output.channel_count = 2;
        FlushOut out{&param_events};
        clap_process_t p{};
        p.steady_time = -1;
        p.frames_count = BLOCK_FRAMES;
        p.audio_outputs = &output;
        p.audio_outputs_count = 1;
        p.in_events = &notes.in;
        p.out_events = &out.out;
        // The audio thread's time is not the main thread's: not counted.
        plugin_->process(plugin_, &p);
        ++blocks_processed;
    }
}

// The timeout is twice the duration, so the end time normally stops the pump first. The pump
// returns early if interrupted or closed.
void GuiHost::pump_for(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    pump_until([&] { return std::chrono::steady_clock::now() >= end; }, time * 2);
}

// Each turn drains X events, flushes parameters and runs due blocks before testing done. It then
// sleeps in poll until the deadline, the next timer or the next block, whichever comes first, for
// at most 20 ms. After that it serves ready descriptors, then due timers. The result is true only
// when done held.
bool GuiHost::pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        drain_host_events();
        flush_params();
        process_due_blocks();
        if (done()) return true;
        if (interrupted || close_requested) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now > deadline) return false;
        auto wake = deadline;
        for (const auto& [id, t] : timers_) wake = std::min(wake, t.due);
        if (audio_) wake = std::min(wake, next_block_);
        std::vector<pollfd> polls;
        polls.push_back({ConnectionNumber(display_), POLLIN, 0});
        for (const auto& [fd, flags] : fds_) polls.push_back({fd, POLLIN, 0});
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now);
        // A wait of 35 ms becomes 20, and one already past becomes 0.
        const int ms = static_cast<int>(std::clamp<int64_t>(wait.count(), 0, 20));
        poll(polls.data(), polls.size(), ms);
        for (size_t i = 1; i < polls.size(); ++i) {
            // The plug-in may have dropped the descriptor in an earlier callback.
            if ((polls[i].revents & (POLLIN | POLLERR | POLLHUP)) && fds_.count(polls[i].fd)) {
                const clap_posix_fd_flags_t flags =
                    (polls[i].revents & POLLIN ? CLAP_POSIX_FD_READ : 0) |
                    (polls[i].revents & (POLLERR | POLLHUP) ? CLAP_POSIX_FD_ERROR : 0);
                timed([&] { plugin_fd_->on_fd(plugin_, polls[i].fd, flags); });
            }
        }
        const auto after = std::chrono::steady_clock::now();
        std::vector<clap_id> due;
        // A timer's due time jumps past now in whole periods, so missed periods give a single
        // call. With a 10 ms period due at t and now at t+25, the next due time is t+30 and one
        // call is made. Due ids are collected first because on_timer may add or remove timers.
        for (auto& [id, t] : timers_) {
            if (t.due > after) continue;
            due.push_back(id);
            while (t.due <= after) t.due += std::chrono::milliseconds(t.period_ms);
        }
        for (clap_id id : due) {
            // Skips timers that an earlier callback in this turn unregistered.
            if (!timers_.count(id)) continue;
            ++timer_calls;
            timed([&] { plugin_timer_->on_timer(plugin_, id); });
        }
    }
}

// The shortest registered period, or 0 with no timers.
uint32_t GuiHost::timer_period_ms() const {
    uint32_t shortest = 0;
    for (const auto& [id, t] : timers_)
        if (shortest == 0 || t.period_ms < shortest) shortest = t.period_ms;
    return shortest;
}

void GuiHost::move_pointer(int x, int y) {
    const auto [root_x, root_y] = root_point(x, y);
    move_root_pointer(root_x, root_y);
}

// Without a parent, the point is returned unchanged.
std::pair<int, int> GuiHost::root_point(int x, int y) const {
    int root_x = x, root_y = y;
    Window unused = None;
    if (parent_ != None)
        XTranslateCoordinates(display_, parent_, DefaultRootWindow(display_), x, y, &root_x,
                              &root_y, &unused);
    return {root_x, root_y};
}

std::pair<int, int> GuiHost::screen_size() const {
    return {DisplayWidth(display_, DefaultScreen(display_)),
            DisplayHeight(display_, DefaultScreen(display_))};
}

// XSync ensures the server has applied the motion before the caller continues.
void GuiHost::move_root_pointer(int x, int y) {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    XSync(display_, False);
}

// Presses or releases button 1 at the current pointer position.
void GuiHost::button(bool down) {
    XTestFakeButtonEvent(display_, 1, down, CurrentTime);
    XSync(display_, False);
}

// The property is replaced whole, so it then holds only the Xft.dpi line. std::to_string gives six
// decimals, so 96 becomes "96.000000". With no value the property is deleted.
void GuiHost::set_xft_dpi(std::optional<double> dpi) {
    const Window root = DefaultRootWindow(display_);
    if (dpi) {
        const std::string text = "Xft.dpi:\t" + std::to_string(*dpi) + "\n";
        XChangeProperty(display_, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size()));
    } else {
        XDeleteProperty(display_, root, XA_RESOURCE_MANAGER);
    }
    XSync(display_, False);
}

// The count includes "." and ".." and the descriptor opendir holds, so it is meaningful only
// compared with another count taken the same way.
size_t GuiHost::open_fd_count() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) ++n;
        closedir(d);
    }
    return n;
}

// The tables are static and shared by every host. Each callback finds its own host through h. Log,
// params and GUI are always offered. The drive mode decides whether timer support, fd support,
// both or neither are offered.
const void* GuiHost::get_extension(const clap_host_t* h, const char* id) {
    GuiHost& self = of(h);
    static const clap_host_log_t LOG = {
        [](const clap_host_t* h, clap_log_severity, const char* m) { of(h).log.emplace_back(m); }};
    static const clap_host_params_t PARAMS = {
        [](const clap_host_t*, clap_param_rescan_flags) {},
        [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
        [](const clap_host_t* h) {
            ++of(h).flush_requests;
            of(h).flush_wanted_ = true;
        }};
    static const clap_host_timer_support_t TIMERS = {
        [](const clap_host_t* h, uint32_t period_ms, clap_id* id) {
            GuiHost& s = of(h);
            // A null id or a zero period is refused. Ids count up from next_timer_, and the first
            // call falls due one period after registration.
            if (id == nullptr || period_ms == 0) return false;
            *id = s.next_timer_++;
            s.timers_[*id] = {
                period_ms, std::chrono::steady_clock::now() + std::chrono::milliseconds(period_ms)};
            ++s.timers_registered;
            return true;
        },
        [](const clap_host_t* h, clap_id id) { return of(h).timers_.erase(id) == 1; }};
    static const clap_host_posix_fd_support_t FDS = {
        [](const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
            // Registering a descriptor already held fails and leaves its flags as they were.
            return of(h).fds_.emplace(fd, flags).second;
        },
        [](const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
            auto at = of(h).fds_.find(fd);
            if (at == of(h).fds_.end()) return false;
            at->second = flags;
            return true;
        },
        [](const clap_host_t* h, int fd) { return of(h).fds_.erase(fd) == 1; }};
    // Resize requests are counted and accepted without resizing anything. Show and hide requests
    // are refused, and the resize-hints and closed notices are ignored.
    static const clap_host_gui_t GUI = {[](const clap_host_t*) {},
                                        [](const clap_host_t* h, uint32_t, uint32_t) {
                                            ++of(h).resize_requests;
                                            return true;
                                        },
                                        [](const clap_host_t*) { return false; },
                                        [](const clap_host_t*) { return false; },
                                        [](const clap_host_t*, bool) {}};

    if (std::strcmp(id, CLAP_EXT_LOG) == 0) return &LOG;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &PARAMS;
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &GUI;
    const bool timers = self.drive_ == Drive::fds_and_timers || self.drive_ == Drive::timers_only;
    const bool fds = self.drive_ == Drive::fds_and_timers || self.drive_ == Drive::fds_only;
    if (timers && std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &TIMERS;
    if (fds && std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) return &FDS;
    return nullptr;
}

}  // namespace bw::gui_host
