// brindlewax-lifecycle-host MODULE CASE: a CLAP host whose application object
// is a global made before the module is loaded, as many hosts' are. It plays
// one case of a host's life with the module and ends with status 0 when the
// module came through it; anything else is a failure.
//
//   exit-editor-open     at exit, the global's destructor destroys the plug-in
//                        with its editor open, then deinits and unloads the module
//   exit-editor-closed   the same after the editor's gui.destroy
//   exit-x-error-open    at exit, an X error on the host's own connection while
//                        the editor is open, then the teardown
//   exit-x-error-closed  at exit, gui.destroy, an X error on the host's own
//                        connection, then the teardown
//   fork-exit            forks as soon as the editor is open; the child calls exit()
//   fork-draw-exit       the same; the child first shows a CJK preset name
//   cycles N             N cycles of load, play, editor open and closed, unload;
//                        resident memory, threads, descriptors and mapped font
//                        files must stay flat after the first
#include <X11/Xlib.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "clap/entry.h"
#include "clap/ext/gui.h"
#include "clap/ext/state.h"
#include "clap/ext/timer-support.h"
#include "clap/plugin-factory.h"
#include "event_script.hpp"
#include "frescoline-clap/state_blob.hpp"
#include "module_file.hpp"
#include "shown_text.hpp"
#include "tool_ends.hpp"
#include "tool_options.hpp"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator: the bytes allocated and not yet freed.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

constexpr const char* PLUGIN_ID = "labs.quillo.brindlewax";
constexpr uint32_t BLOCK = 256;

// The host's own X error handler; errors of its connection are counted here.
uint64_t host_x_errors = 0;
int on_host_x_error(Display*, XErrorEvent*) {
    ++host_x_errors;
    return 0;
}

constexpr const char* TOOL = "brindlewax-lifecycle-host";

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", TOOL, why.c_str());
    std::fflush(nullptr);
    _exit(1);
}

void expect(bool ok, const std::string& why) {
    if (!ok) fail(why);
}

// One plug-in instance of one loaded module, with a window of the host's
// connection for its editor and the timers the editor asks for.
class Host {
public:
    // Made before main: nothing of the module is loaded yet.
    Host() = default;

