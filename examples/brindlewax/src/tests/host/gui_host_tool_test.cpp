// The gui host on X servers as people have them: a window manager that frames and moves
// the window, a screen smaller than the editor, and an end by a signal; whatever happens, the
// server is left as the tool found it.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "bw-test-support/child.hpp"
#include "bw-test-support/temp_folder.hpp"
#include "bw-test-support/xvfb.hpp"
#include "frescoline-core/png.hpp"
#include "window_manager.hpp"
// Xlib's macros come after GoogleTest's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A child process with stdout to /dev/null and stderr to a file.
class Process {
public:
    Process(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const fs::path& err_file)
        : err_file_(err_file) {
        // Built before the fork: the child only swaps descriptors and starts the program, with
        // no call that may take a lock another thread held as the test forked.
        const std::vector<std::string> assignments = fl::testing::environment_over(env);
        std::vector<char*> envp = fl::testing::exec_words(assignments);
        std::vector<char*> argv = fl::testing::exec_words(args);
        const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int null_out = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(null_out, 0);
            dup2(null_out, 1);
            dup2(err, 2);
            execvpe(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        ::close(err);
        ::close(null_out);
    }
    ~Process() {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void signal(int sig) const { kill(pid_, sig); }
    // The exit status, or 256 + the signal that ended it; none when it is still running.
    std::optional<int> ended() {
        int status = 0;
        if (!status_ && pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_)
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
        return status_;
    }
    // Waits for the end; after `limit`, says where it was and kills it: -1.
    int wait(std::chrono::seconds limit = 120s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!ended() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        if (!ended()) {
            hang_ = fl::testing::kill_hung(pid_);
            status_ = -1;
        }
        return *status_;
    }
    std::string err() const { return fl::testing::read_file(err_file_) + hang_; }

private:
    fs::path err_file_;
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string hang_;  // where it was, when it had to be killed
};

struct Connection {
    ::Display* d;
    explicit Connection(const std::string& name) : d(XOpenDisplay(name.c_str())) {
        // The tool's windows may go at any time; asking about one that went is no failure.
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    }
    ~Connection() {
        if (d) XCloseDisplay(d);
    }
    Window root() const { return DefaultRootWindow(d); }
};

using bw::host::poll_until;
using bw::host::window_list;
using bw::host::window_named;

constexpr const char* GUI_HOST_TITLE = "brindlewax gui host";

// Where a window's corner is on the screen.
std::pair<int, int> origin(::Display* d, Window w) {
    int x = 0, y = 0;
    Window unused = None;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &unused);
    return {x, y};
}

std::pair<int, int> pointer(::Display* d) {
    Window root = None, child = None;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return {rx, ry};
}

// A window manager on a server of the test's own, running once it takes new windows; it binds
// no buttons, its configuration beside err_file.
class Openbox {
public:
    explicit Openbox(const std::string& display, const fs::path& err_file)
        : process_({"openbox", "--sm-disable", "--config-file",
                    bw::host::openbox_config(err_file.parent_path()).string()},
                   {"DISPLAY=" + display}, err_file),
          x_(display) {
        running_ = process_.started() && x_.d && bw::host::frames_new_windows(x_.d, 60s);
    }
    Window parent_of(Window w) const { return bw::host::parent_of(x_.d, w); }
    ~Openbox() {
        process_.signal(SIGTERM);
        process_.wait(5s);
    }
    bool running() const { return running_; }
    void signal(int sig) const { process_.signal(sig); }
    // Stops it while it holds no grab of the server: stopped within one (as it frames or lets
    // go of a window), it would stop every other client of the server with it.
    bool stop_ungrabbed() const {
        const std::string stat = "/proc/" + std::to_string(process_.pid()) + "/stat";
        const auto stopped = [&] {
            const std::string s = fl::testing::read_file(stat);
            const size_t paren = s.rfind(')');
            return paren != std::string::npos && paren + 2 < s.size() && s[paren + 2] == 'T';
        };
        for (int attempt = 0; attempt < 50; ++attempt) {
            process_.signal(SIGSTOP);
            if (!poll_until(stopped)) return false;
            std::atomic<bool> answered = false;
            std::thread round_trip([&] {
                XSync(x_.d, False);
                answered = true;
            });
            const bool free = poll_until([&] { return answered.load(); }, 2s);
            if (!free) process_.signal(SIGCONT);
            round_trip.join();
            if (free) return true;
        }
        return false;
    }
    // The gui host's window once the manager has framed it.
    Window managed_gui_host() const {
        for (const unsigned long w : window_list(x_.d, x_.root(), "_NET_CLIENT_LIST")) {
            char* title = nullptr;
            bool ours = false;
            if (XFetchName(x_.d, w, &title) && title) {
                ours = std::strcmp(title, GUI_HOST_TITLE) == 0;
                XFree(title);
            }
            if (ours) return w;
        }
        return None;
    }

private:
    Process process_;
    Connection x_;
    bool running_ = false;
};

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

Picture read_png(const fs::path& path) {
    const std::string bytes = fl::testing::read_file(path);
    auto image = fl::decode_png({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    if (!image) return {};
    const auto px = image->bytes();
    return {image->width(), image->height(), {px.begin(), px.end()}};
}

struct GuiHostTool : ::testing::Test {
    fl::testing::TempFolder folder;
    const fs::path& dir = folder.path();

    std::string file(const std::string& name, const std::string& text) {
        fl::testing::write_file(dir / name, text);
        return (dir / name).string();
    }
    // A gui host on this X server, with no zenity to ask for names.
    std::unique_ptr<Process> gui_host(const std::string& display,
                                      std::vector<std::string> options) {
        std::vector<std::string> args{BW_GUI_HOST_TOOL, BW_MODULE_PATH};
        args.insert(args.end(), options.begin(), options.end());
        return std::make_unique<Process>(
            args,
            std::vector<std::string>{"DISPLAY=" + display, "APPDATA=" + dir.string(),
                                     "PATH=" + dir.string()},
            dir / "gui-host.err");
    }
    // The snapshot tool's frame of the same script, with the gui host's build badge: the one
    // thing the README says the two frames differ in that a click script shows.
    Picture snapshot(const std::string& zoom, const std::optional<std::string>& events,
                     const std::vector<std::string>& more = {}) {
        std::vector<std::string> args{BW_SNAPSHOT_TOOL,
                                      "--out",
                                      (dir / "snapshot.png").string(),
                                      "--zoom",
                                      zoom,
                                      "--status",
                                      fmt::format("v0.1.7 {}", BW_BUILD_TAG)};
        if (events) args.insert(args.end(), {"--events", *events});
        args.insert(args.end(), more.begin(), more.end());
        Process p(args, {}, dir / "snapshot.err");
        EXPECT_EQ(p.wait(), 0) << p.err();
        return read_png(dir / "snapshot.png");
    }
};

size_t differing_bytes(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height) return SIZE_MAX;
    size_t differ = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i) differ += a.rgba[i] != b.rgba[i];
    return differ;
}

// Reads a pipe to its end, once `writer` has opened it and written; false when the writer
// ended first.
bool read_pipe_to_end(const fs::path& pipe, Process& writer) {
    const int fd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    size_t got = 0;
    bool ended = false;
    poll_until([&] {
        char buf[65536];
        ssize_t n = 0;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) got += static_cast<size_t>(n);
        // Until the writer opens it, the pipe reads as ended too.
        ended = n == 0 && got > 0;
        return ended || writer.ended().has_value();
    });
    ::close(fd);
    return ended;
}

