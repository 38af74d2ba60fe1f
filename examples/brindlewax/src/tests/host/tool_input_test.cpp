// The test tools as a person runs them: hostile files and scripts end in a
// message and status 1, and event scripts drop, click and type their way
// through the two preset losses, headless and in a window on this process's Xvfb.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

#include "bw-test-support/child.hpp"
#include "bw-test-support/temp_folder.hpp"
#include "bw-test-support/xvfb.hpp"
#include "event_script.hpp"
#include "frescoline-core/png.hpp"
#include "frescoline/folder_preset_store.hpp"
#include "frescoline/preset.hpp"
#include "window_manager.hpp"
// Xlib's macros come after GoogleTest's headers.
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int status = -1;  // exit status, or 256 + the signal that ended it; -1 when it had to be killed
    std::string err;
};

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct RunExtras {
    std::string stdin_path = "/dev/null";
    // SIGTERM once this holds, asked as the run goes.
    std::function<bool()> terminate_when{};
    // The gui host's window on this process's server asked to close once this holds.
    std::function<bool()> close_when{};
};

// Runs a tool with these arguments and extra environment, killed after `limit`.
ToolRun run_tool(const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const fs::path& err_file, const RunExtras& extras = {},
                 std::chrono::seconds limit = std::chrono::seconds(120)) {
    std::vector<char*> argv = fl::testing::exec_words(args);
    const std::vector<std::string> env_text = fl::testing::environment_over(env);
    std::vector<char*> envp = fl::testing::exec_words(env_text);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 0, extras.stdin_path.c_str(), O_RDONLY, 0);
    pid_t pid = 0;
    ToolRun run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        run.err = "could not start";
        return run;
    }
    posix_spawn_file_actions_destroy(&actions);
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + limit;
    bool terminated = false, closed = false;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (extras.terminate_when && !terminated && extras.terminate_when()) {
            kill(pid, SIGTERM);
            terminated = true;
        }
        if (extras.close_when && !closed && extras.close_when())
            closed = bw::host::ask_to_close(fl::testing::xvfb_display(), "brindlewax gui host");
        if (std::chrono::steady_clock::now() > deadline) {
            const std::string where = fl::testing::kill_hung(pid);
            run.err = read_all(err_file) + "(killed: it did not end)\n" + where;
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
    run.err = read_all(err_file);
    return run;
}

struct ToolFolder : ::testing::Test {
    fl::testing::TempFolder temp{"bw-tools"};
    const fs::path dir = temp.path();

    std::string file(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    }
    ToolRun run(std::vector<std::string> args, std::vector<std::string> env = {},
                const RunExtras& extras = {}) {
        return run_tool(args, env, dir / "stderr.txt", extras);
    }
    // The environment of a gui host run on this process's X server, with no zenity.
    std::vector<std::string> on_xvfb() const {
        return {"DISPLAY=" + fl::testing::xvfb_display(), "APPDATA=" + dir.string(),
                "PATH=" + dir.string()};
    }
};

