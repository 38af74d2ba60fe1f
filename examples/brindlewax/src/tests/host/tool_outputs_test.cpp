// Every tool as a person runs it from a shell, one row a run: what it answers on each stream,
// its status, and what it leaves in the folder it ran in. Outputs land whole or not at all and
// never over an input, the command line is refused in one line that names the word, and the
// words a message quotes reach the terminal as text.
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bw-test-support/child.hpp"
#include "bw-test-support/temp_folder.hpp"
#include "bw-test-support/xvfb.hpp"
#include "frescoline-base/testing/write_trials.hpp"
#include "output_file.hpp"
#include "shown_text.hpp"
#include "window_manager.hpp"

namespace {

namespace fs = std::filesystem;
using bw::host::poll_until;

// The files every run starts with, in the folder it runs in.
const std::map<std::string, std::string>& fixtures() {
    static const std::map<std::string, std::string> files = {
        {"s.ev", "move 1 1\n"},
        {"p.preset", "name = Kept\np0 = 0.5\n"},
        {"old.png", "the picture of an earlier run"},
        {"old.wav", "the sound of an earlier run"},
        {"afile", "not a folder"},
        {"bom.ev", "\xEF\xBB\xBFmove 1 1\n"},
        {"bom.preset", "\xEF\xBB\xBFname = Marked\n"},
        {"bin.ev", std::string("\x7f"
                               "ELF\x01\x1b[31m\0x\tz\n",
                               15)},
        {"long.ev", std::string(2'000'000, 'a') + "\n"},
        {"escape.ev", "notes \x1b[2J\n"},
        // Scripts that drop a file, a second name of a file, and a preset folder.
        {"drop.ev", "move 400 200\ndrop p.preset\n"},
        {"drop-wav.ev", "drop old.wav\n"},
        {"drop-folder.ev", "drop store\n"},
        {"store/Pads/w.preset", "name = Warm\np0 = 0.5\n"},
        // Scripts that take screenshots.
        {"drop-shot.ev", "move 400 200\ndrop p.preset\nscreenshot p.preset\n"},
        {"shot.ev", "screenshot a.png\n"},
        {"shots.ev", "screenshot old.png\nscreenshot link.png\n"},
        {"shot-wav.ev", "screenshot old.wav\n"},
        // Scripts that wait, past a screenshot line and before one.
        {"shot-wait.ev", "screenshot shot.png\nwait 60000\n"},
        {"wait.ev", "wait 60000\nscreenshot shot.png\n"},
        {"hide-show.ev", "hide\nshow\n"},
        // Scripts that save a preset, name a preset or name no file, and the plug-in's own
        // preset folder as APPDATA=appdata puts it.
        {"save.ev",
         "press 701 28\nrelease 701 28\nwait 50\nkey T\nkey e\nkey s\nkey t\nkey enter\n"},
        {"shot-preset.ev", "screenshot \"appdata/Quillo Labs/Brindlewax/Presets/Kept.preset\"\n"},
        {"shot-blank.ev", "screenshot \" \"\n"},
        {"drop-empty.ev", "drop a.preset \"\"\n"},
        {"drop-stdin.ev", "drop -\n"},
        {"appdata/Quillo Labs/Brindlewax/Presets/Warm.preset", "name = Warm\np0 = 0.5\n"},
        // A file a preset of the plug-in's folder links to, and a script that takes a
        // screenshot into a second name of one of its presets.
        {"elsewhere/real.txt", "name = Elsewhere\np0 = 0.5\n"},
        {"shot-warm.ev", "screenshot elsewhere/warm.png\n"},
    };
    return files;
}

// Links every run starts with beside the fixtures: each stays the link it is.
const std::map<std::string, std::string>& fixture_links() {
    static const std::map<std::string, std::string> links = {
        {"link.png", "old.png"},
        {"link.wav", "old.wav"},
        // The run's own standard output under a name of this folder.
        {"stdout", "/proc/self/fd/1"},
        // A preset of the plug-in's folder that is a file outside it.
        {"appdata/Quillo Labs/Brindlewax/Presets/Ext.preset", "../../../../elsewhere/real.txt"},
    };
    return links;
}

// A second name of old.wav's file.
constexpr const char* HARD_LINK = "hard.wav";

// Second names every run starts with beside the fixtures, each of the fixture it names: of a
// file the run reads, of a preset of the plug-in's folder and of one of the store's.
const std::map<std::string, std::string>& fixture_hard_links() {
    static const std::map<std::string, std::string> links = {
        {HARD_LINK, "old.wav"},
        {"elsewhere/warm.png", "appdata/Quillo Labs/Brindlewax/Presets/Warm.preset"},
        {"elsewhere/pad.png", "store/Pads/w.preset"},
    };
    return links;
}

// long.ev is written once, by the build: a run gets a second name of the build's file, or
// a copy of its own where it cannot (on a disk of its own, or when the bytes differ).
bool linked_from_the_build(const std::string& name, const std::string& bytes, const fs::path& to) {
    if (name != "long.ev") return false;
    static const bool same = [&] {
        std::ifstream in(BW_LONG_EVENTS_FIXTURE, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {}) == bytes;
    }();
    std::error_code ec;
    if (same) fs::create_hard_link(BW_LONG_EVENTS_FIXTURE, to, ec);
    return same && !ec;
}

// The run's folder as every run starts it: the fixtures, their links and a hard link.
void make_fixtures(const fs::path& run) {
    for (const auto& [name, bytes] : fixtures()) {
        fs::create_directories((run / name).parent_path());
        if (!linked_from_the_build(name, bytes, run / name))
            std::ofstream(run / name, std::ios::binary) << bytes;
    }
    for (const auto& [name, to] : fixture_links()) fs::create_symlink(to, run / name);
    for (const auto& [name, of] : fixture_hard_links()) fs::create_hard_link(run / of, run / name);
}

// What the fixtures take of a disk that gives each file whole pages.
size_t fixtures_size() {
    size_t total = 0;
    for (const auto& [name, bytes] : fixtures()) total += (bytes.size() / 4096 + 1) * 4096;
    return total;
}

using fl::testing::WriteTrouble;

struct Row {
    const char* name;
    const char* tool;  // the binary
    std::vector<std::string> args;
    int status;
    // stderr: its first line after the tool's name, and how many lines it has.
    std::string err;
    size_t err_lines = 1;
    std::string out_starts = {};            // what stdout starts with
    std::vector<std::string> written = {};  // files the run leaves beside the fixtures
    std::optional<rlim_t> file_limit = {};  // bytes, as `ulimit -f` sets it
    // What files the run writes start with.
    std::vector<std::pair<std::string, std::string>> starts = {};
    // The folder made read-only, or a disk with little room beside the fixtures.
    std::optional<WriteTrouble> trouble = {};
    std::vector<std::string> env = {};  // NAME=VALUE, over the test's own
};

std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << r.name;
}

struct Finished {
    int status = -1;  // -1: ended by a signal or killed
    int signal = 0;   // the signal that ended it
    std::string out, err;
    std::string skipped;  // why the trouble asked for could not be made
};

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Whether the file holds exactly bytes, read no further than that: a run gone wrong may
// have left gigabytes there.
bool holds(const fs::path& p, const std::string& bytes) {
    std::ifstream in(p, std::ios::binary);
    std::string start(bytes.size() + 1, '\0');
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    start.resize(static_cast<size_t>(in.gcount()));
    return start == bytes;
}

// What the child that starts a tool answers when the trouble asked for cannot be made.
constexpr int CANNOT_MAKE_TROUBLE = 125;

struct Start {
    std::optional<rlim_t> file_limit = {};
    std::optional<WriteTrouble> trouble = {};
    std::optional<int> ignored = {};    // a signal the tool starts with ignored, as nohup does
    std::vector<std::string> env = {};  // NAME=VALUE, over the test's own
    std::string display = {};           // the X server the tool may use
    std::optional<int> closed = {};     // a standard descriptor the tool starts with closed
    std::string out = {};               // where its standard output goes, if not to logs
    std::string terminal = {};          // a terminal to make the tool's controlling one
    size_t deep = 0;                    // the folder's path is made longer than this first
    bool own_group = false;             // in a process group of its own, as a shell's job
    // Descriptor 3: a file of its folder opened with these flags, as `3>>log` opens one.
    std::optional<std::pair<std::string, int>> third = {};
    bool appended = false;  // its standard output and error added to the logs, as `>>` does
};

// What signal(7) gives as Term or Core, counted as every signal but those it gives as Ign,
// Stop or Cont, SIGKILL, and the C library's own below SIGRTMIN.
const std::vector<int>& signals_that_end_a_process() {
    static const std::vector<int> signals = [] {
        const int others[] = {SIGKILL, SIGCHLD, SIGCONT, SIGSTOP, SIGTSTP,
                              SIGTTIN, SIGTTOU, SIGURG,  SIGWINCH};
        std::vector<int> s;
        for (int sig = 1; sig <= SIGRTMAX; ++sig)
            if ((sig < 32 || sig >= SIGRTMIN) &&
                std::find(std::begin(others), std::end(others), sig) == std::end(others))
                s.push_back(sig);
        return s;
    }();
    return signals;
}

// The step of a folder made deep.
const std::string DEEP_STEP(200, 'd');