// Clicks and drags land where the script aims in the editor, though a window manager framed
// and placed the window and then moved it between two lines.
TEST_F(GuiHostTool, AimsAtTheEditorWhereverAWindowManagerPutsIt) {
    fl::testing::XvfbServer server("1700x1100x24");
    ASSERT_FALSE(server.display().empty());
    const Openbox wm(server.display(), dir / "openbox.err");
    ASSERT_TRUE(wm.running());
    Connection x(server.display());
    ASSERT_NE(x.d, nullptr);

    // The pointer rests at the first part's last point while the test moves the window: a
    // screenshot into a pipe holds the tool there until the test reads it. No Alt drags: the
    // window manager takes them to move the window.
    constexpr int REST_X = 560, REST_Y = 545;
    const std::string first = fmt::format(
        "wheel 808 113 2\n"
        "press 858 113\n"
        "move 858 80 shift\n"
        "release 858 80 shift\n"
        "click 973 113 right\n"
        "click 973 113\n"
        "move {} {}\n",
        REST_X, REST_Y);
    const std::string second =
        "press 1075 113\n"
        "move 1075 60\n"
        "release 1075 60\n"
        "wheel 1024 113 -1 0 ctrl\n"
        "move 232 392\n"
        "press 232 392\n"
        "move 232 370\n"
        "move 232 352\n"
        "release 232 352\n"
        "wait 200\n";
    const fs::path held = dir / "held.png";
    ASSERT_EQ(::mkfifo(held.c_str(), 0600), 0);
    const std::string script =
        file("moved.events", fmt::format("{}screenshot \"{}\"\n{}", first, held.string(), second));
    const fs::path shot = dir / "window.png";
    auto tool = gui_host(server.display(), {"--events", script, "--screenshot", shot.string()});
    Window client = None;
    ASSERT_TRUE(poll_until([&] {
        client = wm.managed_gui_host();
        return client != None;
    })) << tool->err();
    std::pair<int, int> before{};
    ASSERT_TRUE(poll_until([&] {
        before = origin(x.d, client);
        return tool->ended() ||
               pointer(x.d) == std::pair{before.first + REST_X, before.second + REST_Y};
    })) << "the pointer never rested at the first part's last point";
    ASSERT_FALSE(tool->ended()) << tool->err();
    // Framed: the manager's frame, not the root, holds the window.
    EXPECT_NE(wm.parent_of(client), x.root());

    // The manager puts its frame's corner where the window is asked to go (the default
    // gravity), the window where it was inside the frame, and says so with a ConfigureNotify of
    // its own that carries the window's new place on the screen once the frame is there: the
    // place the gui host then finds it at. Steps on the way, if any, are told of and passed.
    const Window frame = wm.parent_of(client);
    XWindowAttributes frame_attributes{};
    ASSERT_TRUE(XGetWindowAttributes(x.d, frame, &frame_attributes));
    const auto [frame_left, frame_top] = origin(x.d, frame);
    const std::pair asked{before.first + 230, before.second + 170};
    const std::pair after{asked.first + before.first - frame_left + frame_attributes.border_width,
                          asked.second + before.second - frame_top + frame_attributes.border_width};
    XSelectInput(x.d, client, StructureNotifyMask);
    XMoveWindow(x.d, client, asked.first, asked.second);
    XFlush(x.d);
    std::vector<std::pair<int, int>> told;
    EXPECT_TRUE(poll_until(
        [&] {
            XEvent ev;
            while (XCheckTypedWindowEvent(x.d, client, ConfigureNotify, &ev))
                if (ev.xconfigure.send_event) told.emplace_back(ev.xconfigure.x, ev.xconfigure.y);
            return std::find(told.begin(), told.end(), after) != told.end();
        },
        30s))
        << "the window manager did not move the window to " << ::testing::PrintToString(after)
        << "; it told of " << ::testing::PrintToString(told);
    // The manager may tell of the place before its frame is there: what it has done is
    // waited for, and only then is the tool let go on.
    std::pair<int, int> now{};
    EXPECT_TRUE(poll_until([&] { return (now = origin(x.d, client)) == after; }, 30s))
        << "the window stayed at " << ::testing::PrintToString(now);
    ASSERT_TRUE(read_pipe_to_end(held, *tool)) << tool->err();

    ASSERT_EQ(tool->wait(), 0) << tool->err();
    EXPECT_EQ(pointer(x.d), (std::pair{after.first + 232, after.second + 352}));
    const Picture window = read_png(shot);
    EXPECT_EQ(differing_bytes(window, snapshot("1", file("both.events", first + second))), 0u);
}