// Every refusal of either tool names what is wrong: hostile files, bad option values, script
// words out of their range, a missing module or display, a screenshot with no editor to take.
TEST_F(ToolFolder, EveryRefusalSaysWhatIsWrongAndEndsTheTool) {
    const std::string folder = (dir / "folder").string();
    fs::create_directory(folder);
    const std::string zero = (dir / "zero").string();
    fs::create_symlink("/dev/zero", zero);
    const std::string folder_link = (dir / "folder-link").string();
    fs::create_directory_symlink(folder, folder_link);
    const std::string big = file("big", "");
    fs::resize_file(big, (size_t{16} << 20) + 1);
    const std::string missing = (dir / "missing").string();
    const std::string long_wait = file("long.events", "move 1 1\nwait 600001\n");
    const std::string waits = file("waits.events", "wait 300000\n\n# rest\nwait 300001\n");
    const std::string verb = file("verb.events", "\njump 1 2\n");
    const std::string mods = file("mods.events", "key hyper+a\n");
    const std::string half = file("half.events", "wheel 1 2 0.5\n");
    const std::string button = file("button.events", "click 1 2 4\n");
    const std::string meta = file("meta.events", "wheel 1 2 1 meta\n");
    const std::string notes = file("notes.events", "move 1 1\nnotes 60 200\n");
    const std::string quote = file("quote.events", "drop \"My Presets/Warm.preset\n");
    const std::string closed = file("closed.events", "close\n");
    const std::string hidden = file("hidden.events", "hide\n");
    const std::string shot_closed = file("shot-closed.events", "close\nscreenshot x.png\n");
    const std::string bad_text = file("bad.preset", "name = Caf\xe9\n");
    const std::string out = (dir / "out.png").string();
    const std::string wav = (dir / "out.wav").string();

    struct Case {
        std::vector<std::string> args;
        std::string message;
        int status = 1;
        std::vector<std::string> env = {};
    };
    const std::string snap = BW_SNAPSHOT_TOOL, gui = BW_GUI_HOST_TOOL, render = BW_RENDER_TOOL;
    const std::string module = BW_MODULE_PATH;
    const auto not_regular = [](const std::string& p) {
        return fmt::format("\"{}\" is not a regular file", p);
    };
    const auto in = [](const std::string& p, std::string_view what) {
        return fmt::format("\"{}\" line {}", p, what);
    };
    const std::string zooms =
        "is not one of the editor's zooms: 0.75, 1, 1.25, 1.5 or 2 (see --help)";
    const std::string not_half = "1: \"0.5\" is not a whole number of clicks from -100 to 100";
    const std::string not_button = "1: \"4\" is not a button: 1, 2 or 3 or left, middle, right";
    const std::string not_meta = "1: \"meta\" is not a modifier: shift, ctrl, alt";
    const std::string no_editor = "no editor is open to take a screenshot of (it was closed)";
    const Case cases[] = {
        // Files: folders, devices and links to them, too large, missing, not UTF-8.
        {{snap, "--out", out, "--state", folder}, not_regular(folder)},
        {{snap, "--out", out, "--preset", folder_link}, not_regular(folder_link)},
        {{snap, "--out", out, "--events", zero}, not_regular(zero)},
        {{snap, "--out", out, "--events", "/dev/null"}, not_regular("/dev/null")},
        {{snap, "--out", out, "--preset", big}, fmt::format("\"{}\" is larger than 16 MiB", big)},
        {{snap, "--out", out, "--state", missing},
         fmt::format("cannot read \"{}\": No such file or directory", missing)},
        {{snap, "--out", out, "--preset", bad_text},
         fmt::format("\"{}\": line 1: the text is not valid UTF-8", bad_text)},
        {{gui, module, "--events", folder}, not_regular(folder)},
        {{gui, module, "--events", zero}, not_regular(zero)},
        {{gui, module, "--events", big}, fmt::format("\"{}\" is larger than 16 MiB", big)},
        {{render, "--out", wav, "--preset", zero}, not_regular(zero)},
        {{render, "--plugin", "--out", wav, "--load-state", folder}, not_regular(folder)},
        // Option values.
        {{snap, "--out", out, "--zoom", "abc"}, "--zoom abc " + zooms, 2},
        {{snap, "--out", out, "--zoom", "0.8"}, "--zoom 0.8 " + zooms, 2},
        {{gui, module, "--zoom", "abc"}, "--zoom abc " + zooms, 2},
        {{gui, module, "--zoom", "3"}, "--zoom 3 " + zooms, 2},
        {{gui, module, "--drive", "bogus"},
         "--drive bogus is not one of both, timers, fds, neither (see --help)",
         2},
        {{gui, module, "--idle", "1000"},
         "--idle 1000 is not a time from 0 to 600 s (see --help)",
         2},
        {{gui, "--zoom", "2"}, "the MODULE to open is missing (see --help)", 2},
        {{snap, "--out", out, "--page", "fx=0"},
         "--page fx=0 is not GROUP=N with N from 1 (see --help)",
         2},
        {{snap, "--out", out, "--page", "fx=5"},
         "page group \"fx\" has pages 1 to 4 (see --help)",
         2},
        {{snap, "--out", out, "--page", "amp=1"},
         "no page group \"amp\": there are fx, osc (see --help)",
         2},
        {{snap, "--out", out, "--notes", "200:0:1"},
         "--notes: note \"200:0:1\": key is not 0..127 (see --help)",
         2},
        // Script words out of their range, in both tools alike.
        {{snap, "--out", out, "--events", long_wait},
         in(long_wait, "2: wait 600001 ms is longer than the 600 s one line may wait")},
        {{snap, "--out", out, "--events", waits},
         in(waits, "4: the waits add up to more than the 600 s a script may wait")},
        {{snap, "--out", out, "--events", verb}, in(verb, "2: unknown event \"jump\"")},
        {{snap, "--out", out, "--events", mods},
         in(mods, "1: \"hyper\" is not a modifier: shift, ctrl, alt")},
        {{snap, "--out", out, "--events", half}, in(half, not_half)},
        {{snap, "--out", out, "--events", button}, in(button, not_button)},
        {{snap, "--out", out, "--events", meta}, in(meta, not_meta)},
        {{snap, "--out", out, "--events", quote}, in(quote, "1: a quote is not closed")},
        {{snap, "--out", out, "--events", notes},
         in(notes,
            "2: \"notes\" is played only by brindlewax-gui-host; brindlewax-snapshot has "
            "--notes")},
        {{snap, "--out", out, "--events", closed},
         in(closed, "1: \"close\" is played only by brindlewax-gui-host")},
        {{gui, module, "--events", long_wait},
         in(long_wait, "2: wait 600001 ms is longer than the 600 s one line may wait")},
        {{gui, module, "--events", half}, in(half, not_half)},
        {{gui, module, "--events", button}, in(button, not_button)},
        {{gui, module, "--events", meta}, in(meta, not_meta)},
        {{gui, module, "--events", quote}, in(quote, "1: a quote is not closed")},
        {{gui, module, "--events", notes}, in(notes, "2: \"200\" is not a MIDI key: 0 to 127")},
        // No module, no display, no editor to take a screenshot of.
        {{gui, missing},
         fmt::format("cannot load the module \"{}\": cannot open shared object file: No such "
                     "file or directory",
                     missing)},
        {{gui, module}, "cannot open the X display: DISPLAY is not set", 1, {"DISPLAY="}},
        {{gui, module, "--events", shot_closed}, in(shot_closed, "2: " + no_editor), 1, on_xvfb()},
        {{gui, module, "--events", closed, "--screenshot", out}, no_editor, 1, on_xvfb()},
        {{gui, module, "--events", hidden, "--screenshot", out},
         "the editor is hidden: there is nothing on the screen to take",
         1,
         on_xvfb()},
    };
    for (const Case& c : cases) {
        const ToolRun r = run(c.args, c.env);
        const std::string tool = fs::path(c.args[0]).filename().string();
        const std::string line = r.err.substr(0, r.err.find('\n'));
        EXPECT_EQ(r.status, c.status) << tool << " " << c.args.back() << ": " << r.err;
        EXPECT_EQ(line, tool + ": " + c.message) << r.err;
        std::cout << fmt::format("{:<20} {:<12} {}\n", tool, c.args[c.args.size() - 2], line);
    }
}