// Starts the tool in `cwd` with no display and no input; its streams go to files in logs.
// On a disk with little room the run's folder is made anew on that disk, and copied to
// logs/after once the tool has ended.
pid_t start_in(const fs::path& cwd, const fs::path& logs, const std::vector<std::string>& args,
               const Start& how) {
    std::vector<char*> argv = fl::testing::exec_words(args);
    std::vector<std::string> given = {"DISPLAY=" + how.display};
    given.insert(given.end(), how.env.begin(), how.env.end());
    // Never the preset folder of the person who runs the tests.
    const std::vector<std::string> env = fl::testing::environment_over(
        given, {"HOME=" + (logs / "home").string(), "XDG_DATA_HOME=", "APPDATA="});
    std::vector<char*> envp = fl::testing::exec_words(env);
    const std::string out = how.out.empty() ? (logs / "stdout").string() : how.out;
    const std::string err = (logs / "stderr").string();
    const std::string third = how.third ? (cwd / how.third->first).string() : "";
    const std::string folder = cwd.string();
    const size_t steps =
        how.deep < folder.size() ? 0 : (how.deep - folder.size()) / (DEEP_STEP.size() + 1) + 1;
    const std::vector<int>& ending = signals_that_end_a_process();
    const size_t room = fixtures_size() + 16384;
    // From the fork to the exec the child only makes system calls, so that a thread of the
    // test's, or of the sanitizer's runtime, holding a lock as it forks cannot stop it there;
    // the troubles are made only by tests with no other thread.
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int streams = O_WRONLY | O_CREAT | (how.appended ? O_APPEND : O_TRUNC);
    const int o = ::open(out.c_str(), streams, 0600);
    const int e = ::open(err.c_str(), streams, 0600);
    const int i = ::open("/dev/null", O_RDONLY);
    if (o < 0 || e < 0 || i < 0) ::_exit(127);
    ::dup2(i, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    if (how.third) {
        const int t = ::open(third.c_str(), how.third->second, 0600);
        if (t < 0 || (t != 3 && (::dup2(t, 3) != 3 || ::close(t) != 0))) ::_exit(127);
    }
    if (how.trouble) {
        if (auto why = fl::testing::make_trouble(*how.trouble, cwd, room)) {
            std::fprintf(stderr, "%s\n", why->c_str());
            ::_exit(CANNOT_MAKE_TROUBLE);
        }
    }
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    // A step at a time: no call is given the whole path, which the system would refuse.
    for (size_t step = 0; step < steps; ++step)
        if (::mkdir(DEEP_STEP.c_str(), 0700) != 0 || ::chdir(DEEP_STEP.c_str()) != 0) ::_exit(127);
    if (!how.terminal.empty()) {
        ::setsid();
        // The first terminal a session leader opens is its controlling one.
        if (::open(how.terminal.c_str(), O_RDWR) < 0) ::_exit(127);
    }
    if (how.own_group) ::setpgid(0, 0);
    // As a shell starts a command in the foreground, whatever started this test.
    for (const int sig : ending) ::signal(sig, SIG_DFL);
    if (how.ignored) ::signal(*how.ignored, SIG_IGN);
    // A signal that dumps core leaves no core file in the folder, whatever the machine says.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (how.file_limit) {
        const rlimit limit{*how.file_limit, *how.file_limit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (how.closed) ::close(*how.closed);
    if (how.trouble == WriteTrouble::full_disk) {
        make_fixtures(".");
        const pid_t tool = ::fork();
        if (tool == 0) {
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(tool, &status, 0);
        std::error_code ec;
        fs::copy(".", logs / "after", fs::copy_options::recursive | fs::copy_options::copy_symlinks,
                 ec);
        if (WIFSIGNALED(status)) ::_exit(126);
        ::_exit(WEXITSTATUS(status));
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

// Waits for a tool started by start_in, for a hang's bound at most, and reads its streams.
// The longest run here, a render cut by its limit, takes about 30 s of CPU under the
// sanitizers: the bound is twenty times that.
Finished finish(pid_t pid, const fs::path& logs) {
    Finished run;
    std::string where;
    const auto waited = fl::testing::wait_or_kill(
        pid, std::chrono::steady_clock::now() + std::chrono::minutes(10), &where);
    if (!waited) {
        // What it said before it hung, then where it hung.
        run.err = read_all(logs / "stderr") + "(killed: it did not end)\n" + where;
        return run;
    }
    const int status = *waited;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.out = read_all(logs / "stdout");
    run.err = read_all(logs / "stderr");
    if (run.status == CANNOT_MAKE_TROUBLE) run.skipped = run.err;
    return run;
}

// Every run starts in a scratch folder of its own, with the fixtures in base/run.
template <class Param>
class InScratchFolder : public ::testing::TestWithParam<Param> {
protected:
    fl::testing::TempFolder temp{"bw-tool-row"};
    const fs::path base = temp.path();
    InScratchFolder() {
        fs::create_directory(base / "run");
        make_fixtures(base / "run");
    }
};

class ToolRow : public InScratchFolder<Row> {};

// The fixtures as they were, the files written, and nothing else: no temporary file.
void expect_left(const fs::path& run, const std::vector<std::string>& written,
                 const std::vector<std::pair<std::string, std::string>>& starts = {}) {
    std::vector<std::string> left, expected(written);
    for (const auto& e : fs::recursive_directory_iterator(run))
        left.push_back(e.path().lexically_relative(run).string());
    for (const auto& [name, bytes] : fixtures()) {
        expected.push_back(name);
        for (fs::path up = fs::path(name).parent_path(); !up.empty(); up = up.parent_path())
            expected.push_back(up.string());
        const bool rewritten = std::find(written.begin(), written.end(), name) != written.end();
        if (!rewritten) {
            EXPECT_TRUE(holds(run / name, bytes)) << name << " changed";
        }
    }
    for (const auto& [name, to] : fixture_links()) {
        expected.push_back(name);
        const fs::path link = run / name;
        EXPECT_TRUE(fs::is_symlink(link) && fs::read_symlink(link) == to) << name << " changed";
    }
    for (const auto& [name, of] : fixture_hard_links()) {
        expected.push_back(name);
        EXPECT_TRUE(holds(run / name, fixtures().at(of))) << name << " changed";
    }
    for (const auto& [name, start] : starts)
        EXPECT_EQ(read_all(run / name).substr(0, start.size()), start) << name;
    std::sort(left.begin(), left.end());
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(left, expected);
}

TEST_P(ToolRow, AnswersAndLeavesOnlyWhatItShould) {
    const Row& row = GetParam();
    std::vector<std::string> args = {row.tool};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const Finished r =
        finish(start_in(base / "run", base, args,
                        {.file_limit = row.file_limit, .trouble = row.trouble, .env = row.env}),
               base);
    if (!r.skipped.empty()) GTEST_SKIP() << "cannot make the trouble: " << r.skipped;

    EXPECT_EQ(r.status, row.status) << r.err;
    const std::string tool = fs::path(args[0]).filename().string();
    const std::string first = r.err.substr(0, r.err.find('\n'));
    // A run that succeeds reports without the tool's name; a refusal starts with it.
    EXPECT_EQ(first, row.status == 0 ? row.err : tool + ": " + row.err);
    EXPECT_EQ(static_cast<size_t>(std::count(r.err.begin(), r.err.end(), '\n')), row.err_lines)
        << r.err.substr(0, 2000);
    EXPECT_EQ(r.out.substr(0, row.out_starts.size()), row.out_starts);
    expect_left(row.trouble == WriteTrouble::full_disk ? base / "after" : base / "run", row.written,
                row.starts);
}

const std::string NOTES = "60:0:0.5";
const std::string LONG_WORD = std::string(29, 'a') + "\xE2\x80\xA6" + std::string(30, 'a');
const std::string LONG_NOTE = std::string(29, '1') + "\xE2\x80\xA6" + std::string(30, '1');
const std::string SEE_HELP = " (see --help)";

// render-presets with one preset into the folder, which it makes: its WAV and PNG, and a row.
Row presets_into(const char* name, const std::string& folder) {
    const std::string wav = folder + "/20 Pad - Amber Glass.wav";
    const std::string png = folder + "/20 Pad - Amber Glass.png";
    return {name,
            BW_RENDER_PRESETS_TOOL,
            {folder, "Pad/Amber Glass"},
            0,
            "",
            0,
            "preset ",
            {folder, wav, png},
            {},
            {{wav, "RIFF"}, {png, "\x89PNG"}}};
}

const Row ROWS[] = {
    // Outputs: whole or not at all, never over an input, their folder checked first.
    {"SnapshotFullDiskKeepsTheOldPicture",
     BW_SNAPSHOT_TOOL,
     {"--out", "old.png"},
     1,
     "cannot write \"old.png\": File too large",
     1,
     {},
     {},
     40000},
    {"RenderFullDiskKeepsTheOldSound",
     BW_RENDER_TOOL,
     {"--out", "old.wav", "--notes", NOTES},
     1,
     "cannot write \"old.wav\": File too large",
     1,
     {},
     {},
     40000},
    {"SnapshotOnAFullDiskKeepsTheOldPicture",
     BW_SNAPSHOT_TOOL,
     {"--out", "old.png"},
     1,
     "cannot write \"old.png\": No space left on device",
     1,
     {},
     {},
     {},
     {},
     WriteTrouble::full_disk},
    {"RenderOnAFullDiskKeepsTheOldSound",
     BW_RENDER_TOOL,
     {"--out", "old.wav", "--notes", NOTES},
     1,
     "cannot write \"old.wav\": No space left on device",
     1,
     {},
     {},
     {},
     {},
     WriteTrouble::full_disk},
    {"PainterSheetOnAFullDiskKeepsTheOldPicture",
     BW_PAINTER_SHEET_TOOL,
     {"link.png"},
     1,
     "cannot write \"link.png\": No space left on device",
     1,
     {},
     {},
     {},
     {},
     WriteTrouble::full_disk},
    {"SnapshotInAReadOnlyFolderBeforeTheScript",
     BW_SNAPSHOT_TOOL,
     {"--events", "s.ev", "--out", "old.png"},
     1,
     "cannot write \"old.png\": Read-only file system",
     1,
     {},
     {},
     {},
     {},
     WriteTrouble::read_only_folder},
    {"RenderInAReadOnlyFolderBeforeTheRender",
     BW_RENDER_TOOL,
     {"--out", "link.wav", "--notes", NOTES},
     1,
     "cannot write \"link.wav\": Read-only file system",
     1,
     {},
     {},
     {},
     {},
     WriteTrouble::read_only_folder},
    {"SnapshotOutIsTheScript",
     BW_SNAPSHOT_TOOL,
     {"--events", "s.ev", "--out", "s.ev"},
     1,
     "--out \"s.ev\" is the file that --events reads"},
    {"SnapshotOutIsThePreset",
     BW_SNAPSHOT_TOOL,
     {"--preset", "p.preset", "--out", "p.preset"},
     1,
     "--out \"p.preset\" is the file that --preset reads"},
    {"RenderOutIsThePreset",
     BW_RENDER_TOOL,
     {"--preset", "p.preset", "--out", "p.preset"},
     1,
     "--out \"p.preset\" is the file that --preset reads"},
    {"RenderSavedStateIsThePreset",
     BW_RENDER_TOOL,
     {"--plugin", "--preset", "p.preset", "--out", "x.wav", "--save-state", "p.preset"},
     1,
     "--save-state \"p.preset\" is the file that --preset reads"},
    {"GuiHostScreenshotIsTheScript",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--events", "s.ev", "--screenshot", "s.ev"},
     1,
     "--screenshot \"s.ev\" is the file that --events reads"},
    // A file a drop line names is read too, by any of its names, and so are the presets of
    // a dropped folder and of the store.
    {"SnapshotOutIsADroppedFile",
     BW_SNAPSHOT_TOOL,
     {"--events", "drop.ev", "--out", "p.preset"},
     1,
     "--out \"p.preset\" is the file that the drop on line 2 of --events reads"},
    {"GuiHostScreenshotIsADroppedFile",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--events", "drop.ev", "--screenshot", "p.preset"},
     1,
     "--screenshot \"p.preset\" is the file that the drop on line 2 of --events reads"},
    {"SnapshotOutIsAnotherNameOfADroppedFile",
     BW_SNAPSHOT_TOOL,
     {"--events", "drop-wav.ev", "--out", HARD_LINK},
     1,
     "--out \"hard.wav\" is the file that the drop on line 1 of --events reads"},
    {"GuiHostScreenshotIsALinkToADroppedFile",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--events", "drop-wav.ev", "--screenshot", "link.wav"},
     1,
     "--screenshot \"link.wav\" is the file that the drop on line 1 of --events reads"},
    {"SnapshotOutIsAPresetOfADroppedFolder",
     BW_SNAPSHOT_TOOL,
     {"--events", "drop-folder.ev", "--out", "store/Pads/w.preset"},
     1,
     "--out \"store/Pads/w.preset\" is the file that the drop on line 1 of --events reads"},
    {"SnapshotOutIsAPresetOfTheStore",
     BW_SNAPSHOT_TOOL,
     {"--store", "store", "--out", "store/Pads/w.preset"},
     1,
     "--out \"store/Pads/w.preset\" is the file that --store reads"},
    {"SnapshotMissingFolderBeforeTheScript",
     BW_SNAPSHOT_TOOL,
     {"--events", "s.ev", "--out", "nodir/x.png"},
     1,
     "cannot write \"nodir/x.png\": the folder \"nodir\" does not exist"},
    {"RenderMissingFolderBeforeTheRender",
     BW_RENDER_TOOL,
     {"--out", "nodir/x.wav", "--notes", NOTES},
     1,
     "cannot write \"nodir/x.wav\": the folder \"nodir\" does not exist"},
    {"RenderMissingStateFolderBeforeTheWav",
     BW_RENDER_TOOL,
     {"--plugin", "--out", "x.wav", "--notes", NOTES, "--save-state", "nodir/x"},
     1,
     "cannot write \"nodir/x\": the folder \"nodir\" does not exist"},
    {"GuiHostMissingFolderBeforeTheWindow",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--screenshot", "nodir/x.png"},
     1,
     "cannot write \"nodir/x.png\": the folder \"nodir\" does not exist"},
    // Two outputs of one run on one file, by any of its names.
    {"RenderOutputsOnOneFile",
     BW_RENDER_TOOL,
     {"--plugin", "--out", "s.state", "--save-state", "s.state", "--notes", NOTES},
     1,
     "--save-state \"s.state\" is the file that --out writes"},
    {"RenderOutputsOnALinkToOneFile",
     BW_RENDER_TOOL,
     {"--plugin", "--out", "old.wav", "--save-state", "link.wav", "--notes", NOTES},
     1,
     "--save-state \"link.wav\" is the file that --out writes"},
    {"RenderOutputsOnTwoNamesOfOneFile",
     BW_RENDER_TOOL,
     {"--plugin", "--out", "old.wav", "--save-state", HARD_LINK, "--notes", NOTES},
     1,
     "--save-state \"hard.wav\" is the file that --out writes"},
    {"ArtworkSourceIsOneOfItsPictures",
     BW_ARTWORK_TOOL,
     {".", "faceplate@1x.png"},
     1,
     "EMBEDDING_SOURCE \"faceplate@1x.png\" is the file that PNG_FOLDER writes"},
    // A link is written through: it stays a link, and its file is the new one.
    {"SnapshotWritesThroughALink",
     BW_SNAPSHOT_TOOL,
     {"--out", "link.png"},
     0,
     "",
     0,
     {},
     {"old.png"},
     {},
     {{"old.png", "\x89PNG"}}},
    {"RenderWritesThroughALink",
     BW_RENDER_TOOL,
     {"--out", "link.wav", "--seconds", "0.1"},
     0,
     "",
     0,
     "link.wav: 4800 frames at 48000 Hz, block 256",
     {"old.wav"},
     {},
     {{"old.wav", "RIFF"}}},
    {"PainterSheetWritesThroughALink",
     BW_PAINTER_SHEET_TOOL,
     {"link.png"},
     0,
     "",
     0,
     "link.png",
     {"old.png"},
     {},
     {{"old.png", "\x89PNG"}}},
    // Standard output by another name is written as it streams, never renamed over, and the
    // report goes to standard error.
    {"SnapshotToItsStandardOutputByAnotherName",
     BW_SNAPSHOT_TOOL,
     {"--out", "stdout"},
     0,
     "",
     0,
     "\x89PNG\r\n"},
    {"RenderToItsStandardOutputByAnotherName",
     BW_RENDER_TOOL,
     {"--out", "stdout", "--seconds", "0.1"},
     0,
     "stdout: 4800 frames at 48000 Hz, block 256",
     3,
     "RIFF"},
    {"TextSampleToItsStandardOutputByAnotherName",
     BW_TEXT_SAMPLE_TOOL,
     {"stdout"},
     0,
     "stdout",
     1,
     "\x89PNG\r\n"},
    {"SnapshotDashIsStandardOutput", BW_SNAPSHOT_TOOL, {"--out", "-"}, 0, "", 0, "\x89PNG\r\n"},
    {"RenderDashIsStandardOutputWithTheReportOnStandardError",
     BW_RENDER_TOOL,
     {"--out", "-", "--notes", NOTES, "--seconds", "1"},
     0,
     "standard output: 48000 frames at 48000 Hz, block 256",
     3,
     "RIFF"},
    // The command line: one line naming the word.
    {"SnapshotUnknownOption",
     BW_SNAPSHOT_TOOL,
     {"--bogus"},
     2,
     "unknown option --bogus" + SEE_HELP},
    {"RenderUnknownOption",
     BW_RENDER_TOOL,
     {"--version"},
     2,
     "unknown option --version" + SEE_HELP},
    {"GuiHostUnknownOption",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--bogus"},
     2,
     "unknown option --bogus" + SEE_HELP},
    {"SnapshotStrayWord",
     BW_SNAPSHOT_TOOL,
     {"--out", "x.png", "stray"},
     2,
     "unexpected word \"stray\"" + SEE_HELP},
    {"RenderStrayWord", BW_RENDER_TOOL, {"stray"}, 2, "unexpected word \"stray\"" + SEE_HELP},
    {"SnapshotMissingValueSaysWhatItNeeds",
     BW_SNAPSHOT_TOOL,
     {"--out", "x.png", "--zoom"},
     2,
     "--zoom needs a value: 0.75, 1, 1.25, 1.5 or 2" + SEE_HELP},
    {"GuiHostMissingValueSaysWhatItNeeds",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--drive"},
     2,
     "--drive needs a value: both, timers, fds or neither" + SEE_HELP},
    {"SnapshotEmptyOut",
     BW_SNAPSHOT_TOOL,
     {"--out", ""},
     2,
     "--out \"\" is not a file name" + SEE_HELP},
    {"RenderEmptyOut", BW_RENDER_TOOL, {"--out="}, 2, "--out \"\" is not a file name" + SEE_HELP},
    {"SnapshotBlankZoom",
     BW_SNAPSHOT_TOOL,
     {"--out", "x.png", "--zoom", " "},
     2,
     "--zoom \" \" is not one of the editor's zooms: 0.75, 1, 1.25, 1.5 or 2" + SEE_HELP},
    {"GuiHostWithoutItsModule",
     BW_GUI_HOST_TOOL,
     {"--zoom", "2"},
     2,
     "the MODULE to open is missing" + SEE_HELP},
    {"ArtworkWithoutItsFolder", BW_ARTWORK_TOOL, {}, 2, "PNG_FOLDER is missing" + SEE_HELP},
    {"RenderPresetsWithoutItsFolder",
     BW_RENDER_PRESETS_TOOL,
     {},
     2,
     "OUT_FOLDER is missing" + SEE_HELP},
    {"RenderPresetAndFactory",
     BW_RENDER_TOOL,
     {"--out", "x.wav", "--preset", "p.preset", "--factory", "Pad/Slow Tide"},
     2,
     "--preset and --factory exclude each other" + SEE_HELP},
    {"RenderReadsStandardInputTwice",
     BW_RENDER_TOOL,
     {"--plugin", "--out", "x.wav", "--preset", "-", "--load-state", "-"},
     2,
     "--preset and --load-state both read standard input" + SEE_HELP},
    {"SnapshotReadsStandardInputTwice",
     BW_SNAPSHOT_TOOL,
     {"--out", "x.png", "--preset", "-", "--events", "-"},
     2,
     "--preset and --events both read standard input" + SEE_HELP},
    // render-presets names a preset as the other tools do, and refuses one there is not.
    {"RenderPresetsByCategoryAndName",
     BW_RENDER_PRESETS_TOOL,
     {"out", "Pad/Amber Glass"},
     0,
     "",
     0,
     "preset ",
     {"out", "out/20 Pad - Amber Glass.wav", "out/20 Pad - Amber Glass.png"},
     {},
     {{"out/20 Pad - Amber Glass.wav", "RIFF"}}},
    // A folder whose name starts as an option's does is a folder to sox too.
    presets_into("RenderPresetsIntoAFolderNamedAsANumber", "-1"),
    presets_into("RenderPresetsIntoAFolderNamedDash", "-"),
    // What a render leaves out or cannot write is said, each in one line.
    {"RenderPresetsFileLimitIsOneLine",
     BW_RENDER_PRESETS_TOOL,
     {"out", "Pad/Amber Glass"},
     1,
     "cannot write \"out/20 Pad - Amber Glass.wav\": File too large",
     1,
     "preset ",
     {"out"},
     40000},
    {"RenderNoteAfterTheEndIsNamed",
     BW_RENDER_TOOL,
     {"--out", "x.wav", "--notes", "60:0:0.5,62:1:0.5,64:2.5:1", "--seconds", "1"},
     0,
     "brindlewax-render: note 62:1:0.5 starts at 1 s, not before the render's end at 1 s; it "
     "is not heard",
     2,
     "x.wav: 48000 frames",
     {"x.wav"}},
    {"RenderAutomationAfterTheEndIsNamed",
     BW_RENDER_TOOL,
     {"--plugin", "--out", "x.wav", "--notes", NOTES, "--automate", "0:0.2:1,0:3:0"},
     0,
     "brindlewax-render: automation 0:3:0 comes at 3 s, not before the render's end at 2.727 s; "
     "it is not sent",
     1,
     "x.wav: 130908 frames",
     {"x.wav"}},
    {"RenderCutByTheLimitSaysSo",
     BW_RENDER_TOOL,
     {"--out", "/dev/null", "--rate", "2000", "--block", "4096", "--notes", "60:3595:1", "--set",
      "48=1", "--set", "50=0", "--set", "49=1000", "--set", "52=0.95"},
     0,
     "brindlewax-render: still sounding at -36.0 dBFS when the longest render, 3600 s, ended it",
     1,
     "/dev/null: 7200000 frames at 2000 Hz"},
    // A note so near the longest render's end that the limit past it is the same end.
    {"RenderCutByTheLongestRenderNearItsNoteSaysSo",
     BW_RENDER_TOOL,
     {"--out", "/dev/null", "--rate", "2000", "--block", "4096", "--notes", "60:3598.5:1", "--set",
      "48=1", "--set", "50=0", "--set", "49=1000", "--set", "52=0.95"},
     0,
     "brindlewax-render: still sounding at -34.3 dBFS when the longest render, 3600 s, ended it",
     1,
     "/dev/null: 7200000 frames at 2000 Hz"},
    {"RenderPresetsUnknownName",
     BW_RENDER_PRESETS_TOOL,
     {"out", "Nope"},
     2,
     "no factory preset \"Nope\"; there are",
     7},
    {"SnapshotNameEqualsValue", BW_SNAPSHOT_TOOL, {"--out=x.png"}, 0, "", 0, {}, {"x.png"}},
    {"TextSampleHelp", BW_TEXT_SAMPLE_TOOL, {"--help"}, 0, "", 0, "usage: text-sample"},
    {"PainterSheetHelp", BW_PAINTER_SHEET_TOOL, {"--help"}, 0, "", 0, "usage: painter-sheet"},
    {"SpriteSheetHelp", BW_SPRITE_SHEET_TOOL, {"--help"}, 0, "", 0, "usage: sprite-sheet"},
    {"RenderPresetsHelp", BW_RENDER_PRESETS_TOOL, {"--help"}, 0, "", 0, "usage: render-presets"},
    {"ParamsHelp", BW_PARAMS_TOOL, {"--help"}, 0, "", 0, "usage: brindlewax-params"},
    {"PatchHelp", BW_PATCH_TOOL, {"--help"}, 0, "", 0, "usage: brindlewax-patch"},
    {"ArtworkHelp", BW_ARTWORK_TOOL, {"--help"}, 0, "", 0, "usage: brindlewax-artwork"},
    {"LifecycleHostHelp",
     BW_LIFECYCLE_HOST_TOOL,
     {"--help"},
     0,
     "",
     0,
     "usage: brindlewax-lifecycle-host"},
    {"LifecycleHostUnknownOption",
     BW_LIFECYCLE_HOST_TOOL,
     {"--bogus"},
     2,
     "unknown option --bogus" + SEE_HELP},
    {"ParamsStrayWord", BW_PARAMS_TOOL, {"x"}, 2, "unexpected word \"x\"" + SEE_HELP},
    {"PainterSheetUnknownOption",
     BW_PAINTER_SHEET_TOOL,
     {"--bogus"},
     2,
     "unknown option --bogus" + SEE_HELP},
    // Quoted input: a byte-order mark is no word, control bytes and long words are shown safely.
    {"SnapshotScriptWithAByteOrderMark",
     BW_SNAPSHOT_TOOL,
     {"--out", "x.png", "--events", "bom.ev"},
     0,
     "",
     0,
     {},
     {"x.png"}},
    {"GuiHostScriptWithAByteOrderMark",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--events", "bom.ev"},
     1,
     "cannot open the X display: DISPLAY is not set"},
    {"SnapshotPresetWithAByteOrderMark",
     BW_SNAPSHOT_TOOL,
     {"--out", "x.png", "--preset", "bom.preset"},
     1,
     "\"bom.preset\" starts with a byte-order mark"},
    {"RenderPresetWithAByteOrderMark",
     BW_RENDER_TOOL,
     {"--out", "x.wav", "--preset", "bom.preset"},
     1,
     "\"bom.preset\" starts with a byte-order mark"},
    {"SnapshotBinaryScript",
     BW_SNAPSHOT_TOOL,
     {"--out", "x.png", "--events", "bin.ev"},
     1,
     "\"bin.ev\" line 1: unknown event \"\\x7fELF\\x01\\x1b[31m\\x00x\""},
    {"SnapshotLongLine",
     BW_SNAPSHOT_TOOL,
     {"--out", "x.png", "--events", "long.ev"},
     1,
     "\"long.ev\" line 1: unknown event \"" + LONG_WORD + "\""},
    {"GuiHostControlBytesInAScript",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--events", "escape.ev"},
     1,
     "\"escape.ev\" line 1: \"\\x1b[2J\" is not a MIDI key: 0 to 127"},
    {"RenderLongNotesWord",
     BW_RENDER_TOOL,
     {"--out", "x.wav", "--notes", std::string(100'000, '1')},
     2,
     "note \"" + LONG_NOTE + "\" is not KEY:START:LENGTH[:VELOCITY]" + SEE_HELP},
    {"RenderControlBytesInAFactoryName",
     BW_RENDER_TOOL,
     {"--out", "x.wav", "--factory", "Pad/\x1b]0;owned\x07"},
     2,
     // The names there are follow, a line for each category.
     "no factory preset \"Pad/\\x1b]0;owned\\x07\"; there are",
     7},
    // The gui host reads its preset as the snapshot tool does, before any window opens.
    {"GuiHostUnknownFactoryBeforeTheWindow",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--factory", "Pad/\x1b]0;owned\x07"},
     2,
     "no factory preset \"Pad/\\x1b]0;owned\\x07\"; there are",
     7},
    {"GuiHostScreenshotIsThePreset",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--preset", "p.preset", "--screenshot", "p.preset"},
     1,
     "--screenshot \"p.preset\" is the file that --preset reads"},
    {"GuiHostScreenshotLineIsADroppedPreset",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--events", "drop-shot.ev"},
     1,
     "\"drop-shot.ev\" line 3: screenshot \"p.preset\" is the file that the drop on line 2 of "
     "--events reads"},
    // Two screenshots of one run on one file, by any of its names, before any window opens.
    {"GuiHostScreenshotAndALineOnOneFile",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--events", "shot.ev", "--screenshot", "a.png"},
     1,
     "\"shot.ev\" line 1: screenshot \"a.png\" is the file that --screenshot writes"},
    {"GuiHostTwoLinesOnALinkToOneFile",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--events", "shots.ev"},
     1,
     "\"shots.ev\" line 2: screenshot \"link.png\" is the file that line 1 writes"},
    {"GuiHostScreenshotAndALineOnTwoNamesOfOneFile",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--events", "shot-wav.ev", "--screenshot", HARD_LINK},
     1,
     "\"shot-wav.ev\" line 1: screenshot \"old.wav\" is the file that --screenshot writes"},
    {"GuiHostReadsStandardInputTwice",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--preset", "-", "--events", "-"},
     2,
     "--preset and --events both read standard input" + SEE_HELP},
    {"GuiHostEmptyModule", BW_GUI_HOST_TOOL, {""}, 2, "MODULE \"\" is not a file name" + SEE_HELP},
    {"GuiHostEmptyScreenshot",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--screenshot", ""},
     2,
     "--screenshot \"\" is not a file name" + SEE_HELP},
    {"GuiHostPresetAndFactory",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--preset", "p.preset", "--factory", "Pad/Amber Glass"},
     2,
     "--preset and --factory exclude each other (see --help)"},
    // A preset folder that cannot be one is refused before the frame is drawn.
    {"SnapshotStoreIsAFile",
     BW_SNAPSHOT_TOOL,
     {"--out", "x.png", "--store", "afile"},
     1,
     "--store \"afile\" is not a folder"},
    {"SnapshotStoreIsMissing",
     BW_SNAPSHOT_TOOL,
     {"--out", "x.png", "--store", "missing"},
     1,
     "--store \"missing\": no such folder"},
};

// A signal sent to a tool in the middle of its work.
struct SignalRow {
    std::string name;
    std::vector<std::string> args;  // the tool first
    int sig;
    enum class Busy {
        writing,          // its output, open, has grown past a MiB
        reading_script,   // it reads its script from a FIFO that never ends
        past_screenshot,  // a screenshot line has written shot.png
        editor_open,      // it has had its X connection a moment: its own signal handling
        // It has forked a child, which is at work; the signal reaches the child and then the
        // tool, as a terminal's ^C reaches both.
        forked,
        // It has forked a child, stopped here as one that hangs; the signal goes to the tool.
        fork_stopped,
        // Its standard output is a full pipe, which it waits to write into.
        output_full,
    } busy = Busy::writing;
    std::optional<int> ignored = {};  // started ignored, as nohup does, and sent first
    // Standard error after the tool's name, and how the line ends; empty: nothing is said.
    std::string says = "interrupted";
    std::string says_end = {};
    std::vector<std::string> written = {};
};

std::ostream& operator<<(std::ostream& os, const SignalRow& r) {
    return os << r.name;
}

class EndingSignal : public InScratchFolder<SignalRow> {};

// The temporary files of old.wav in the run's folder.
std::vector<fs::path> wav_temps(const fs::path& run) {
    std::vector<fs::path> temps;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(run, ec))
        if (e.path().filename().string().starts_with(".old.wav.")) temps.push_back(e.path());
    return temps;
}

// The largest file the process has open in folder, named or not yet.
uintmax_t open_in(pid_t pid, const fs::path& folder) {
    std::error_code ec;
    uintmax_t most = 0;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code link_ec;
        if (fs::read_symlink(e.path(), link_ec).parent_path() != folder) continue;
        struct stat st {};
        if (::stat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            most = std::max(most, static_cast<uintmax_t>(st.st_size));
    }
    return most;
}

// Whether the process runs program (it is past its exec) and has a descriptor open on path,
// or a socket when path is empty.
bool has_open(pid_t pid, const fs::path& program, const fs::path& path) {
    std::error_code ec;
    const std::string proc = "/proc/" + std::to_string(pid);
    if (fs::read_symlink(proc + "/exe", ec) != program) return false;
    for (const auto& e : fs::directory_iterator(proc + "/fd", ec)) {
        std::error_code link_ec;
        const fs::path to = fs::read_symlink(e.path(), link_ec);
        if (path.empty() ? to.string().starts_with("socket:") : to == path) return true;
    }
    return false;
}

// The process's state as /proc gives it (R, S, T, Z...); 0 for one there is not.
char state_of(pid_t pid) {
    const std::string stat = fl::testing::read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '\0';
}

// Alive, not yet a zombie.
bool running(pid_t pid) {
    const char state = state_of(pid);
    return state != '\0' && state != 'Z';
}

// Whether the process waits in one of these system calls.
bool waits_in(pid_t pid, std::initializer_list<long> calls) {
    const std::string call = fl::testing::read_file("/proc/" + std::to_string(pid) + "/syscall");
    return std::any_of(calls.begin(), calls.end(),
                       [&](long c) { return call.starts_with(std::to_string(c) + " "); });
}

// The process's first child, 0 while it has none.
pid_t child_of(pid_t pid) {
    const std::string p = std::to_string(pid);
    return static_cast<pid_t>(
        std::atoi(fl::testing::read_file("/proc/" + p + "/task/" + p + "/children").c_str()));
}

// Whether a file of no name can be made in folder, as outputs are where it can.
bool unnamed_files_in(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

// Any signal whose default action ends a process removes the tool's temporary files, says
// so (a broken pipe silently) and ends the tool by that signal; the folder is as it was.
// SIGKILL can be answered by nothing: the old file is whole, and where the folder takes
// files of no name not even a temporary file is left.
TEST_P(EndingSignal, LeavesTheFolderAsItWas) {
    const SignalRow& row = GetParam();
    const fs::path run = base / "run", script = base / "script";
    ASSERT_EQ(::mkfifo(script.c_str(), 0600), 0);
    // The script's other end, so that opening it does not wait and reading it never ends.
    const int writer = ::open(script.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const bool gui = row.busy != SignalRow::Busy::writing &&
                     row.busy != SignalRow::Busy::reading_script &&
                     row.busy != SignalRow::Busy::output_full;
    // A pipe filled to the brim, with its reader open so that the tool's writes wait.
    const fs::path pipe = base / "full";
    int full = -1;
    if (row.busy == SignalRow::Busy::output_full) {
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        full = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(full, 0);
        const std::string block(4096, 'x');
        while (::write(full, block.data(), block.size()) > 0) {
        }
    }
    const bool forks =
        row.busy == SignalRow::Busy::forked || row.busy == SignalRow::Busy::fork_stopped;
    // Should the signal not end it, the render fails at the limit rather than fill the disk.
    const pid_t pid = start_in(run, base, row.args,
                               {.file_limit = rlim_t{256} << 20,
                                .ignored = row.ignored,
                                .display = gui ? fl::testing::xvfb_display() : "",
                                .out = full >= 0 ? pipe.string() : ""});
    pid_t child = 0;
    const auto busy = [&](uintmax_t past) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            switch (row.busy) {
                case SignalRow::Busy::writing:
                    if (open_in(pid, run) > past) return true;
                    break;
                case SignalRow::Busy::reading_script:
                    if (has_open(pid, row.args[0], script)) return true;
                    break;
                case SignalRow::Busy::past_screenshot:
                    if (fs::exists(run / "shot.png")) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(300));
                        return true;
                    }
                    break;
                case SignalRow::Busy::editor_open:
                    if (has_open(pid, row.args[0], {})) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(300));
                        return true;
                    }
                    break;
                case SignalRow::Busy::forked:
                case SignalRow::Busy::fork_stopped:
                    if ((child = child_of(pid)) == 0) break;
                    if (row.busy == SignalRow::Busy::forked) return true;
                    // Stopped once at work, between two frames, as a child that hangs stops.
                    if (!poll_until([&] {
                            return waits_in(child, {SYS_clock_nanosleep, SYS_nanosleep});
                        }))
                        return false;
                    ::kill(child, SIGSTOP);
                    return poll_until([&] { return state_of(child) == 'T'; });
                case SignalRow::Busy::output_full:
                    if (waits_in(pid, {SYS_write})) return true;
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    EXPECT_TRUE(busy(1u << 20)) << "the tool never got busy";
    if (row.ignored) {
        ::kill(pid, *row.ignored);
        // Still at work: past another MiB, or a while later.
        if (row.busy == SignalRow::Busy::writing) {
            EXPECT_TRUE(busy(open_in(pid, run) + (1u << 20))) << "the ignored signal ended it";
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_TRUE(running(pid)) << "the ignored signal ended it";
        }
    }
    if (row.busy == SignalRow::Busy::forked) {
        // The tool held still, so that the child has taken the signal and ended before the
        // tool takes it.
        ::kill(pid, SIGSTOP);
        EXPECT_TRUE(poll_until([&] { return state_of(pid) == 'T'; })) << "the tool did not stop";
        ::kill(child, row.sig);
        EXPECT_TRUE(poll_until([&] { return !running(child); })) << "the child outlived the signal";
        ::kill(pid, row.sig);
        ::kill(pid, SIGCONT);
    } else {
        ::kill(pid, row.sig);
    }
    const Finished r = finish(pid, base);
    ::close(writer);
    if (full >= 0) ::close(full);
    if (forks) {
        EXPECT_TRUE(poll_until([&] { return !running(child); }))
            << "the forked child outlived the tool";
        ::kill(child, SIGKILL);
    }

    EXPECT_EQ(r.signal, row.sig) << "killed by signal " << r.signal << ", status " << r.status
                                 << ": " << r.err;
    const std::string tool = fs::path(row.args[0]).filename().string();
    if (row.says.empty() && row.says_end.empty()) {
        EXPECT_EQ(r.err, "");
    } else {
        const std::string start = tool + ": " + row.says, end = row.says_end + "\n";
        EXPECT_TRUE(r.err.starts_with(start) && r.err.ends_with(end) &&
                    std::count(r.err.begin(), r.err.end(), '\n') == 1)
            << r.err;
    }
    if (row.sig == SIGKILL) {
        const std::vector<fs::path> temps = wav_temps(run);
        EXPECT_EQ(temps.size(), unnamed_files_in(run) ? 0u : 1u);
        for (const fs::path& t : temps) fs::remove(t);
    }
    expect_left(run, row.written);
}

const std::vector<std::string> LONG_RENDER = {BW_RENDER_TOOL, "--seconds", "3600", "--out",
                                              "old.wav"};
const std::vector<std::string> SNAPSHOT_OF_A_SLOW_SCRIPT = {BW_SNAPSHOT_TOOL, "--events",
                                                            "../script", "--out", "old.png"};
const std::vector<std::string> GUI_HOST_PAST_A_SCREENSHOT = {BW_GUI_HOST_TOOL, BW_MODULE_PATH,
                                                             "--events", "shot-wait.ev"};
const std::vector<std::string> GUI_HOST_WAITING = {BW_GUI_HOST_TOOL, BW_MODULE_PATH, "--events",
                                                   "wait.ev"};
const std::vector<std::string> LIFECYCLE_CYCLES = {BW_LIFECYCLE_HOST_TOOL, BW_MODULE_PATH, "cycles",
                                                   "100000"};
const std::vector<std::string> LIFECYCLE_FORK = {BW_LIFECYCLE_HOST_TOOL, BW_MODULE_PATH,
                                                 "fork-draw-exit"};

std::string signal_name(int sig) {
    if (const char* abbrev = sigabbrev_np(sig)) return abbrev;
    return sig - SIGRTMIN <= SIGRTMAX - sig ? "RTMIN" + std::to_string(sig - SIGRTMIN)
                                            : "RTMAX" + std::to_string(SIGRTMAX - sig);
}

// Every signal that ends a process, sent to a long render, to the snapshot tool, to the gui
// host while it waits on a line past a screenshot line and before one, to the lifecycle host
// in its load cycles and to the two printers waiting on a full pipe; then a few more cases.
std::vector<SignalRow> signal_rows() {
    using Busy = SignalRow::Busy;
    const std::string gui_says = "\"shot-wait.ev\" line ";
    std::vector<SignalRow> rows;
    for (const int sig : signals_that_end_a_process()) {
        const std::string name = signal_name(sig);
        const std::string says = sig == SIGPIPE ? "" : "interrupted";
        rows.push_back({"Render" + name, LONG_RENDER, sig, Busy::writing, {}, says});
        rows.push_back(
            {"Snapshot" + name, SNAPSHOT_OF_A_SLOW_SCRIPT, sig, Busy::reading_script, {}, says});
        // An abort does not wait for the script's line: it lets go and ends at once, silently.
        const bool loud = sig != SIGPIPE && sig != SIGABRT;
        rows.push_back({"GuiHostPastAScreenshot" + name,
                        GUI_HOST_PAST_A_SCREENSHOT,
                        sig,
                        Busy::past_screenshot,
                        {},
                        loud ? gui_says : "",
                        loud ? ": interrupted" : "",
                        {"shot.png"}});
        rows.push_back({"GuiHostBeforeAScreenshot" + name,
                        GUI_HOST_WAITING,
                        sig,
                        Busy::editor_open,
                        {},
                        "",
                        loud ? "interrupted" : ""});
        rows.push_back(
            {"LifecycleHost" + name, LIFECYCLE_CYCLES, sig, Busy::editor_open, {}, says});
        rows.push_back({"Params" + name, {BW_PARAMS_TOOL}, sig, Busy::output_full, {}, says});
        rows.push_back(
            {"Patch" + name, {BW_PATCH_TOOL, "--seed", "7"}, sig, Busy::output_full, {}, says});
    }
    rows.push_back({"RenderKilled", LONG_RENDER, SIGKILL, Busy::writing, {}, ""});
    rows.push_back({"RenderStartedIgnoringHangup", LONG_RENDER, SIGTERM, Busy::writing, SIGHUP});
    rows.push_back({"RenderStartedIgnoringUser1", LONG_RENDER, SIGINT, Busy::writing, SIGUSR1});
    rows.push_back({"RenderStartedIgnoringRealTime", LONG_RENDER, SIGINT, Busy::writing, SIGRTMIN});
    rows.push_back({"GuiHostUnderNohup",
                    GUI_HOST_PAST_A_SCREENSHOT,
                    SIGTERM,
                    Busy::past_screenshot,
                    SIGHUP,
                    gui_says,
                    ": interrupted",
                    {"shot.png"}});
    rows.push_back(
        {"LifecycleHostUnderNohup", LIFECYCLE_CYCLES, SIGTERM, Busy::editor_open, SIGHUP});
    // The forked child says nothing of its own, and does not outlive the tool.
    rows.push_back({"LifecycleHostAndItsChild", LIFECYCLE_FORK, SIGINT, Busy::forked});
    rows.push_back({"LifecycleHostWithAHungChild", LIFECYCLE_FORK, SIGTERM, Busy::fork_stopped});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(EveryTool, EndingSignal, ::testing::ValuesIn(signal_rows()),
                         [](const ::testing::TestParamInfo<SignalRow>& info) {
                             return info.param.name;
                         });

// What a terminal shows of a quoted word: text stays text, anything else is spelled out.
TEST(ShownText, KeepsTextAndSpellsOutTheRest) {
    const std::pair<std::string, std::string> cases[] = {
        {"Caf\xC3\xA9 \xE4\xB8\xAD", "Caf\xC3\xA9 \xE4\xB8\xAD"},
        {std::string("a\0b\n\t\r\x1b", 7), "a\\x00b\\n\\t\\r\\x1b"},
        // NUL before a digit reads as no octal escape.
        {std::string("5\0"
                     "00",
                     4),
         "5\\x0000"},
        // Bytes that are no UTF-8, C1 controls, a byte-order mark and a direction override.
        {"\xFF\xC3", "\\xff\\xc3"},
        {"\xC2\x9B"
         "1m",
         "\\xc2\\x9b1m"},
        {"\xEF\xBB\xBFmove", "\\xef\\xbb\\xbfmove"},
        {"a\xE2\x80\xAE"
         "b",
         "a\\xe2\\x80\\xaeb"},
        // The middle of a long word goes; each escape counts as one character.
        {std::string(61, 'x'), std::string(29, 'x') + "\xE2\x80\xA6" + std::string(30, 'x')},
        {std::string(60, '\x01'),
         [] {
             std::string s;
             for (int i = 0; i < 60; ++i) s += "\\x01";
             return s;
         }()},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(bw::shown(text), shown) << text;
    EXPECT_EQ(bw::quoted("a\nb"), "\"a\\nb\"");
}

INSTANTIATE_TEST_SUITE_P(EveryTool, ToolRow, ::testing::ValuesIn(ROWS),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

// halfband-design, a script that the interpreter runs, and its own name.
const std::string HALFBAND = "halfband-design";
const std::string HALFBAND_DESIGN =
    std::string(BW_SNAPSHOT_EVENTS_DIR) + "/../../halfband-design/design.py";
const std::vector<std::string> HALFBAND_HELP = {"/usr/bin/python3", HALFBAND_DESIGN, "--help"};

// Standard output that cannot be written: every tool's main paths with it on a full device,
// a few with it closed or past a file size limit.
struct OutRow {
    std::string name;
    std::vector<std::string> args;  // the tool first
    std::string reason = "No space left on device";
    enum class Out { full, closed, past_limit } out = Out::full;
    bool display = false;
    std::string tool = {};  // when the program is no binary of its own
};

std::ostream& operator<<(std::ostream& os, const OutRow& r) {
    return os << r.name;
}

class FailedStandardOutput : public InScratchFolder<OutRow> {};

// Status 1 and the reason in one line naming standard output, the tool's last.
TEST_P(FailedStandardOutput, IsAFailureSaidInOneLine) {
    const OutRow& row = GetParam();
    const Finished r = finish(
        start_in(base / "run", base, row.args,
                 {.file_limit = row.out == OutRow::Out::past_limit ? std::optional<rlim_t>(100)
                                                                   : std::nullopt,
                  .display = row.display ? fl::testing::xvfb_display() : "",
                  .closed = row.out == OutRow::Out::closed ? std::optional<int>(1) : std::nullopt,
                  .out = row.out == OutRow::Out::full ? "/dev/full" : ""}),
        base);
    EXPECT_EQ(r.status, 1) << "signal " << r.signal << ": " << r.err;
    const std::string tool =
        row.tool.empty() ? fs::path(row.args[0]).filename().string() : row.tool;
    EXPECT_TRUE(r.err.ends_with(tool + ": cannot write standard output: " + row.reason + "\n"))
        << r.err;
    size_t naming = 0;
    for (size_t at = 0; (at = r.err.find("standard output", at)) != std::string::npos; ++at)
        ++naming;
    EXPECT_EQ(naming, 1u) << r.err;
}

std::vector<OutRow> failed_output_rows() {
    using Out = OutRow::Out;
    const std::vector<std::string> tools = {
        BW_RENDER_TOOL,      BW_SNAPSHOT_TOOL, BW_GUI_HOST_TOOL,       BW_LIFECYCLE_HOST_TOOL,
        BW_PARAMS_TOOL,      BW_PATCH_TOOL,    BW_PAINTER_SHEET_TOOL,  BW_SPRITE_SHEET_TOOL,
        BW_TEXT_SAMPLE_TOOL, BW_ARTWORK_TOOL,  BW_RENDER_PRESETS_TOOL,
    };
    std::vector<OutRow> rows;
    for (const std::string& tool : tools) {
        std::string name = fs::path(tool).filename().string();
        name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
        rows.push_back({name + "Help", {tool, "--help"}});
    }
    const std::vector<OutRow> more = {
        {"PatchSeed", {BW_PATCH_TOOL, "--seed", "3"}},
        {"Params", {BW_PARAMS_TOOL}},
        {"RenderReport", {BW_RENDER_TOOL, "--notes", "60:0:0.1", "--out", "x.wav"}},
        {"RenderToStandardOutput", {BW_RENDER_TOOL, "--notes", "60:0:0.1", "--out", "-"}},
        {"SnapshotToStandardOutput", {BW_SNAPSHOT_TOOL, "--out", "-"}},
        {"PainterSheetLine", {BW_PAINTER_SHEET_TOOL, "x.png"}},
        {"SpriteSheetLine", {BW_SPRITE_SHEET_TOOL, "x.png"}},
        {"TextSampleLine", {BW_TEXT_SAMPLE_TOOL, "x.png"}},
        {"RenderPresetsTable", {BW_RENDER_PRESETS_TOOL, "out", "Pad/Amber Glass"}},
        {"GuiHostFigures",
         {BW_GUI_HOST_TOOL, BW_MODULE_PATH, "--events", "hide-show.ev"},
         "No space left on device",
         Out::full,
         true},
        {"LifecycleHostCycles",
         {BW_LIFECYCLE_HOST_TOOL, BW_MODULE_PATH, "cycles", "1"},
         "No space left on device",
         Out::full,
         true},
        {"PatchClosed", {BW_PATCH_TOOL, "--seed", "3"}, "Bad file descriptor", Out::closed},
        {"RenderHelpClosed", {BW_RENDER_TOOL, "--help"}, "Bad file descriptor", Out::closed},
        {"ParamsPastTheLimit", {BW_PARAMS_TOOL}, "File too large", Out::past_limit},
        {"GuiHostHelpPastTheLimit",
         {BW_GUI_HOST_TOOL, "--help"},
         "File too large",
         Out::past_limit},
        {"HalfbandDesignHelp", HALFBAND_HELP, "No space left on device", Out::full, false,
         HALFBAND},
        {"HalfbandDesignHelpClosed", HALFBAND_HELP, "Bad file descriptor", Out::closed, false,
         HALFBAND},
        {"HalfbandDesignHelpPastTheLimit", HALFBAND_HELP, "File too large", Out::past_limit, false,
         HALFBAND},
    };
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

INSTANTIATE_TEST_SUITE_P(EveryTool, FailedStandardOutput, ::testing::ValuesIn(failed_output_rows()),
                         [](const ::testing::TestParamInfo<OutRow>& info) {
                             return info.param.name;
                         });

// A broken pipe ends a tool by SIGPIPE and nothing is said.
TEST(FailedStandardOutput, ABrokenPipeEndsTheToolSilently) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{BW_PARAMS_TOOL}, HALFBAND_HELP}) {
        fl::testing::TempFolder temp;
        int pipe[2];
        ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        ::close(pipe[0]);
        const fs::path out = "/proc/self/fd/" + std::to_string(pipe[1]);
        const Finished r =
            finish(start_in(temp.path(), temp.path(), args, {.out = out.string()}), temp.path());
        ::close(pipe[1]);
        EXPECT_EQ(r.signal, SIGPIPE) << args.back() << ": " << r.status << ": " << r.err;
        EXPECT_EQ(r.err, "") << args.back();
    }
}

// halfband-design's header write as the script does it, with no design before it: the test
// stops it at one call of the write and sends the signals then, from a child as from outside.
const char* const HEADER_WRITE = R"(
import os, pathlib, sys, time
sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[1])
import tool_ends
step, sent = sys.argv[2], [int(s) for s in sys.argv[3:]]

def send():
    child = os.fork()
    if child == 0:
        for s in sent[:-1]:
            os.kill(os.getppid(), s)
        # The ignored ones a while before, so that one that was taken would have ended it.
        time.sleep(0.5 if len(sent) > 1 else 0)
        os.kill(os.getppid(), sent[-1])
        os._exit(0)
    os.waitpid(child, 0)

if step:
    real, met = getattr(os, step), []

    def at_step(*args):
        if met:
            return real(*args)
        met.append(step)
        if step == "open":
            fd = real(*args)
            send()
            return fd
        if step == "write":
            done = real(args[0], args[1][:len(args[1]) // 2])
            send()
            time.sleep(60)
            return done
        send()
        if step == "fsync":
            time.sleep(60)
        return real(*args)

    setattr(os, step, at_step)
try:
    tool_ends.write_whole("new\n" * 100000, pathlib.Path("h.hpp"))
except OSError as e:
    # A while for a signal the failure raised to end it, were it taken.
    time.sleep(0.5)
    sys.exit(e.strerror)
if sent:
    time.sleep(60)
)";

struct HeaderRow {
    std::string name;
    std::string step;            // the call of the os module the signals come at; empty: none come
    std::vector<int> sent = {};  // the one that ends it last
    std::optional<int> ignored = {};  // started ignored, as nohup does
    enum class Left { old_header, new_header, either } left = Left::old_header;
    bool past_limit = false;  // a file size limit below the header's: the write fails
};

std::ostream& operator<<(std::ostream& os, const HeaderRow& r) {
    return os << r.name;
}

class HalfbandHeaderWrite : public InScratchFolder<HeaderRow> {};

// Every ending signal, at any step of the write, leaves the old header or the new one whole,
// no temporary file, and is said as the other tools say it.
TEST_P(HalfbandHeaderWrite, LeavesOneHeaderWhole) {
    const HeaderRow& row = GetParam();
    const fs::path run = base / "run";
    fl::testing::write_file(run / "h.hpp", "old\n");
    std::vector<std::string> args = {"/usr/bin/python3", "-c", HEADER_WRITE,
                                     fs::path(HALFBAND_DESIGN).parent_path().string(), row.step};
    for (const int sig : row.sent) args.push_back(std::to_string(sig));
    const Finished r =
        finish(start_in(run, base, args,
                        {.file_limit = row.past_limit ? std::optional<rlim_t>(4096) : std::nullopt,
                         .ignored = row.ignored}),
               base);
    if (row.past_limit) {
        EXPECT_EQ(r.status, 1) << "signal " << r.signal << ": " << r.err;
        EXPECT_EQ(r.err, "File too large\n");
    } else if (row.sent.empty()) {
        EXPECT_EQ(r.status, 0) << "signal " << r.signal << ": " << r.err;
        EXPECT_EQ(r.err, "");
    } else {
        const int sig = row.sent.back();
        EXPECT_EQ(r.signal, sig) << "killed by signal " << r.signal << ", status " << r.status
                                 << ": " << r.err;
        EXPECT_EQ(r.err, sig == SIGPIPE ? "" : HALFBAND + ": interrupted\n");
    }
    std::string new_header;
    for (int i = 0; i < 100000; ++i) new_header += "new\n";
    const std::string left = read_all(run / "h.hpp");
    const bool old_one = left == "old\n", new_one = left == new_header;
    using Left = HeaderRow::Left;
    EXPECT_TRUE(row.left == Left::old_header   ? old_one
                : row.left == Left::new_header ? new_one
                                               : old_one || new_one)
        << left.size() << " bytes";
    expect_left(run, {"h.hpp"});
}

std::vector<HeaderRow> header_rows() {
    using Left = HeaderRow::Left;
    std::vector<HeaderRow> rows;
    for (const int sig : signals_that_end_a_process())
        rows.push_back({"MidWrite" + signal_name(sig), "write", {sig}});
    const std::vector<HeaderRow> more = {
        {"Whole", "", {}, {}, Left::new_header},
        // The file is made and named at once: before the signal acts, or not at all.
        // The kernel's own file size signal is no interruption.
        {"PastTheFileSizeLimit", "", {}, {}, Left::old_header, true},
        {"AsTheFileIsMade", "open", {SIGINT}, {}, Left::either},
        {"AtTheSync", "fsync", {SIGTERM}},
        {"AtTheRename", "replace", {SIGHUP}, {}, Left::new_header},
        {"StartedIgnoringHangup", "write", {SIGHUP, SIGTERM}, SIGHUP},
        {"StartedIgnoringInterrupt", "write", {SIGINT, SIGTERM}, SIGINT},
        {"StartedIgnoringRealTime", "write", {SIGRTMIN, SIGTERM}, SIGRTMIN},
    };
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

INSTANTIATE_TEST_SUITE_P(EveryTool, HalfbandHeaderWrite, ::testing::ValuesIn(header_rows()),
                         [](const ::testing::TestParamInfo<HeaderRow>& info) {
                             return info.param.name;
                         });

// A standard descriptor closed at the start takes no file or connection of the tool's: each
// run ends by itself with its status, its messages where they can still go.
TEST(ClosedStandardDescriptor, IsNoTrap) {
    struct Case {
        std::vector<std::string> args;
        int closed;
        int status;
        std::string err;  // standard error's first line, when it is open
    };
    const std::string gui_fails = "brindlewax-gui-host: \"fail.ev\" line 1: the point 5000 10 is";
    const std::string render_fails =
        "brindlewax-render: cannot read \"missing.preset\": No such file or directory";
    const std::string report_fails =
        "brindlewax-render: cannot write standard output: Bad file descriptor";
    const std::vector<std::string> gui_good = {BW_GUI_HOST_TOOL, BW_MODULE_PATH, "--events",
                                               "s.ev",           "--screenshot", "w.png"};
    const std::vector<std::string> gui_bad = {BW_GUI_HOST_TOOL, BW_MODULE_PATH, "--events",
                                              "fail.ev"};
    const std::vector<std::string> render_good = {BW_RENDER_TOOL, "--notes", NOTES, "--out",
                                                  "w.wav"};
    const std::vector<std::string> render_bad = {
        BW_RENDER_TOOL, "--notes", NOTES, "--out", "w.wav", "--preset", "missing.preset"};
    const std::vector<std::string> reads_script = {BW_GUI_HOST_TOOL, BW_MODULE_PATH, "--events",
                                                   "-"};
    const std::vector<std::string> halfband_wrong = {"/usr/bin/python3", HALFBAND_DESIGN, "x"};
    const Case cases[] = {
        {gui_good, 0, 0, ""},
        {gui_good, 1, 0, ""},
        {gui_good, 2, 0, ""},
        {gui_bad, 0, 1, gui_fails},
        {gui_bad, 1, 1, gui_fails},
        {gui_bad, 2, 1, ""},
        {render_good, 0, 0, ""},
        {render_good, 1, 1, report_fails},
        {render_good, 2, 0, ""},
        {render_bad, 0, 1, render_fails},
        {render_bad, 1, 1, render_fails},
        {render_bad, 2, 1, ""},
        // Standard input closed is no script, and no connection of the tool's.
        {reads_script, 0, 1, "brindlewax-gui-host: standard input is not a regular file"},
        // The interpreter leaves a closed descriptor closed: the script takes it itself.
        {HALFBAND_HELP, 0, 0, ""},
        {HALFBAND_HELP, 1, 1, "halfband-design: cannot write standard output: Bad file descriptor"},
        {HALFBAND_HELP, 2, 0, ""},
        {halfband_wrong, 2, 2, ""},
    };
    for (const Case& c : cases) {
        fl::testing::TempFolder temp;
        fs::create_directory(temp.path() / "run");
        make_fixtures(temp.path() / "run");
        // Refused once the window is open.
        fl::testing::write_file(temp.path() / "run" / "fail.ev", "move 5000 10\n");
        const Finished r =
            finish(start_in(temp.path() / "run", temp.path(), c.args,
                            {.display = fl::testing::xvfb_display(), .closed = c.closed}),
                   temp.path());
        SCOPED_TRACE(fmt::format("{} with descriptor {} closed", c.args.back(), c.closed));
        EXPECT_EQ(r.status, c.status) << "signal " << r.signal << ": " << r.err;
        EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
        if (c.closed == 2) {
            EXPECT_EQ(r.err, "");
        }
        // A good run writes the file it names; a wrong command line, nothing anywhere.
        for (const std::string& word : c.args)
            if (c.status == 0 && word.starts_with("w.")) {
                EXPECT_TRUE(fs::exists(temp.path() / "run" / word)) << word;
            }
        if (c.status == 2) {
            EXPECT_EQ(r.out, "");
        }
    }
}

// A terminal by any of its names is no place for a sound's or a picture's bytes.
TEST(TerminalOutput, IsRefusedByAnyName) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string pts = ::ptsname(master);
    // Should a tool write there after all, the terminal is read so that it never waits; by a
    // process, not a thread, so that the test forks each tool with no other thread running.
    const pid_t parent = ::getpid();
    const pid_t reader = ::fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(0);
        char buf[65536];
        for (;;) {
            pollfd p{master, POLLIN, 0};
            // With no tool on the terminal, the master reads nothing but an error.
            if (::poll(&p, 1, 20) > 0 && ::read(master, buf, sizeof buf) <= 0) ::usleep(20000);
        }
    }
    fl::testing::TempFolder temp;
    fs::create_symlink(pts, temp.path() / "tty.wav");
    struct Case {
        std::vector<std::string> args;
        std::string named;
    };
    const Case cases[] = {
        {{BW_RENDER_TOOL, "--notes", NOTES, "--out", pts}, "--out \"" + pts + "\""},
        {{BW_RENDER_TOOL, "--notes", NOTES, "--out", "tty.wav"}, "--out \"tty.wav\""},
        {{BW_RENDER_TOOL, "--notes", NOTES, "--out", "/dev/tty"}, "--out \"/dev/tty\""},
        {{BW_SNAPSHOT_TOOL, "--out", pts}, "--out \"" + pts + "\""},
        {{BW_SNAPSHOT_TOOL, "--out", "/dev/tty"}, "--out \"/dev/tty\""},
    };
    for (const Case& c : cases) {
        const Finished r =
            finish(start_in(temp.path(), temp.path(), c.args, {.terminal = pts}), temp.path());
        const std::string tool = fs::path(c.args[0]).filename().string();
        EXPECT_EQ(r.status, 1) << c.named << ": " << r.err;
        EXPECT_EQ(r.err, tool + ": " + c.named + " is a terminal; send it to a file or a pipe\n");
    }
    ::kill(reader, SIGKILL);
    (void)fl::testing::wait_or_kill(reader,
                                    std::chrono::steady_clock::now() + std::chrono::seconds(60));
    ::close(master);
}

// An output named as one of the tool's descriptors is written through it as it is open, never
// opened anew: after the lines of a log it appends to, into the file it cut short, and from the
// start of a longer file it opened to read and write, whose rest stays as it was, as the
// shell's own tools leave it. What lands there is, byte for byte, the file the same run writes
// under a name of its own. One open only for reading, or not open at all, is refused in one
// line and its file is as it was.
TEST(DescriptorOutput, IsWrittenThroughAsItIsOpen) {
    enum class Left { after_the_line, alone, over_the_start, as_it_was };
    struct Case {
        std::optional<int> flags;  // descriptor 3's; none: not open
        Left left;
        std::string reason = {};  // of the refusal
    };
    const Case cases[] = {
        {O_WRONLY | O_APPEND | O_CREAT, Left::after_the_line},
        {O_WRONLY | O_TRUNC | O_CREAT, Left::alone},
        {O_RDWR, Left::over_the_start},
        {O_RDONLY, Left::as_it_was, "descriptor 3 is open for reading only"},
        {std::nullopt, Left::as_it_was, "descriptor 3 is not open"},
    };
    // Each run with its output's word last.
    const std::vector<std::string> runs[] = {
        {BW_RENDER_TOOL, "--notes", NOTES, "--out"},
        {BW_SNAPSHOT_TOOL, "--out"},
        {BW_RENDER_TOOL, "--plugin", "--notes", NOTES, "--out", "x.wav", "--save-state"},
        {BW_TEXT_SAMPLE_TOOL},
    };
    const std::string line = "an earlier line\n";
    for (const std::vector<std::string>& run : runs) {
        fl::testing::TempFolder temp;
        const fs::path dir = temp.path();
        const auto start = [&](const std::string& out, const Start& how) {
            std::vector<std::string> args = run;
            args.push_back(out);
            fs::create_directories(dir / "logs");
            return finish(start_in(dir, dir / "logs", args, how), dir / "logs");
        };
        const Finished first = start("own", {});
        ASSERT_EQ(first.status, 0) << first.err;
        const std::string own = read_all(dir / "own");
        // Longer than what the run writes, so that its rest shows.
        const std::string longer(own.size() + 1000, 'x');
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
        names.push_back("log");
        std::sort(names.begin(), names.end());
        for (const Case& c : cases) {
            for (const std::string name : {"/dev/fd/3", "/proc/self/fd/3"}) {
                const std::string earlier = c.left == Left::after_the_line ? line : longer;
                fl::testing::write_file(dir / "log", earlier);
                const Finished r = start(
                    name,
                    {.closed = c.flags ? std::nullopt : std::optional(3),
                     .third = c.flags ? std::optional(std::pair("log", *c.flags)) : std::nullopt});
                const std::string tool = fs::path(run[0]).filename().string();
                SCOPED_TRACE(fmt::format(
                    "{} {}, descriptor 3 {}", tool, name,
                    c.flags ? fmt::format("open with flags {:#o}", *c.flags) : "not open"));
                const std::string left = read_all(dir / "log");
                if (c.left == Left::as_it_was) {
                    EXPECT_EQ(r.status, 1);
                    EXPECT_EQ(r.err,
                              fmt::format("{}: cannot write \"{}\": {}\n", tool, name, c.reason));
                    EXPECT_TRUE(left == earlier);
                } else {
                    EXPECT_EQ(r.status, 0) << r.err;
                    const std::string expected = c.left == Left::after_the_line ? line + own
                                                 : c.left == Left::alone
                                                     ? own
                                                     : own + longer.substr(own.size());
                    EXPECT_EQ(left.size(), expected.size());
                    EXPECT_TRUE(left == expected);
                }
                std::vector<std::string> there;
                for (const auto& e : fs::directory_iterator(dir))
                    there.push_back(e.path().filename());
                std::sort(there.begin(), there.end());
                EXPECT_EQ(there, names);
            }
        }
    }
}

// Standard output and standard error by their names are written through as the shell opened
// them: after the log's lines where it appends.
TEST(DescriptorOutput, StandardStreamsByNameAppendWhereTheyAppend) {
    const std::string line = "an earlier line\n";
    const std::vector<std::string> runs[] = {
        {BW_RENDER_TOOL, "--notes", NOTES, "--out"},
        {BW_SNAPSHOT_TOOL, "--out"},
    };
    for (const std::vector<std::string>& run : runs) {
        fl::testing::TempFolder temp;
        const fs::path dir = temp.path();
        std::vector<std::string> args = run;
        args.push_back("own");
        const Finished first = finish(start_in(dir, dir, args, {}), dir);
        ASSERT_EQ(first.status, 0) << first.err;
        const std::string own = read_all(dir / "own");
        for (const std::string stream : {"stdout", "stderr"}) {
            const std::string name = "/dev/" + stream;
            SCOPED_TRACE(fs::path(run[0]).filename().string() + " " + name);
            fl::testing::write_file(dir / "stdout", line);
            fl::testing::write_file(dir / "stderr", line);
            args.back() = name;
            const Finished r = finish(start_in(dir, dir, args, {.appended = true}), dir);
            EXPECT_EQ(r.status, 0) << r.err;
            const std::string written = stream == "stdout" ? r.out : r.err;
            EXPECT_EQ(written.size(), line.size() + own.size());
            EXPECT_TRUE(written == line + own);
        }
    }
}

// A descriptor's file is held to every rule a named one is: it is none of the run's inputs,
// not the file of another of its outputs, and no terminal.
TEST(DescriptorOutput, IsRefusedWhereItsFileWouldBe) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    struct Case {
        std::vector<std::string> args;
        std::string file;  // descriptor 3's, open for appending
        std::string err;   // after the tool's name
    };
    const Case cases[] = {
        {{BW_RENDER_TOOL, "--preset", "p.preset", "--out", "/dev/fd/3"},
         "p.preset",
         "--out \"/dev/fd/3\" is the file that --preset reads"},
        {{BW_SNAPSHOT_TOOL, "--events", "s.ev", "--out", "/proc/self/fd/3"},
         "s.ev",
         "--out \"/proc/self/fd/3\" is the file that --events reads"},
        {{BW_RENDER_TOOL, "--plugin", "--notes", NOTES, "--out", "/dev/fd/3", "--save-state",
          "/proc/self/fd/3"},
         "old.wav",
         "--save-state \"/proc/self/fd/3\" is the file that --out writes"},
        {{BW_SNAPSHOT_TOOL, "--out", "/dev/fd/3"},
         ::ptsname(master),
         "--out \"/dev/fd/3\" is a terminal; send it to a file or a pipe"},
    };
    for (const Case& c : cases) {
        fl::testing::TempFolder temp;
        const fs::path run = temp.path() / "run";
        fs::create_directory(run);
        make_fixtures(run);
        const Finished r = finish(
            start_in(run, temp.path(), c.args, {.third = std::pair(c.file, O_WRONLY | O_APPEND)}),
            temp.path());
        const std::string tool = fs::path(c.args[0]).filename().string();
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, tool + ": " + c.err + "\n");
        expect_left(run, {});
    }
    ::close(master);
}

// Removes everything under the folder open as dir.
void remove_all_at(int dir) {
    DIR* listing = ::fdopendir(::dup(dir));
    if (listing == nullptr) return;
    while (const dirent* e = ::readdir(listing)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const int sub =
            ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) {
            remove_all_at(sub);
            ::close(sub);
            ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(dir, name.c_str(), 0);
        }
    }
    ::closedir(listing);
}

// Every writing tool in a folder whose path is longer than the system takes whole does there
// what it does one step down: it writes its file, and it refuses an output that would be a
// preset of the --store folder, in one line; never an abort.
TEST(DeepFolder, EveryWritingToolWritesAndRefusesAsInAShallowOne) {
    struct Case {
        std::vector<std::string> args;
        std::string written;
        int status = 0;
    };
    const Case cases[] = {
        {{BW_RENDER_TOOL, "--notes", NOTES, "--out", "x.wav"}, "x.wav"},
        {{BW_RENDER_TOOL, "--plugin", "--notes", NOTES, "--out", "x.wav", "--save-state",
          "x.state"},
         "x.state"},
        {{BW_SNAPSHOT_TOOL, "--out", "y.png"}, "y.png"},
        {{BW_GUI_HOST_TOOL, BW_MODULE_PATH, "--screenshot", "y.png", "--idle", "0"}, "y.png"},
        {{BW_PAINTER_SHEET_TOOL, "z.png"}, "z.png"},
        {{BW_SPRITE_SHEET_TOOL, "z.png"}, "z.png"},
        {{BW_TEXT_SAMPLE_TOOL, "z.png"}, "z.png"},
        {{BW_PAINTER_SHEET_TOOL}, "out/painters/sheet.png"},
        {{BW_ARTWORK_TOOL, "."}, "faceplate@1x.png"},
        {{BW_RENDER_PRESETS_TOOL, "out", "Pad/Amber Glass"}, "out"},
        // The folder the tool runs in is the store, and one of the store's folders.
        {{BW_SNAPSHOT_TOOL, "--store", ".", "--out", "New2.preset"}, "New2.preset", 1},
        {{BW_SNAPSHOT_TOOL, "--store", "..", "--out", "New2.preset"}, "New2.preset", 1},
        // Two outputs on one new file, one by a link to the folder.
        {{BW_RENDER_TOOL, "--plugin", "--notes", NOTES, "--out", "x.wav", "--save-state",
          "/proc/self/cwd/x.wav"},
         "x.wav",
         1},
    };
    for (const Case& c : cases) {
        std::string shallow_err;
        for (const bool deep : {false, true}) {
            fl::testing::TempFolder temp;
            // One step down at least, so that ".." is the test's own folder.
            const size_t depth = deep ? 4200 : temp.path().string().size();
            const Finished r =
                finish(start_in(temp.path(), temp.path(), c.args,
                                {.env = {"APPDATA=" + (temp.path() / "appdata").string()},
                                 .display = fl::testing::xvfb_display(),
                                 .deep = depth}),
                       temp.path());
            SCOPED_TRACE(fs::path(c.args[0]).filename().string() + " " + c.written +
                         (deep ? " deep" : " one step down"));
            EXPECT_EQ(r.signal, 0) << r.err;
            EXPECT_EQ(r.status, c.status) << r.err;
            // The folder the tool ran in, a step at a time.
            int dir = ::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            size_t steps = 0;
            for (int sub;
                 (sub = ::openat(dir, DEEP_STEP.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) >= 0;
                 ++steps) {
                ::close(dir);
                dir = sub;
            }
            if (deep) {
                EXPECT_GT(temp.path().string().size() + steps * (DEEP_STEP.size() + 1), 4096u);
            }
            struct stat st {};
            EXPECT_EQ(::fstatat(dir, c.written.c_str(), &st, 0) == 0, c.status == 0) << r.err;
            if (c.status != 0) {
                EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
                if (deep) {
                    EXPECT_EQ(r.err, shallow_err);
                }
                shallow_err = r.err;
            }
            ::close(dir);
            const int top = ::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            remove_all_at(top);
            ::close(top);
        }
    }
}

// A shell loop of gui host runs stops at an interruption, as for any tool killed by it: the
// shell goes on only after a child that ended by itself.
TEST(GuiHostInAShellLoop, StopsAtAnInterruption) {
    fl::testing::TempFolder temp;
    const fs::path run = temp.path() / "run";
    fs::create_directory(run);
    make_fixtures(run);
    const pid_t pid = start_in(
        run, temp.path(),
        {"/bin/bash", "-c",
         "for i in 1 2 3; do echo $i >> runs; rm -f shot.png; \"$0\" \"$1\" --events shot-wait.ev; "
         "done",
         BW_GUI_HOST_TOOL, BW_MODULE_PATH},
        {.display = fl::testing::xvfb_display(), .own_group = true});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(run / "shot.png") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // As a terminal's interrupt key does: to the whole job.
    ::kill(-pid, SIGINT);
    const auto waited =
        fl::testing::wait_or_kill(pid, std::chrono::steady_clock::now() + std::chrono::seconds(20));
    ::kill(-pid, SIGKILL);
    ASSERT_TRUE(waited) << "the loop went on";
    EXPECT_TRUE(WIFSIGNALED(*waited) && WTERMSIG(*waited) == SIGINT) << *waited;
    EXPECT_EQ(fl::testing::read_file(run / "runs"), "1\n");
}

const std::string PLUGIN_PRESETS = "appdata/Quillo Labs/Brindlewax/Presets";
const std::vector<std::string> PLUGIN_FOLDER_IN_RUN = {"APPDATA=appdata"};

// No output lands on a preset the run's editor lists or may save, whatever its script does; a
// script's file words are held to the command line's rules; and a refusal comes before any
// work and leaves the folder as it was, no folder made.
const Row PRESET_AND_REFUSAL_ROWS[] = {
    {"SnapshotOutIsAPresetTheScriptSaves",
     BW_SNAPSHOT_TOOL,
     {"--store", "store", "--events", "save.ev", "--out", "store/Test.preset"},
     1,
     "--out \"store/Test.preset\" names a preset of the --store folder \"store\""},
    {"SnapshotOutIsAPresetNameInAStoreFolder",
     BW_SNAPSHOT_TOOL,
     {"--store", "store", "--out", "store/Pads/New.preset"},
     1,
     "--out \"store/Pads/New.preset\" names a preset of the --store folder \"store\""},
    {"SnapshotOutIsAPresetOfThePluginsOwnFolder",
     BW_SNAPSHOT_TOOL,
     {"--out", PLUGIN_PRESETS + "/Warm.preset"},
     1,
     "--out \"" + PLUGIN_PRESETS +
         "/Warm.preset\" names a preset of the plug-in's preset folder \"" + PLUGIN_PRESETS + "\"",
     1,
     {},
     {},
     {},
     {},
     {},
     PLUGIN_FOLDER_IN_RUN},
    {"SnapshotOutBesideTheStoresPresets",
     BW_SNAPSHOT_TOOL,
     {"--store", "store", "--out", "store/Pads/w.png"},
     0,
     "",
     0,
     {},
     {"store/Pads/w.png"}},
    {"GuiHostScreenshotIsAPresetOfThePluginsOwnFolder",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--screenshot", PLUGIN_PRESETS + "/Warm.preset"},
     1,
     "--screenshot \"" + PLUGIN_PRESETS +
         "/Warm.preset\" names a preset of the plug-in's preset folder \"" + PLUGIN_PRESETS + "\"",
     1,
     {},
     {},
     {},
     {},
     {},
     PLUGIN_FOLDER_IN_RUN},
    {"GuiHostScreenshotIsAPresetTheScriptSaves",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--events", "save.ev", "--screenshot", PLUGIN_PRESETS + "/Test.preset"},
     1,
     "--screenshot \"" + PLUGIN_PRESETS +
         "/Test.preset\" names a preset of the plug-in's preset folder \"" + PLUGIN_PRESETS + "\"",
     1,
     {},
     {},
     {},
     {},
     {},
     PLUGIN_FOLDER_IN_RUN},
    {"GuiHostScriptScreenshotIsAPresetOfThePluginsOwnFolder",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--events", "shot-preset.ev"},
     1,
     "\"shot-preset.ev\" line 1: screenshot \"" + PLUGIN_PRESETS +
         "/Kept.preset\" names a preset of the plug-in's preset folder \"" + PLUGIN_PRESETS + "\"",
     1,
     {},
     {},
     {},
     {},
     {},
     PLUGIN_FOLDER_IN_RUN},
    // A preset of the plug-in's folder or of the store by another of its names: the file a link
    // there leads to, a second hard link, a path through "..".
    {"GuiHostScreenshotIsTheFileOfAPluginPresetLink",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--screenshot", "elsewhere/real.txt"},
     1,
     "--screenshot \"elsewhere/real.txt\" names a preset of the plug-in's preset folder \"" +
         PLUGIN_PRESETS + "\"",
     1,
     {},
     {},
     {},
     {},
     {},
     PLUGIN_FOLDER_IN_RUN},
    {"GuiHostScreenshotIsASecondNameOfAPluginPreset",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--screenshot", "elsewhere/warm.png"},
     1,
     "--screenshot \"elsewhere/warm.png\" names a preset of the plug-in's preset folder \"" +
         PLUGIN_PRESETS + "\"",
     1,
     {},
     {},
     {},
     {},
     {},
     PLUGIN_FOLDER_IN_RUN},
    {"GuiHostScriptScreenshotIsASecondNameOfAPluginPreset",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--events", "shot-warm.ev"},
     1,
     "\"shot-warm.ev\" line 1: screenshot \"elsewhere/warm.png\" names a preset of the plug-in's "
     "preset folder \"" +
         PLUGIN_PRESETS + "\"",
     1,
     {},
     {},
     {},
     {},
     {},
     PLUGIN_FOLDER_IN_RUN},
    {"GuiHostScreenshotReachesThePluginsFolderThroughDotDot",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--screenshot", "elsewhere/../" + PLUGIN_PRESETS + "/New.preset"},
     1,
     "--screenshot \"elsewhere/../" + PLUGIN_PRESETS +
         "/New.preset\" names a preset of the plug-in's preset folder \"" + PLUGIN_PRESETS + "\"",
     1,
     {},
     {},
     {},
     {},
     {},
     PLUGIN_FOLDER_IN_RUN},
    {"SnapshotOutIsTheFileOfAPluginPresetLink",
     BW_SNAPSHOT_TOOL,
     {"--out", "elsewhere/real.txt"},
     1,
     "--out \"elsewhere/real.txt\" names a preset of the plug-in's preset folder \"" +
         PLUGIN_PRESETS + "\"",
     1,
     {},
     {},
     {},
     {},
     {},
     PLUGIN_FOLDER_IN_RUN},
    {"SnapshotOutIsASecondNameOfAPluginPreset",
     BW_SNAPSHOT_TOOL,
     {"--store", "store", "--out", "elsewhere/warm.png"},
     1,
     "--out \"elsewhere/warm.png\" names a preset of the plug-in's preset folder \"" +
         PLUGIN_PRESETS + "\"",
     1,
     {},
     {},
     {},
     {},
     {},
     PLUGIN_FOLDER_IN_RUN},
    {"SnapshotOutIsASecondNameOfAStorePreset",
     BW_SNAPSHOT_TOOL,
     {"--store", "store", "--out", "elsewhere/pad.png"},
     1,
     "--out \"elsewhere/pad.png\" is the file that --store reads"},
    {"GuiHostScriptScreenshotIsBlank",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--events", "shot-blank.ev"},
     1,
     "\"shot-blank.ev\" line 1: screenshot \" \" is not a file name"},
    {"SnapshotScriptDropsAnEmptyName",
     BW_SNAPSHOT_TOOL,
     {"--events", "drop-empty.ev", "--out", "x.png"},
     1,
     "\"drop-empty.ev\" line 1: drop \"\" is not a file name"},
    {"GuiHostScriptDropsStandardInput",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--events", "drop-stdin.ev"},
     1,
     "\"drop-stdin.ev\" line 1: drop \"-\" is standard input, which cannot be dropped: name a "
     "file"},
    // Unwritable folders and refused names, for each tool that writes, before any work.
    {"GuiHostInAReadOnlyFolderBeforeTheWindow",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--screenshot", "x.png"},
     1,
     "cannot write \"x.png\": Read-only file system",
     1,
     {},
     {},
     {},
     {},
     WriteTrouble::read_only_folder},
    {"RenderPresetsInAReadOnlyFolderBeforeTheFirstRender",
     BW_RENDER_PRESETS_TOOL,
     {"."},
     1,
     "cannot write \"./00 Bass - Cellar Door.wav\": Read-only file system",
     1,
     {},
     {},
     {},
     {},
     WriteTrouble::read_only_folder},
    {"RenderPresetsIntoAFile",
     BW_RENDER_PRESETS_TOOL,
     {"afile"},
     1,
     "cannot make the folder \"afile\": Not a directory"},
    {"SpriteSheetInAReadOnlyFolder",
     BW_SPRITE_SHEET_TOOL,
     {"x.png"},
     1,
     "cannot write \"x.png\": Read-only file system",
     1,
     {},
     {},
     {},
     {},
     WriteTrouble::read_only_folder},
    {"SpriteSheetFolderNameMakesNoFolder",
     BW_SPRITE_SHEET_TOOL,
     {"newdir/"},
     1,
     "cannot write \"newdir/\": it is a folder"},
    // A new folder's ".." is the folder it would be made in: "new/../store" is the store and
    // "new/../afile" a file, neither in a new folder, and "new/b/../x" needs only "new".
    {"SpriteSheetNewFolderUpToAFolderMakesNoFolder",
     BW_SPRITE_SHEET_TOOL,
     {"newQ/../store"},
     1,
     "cannot write \"newQ/../store\": it is a folder"},
    {"PainterSheetNewFolderUpToAFolderMakesNoFolder",
     BW_PAINTER_SHEET_TOOL,
     {"newQ/../store"},
     1,
     "cannot write \"newQ/../store\": it is a folder"},
    {"RenderPresetsNewFolderUpToAFileMakesNoFolder",
     BW_RENDER_PRESETS_TOOL,
     {"newR/../afile"},
     1,
     "cannot make the folder \"newR/../afile\": Not a directory"},
    {"SpriteSheetMakesOnlyTheFoldersItNeeds",
     BW_SPRITE_SHEET_TOOL,
     {"newA/newB/../s.png"},
     0,
     "",
     0,
     "newA/newB/../s.png: ",
     {"newA", "newA/s.png"},
     {},
     {{"newA/s.png", "\x89PNG"}}},
    {"PainterSheetInAReadOnlyFolder",
     BW_PAINTER_SHEET_TOOL,
     {"x.png"},
     1,
     "cannot write \"x.png\": Read-only file system",
     1,
     {},
     {},
     {},
     {},
     WriteTrouble::read_only_folder},
    {"TextSampleFolderNameMakesNoFolder",
     BW_TEXT_SAMPLE_TOOL,
     {"newdir/."},
     1,
     "cannot write \"newdir/.\": it is a folder"},
};

INSTANTIATE_TEST_SUITE_P(PresetsAndRefusals, ToolRow, ::testing::ValuesIn(PRESET_AND_REFUSAL_ROWS),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