// The whole editor at every zoom on a screen smaller than it; a point the pointer cannot reach
// is refused before anything is played.
TEST_F(GuiHostTool, ReadsTheWholeEditorOnASmallScreenAndRefusesWhatItCannotReach) {
    fl::testing::XvfbServer server("800x600x24");
    ASSERT_FALSE(server.display().empty());
    for (const char* zoom : {"0.75", "1", "1.25", "1.5", "2"}) {
        const fs::path shot = dir / "small.png";
        auto tool = gui_host(server.display(), {"--zoom", zoom, "--screenshot", shot.string()});
        ASSERT_EQ(tool->wait(), 0) << "zoom " << zoom << ": " << tool->err();
        EXPECT_EQ(differing_bytes(read_png(shot), snapshot(zoom, std::nullopt)), 0u)
            << "zoom " << zoom;
    }

    Connection x(server.display());
    ASSERT_NE(x.d, nullptr);
    const auto rest = pointer(x.d);
    const std::string script = file("far.events", "move 10 10\nclick 300 200\nclick 900 50\n");
    auto tool = gui_host(server.display(), {"--events", script});
    EXPECT_EQ(tool->wait(), 1);
    EXPECT_EQ(tool->err(),
              fmt::format("brindlewax-gui-host: \"{}\" line 3: the point 900 50 is at 900 50 on "
                          "the screen, outside its 800 x 600 pixels: the pointer cannot reach it\n",
                          script));
    EXPECT_EQ(pointer(x.d), rest) << "a line was played";
}