TEST(EventScript, EachVerbBecomesTheInputAPersonGives) {
    namespace ie = fl::input_event;
    const fl::Modifiers none{}, shift{1, 0, 0, 0}, ctrl{0, 0, 1, 1}, ctrl_alt{0, 1, 1, 1};
    const fl::MouseButton left = fl::MouseButton::left, right = fl::MouseButton::right,
                          middle = fl::MouseButton::middle;
    struct Case {
        const char* line;
        std::vector<fl::InputPayload> input;
    };
    const Case cases[] = {
        {"move 1 2", {ie::PointerMoved{none, {1, 2}}}},
        {"press 1 2 3 shift", {ie::ButtonDown{shift, {1, 2}, right}}},
        {"release 1 2 ctrl+alt middle", {ie::ButtonUp{ctrl_alt, {1, 2}, middle}}},
        {"click 1 2 2", {ie::ButtonDown{none, {1, 2}, middle}, ie::ButtonUp{none, {1, 2}, middle}}},
        {"double 5 6",
         {ie::ButtonDown{none, {5, 6}, left}, ie::ButtonUp{none, {5, 6}, left},
          ie::ButtonDown{none, {5, 6}, left}, ie::ButtonUp{none, {5, 6}, left}}},
        {"wheel 1 2 -2 1 ctrl",
         {ie::Wheel{ctrl, {1, 2}, 0, -1}, ie::Wheel{ctrl, {1, 2}, 0, -1},
          ie::Wheel{ctrl, {1, 2}, 1, 0}}},
        {"wheel 1 2 1 alt", {ie::Wheel{{0, 1, 0, 0}, {1, 2}, 0, 1}}},
        // A key is pressed and released, as a button is clicked, unless it is held or let go.
        {"key ctrl+s", {ie::Key{'s', ctrl, true}, ie::Key{'s', ctrl, false}}},
        {"key escape down", {ie::Key{fl::editor_key::ESCAPE, none, true}}},
        {"key shift+a up", {ie::Key{'A', shift, false}}},
        {"key up",
         {ie::Key{fl::editor_key::ARROW_UP, none, true},
          ie::Key{fl::editor_key::ARROW_UP, none, false}}},
        {"key + down", {ie::Key{'+', none, true}}},
        {"key ctrl++ down", {ie::Key{'+', ctrl, true}}},
        {"key shift+tab down", {ie::Key{fl::editor_key::TAB, shift, true}}},
        {"key \xc3\xa9 down", {ie::Key{0xE9, none, true}}},
        {"key space down", {ie::Key{' ', none, true}}},
        {"key \"\\\"\" down", {ie::Key{'"', none, true}}},
        {"move 7 8\ndrop a.preset b.presetbank",
         {ie::PointerMoved{none, {7, 8}}, ie::FilesDropped{{"a.preset", "b.presetbank"}, {7, 8}}}},
        // Quoted words keep their spaces; \" and \\ stand for a quote and a backslash.
        {"drop \"/home/me/My Presets/Warm Pad.preset\" a\" \"b \"q\\\"\\\\\" \"c\\d\"",
         {ie::FilesDropped{{"/home/me/My Presets/Warm Pad.preset", "a b", "q\"\\", "c\\d"}, {}}}},
    };
    for (const Case& c : cases) {
        auto steps = bw::parse_event_script(c.line);
        ASSERT_TRUE(steps) << c.line << ": " << steps.error_message();
        std::vector<fl::InputPayload> got;
        for (const bw::ScriptStep& s : *steps) got.push_back(std::get<fl::InputPayload>(s.action));
        EXPECT_EQ(got, c.input) << c.line;
    }
    // Each refusal names the word that is wrong and says what it may be.
    const std::pair<const char*, const char*> refused[] = {
        {"press 1 2 4", "line 1: \"4\" is not a button: 1, 2 or 3 or left, middle, right"},
        {"click 1 2 0", "line 1: \"0\" is not a button: 1, 2 or 3 or left, middle, right"},
        {"press 1 2 left right", "line 1: \"right\" is a second button"},
        {"press 1 2 shift+meta", "line 1: \"meta\" is not a modifier: shift, ctrl, alt"},
        {"press 1 2 lefty",
         "line 1: \"lefty\" is neither a button (1, 2 or 3 or left, middle, right) nor a "
         "modifier (shift, ctrl, alt)"},
        {"press x 2", "line 1: \"x\" is not a position in pixels"},
        {"press 1", "line 1: \"press\" takes X Y [BUTTON] [MODS]"},
        {"move 1 2 3", "line 1: \"move\" takes no button"},
        {"move 1 2 meta", "line 1: \"meta\" is not a modifier: shift, ctrl, alt"},
        {"wheel 1 2 0.5", "line 1: \"0.5\" is not a whole number of clicks from -100 to 100"},
        {"wheel 1 2 101", "line 1: \"101\" is not a whole number of clicks from -100 to 100"},
        {"wheel 1 2 1 -100.5",
         "line 1: \"-100.5\" is not a whole number of clicks from -100 to 100"},
        {"wheel 1 2 1 meta", "line 1: \"meta\" is not a modifier: shift, ctrl, alt"},
        {"wheel 1 2", "line 1: \"wheel\" takes X Y DY [DX] [MODS]"},
        {"key meta+a", "line 1: \"meta\" is not a modifier: shift, ctrl, alt"},
        {"key ab", "line 1: \"ab\" is neither a key name nor one character"},
        {"key a sideways", "line 1: \"sideways\" is neither down nor up"},
        {"key", "line 1: \"key\" takes [MODS+]KEY [down|up]"},
        {"drop", "line 1: \"drop\" takes FILE..."},
        {"drop \"My Presets/Warm Pad.preset", "line 1: a quote is not closed"},
        {"wait -1", "line 1: \"-1\" is not a time in ms"},
        {"# note\nwait 600000\nwait 1",
         "line 3: the waits add up to more than the 600 s a script may wait"},
    };
    for (const auto& [text, message] : refused) {
        auto steps = bw::parse_event_script(text);
        ASSERT_FALSE(steps) << text;
        EXPECT_EQ(steps.error_message(), message);
    }
}