    ~Host() {
        if (!at_exit_) return;
        at_exit_();
        std::fprintf(stderr, "%s: %s done\n", TOOL, case_name_.c_str());
    }

    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    void open_display() {
        XSetErrorHandler(&on_host_x_error);
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) {
            const char* name = std::getenv("DISPLAY");
            fail(name && *name ? "cannot open the X display " + bw::quoted(name)
                               : std::string("cannot open the X display: DISPLAY is not set"));
        }
        parent_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1120, 570, 0, 0,
                                      0x202020);
        XMapWindow(display_, parent_);
        XSync(display_, False);
    }

    void close_display() {
        XDestroyWindow(display_, parent_);
        XCloseDisplay(display_);
        display_ = nullptr;
    }

    void load(const std::string& path) {
        module_ = dlopen(bw::module_file(path).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module_ == nullptr) fail(bw::module_load_error(path, dlerror()));
        entry_ = static_cast<const clap_plugin_entry_t*>(dlsym(module_, "clap_entry"));
        expect(entry_ != nullptr && entry_->init(path.c_str()), "the module's entry refused init");
        const auto* factory =
            static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
        expect(factory != nullptr, "the module has no plug-in factory");
        plugin_ = factory->create_plugin(factory, &host_, PLUGIN_ID);
        expect(plugin_ != nullptr && plugin_->init(plugin_),
               "the plug-in was not made or did not initialise");
        gui_ = static_cast<const clap_plugin_gui_t*>(plugin_->get_extension(plugin_, CLAP_EXT_GUI));
        timer_ = static_cast<const clap_plugin_timer_support_t*>(
            plugin_->get_extension(plugin_, CLAP_EXT_TIMER_SUPPORT));
        state_ = static_cast<const clap_plugin_state_t*>(
            plugin_->get_extension(plugin_, CLAP_EXT_STATE));
        expect(gui_ && timer_ && state_, "the plug-in lacks gui, timer-support or state");
    }

    // activate, and one block holding a chord.
    void play() {
        expect(plugin_->activate(plugin_, 48000, 1, BLOCK) && plugin_->start_processing(plugin_),
               "the plug-in did not activate");
        std::vector<clap_event_note_t> notes;
        for (int16_t key : {60, 64, 67}) {
            clap_event_note_t n{};
            n.header = {sizeof n, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0};
            n.note_id = -1;
            n.key = key;
            n.velocity = 0.8;
            notes.push_back(n);
        }
        const clap_input_events_t in{
            &notes,
            [](const clap_input_events_t* l) {
                return static_cast<uint32_t>(static_cast<const decltype(notes)*>(l->ctx)->size());
            },
            [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
                return &(*static_cast<const decltype(notes)*>(l->ctx))[i].header;
            }};
        const clap_output_events_t out{
            nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
        std::vector<float> left(BLOCK), right(BLOCK);
        float* channels[2] = {left.data(), right.data()};
        clap_audio_buffer_t output{};
        output.data32 = channels;
        output.channel_count = 2;
        clap_process_t p{};
        p.steady_time = -1;
        p.frames_count = BLOCK;
        p.audio_outputs = &output;
        p.audio_outputs_count = 1;
        p.in_events = &in;
        p.out_events = &out;
        expect(plugin_->process(plugin_, &p) != CLAP_PROCESS_ERROR, "the plug-in's process failed");
        plugin_->stop_processing(plugin_);
        plugin_->deactivate(plugin_);
    }

    void open_editor() {
        clap_window_t w{};
        w.api = CLAP_WINDOW_API_X11;
        w.x11 = parent_;
        expect(gui_->create(plugin_, CLAP_WINDOW_API_X11, false) && gui_->set_parent(plugin_, &w) &&
                   gui_->show(plugin_),
               "the editor did not open");
    }

    void close_editor() { gui_->destroy(plugin_); }

    // The editor's timer ticks, one a frame, as the host's loop would run them.
    void pump(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            const std::map<clap_id, uint32_t> due = timers_;
            for (const auto& [id, period] : due) timer_->on_timer(plugin_, id);
            while (XPending(display_) > 0) {
                XEvent ev;
                XNextEvent(display_, &ev);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    }

    // The editor's state with this preset name, loaded as a host restores a project.
    void load_preset_name(const std::string& name) {
        const std::vector<fl::StateEntry> entries = {{"preset.name", name}};
        struct Reader {
            std::vector<uint8_t> bytes;
            size_t at = 0;
        } r{fl::write_state({}, {}, 1.0f, entries)};
        const clap_istream_t in{&r, [](const clap_istream_t* s, void* buffer, uint64_t size) {
                                    auto* self = static_cast<Reader*>(s->ctx);
                                    const size_t n =
                                        std::min<size_t>(size, self->bytes.size() - self->at);
                                    std::memcpy(buffer, self->bytes.data() + self->at, n);
                                    self->at += n;
                                    return static_cast<int64_t>(n);
                                }};
        expect(state_->load(plugin_, &in), "the plug-in refused the state it saved");
    }

    // An error on the host's own connection reaches the host's handler, once.
    void provoke_x_error() {
        const uint64_t before = host_x_errors;
        XWindowAttributes a;
        XGetWindowAttributes(display_, static_cast<Window>(0x1fffffff), &a);
        XSync(display_, False);
        expect(host_x_errors == before + 1, "the host's X error handler did not see its error");
    }

    // With no editor window left, the handler in place is the host's own again.
    void expect_host_handler() {
        const XErrorHandler current = XSetErrorHandler(&on_host_x_error);
        expect(current == &on_host_x_error, "the X error handler was not put back");
    }

    void destroy() {
        plugin_->destroy(plugin_);
        plugin_ = nullptr;
        timers_.clear();
    }

    void unload() {
        entry_->deinit();
        entry_ = nullptr;
        expect(dlclose(module_) == 0, "the module did not unload");
        module_ = nullptr;
    }

    // What the global's destructor does at exit.
    void teardown_at_exit(std::string case_name, std::function<void()> work) {
        case_name_ = std::move(case_name);
        at_exit_ = std::move(work);
    }

private:
    static Host& of(const clap_host_t* h) { return *static_cast<Host*>(h->host_data); }
    static const void* get_extension(const clap_host_t*, const char* id) {
        static const clap_host_timer_support_t TIMERS = {
            [](const clap_host_t* h, uint32_t period_ms, clap_id* id) {
                Host& self = of(h);
                *id = self.next_timer_++;
                self.timers_[*id] = period_ms;
                return true;
            },
            [](const clap_host_t* h, clap_id id) { return of(h).timers_.erase(id) == 1; }};
        return std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0 ? &TIMERS : nullptr;
    }

    std::string case_name_;
    std::function<void()> at_exit_;
    clap_host_t host_{CLAP_VERSION,
                      this,
                      "brindlewax lifecycle host",
                      "tests",
                      "",
                      "1.0",
                      &Host::get_extension,
                      [](const clap_host_t*) {},
                      [](const clap_host_t*) {},
                      [](const clap_host_t*) {}};
    Display* display_ = nullptr;
    Window parent_ = None;
    void* module_ = nullptr;
    const clap_plugin_entry_t* entry_ = nullptr;
    const clap_plugin_t* plugin_ = nullptr;
    const clap_plugin_gui_t* gui_ = nullptr;
    const clap_plugin_timer_support_t* timer_ = nullptr;
    const clap_plugin_state_t* state_ = nullptr;
    std::map<clap_id, uint32_t> timers_;
    clap_id next_timer_ = 1;
};

// The host's application object, as a global: made before main loads anything.
Host host;

size_t entries_in(const char* dir) {
    size_t n = 0;
    if (DIR* d = opendir(dir)) {
        while (const dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

struct Usage {
    double memory_mb;  // live heap under the address sanitizer, else resident memory
    size_t threads, fds, font_maps, module_maps;
};

Usage usage() {
    Usage u{};
#if defined(__SANITIZE_ADDRESS__)
    u.memory_mb = static_cast<double>(__sanitizer_get_current_allocated_bytes()) / (1 << 20);
#else
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    u.memory_mb =
        static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
#endif
    u.threads = entries_in("/proc/self/task");
    u.fds = entries_in("/proc/self/fd");
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        u.module_maps += line.find(".clap") != std::string::npos;
        for (const char* ext : {".ttf", ".otf", ".ttc"}) {
            if (line.size() >= 4 && line.compare(line.size() - 4, 4, ext) == 0) ++u.font_maps;
        }
    }
    return u;
}

int cycles(const std::string& module, int count) {
    host.open_display();
    std::vector<Usage> seen;
    for (int i = 0; i < count; ++i) {
        host.load(module);
        host.play();
        host.open_editor();
        // A name the embedded font lacks: the system's fallback fonts are loaded.
        host.load_preset_name("日本語のプリセット");
        host.pump(3);
        host.close_editor();
        host.destroy();
        host.unload();
        seen.push_back(usage());
        const Usage& u = seen.back();
        std::printf(
            "cycle %2d: %8.2f MB, %zu threads, %zu descriptors, %zu font maps, %zu module maps\n",
            i + 1, u.memory_mb, u.threads, u.fds, u.font_maps, u.module_maps);
    }
    host.close_display();
    const Usage& first = seen.front();
    for (size_t i = 1; i < seen.size(); ++i) {
        const Usage& u = seen[i];
        const std::string at = "cycle " + std::to_string(i + 1) + ": ";
        expect(u.threads <= first.threads, at + "threads grew");
        expect(u.fds <= first.fds, at + "descriptors grew");
        expect(u.font_maps <= first.font_maps, at + "mapped font files grew");
    }
    // The first cycle warms up: growth is counted from the second.
    if (seen.size() > 2) {
        const double growth = seen.back().memory_mb - seen[1].memory_mb;
        std::printf("memory growth from cycle 2 to %zu: %.2f MB\n", seen.size(), growth);
        expect(growth < 2.0, fmt::format("memory grew by {:.2f} MB", growth));
    } else {
        std::printf("memory growth: not measured, it needs 3 cycles or more\n");
    }
    return 0;
}

// Forks with the editor just open, while the fonts may still be warming up;
// the child must end. The 60 s only tell a hang: a child that reads the fonts
// afresh on a busy machine may take ten.
int fork_exit(const std::string& module, bool draw) {
    host.open_display();
    host.load(module);
    host.open_editor();
    // The child's exit() tears the host down, as a host's own child would.
    host.teardown_at_exit("fork child", [] {
        host.destroy();
        host.unload();
        host.close_display();
    });
    const pid_t parent = getpid();
    // The parent alone says it was interrupted, and a child that hangs ends with it.
    const pid_t child = bw::fork_leaving_signals();
    expect(child >= 0, fmt::format("cannot fork: {}", std::strerror(errno)));
    if (child == 0) {
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(1);
        if (draw) {
            host.load_preset_name("日本語のプリセット");
            host.pump(10);
        }
        std::exit(0);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            fail("the forked child did not end within 60 s");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    expect(WIFEXITED(status) && WEXITSTATUS(status) == 0,
           WIFSIGNALED(status)
               ? fmt::format("the forked child was ended by signal {}", WTERMSIG(status))
               : fmt::format("the forked child ended with status {}", WEXITSTATUS(status)));
    std::fprintf(stderr, "%s: %s done\n", TOOL, draw ? "fork-draw-exit" : "fork-exit");
    std::fflush(nullptr);
    // The child used the connections this process shares with it: nothing
    // more can be said on them.
    _exit(0);
}

// Why the module does not load, before any case needs the display; none when it loads.
std::optional<std::string> unloadable(const std::string& module) {
    void* handle = dlopen(bw::module_file(module).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return bw::module_load_error(module, dlerror());
    dlclose(handle);
    return std::nullopt;
}

constexpr const char* USAGE =
    "usage: brindlewax-lifecycle-host MODULE CASE\n"
    "Plays a host's life with the module: CASE is one of\n"
    "  exit-editor-open      the host's global tears the plug-in down at exit, editor open\n"
    "  exit-editor-closed    the same with the editor closed first\n"
    "  exit-x-error-open     an X error on the host's display at exit, editor open\n"
    "  exit-x-error-closed   the same with the editor closed\n"
    "  fork-exit             a child forked while the fonts warm up calls exit()\n"
    "  fork-draw-exit        the same child draws a CJK name first\n"
    "  cycles N              N load, use and unload cycles (1 to 100000), with what each\n"
    "                        leaves; memory growth is counted from the second on\n";

// A day's worth at a few cycles a second.
constexpr int MOST_CYCLES = 100000;

constexpr std::string_view CASES[] = {"exit-editor-open",  "exit-editor-closed",
                                      "exit-x-error-open", "exit-x-error-closed",
                                      "fork-exit",         "fork-draw-exit"};

struct Options {
    std::string module;
    std::string name;  // the case
    int count = 0;     // of cycles
    bool help = false;
};

// The whole command line, read before anything of the module is opened: a wrong word is
// refused as such whatever the module is.
fl::Result<Options> parse_options(std::span<const std::string_view> args) {
    auto line = bw::read_command_line(args, {}, 3);
    if (!line) return fl::error(line.error_message());
    Options o;
    if (line->help) {
        o.help = true;
        return o;
    }
    const std::vector<std::string_view>& words = line->words;
    if (words.size() < 2) return fl::error("a module and a case are needed (see --help)");
    o.module = words[0];
    o.name = words[1];
    if (auto named = bw::check_path_word("MODULE", o.module); !named)
        return fl::error(named.error_message());
    if (o.name == "cycles") {
        if (words.size() < 3)
            return fl::error(fmt::format("cycles needs a count N from 1 to {}", MOST_CYCLES));
        if (auto n = bw::number_word("cycles", words[2]); !n) return fl::error(n.error_message());
        const std::optional<int> count = bw::parse_whole(words[2], 1, MOST_CYCLES);
        if (!count)
            return fl::error(fmt::format("cycles {} is not a count from 1 to {}",
                                         bw::shown_word(words[2]), MOST_CYCLES));
        o.count = *count;
        return o;
    }
    if (words.size() > 2)
        return fl::error(fmt::format("unexpected word {} (see --help)", bw::quoted(words[2])));
    if (std::find(std::begin(CASES), std::end(CASES), o.name) == std::end(CASES))
        return fl::error(fmt::format("unknown case {} (see --help)", bw::quoted(o.name)));
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    bw::start_tool();
    const auto parsed = parse_options(bw::arguments(argc, argv));
    if (!parsed) return bw::usage_error(TOOL, parsed.error_message());
    const Options& o = *parsed;
    if (o.help) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    // From here on the run works: a signal ends it as it ends every tool.
    bw::clean_up_on_signals();
    // What is wrong with the module is said before what is wrong with the display.
    if (auto missing = unloadable(o.module)) return bw::failure(TOOL, *missing);
    if (o.name == "cycles") return cycles(o.module, o.count);
    if (o.name == "fork-exit" || o.name == "fork-draw-exit")
        return fork_exit(o.module, o.name != "fork-exit");

    const std::string& name = o.name;
    const bool editor_open = name == "exit-editor-open" || name == "exit-x-error-open";
    const bool x_error = name == "exit-x-error-open" || name == "exit-x-error-closed";
    host.open_display();
    host.load(o.module);
    host.play();
    host.open_editor();
    host.pump(10);
    host.teardown_at_exit(name, [editor_open, x_error] {
        if (x_error && editor_open) host.provoke_x_error();
        if (!editor_open) host.close_editor();
        if (x_error && !editor_open) {
            host.expect_host_handler();
            host.provoke_x_error();
        }
        host.destroy();
        host.unload();
        if (x_error) host.provoke_x_error();
        host.close_display();
    });
    return 0;
}