// What the keyboard and pointer of the X server hold and map.
struct Keyboard {
    int keys_down = 0;
    unsigned buttons_down = 0;
    std::vector<KeySym> mapping;
    bool operator==(const Keyboard&) const = default;
};

void PrintTo(const Keyboard& k, std::ostream* os) {
    size_t mapped = 0;
    for (const KeySym s : k.mapping) mapped += s != NoSymbol;
    *os << k.keys_down << " keys and button mask " << k.buttons_down << " down, " << mapped
        << " key symbols mapped";
}

Keyboard keyboard(const std::string& display) {
    Connection x(display);
    Keyboard k;
    if (x.d == nullptr) return k;
    char keymap[32] = {};
    XQueryKeymap(x.d, keymap);
    for (char byte : keymap) k.keys_down += __builtin_popcount(static_cast<unsigned char>(byte));
    Window root = None, child = None;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(x.d, x.root(), &root, &child, &rx, &ry, &wx, &wy, &mask);
    k.buttons_down = mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask);
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(x.d, &min, &max);
    KeySym* map = XGetKeyboardMapping(x.d, static_cast<KeyCode>(min), max - min + 1, &per);
    k.mapping.assign(map, map + (max - min + 1) * per);
    XFree(map);
    return k;
}

// However the gui host ends, the keys it typed are mapped as they were and nothing it pressed
// is held: the script's end, a failed line, and every signal that ends a process.
TEST_F(GuiHostTool, LeavesTheKeyboardAsItFoundItHoweverItEnds) {
    const std::string& display = fl::testing::xvfb_display();
    const Keyboard before = keyboard(display);
    ASSERT_FALSE(before.mapping.empty());
    ASSERT_EQ(before.keys_down, 0);
    // Characters no key of the server's keyboard gives, then keys and buttons held.
    const std::string typing_and_holding =
        "key \xc3\xa9\nkey \xd0\xb6\nkey \xf0\x9f\x98\x80\n"
        "key escape down\nkey shift+a down\npress 300 300 right\ndown\n";
    struct Case {
        std::string name;
        std::string tail;
        int signal = 0;
        int status;
    };
    std::vector<Case> cases = {
        {"the script ends", "", 0, 0},
        {"a line fails", "screenshot " + (dir / "no" / "x.png").string() + "\n", 0, 1},
    };
    for (const int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,
                          SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ})
        cases.push_back({sigabbrev_np(sig), "wait 20000\n", sig, 256 + sig});
    // An abort still ends by the signal, once it has let go.
    cases.push_back({"ABRT", "wait 20000\n", SIGABRT, 256 + SIGABRT});
    for (const Case& c : cases) {
        const std::string script = file("keys.events", typing_and_holding + c.tail);
        auto tool = gui_host(display, {"--events", script});
        if (c.signal != 0) {
            // Everything is held by line 7; the signal comes during line 8's wait.
            ASSERT_TRUE(poll_until([&] {
                const Keyboard now = keyboard(display);
                return now.keys_down >= 2 && now.buttons_down == (Button1Mask | Button3Mask);
            })) << c.name
                << ": " << tool->err();
            std::this_thread::sleep_for(300ms);
            tool->signal(c.signal);
        }
        EXPECT_EQ(tool->wait(), c.status) << c.name << ": " << tool->err();
        // A broken pipe ends it silently.
        if (c.signal != 0 && c.signal != SIGABRT) {
            EXPECT_EQ(
                tool->err(),
                c.signal == SIGPIPE
                    ? ""
                    : fmt::format("brindlewax-gui-host: \"{}\" line 8: interrupted\n", script))
                << c.name;
        }
        EXPECT_EQ(keyboard(display), before) << c.name;
    }
}

// Every file under a folder by its path there, with its bytes.
std::map<std::string, std::string> files_under(const fs::path& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const std::string name = fs::relative(it->path(), root).string();
        out[name] = it->is_regular_file() ? fl::testing::read_file(it->path()) : "(folder)";
    }
    return out;
}