std::optional<fl::OwnedPixmap> read_png(const std::string& path) {
    const std::string bytes = read_all(path);
    auto image = fl::decode_png({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    if (!image) return std::nullopt;
    return std::move(*image);
}

// Writes text into a FIFO from a thread of its own, as a shell's process substitution does.
class FifoWriter {
public:
    FifoWriter(std::string path, std::string text)
        : path_(std::move(path)), text_(std::move(text)) {
        if (::mkfifo(path_.c_str(), 0600) != 0) std::abort();
        thread_ = std::thread([this] {
            const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) return;
            // The reader may stop early, at its bound: a write then fails, it does not signal.
            for (size_t at = 0; at < text_.size();) {
                const ssize_t n = ::write(fd, text_.data() + at, text_.size() - at);
                if (n <= 0) break;
                at += static_cast<size_t>(n);
            }
            ::close(fd);
        });
    }
    ~FifoWriter() {
        // A reader that never came: open the FIFO once so that the writer's open returns.
        const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        thread_.join();
        if (fd >= 0) ::close(fd);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_, text_;
    std::thread thread_;
};

// Scripts, presets and states arrive through pipes as well as files: a FIFO, process
// substitution's /dev/fd/N and "-" for standard input, up to the same 16 MiB.
TEST_F(ToolFolder, FilesOnTheCommandLineMayBePipes) {
    ::signal(SIGPIPE, SIG_IGN);
    const std::string script = "move 425 28\nclick 425 28\nwait 20\nkey g\nkey l\nwait 20\n";
    const std::string preset = "name = Piped\np0 = 0.25\np3 = 0.75\n";
    const std::string from_files = (dir / "files.png").string();
    ToolRun r = run({BW_SNAPSHOT_TOOL, "--out", from_files, "--preset", file("p.preset", preset),
                     "--events", file("s.events", script)});
    ASSERT_EQ(r.status, 0) << r.err;

    const std::string from_pipes = (dir / "pipes.png").string();
    {
        FifoWriter events((dir / "events.fifo").string(), script);
        FifoWriter stdin_text((dir / "stdin.fifo").string(), preset);
        r = run({BW_SNAPSHOT_TOOL, "--out", from_pipes, "--preset", "-", "--events", events.path()},
                {}, {.stdin_path = stdin_text.path(), .terminate_when = {}});
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_all(from_pipes), read_all(from_files));

    // A pipe has no size to look at first: the bound holds as it is read.
    {
        FifoWriter endless((dir / "big.fifo").string(), std::string((size_t{16} << 20) + 1, '#'));
        r = run({BW_SNAPSHOT_TOOL, "--out", from_pipes, "--events", endless.path()});
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, fmt::format("brindlewax-snapshot: \"{}\" is larger than 16 MiB\n",
                                 (dir / "big.fifo").string()));
    {
        FifoWriter events((dir / "gui.fifo").string(), "notes 300\n");
        r = run({BW_GUI_HOST_TOOL, BW_MODULE_PATH, "--events", "-"}, {},
                {.stdin_path = events.path(), .terminate_when = {}});
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "brindlewax-gui-host: standard input line 1: \"300\" is not a MIDI key: 0 to 127\n");
}

// The keys and buttons the X server holds down, as a person's hands would feel them.
struct HeldDown {
    int keys = 0;
    unsigned buttons = 0;  // the pointer's button mask
};

HeldDown held_down() {
    ::Display* d = XOpenDisplay(fl::testing::xvfb_display().c_str());
    if (d == nullptr) return {-1, 0};
    char keymap[32] = {};
    XQueryKeymap(d, keymap);
    HeldDown held;
    for (char byte : keymap) held.keys += __builtin_popcount(static_cast<unsigned char>(byte));
    Window root = None, child = None;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
    held.buttons = mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask);
    XCloseDisplay(d);
    return held;
}

// Keys and buttons a script leaves down are let go however the gui host ends: at the script's
// end, when a line fails, and when it is told to stop.
TEST_F(ToolFolder, TheGuiHostLetsGoOfEveryKeyAndButtonItHolds) {
    const std::string holding =
        "key escape down\nkey shift+a down\npress 300 300 right\n"
        "key ctrl+s\ndown\nwait 100\n";
    struct Case {
        const char* name;
        std::string script;
        int status;
        RunExtras extras = {};
    };
    const Case cases[] = {
        {"the script ends", holding, 0},
        {"a line fails", holding + "hide\nscreenshot " + (dir / "x.png").string() + "\n", 1},
        {"SIGTERM",
         holding + "wait 20000\n",
         256 + SIGTERM,
         {.terminate_when = [] { return (held_down().buttons & Button1Mask) != 0; }}},
    };
    for (const Case& c : cases) {
        const ToolRun r =
            run({BW_GUI_HOST_TOOL, BW_MODULE_PATH, "--events", file("hold.events", c.script)},
                on_xvfb(), c.extras);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        const HeldDown held = held_down();
        EXPECT_EQ(held.keys, 0) << c.name;
        EXPECT_EQ(held.buttons, 0u) << c.name;
    }
}

// The wheel with and without a modifier, drags with Shift and Alt, a double click and the
// right button, played headless and through the X server at two zooms: the script's logical
// positions reach the same places, and the frames match byte for byte.
TEST_F(ToolFolder, BothToolsTurnTheSameInputIntoTheSameFrame) {
    const std::string script = file("hands.events",
                                    "wheel 808 113 2\n"
                                    "wheel 1024 113 -1 0 ctrl\n"
                                    "press 858 113\n"
                                    "move 858 80 shift\n"
                                    "release 858 80 shift\n"
                                    "double 909 113\n"
                                    "press 1075 113 1 alt\n"
                                    "move 1075 60 alt\n"
                                    "release 1075 60 alt\n"
                                    "click 973 113 right\n"
                                    "move 232 392\n"
                                    "press 232 392\n"
                                    "move 232 370\n"
                                    "move 232 352\n"
                                    "release 232 352\n"
                                    "wait 200\n");
    for (const char* zoom : {"1", "2"}) {
        const std::string snap = (dir / "snap.png").string(), shot = (dir / "window.png").string();
        ToolRun r = run({BW_SNAPSHOT_TOOL, "--out", snap, "--events", script, "--zoom", zoom,
                         "--status", fmt::format("v0.1.7 {}", BW_BUILD_TAG)});
        ASSERT_EQ(r.status, 0) << r.err;
        r = run({BW_GUI_HOST_TOOL, BW_MODULE_PATH, "--events", script, "--zoom", zoom,
                 "--screenshot", shot},
                on_xvfb());
        ASSERT_EQ(r.status, 0) << r.err;
        const auto a = read_png(snap), b = read_png(shot);
        ASSERT_TRUE(a && b);
        ASSERT_EQ(a->width(), b->width()) << "zoom " << zoom;
        ASSERT_EQ(a->height(), b->height()) << "zoom " << zoom;
        const auto pa = a->bytes(), pb = b->bytes();
        size_t differ = 0;
        for (size_t i = 0; i < pa.size(); ++i) differ += pa[i] != pb[i];
        EXPECT_EQ(differ, 0u) << "zoom " << zoom;
        std::error_code ec;
        fs::copy_file(shot, fmt::format("{}/tools/both-tools-window-zoom-{}.png", BW_OUT_DIR, zoom),
                      fs::copy_options::overwrite_existing, ec);
    }
}

// Every file of a preset folder, read back through the store and parsed.
::testing::AssertionResult all_read_back(const fs::path& root, size_t& count) {
    const fl::FolderPresetStore store(root);
    count = 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_directory()) continue;
        const fs::path rel = fs::relative(e.path(), root);
        std::optional<std::string> folder;
        if (rel.has_parent_path()) folder = rel.parent_path().string();
        const auto text = store.read({rel.stem().string(), folder});
        if (rel.extension() != ".preset" || !text || !fl::parse_preset(*text))
            return ::testing::AssertionFailure() << rel << " does not read back";
        ++count;
    }
    return ::testing::AssertionSuccess();
}