// A run that a line or a signal cuts short still takes its screenshot first, of the editor as the
// lines played left it, written whole over the old picture; once interrupted, a screenshot that
// would wait on a pipe's reader is not taken, and the tool ends all the same.
TEST_F(GuiHostTool, TakesTheScreenshotWhenALineFailsOrASignalComes) {
    const std::string& display = fl::testing::xvfb_display();
    // The second oscillator's page: a frame the editor shows only once the click is played.
    const std::string played = "click 124 75\n";
    const fs::path held = dir / "held.png", unread = dir / "unread.png";
    ASSERT_EQ(::mkfifo(held.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(unread.c_str(), 0600), 0);
    // Played until the test has read the pipe; the signal comes during the wait after it.
    const std::string waits = fmt::format("screenshot \"{}\"\nwait 60000\n", held.string());
    struct Case {
        std::string name;
        std::string script;
        fs::path shot;
        int signal;
        int status;
        // How standard error starts after the script's name, and how it ends.
        std::string err_start, err_end;
    };
    const Case cases[] = {
        {"a line fails", "size 1120 570\n" + played + "click 5000 10\n", dir / "shot.png", 0, 1,
         " line 3: the point 5000 10 is at 5000 10 on the screen, outside its",
         " pixels: the pointer cannot reach it\n"},
        // The line that was playing is the wait, unless the signal came as the line before ended.
        {"a signal comes", played + waits, dir / "shot.png", SIGINT, 256 + SIGINT, " line ",
         ": interrupted\n"},
        {"a signal comes, the screenshot into a pipe", played + waits, unread, SIGTERM,
         256 + SIGTERM, " line ", ": interrupted\n"},
    };
    const Picture expected = snapshot("1", file("played.events", played));
    for (const Case& c : cases) {
        file("shot.png", "the picture of an earlier run");
        const std::string script = file("cut.events", c.script);
        auto tool = gui_host(display, {"--events", script, "--screenshot", c.shot.string()});
        if (c.signal != 0) {
            // The screenshot read whole, the tool is done with that line or about to be.
            ASSERT_TRUE(read_pipe_to_end(held, *tool)) << c.name << ": " << tool->err();
            tool->signal(c.signal);
        }
        ASSERT_EQ(tool->wait(), c.status) << c.name << ": " << tool->err();
        const std::string start = fmt::format("brindlewax-gui-host: \"{}\"{}", script, c.err_start);
        const std::string err = tool->err();
        EXPECT_TRUE(err.starts_with(start) && err.ends_with(c.err_end) &&
                    std::count(err.begin(), err.end(), '\n') == 1)
            << c.name << ": " << err;
        if (c.shot != unread) {
            EXPECT_EQ(differing_bytes(read_png(c.shot), expected), 0u) << c.name;
        }
        for (const auto& [name, bytes] : files_under(dir))
            EXPECT_FALSE(name.ends_with(".tmp")) << c.name << ": " << name << " is left";
    }
}

// Interrupted before its first line, the tool says so and no more.
TEST_F(GuiHostTool, SaysItWasInterruptedBeforeAnyLine) {
    const std::string& display = fl::testing::xvfb_display();
    Connection x(display);
    ASSERT_NE(x.d, nullptr);
    auto tool = gui_host(display, {"--idle", "30"});
    ASSERT_TRUE(poll_until([&] { return window_named(x.d, x.root(), GUI_HOST_TITLE) != None; }));
    tool->signal(SIGINT);
    EXPECT_EQ(tool->wait(), 256 + SIGINT);
    EXPECT_EQ(tool->err(), "brindlewax-gui-host: interrupted\n");
}

// A screenshot into standard output by another name of it streams there whole, and the
// figures of the run go to standard error, not after the picture's end.
TEST_F(GuiHostTool, AScreenshotToStandardOutputByAnotherNameKeepsTheFiguresOffIt) {
    fs::create_symlink("/proc/self/fd/1", dir / "stdout");
    const std::string script = file("shot.events", "hide\nshow\nscreenshot stdout\n");
    const fs::path out = dir / "out.png";
    Process tool({"/bin/sh", "-c", "cd \"$0\" && exec \"$1\" \"$2\" --events \"$3\" > out.png",
                  dir.string(), BW_GUI_HOST_TOOL, BW_MODULE_PATH, script},
                 {"DISPLAY=" + fl::testing::xvfb_display(), "APPDATA=" + dir.string(),
                  "PATH=" + dir.string()},
                 dir / "gui-host.err");
    ASSERT_EQ(tool.wait(), 0) << tool.err();
    EXPECT_TRUE(fs::is_symlink(dir / "stdout"));
    const Picture shot = read_png(out);
    EXPECT_GT(shot.width, 0u) << "not a whole PNG";
    const std::string bytes = fl::testing::read_file(out);
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(bytes.substr(bytes.size() - 8, 4), "IEND") << "something follows the picture";
    EXPECT_NE(tool.err().find("shown: "), std::string::npos) << tool.err();
}

// Started from a preset, the plug-in's editor shows what the snapshot tool draws from it.
TEST_F(GuiHostTool, StartsFromAPresetAsTheSnapshotToolDoes) {
    const std::string preset = file("mine.preset", "name = Mine\np0 = 0.25\n");
    const std::vector<std::vector<std::string>> starts = {{"--factory", "Pad/Amber Glass"},
                                                          {"--preset", preset}};
    for (const auto& start : starts) {
        const fs::path shot = dir / "preset.png";
        std::vector<std::string> options{"--zoom", "1.5", "--screenshot", shot.string()};
        options.insert(options.end(), start.begin(), start.end());
        auto tool = gui_host(fl::testing::xvfb_display(), options);
        ASSERT_EQ(tool->wait(), 0) << start[0] << ": " << tool->err();
        EXPECT_EQ(differing_bytes(read_png(shot), snapshot("1.5", std::nullopt, start)), 0u)
            << start[0];
    }
}

TEST_F(GuiHostTool, PlaysSeveralNotesLinesOneAfterAnother) {
    const std::string script = file("notes.events", "notes 48 55\nwait 100\nnotes 60 64\n");
    auto tool = gui_host(fl::testing::xvfb_display(), {"--events", script});
    EXPECT_EQ(tool->wait(), 0) << tool->err();
}

// The plug-in's preset folder under APPDATA, wherever its maker and product put it.
fs::path preset_folder(const fs::path& appdata) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(appdata, ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (it->is_directory() && it->path().filename() == "Presets") return it->path();
    return {};
}

// A script that ends with a preset dragged and still held: the gui host's screenshot shows the
// drag as the snapshot tool does, and letting go afterwards drops nothing, so the preset store
// is the one the script left, the snapshot tool's. The frames differ only in the Export and
// Import buttons, which the snapshot tool lacks.
TEST_F(GuiHostTool, EndingWhileAPresetIsDraggedShowsTheDragAndDropsNothing) {
    const std::string script = std::string(BW_SNAPSHOT_EVENTS_DIR) + "/browser-drag.events";
    const fs::path appdata = dir / "appdata", store = dir / "store";
    fs::create_directories(appdata);
    fs::create_directories(store);
    const fs::path shot = dir / "drag.png";
    auto tool = std::make_unique<Process>(
        std::vector<std::string>{BW_GUI_HOST_TOOL, BW_MODULE_PATH, "--events", script,
                                 "--screenshot", shot.string()},
        std::vector<std::string>{"DISPLAY=" + fl::testing::xvfb_display(),
                                 "APPDATA=" + appdata.string(), "PATH=" + dir.string()},
        dir / "gui-host.err");
    ASSERT_EQ(tool->wait(), 0) << tool->err();

    Process snap({BW_SNAPSHOT_TOOL, "--out", (dir / "snapshot.png").string(), "--events", script,
                  "--store", store.string(), "--status", fmt::format("v0.1.7 {}", BW_BUILD_TAG)},
                 {}, dir / "snapshot.err");
    ASSERT_EQ(snap.wait(), 0) << snap.err();
    const auto left = files_under(store);
    ASSERT_TRUE(left.contains("New Folder/New Preset.preset"));
    EXPECT_EQ(files_under(preset_folder(appdata)), left);

    const Picture window = read_png(shot), expected = read_png(dir / "snapshot.png");
    ASSERT_EQ(window.width, expected.width);
    ASSERT_EQ(window.height, expected.height);
    // The browser's footer left of its Random button, where Export and Import sit.
    constexpr uint32_t BUTTONS_LEFT = 508, BUTTONS_RIGHT = 612, BUTTONS_TOP = 418,
                       BUTTONS_BOTTOM = 442;
    size_t differ = 0;
    for (uint32_t y = 0; y < window.height; ++y)
        for (uint32_t x = 0; x < window.width; ++x) {
            if (x >= BUTTONS_LEFT && x < BUTTONS_RIGHT && y >= BUTTONS_TOP && y < BUTTONS_BOTTOM)
                continue;
            const size_t i = (size_t{y} * window.width + x) * 4;
            differ += !std::equal(&window.rgba[i], &window.rgba[i + 4], &expected.rgba[i]);
        }
    EXPECT_EQ(differ, 0u);
}

// A value of a window's property as 32-bit words, or as bytes in the text.
std::vector<long> cardinals(::Display* d, Window w, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, rest = 0;
    unsigned char* data = nullptr;
    std::vector<long> out;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 64, False, AnyPropertyType, &type,
                           &format, &count, &rest, &data) == Success &&
        data && format == 32) {
        const auto* words = reinterpret_cast<const long*>(data);
        out.assign(words, words + count);
    }
    if (data) XFree(data);
    return out;
}

std::string text_property(::Display* d, Window w, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, rest = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1024, False, AnyPropertyType,
                           &type, &format, &count, &rest, &data) == Success &&
        data && format == 8)
        out.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    return out;
}

// The editor's pixels in the gui host's window, as the screen shows them.
std::vector<unsigned long> window_pixels(::Display* d, Window w) {
    XWindowAttributes a{};
    std::vector<unsigned long> out;
    if (!XGetWindowAttributes(d, w, &a)) return out;
    XImage* image = XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width),
                              static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (image == nullptr) return out;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) out.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return out;
}

// Given nothing to play, the gui host is a window for a person: named for the window manager,
// open and answering clicks until the manager's close request, which ends it cleanly.
TEST_F(GuiHostTool, StaysOpenForAPersonUntilTheWindowManagerClosesIt) {
    fl::testing::XvfbServer server("1400x900x24");
    ASSERT_FALSE(server.display().empty());
    const Openbox wm(server.display(), dir / "openbox.err");
    ASSERT_TRUE(wm.running());
    Connection x(server.display());
    ASSERT_NE(x.d, nullptr);

    auto tool = gui_host(server.display(), {"--factory", "Pad/Amber Glass"});
    Window client = None;
    ASSERT_TRUE(poll_until([&] {
        client = wm.managed_gui_host();
        return client != None;
    })) << tool->err();
    XClassHint hint{};
    ASSERT_TRUE(XGetClassHint(x.d, client, &hint));
    EXPECT_STREQ(hint.res_name, "brindlewax-gui-host");
    EXPECT_STREQ(hint.res_class, "Brindlewax-gui-host");
    XFree(hint.res_name);
    XFree(hint.res_class);
    EXPECT_EQ(cardinals(x.d, client, "_NET_WM_PID"), std::vector<long>{tool->pid()});
    EXPECT_EQ(text_property(x.d, client, "_NET_WM_NAME"), GUI_HOST_TITLE);
    const std::vector<long> protocols = cardinals(x.d, client, "WM_PROTOCOLS");
    EXPECT_NE(std::find(protocols.begin(), protocols.end(),
                        static_cast<long>(XInternAtom(x.d, "WM_DELETE_WINDOW", False))),
              protocols.end());

    // A click on the preset bar opens the browser: the window answers input.
    std::vector<unsigned long> before;
    ASSERT_TRUE(poll_until([&] {
        before = window_pixels(x.d, client);
        return !before.empty() && before != std::vector<unsigned long>(before.size(), before[0]);
    }));
    const auto [left, top] = origin(x.d, client);
    XTestFakeMotionEvent(x.d, DefaultScreen(x.d), left + 425, top + 28, CurrentTime);
    XTestFakeButtonEvent(x.d, 1, True, CurrentTime);
    XTestFakeButtonEvent(x.d, 1, False, CurrentTime);
    XSync(x.d, False);
    EXPECT_TRUE(poll_until([&] { return window_pixels(x.d, client) != before; }))
        << "the click changed nothing";
    ASSERT_FALSE(tool->ended()) << tool->err();

    // The window manager's close button or Alt+F4: a close request to the root.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = client;
    close.xclient.message_type = XInternAtom(x.d, "_NET_CLOSE_WINDOW", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = CurrentTime;
    close.xclient.data.l[1] = 2;  // from a pager or the like
    XSendEvent(x.d, x.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &close);
    XSync(x.d, False);
    EXPECT_EQ(tool->wait(), 0) << tool->err();
    EXPECT_EQ(tool->err(), "");
}

// A window manager that never shows the window (here one that has stopped) holds the tool only
// for a bounded time, and says so.
TEST_F(GuiHostTool, AWindowManagerThatNeverShowsTheWindowDoesNotHoldIt) {
    fl::testing::XvfbServer server("1400x900x24");
    ASSERT_FALSE(server.display().empty());
    const Openbox wm(server.display(), dir / "openbox.err");
    ASSERT_TRUE(wm.running());
    ASSERT_TRUE(wm.stop_ungrabbed());
    auto tool = gui_host(server.display(), {"--idle", "1"});
    const int status = tool->wait(300s);
    wm.signal(SIGCONT);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(tool->err(), "brindlewax-gui-host: the window was not shown within 30 s\n");
}

// A name typed as zenity starts is zenity's: keys that reach the editor with the click that asks
// for the name, before it has ticked, go to no field of its own, and the one prompt's answer
// names the folder.
TEST_F(GuiHostTool, KeysTypedWhileZenityStartsMakeNoFolderInline) {
    const std::string& display = fl::testing::xvfb_display();
    const fs::path appdata = dir / "appdata";
    fs::create_directories(appdata);
    std::string sleep = "/bin/sleep";
    if (!fs::exists(sleep)) sleep = "/usr/bin/sleep";
    // Slow to show its prompt, as zenity is on a busy machine; then a person types "Zone".
    const fs::path prompts = dir / "prompts";
    file("zenity",
         fmt::format("#!/bin/sh\n{} 2\necho \"$*\" >> '{}'\necho Zone\n", sleep, prompts.string()));
    fs::permissions(dir / "zenity", fs::perms::owner_all);
    Process tool({BW_GUI_HOST_TOOL, BW_MODULE_PATH},
                 {"DISPLAY=" + display, "APPDATA=" + appdata.string(), "PATH=" + dir.string()},
                 dir / "gui-host.err");
    Connection x(display);
    ASSERT_NE(x.d, nullptr);
    Window window = None;
    ASSERT_TRUE(poll_until([&] {
        window = window_named(x.d, x.root(), GUI_HOST_TITLE);
        return window != None;
    })) << tool.err();
    const auto [left, top] = origin(x.d, window);
    const auto click = [&](int px, int py) {
        XTestFakeMotionEvent(x.d, DefaultScreen(x.d), left + px, top + py, CurrentTime);
        XTestFakeButtonEvent(x.d, 1, True, CurrentTime);
        XTestFakeButtonEvent(x.d, 1, False, CurrentTime);
    };
    // The editor's own window, a child of the gui host's, and the focus in it.
    const auto editor_child = [&](Window w) {
        Window root = None, parent = None, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(x.d, w, &root, &parent, &children, &count)) return false;
        if (children) XFree(children);
        return parent == window;
    };
    const auto editor_shown = [&] {
        Window root = None, parent = None, *children = nullptr;
        unsigned count = 0;
        XWindowAttributes a{};
        const bool shown = XQueryTree(x.d, window, &root, &parent, &children, &count) &&
                           count > 0 && XGetWindowAttributes(x.d, children[0], &a) &&
                           a.map_state == IsViewable;
        if (children) XFree(children);
        return shown;
    };
    ASSERT_TRUE(poll_until(editor_shown)) << tool.err();
    // The browser, once open, takes the keyboard for its search field.
    click(425, 28);
    XSync(x.d, False);
    ASSERT_TRUE(poll_until([&] {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(x.d, &focus, &revert);
        return focus != None && focus != PointerRoot && editor_child(focus);
    })) << tool.err();
    // "+ New Folder", and a name typed with it: one batch, which the editor reads at once.
    click(340, 326);
    for (const KeySym sym : {XK_i, XK_n, XK_l, XK_i, XK_n, XK_e, XK_Return}) {
        XTestFakeKeyEvent(x.d, XKeysymToKeycode(x.d, sym), True, CurrentTime);
        XTestFakeKeyEvent(x.d, XKeysymToKeycode(x.d, sym), False, CurrentTime);
    }
    XSync(x.d, False);

    const fs::path presets = appdata / "Quillo Labs" / "Brindlewax" / "Presets";
    const auto named = [&] {
        auto store = files_under(presets);
        store.erase("New Folder");
        return store;
    };
    EXPECT_TRUE(poll_until([&] { return !named().empty(); })) << "no folder was named";
    tool.signal(SIGTERM);
    EXPECT_EQ(tool.wait(), 256 + SIGTERM) << tool.err();
    EXPECT_EQ(named(), (std::map<std::string, std::string>{{"Zone", "(folder)"}}));
    const std::string asked = fl::testing::read_file(prompts);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), '\n'), 1) << asked;
}

}  // namespace