// The two ways a preset was lost: a dropped preset with a comment that is not UTF-8 saved as
// "Kept", and a dropped library with a section that is not UTF-8. Both as event scripts.
struct PresetLosses : ToolFolder {
    // In a folder whose name has a space, as a person's folders have: quoted in the script.
    std::string latte = file("Latte.preset", "name = Latte\np0 = 0.5\ncomment = caf\xe9 au lait\n");
    std::string library =
        in_folder("My Presets", "Mine.presetbank",
                  "# frescoline preset library\nlibrary = 1\n\n[Caf\xc3\xa9]\n"
                  "name = Caf\xc3\xa9\ncomment = caf\xe9\n\n[Fine]\nname = Fine\n");
    // Logical editor pixels: the same script plays in both tools.
    std::string script = file("losses.events", fmt::format("move 300 300\n"
                                                           "drop {}\n"
                                                           "wait 100\n"
                                                           "click 701 28\n"
                                                           "wait 100\n"
                                                           "key K\nkey e\nkey p\nkey t\n"
                                                           "key enter\n"
                                                           "wait 100\n"
                                                           "move 320 300\n"
                                                           "drop \"{}\"\n"
                                                           "wait 100\n",
                                                           latte, library));

    std::string in_folder(const std::string& folder, const std::string& name,
                          const std::string& text) {
        fs::create_directories(dir / folder);
        return file(folder + "/" + name, text);
    }

    void expect_kept_and_fine(const fs::path& root) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"Fine.preset", "Kept.preset"}));
        size_t readable = 0;
        EXPECT_TRUE(all_read_back(root, readable));
        EXPECT_EQ(readable, 2u);
    }
};

TEST_F(PresetLosses, TheSnapshotToolPlaysThemIntoAFolderStore) {
    const fs::path store = dir / "store";
    fs::create_directory(store);
    const std::string out = std::string(BW_OUT_DIR) + "/tools/preset-losses-snapshot.png";
    fs::create_directories(fs::path(out).parent_path());
    const ToolRun r =
        run({BW_SNAPSHOT_TOOL, "--out", out, "--store", store.string(), "--events", script});
    ASSERT_EQ(r.status, 0) << r.err;
    expect_kept_and_fine(store);
}

TEST_F(PresetLosses, TheGuiHostPlaysThemThroughXdndAndXTest) {
    const std::string out = std::string(BW_OUT_DIR) + "/tools/preset-losses-window.png";
    fs::create_directories(fs::path(out).parent_path());
    // No zenity on the PATH: the Save As dialog takes the typed name itself, as it does in the
    // snapshot tool, and no prompt can be left behind.
    const ToolRun r =
        run({BW_GUI_HOST_TOOL, BW_MODULE_PATH, "--events", script, "--screenshot", out}, on_xvfb());
    ASSERT_EQ(r.status, 0) << r.err;
    expect_kept_and_fine(dir / "Quillo Labs" / "Brindlewax" / "Presets");
}

// What every tool says is so: its own name first, one line, no control byte reaching the
// terminal, the path as it was typed, a number that is none named so, --help=x named as
// such, times to the millisecond, and a state the plug-in would refuse refused in one line.
TEST_F(ToolFolder, EveryToolsWordsAreSo) {
    const std::string hostile = "a\nb\x1b[2J", shown = "a\\nb\\x1b[2J";
    const std::string afile = file("afile", "not a folder");
    const std::string bad_state = file("bad.state", "NOPE");
    const std::string design =
        std::string(BW_SNAPSHOT_EVENTS_DIR) + "/../../halfband-design/design.py";
    const std::string snap = BW_SNAPSHOT_TOOL, gui = BW_GUI_HOST_TOOL, render = BW_RENDER_TOOL,
                      life = BW_LIFECYCLE_HOST_TOOL, presets = BW_RENDER_PRESETS_TOOL,
                      sprites = BW_SPRITE_SHEET_TOOL, painters = BW_PAINTER_SHEET_TOOL,
                      text = BW_TEXT_SAMPLE_TOOL, params = BW_PARAMS_TOOL, patch = BW_PATCH_TOOL,
                      artwork = BW_ARTWORK_TOOL;
    const std::string in_dir = (dir / hostile).string(), shown_dir = dir.string() + "/" + shown;
    struct Case {
        std::vector<std::string> args;
        std::string says;  // the line after "TOOL: "
        int status = 1;
        std::string tool = {};  // when the program is no binary of its own
    };
    const std::string no_value = "--help takes no value (see --help)";
    const std::vector<Case> cases = {
        {{snap, "--out", in_dir + "/x.png"},
         fmt::format("cannot write \"{}/x.png\": the folder \"{}\" does not exist", shown_dir,
                     shown_dir)},
        {{render, "--out", in_dir + "/x.wav", "--notes", "60:0:0.5"},
         fmt::format("cannot write \"{}/x.wav\": the folder \"{}\" does not exist", shown_dir,
                     shown_dir)},
        // The module as typed, not as the loader was handed it, and before the display.
        {{gui, hostile + ".clap"},
         fmt::format("cannot load the module \"{}.clap\": cannot open shared object file: No "
                     "such file or directory",
                     shown)},
        {{life, hostile + ".clap", "exit-editor-open"},
         fmt::format("cannot load the module \"{}.clap\": cannot open shared object file: No "
                     "such file or directory",
                     shown)},
        {{presets, afile + "/" + hostile},
         fmt::format("cannot make the folder \"{}/{}\": Not a directory", afile, shown)},
        {{sprites, afile + "/" + hostile + ".png"},
         fmt::format("cannot write \"{}/{}.png\": \"{}\" is not a folder", afile, shown, afile)},
        {{params, hostile}, fmt::format("unexpected word \"{}\" (see --help)", shown), 2},
        {{artwork, "--x" + hostile}, fmt::format("unknown option --x{} (see --help)", shown), 2},
        {{"/usr/bin/python3", design, hostile},
         fmt::format("unexpected word \"{}\" (see --help)", shown),
         2,
         "halfband-design"},
        // Numbers: a word that is none is named so, and times are given to the millisecond.
        {{render, "--out", "x.wav", "--seconds", "0x10"},
         "--seconds 0x10 is not a number (see --help)",
         2},
        {{life, BW_MODULE_PATH, "cycles", "2x"}, "cycles 2x is not a number (see --help)", 2},
        {{gui, BW_MODULE_PATH, "--idle", "soon"}, "--idle soon is not a number (see --help)", 2},
        {{snap, "--out", "x.png", "--scale", "big"}, "--scale big is not a number (see --help)", 2},
        {{render, "--out", (dir / "x.wav").string(), "--notes", "60:0:0.5,62:5:0.5", "--seconds",
          "3.1972916666666666"},
         "note 62:5:0.5 starts at 5 s, not before the render's end at 3.197 s; it is not heard",
         0},
        {{render, "--plugin", "--out", (dir / "y.wav").string(), "--load-state", bad_state},
         fmt::format("\"{}\": not a saved state of this plug-in", bad_state)},
        // --help=x is --help given a value.
        {{snap, "--help=x"}, no_value, 2},
        {{gui, "--help=x"}, no_value, 2},
        {{render, "--help=x"}, no_value, 2},
        {{life, "--help=x"}, no_value, 2},
        {{presets, "--help=x"}, no_value, 2},
        {{sprites, "--help=x"}, no_value, 2},
        {{painters, "--help=x"}, no_value, 2},
        {{text, "--help=x"}, no_value, 2},
        {{params, "--help=x"}, no_value, 2},
        {{patch, "--help=x"}, no_value, 2},
        {{artwork, "--help=x"}, no_value, 2},
        {{"/usr/bin/python3", design, "--help=x"}, no_value, 2, "halfband-design"},
    };
    for (const Case& c : cases) {
        const ToolRun r = run(c.args, {"DISPLAY="});
        const std::string tool = c.tool.empty() ? fs::path(c.args[0]).filename().string() : c.tool;
        EXPECT_EQ(r.status, c.status) << tool << ": " << r.err;
        EXPECT_EQ(r.err, tool + ": " + c.says + "\n");
        for (size_t i = 0; i + 1 < r.err.size(); ++i) {
            const auto byte = static_cast<unsigned char>(r.err[i]);
            EXPECT_TRUE(byte >= 0x20 && byte != 0x7f) << tool << " sent byte " << int(byte);
        }
    }
}

// halfband-design is a tool like the others: its usage for --help, and nothing written.
TEST_F(ToolFolder, TheHalfbandDesignAnswersHelpAndWritesNothing) {
    const fs::path design = fs::path(BW_SNAPSHOT_EVENTS_DIR) / "../../halfband-design/design.py";
    const fs::path header =
        fs::path(BW_SNAPSHOT_EVENTS_DIR) / "../../../quillo-dsp/include/quillo-dsp";
    const auto listing = [&] {
        std::vector<std::pair<std::string, fs::file_time_type>> files;
        for (const auto& e : fs::directory_iterator(header))
            files.emplace_back(e.path().filename(), e.last_write_time());
        std::sort(files.begin(), files.end());
        return files;
    };
    const auto before = listing();
    const std::string out = (dir / "stdout.txt").string();
    const std::string command =
        fmt::format("/usr/bin/python3 '{}' --help > '{}'", design.string(), out);
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(read_all(out).starts_with("usage: halfband-design\n")) << read_all(out);
    EXPECT_EQ(listing(), before);

    // Where numpy is missing, the design says so in one line.
    const fs::path no_numpy = dir / "no-numpy";
    fs::create_directories(no_numpy);
    fl::testing::write_file(no_numpy / "numpy.py", "raise ImportError('none', name='numpy')\n");
    const std::string err = (dir / "stderr.txt").string();
    const std::string design_run = fmt::format("PYTHONPATH='{}' /usr/bin/python3 '{}' 2> '{}'",
                                               no_numpy.string(), design.string(), err);
    const int status = std::system(design_run.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_all(err),
              "halfband-design: cannot design without numpy: it needs python3-numpy and "
              "python3-scipy\n");
    EXPECT_EQ(listing(), before);
}

// Whether a gui host's window shows on this process's X server.
bool gui_host_window_shows() {
    ::Display* d = XOpenDisplay(fl::testing::xvfb_display().c_str());
    if (d == nullptr) return false;
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    bool shows = false;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !shows; ++i) {
            char* name = nullptr;
            if (XFetchName(d, children[i], &name) && name != nullptr) {
                shows = std::string_view(name) == "brindlewax gui host";
                XFree(name);
            }
        }
        if (children != nullptr) XFree(children);
    }
    XCloseDisplay(d);
    return shows;
}

// The last step before a screenshot is renamed into place asks again whether its name is a
// preset's: a folder on its way that has come to lead into the plug-in's preset folder since
// the start is refused there, and the preset folder is left as it was.
TEST_F(ToolFolder, AScreenshotIsNotPutWhereAPresetHasComeToBe) {
    const fs::path presets = dir / "Quillo Labs" / "Brindlewax" / "Presets";
    const fs::path elsewhere = dir / "elsewhere", link = dir / "link";
    fs::create_directories(presets);
    fs::create_directory(elsewhere);
    fs::create_directory_symlink(elsewhere, link);
    bool led_in = false;
    const RunExtras extras{.terminate_when = [&] {
        if (!led_in && gui_host_window_shows()) {
            fs::remove(link);
            fs::create_directory_symlink(presets, link);
            led_in = true;
        }
        return false;
    }};
    const std::string shot = (link / "Test.preset").string();
    const ToolRun r = run({BW_GUI_HOST_TOOL, BW_MODULE_PATH, "--events",
                           file("slow.events", "wait 3000\n"), "--screenshot", shot},
                          on_xvfb(), extras);
    EXPECT_TRUE(led_in);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, fmt::format("brindlewax-gui-host: --screenshot \"{}\" names a preset of the "
                                 "plug-in's preset folder \"{}\"\n",
                                 shot, presets.string()));
    EXPECT_TRUE(fs::is_empty(presets));
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

// openbox on this process's X server, its files under home, once it takes new windows; 0 when
// it does not start. It binds no buttons.
pid_t start_window_manager(const fs::path& home) {
    const std::string display = "DISPLAY=" + fl::testing::xvfb_display(),
                      home_var = "HOME=" + home.string(),
                      config = bw::host::openbox_config(home).string();
    char* argv[] = {const_cast<char*>("/usr/bin/openbox"), const_cast<char*>("--config-file"),
                    const_cast<char*>(config.c_str()), nullptr};
    char* envp[] = {const_cast<char*>(display.c_str()), const_cast<char*>(home_var.c_str()),
                    nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return 0;
    if (::Display* d = XOpenDisplay(fl::testing::xvfb_display().c_str())) {
        bw::host::frames_new_windows(d, std::chrono::seconds(60));
        XCloseDisplay(d);
    }
    return pid;
}

// Save As in the gui host with zenity on the PATH, on a bare server and under a window manager:
// the typed name reaches zenity's prompt wherever it opens and wherever the pointer is, and the
// preset is saved.
TEST_F(ToolFolder, TheGuiHostTypesIntoZenitysPrompt) {
    if (!fs::exists("/usr/bin/zenity")) GTEST_SKIP() << "zenity is not installed";
    // The script waits long after the keys; the window is closed once the preset is there.
    const std::string script = file("save.events",
                                    "press 701 28\nrelease 701 28\nwait 50\n"
                                    "key T\nkey e\nkey s\nkey t\nkey enter\nwait 60000\n");
    const auto saved_in = [](const fs::path& appdata) {
        return appdata / "Quillo Labs" / "Brindlewax" / "Presets" / "Test.preset";
    };
    const auto once_saved = [&](const fs::path& appdata) {
        return RunExtras{.close_when = [=] { return fs::exists(saved_in(appdata)); }};
    };
    const ToolRun r = run(
        {BW_GUI_HOST_TOOL, BW_MODULE_PATH, "--events", script},
        {"DISPLAY=" + fl::testing::xvfb_display(), "APPDATA=" + dir.string(), "PATH=/usr/bin:/bin"},
        once_saved(dir));
    EXPECT_EQ(r.status, 0) << r.err;
    const fs::path saved = saved_in(dir);
    ASSERT_TRUE(fs::exists(saved)) << r.err;
    EXPECT_TRUE(fl::parse_preset(read_all(saved)));

    // The same with a window manager that frames zenity's window and has focus rules of its own.
    if (fs::exists("/usr/bin/openbox")) {
        const fs::path framed = dir / "framed";
        fs::create_directory(framed);
        const pid_t wm = start_window_manager(framed);
        ASSERT_GT(wm, 0);
        const ToolRun r = run({BW_GUI_HOST_TOOL, BW_MODULE_PATH, "--events", script},
                              {"DISPLAY=" + fl::testing::xvfb_display(),
                               "APPDATA=" + framed.string(), "PATH=/usr/bin:/bin"},
                              once_saved(framed));
        ::kill(wm, SIGTERM);
        fl::testing::wait_or_kill(wm, std::chrono::steady_clock::now() + std::chrono::seconds(10));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(saved_in(framed))) << r.err;
    }

    // A prompt whose window never shows: the line that types is refused, never lost unsaid.
    const fs::path silent = dir / "silent";
    fs::create_directory(silent);
    std::ofstream(silent / "zenity") << "#!/bin/sh\nexec /bin/sleep 60\n";
    fs::permissions(silent / "zenity", fs::perms::owner_all);
    const ToolRun lost = run({BW_GUI_HOST_TOOL, BW_MODULE_PATH, "--events", script},
                             {"DISPLAY=" + fl::testing::xvfb_display(),
                              "APPDATA=" + silent.string(), "PATH=" + silent.string()});
    EXPECT_EQ(lost.status, 1) << lost.err;
    EXPECT_NE(lost.err.find("line 4: the prompt the plug-in opened (process "), std::string::npos)
        << lost.err;
    EXPECT_NE(lost.err.find("could not be given the keys: it showed no window within 10 s\n"),
              std::string::npos)
        << lost.err;
}

}  // namespace
