// Every tool's statuses by one rule: a command line that is wrong ends with status 2 and one
// line ending "(see --help)", before any work; a run that fails ends with status 1 and no such
// hint. A blank file or folder word is a wrong command line too, and nothing is written
// anywhere for it: the runs that show it see every folder but their own as read-only, in a
// mount namespace of the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/mount.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bw-test-support/child.hpp"
#include "bw-test-support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using fl::testing::read_file;

// Exit statuses of a child that could not be confined, or found itself not confined.
constexpr int NO_NAMESPACE = 120;
constexpr int NOT_CONFINED = 121;

bool write_text(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool done = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return done;
}

int set_mount_attr(const char* path, unsigned flags, uint64_t set, uint64_t clear) {
    mount_attr attr{};
    attr.attr_set = set;
    attr.attr_clr = clear;
    return static_cast<int>(
        ::syscall(SYS_mount_setattr, AT_FDCWD, path, flags, &attr, sizeof attr));
}

// From here on, in this process only, every mount is read-only but `writable`.
bool confine_writes(const fs::path& writable) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWNS) != 0) {
        // Not allowed to as this user: as root of a user namespace of its own.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        write_text("/proc/self/setgroups", "deny");
        if (!write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    }
    const char* w = writable.c_str();
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(w, w, nullptr, MS_BIND, nullptr) == 0 &&
           set_mount_attr("/", AT_RECURSIVE, MOUNT_ATTR_RDONLY, 0) == 0 &&
           set_mount_attr(w, 0, 0, MOUNT_ATTR_RDONLY) == 0;
}

struct Ended {
    int status = -1;  // -1: ended by a signal, or killed
    std::string err;
};

// Runs args in cwd with no display, its standard error kept in logs; confined, only cwd may
// be written.
Ended run(const fs::path& cwd, const fs::path& logs, const std::vector<std::string>& args,
          bool confined) {
    const std::string err = (logs / "stderr").string();
    std::vector<char*> argv = fl::testing::exec_words(args);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Opened before the log's folder turns read-only.
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int none = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (confined && !confine_writes(cwd)) ::_exit(NO_NAMESPACE);
        if (confined && ::access("/", W_OK) == 0) ::_exit(NOT_CONFINED);
        if (e < 0 || none < 0 || ::dup2(none, 0) < 0 || ::dup2(none, 1) < 0 || ::dup2(e, 2) < 0 ||
            ::chdir(cwd.c_str()) != 0 || ::unsetenv("DISPLAY") != 0)
            ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    Ended ended;
    std::string where;
    const auto waited = fl::testing::wait_or_kill(
        pid, std::chrono::steady_clock::now() + std::chrono::seconds(120), &where);
    if (!waited) {
        ended.err = read_file(err) + "(killed: it did not end)\n" + where;
        return ended;
    }
    const int status = *waited;
    ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ended.err = read_file(err);
    return ended;
}

std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        names.push_back(e.path().lexically_relative(folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

size_t lines(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

const std::string SEE_HELP = " (see --help)";

struct Row {
    std::string tool;  // the binary
    std::vector<std::string> args;
    int status;
    std::string says;  // the first line of standard error after "TOOL: "
    size_t lines = 1;  // an unknown factory preset lists the names there are
};

// The folder each run starts in.
struct RunFolder {
    fl::testing::TempFolder temp;
    fs::path run = temp.path() / "run";
    RunFolder() {
        fs::create_directory(run);
        fl::testing::write_file(run / "p.preset", "name = Kept\np0 = 0.5\n");
        fl::testing::write_file(run / "afile", "not a folder");
    }
};

// Runs the row and holds it to the rule; answers false when the run could not be confined.
bool holds_to_the_rule(const Row& row, bool confined) {
    const RunFolder folder;
    const std::vector<std::string> before = listing(folder.run);
    std::vector<std::string> args = {row.tool};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const Ended r = run(folder.run, folder.temp.path(), args, confined);
    if (r.status == NO_NAMESPACE) return false;
    std::string shown;
    for (const std::string& a : row.args) shown += " [" + a + "]";
    SCOPED_TRACE(fs::path(row.tool).filename().string() + shown);
    EXPECT_NE(r.status, NOT_CONFINED) << "the root folder could be written";
    EXPECT_EQ(r.status, row.status) << r.err;
    const std::string tool = fs::path(row.tool).filename().string();
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), tool + ": " + row.says);
    EXPECT_EQ(lines(r.err), row.lines) << r.err;
    const bool hint = r.err.ends_with(SEE_HELP + "\n");
    EXPECT_EQ(hint, row.status == 2) << r.err;
    if (row.status == 2) {
        // One hint, at the end, and refused before any work: the folder as it was.
        EXPECT_EQ(r.err.find(SEE_HELP), r.err.size() - SEE_HELP.size() - 1);
        EXPECT_EQ(listing(folder.run), before);
    }
    return true;
}

const char* const SNAPSHOT = BW_SNAPSHOT_TOOL;
const char* const RENDER = BW_RENDER_TOOL;
const char* const GUI_HOST = BW_GUI_HOST_TOOL;
const char* const LIFECYCLE = BW_LIFECYCLE_HOST_TOOL;
const char* const MODULE = BW_MODULE_PATH;

TEST(ToolStatus, AWrongCommandLineIsTwoAndAFailedRunIsOne) {
    const std::string factory = "no factory preset \"Nope\"; there are";
    const Row rows[] = {
        // Numbers out of range, and ids and names there are not.
        {RENDER,
         {"--out", "x.wav", "--rate", "1"},
         2,
         "the sample rate 1 Hz is below the lowest supported rate of 88.9 Hz" + SEE_HELP},
        {RENDER, {"--out", "x.wav", "--set", "999=1"}, 2, "no parameter has the id 999" + SEE_HELP},
        {RENDER,
         {"--out", "x.wav", "--plugin", "--automate", "999:0:1"},
         2,
         "no parameter has the id 999" + SEE_HELP},
        {RENDER, {"--out", "x.wav", "--factory", "Nope"}, 2, factory, 7},
        {SNAPSHOT, {"--out", "x.png", "--factory", "Nope"}, 2, factory, 7},
        {GUI_HOST, {MODULE, "--factory", "Nope"}, 2, factory, 7},
        {BW_RENDER_PRESETS_TOOL, {"out", "Nope"}, 2, factory, 7},
        {SNAPSHOT,
         {"--out", "x.png", "--scale", "5"},
         2,
         "--scale 5 is not a scale from 0.25 to 4" + SEE_HELP},
        {GUI_HOST,
         {MODULE, "--idle", "601"},
         2,
         "--idle 601 is not a time from 0 to 600 s" + SEE_HELP},
        {BW_PATCH_TOOL,
         {"--seed", "-1"},
         2,
         "\"-1\" is not a seed: N from 0 to 4294967295" + SEE_HELP},
        // The lifecycle host reads its count as the other tools read numbers.
        {LIFECYCLE, {MODULE, "cycles", "2x"}, 2, "cycles 2x is not a number" + SEE_HELP},
        {LIFECYCLE, {MODULE, "cycles", "1e1x"}, 2, "cycles 1e1x is not a number" + SEE_HELP},
        {LIFECYCLE,
         {MODULE, "cycles", "99999999999999999999"},
         2,
         "cycles 99999999999999999999 is not a count from 1 to 100000" + SEE_HELP},
        {LIFECYCLE,
         {MODULE, "cycles", "-1"},
         2,
         "cycles -1 is not a count from 1 to 100000" + SEE_HELP},
        {LIFECYCLE,
         {MODULE, "cycles", "0"},
         2,
         "cycles 0 is not a count from 1 to 100000" + SEE_HELP},
        {LIFECYCLE, {MODULE, "nope"}, 2, "unknown case \"nope\"" + SEE_HELP},
        // Empty module paths.
        {GUI_HOST, {""}, 2, "MODULE \"\" is not a file name" + SEE_HELP},
        {RENDER,
         {"--out", "x.wav", "--plugin", ""},
         2,
         "--plugin \"\" is not a file name" + SEE_HELP},
        {LIFECYCLE, {"", "cycles", "1"}, 2, "MODULE \"\" is not a file name" + SEE_HELP},
        {GUI_HOST,
         {MODULE, "--screenshot", ""},
         2,
         "--screenshot \"\" is not a file name" + SEE_HELP},
        {SNAPSHOT, {"--out", ""}, 2, "--out \"\" is not a file name" + SEE_HELP},
        {GUI_HOST,
         {MODULE, "--preset", "-", "--events", "-"},
         2,
         "--preset and --events both read standard input" + SEE_HELP},
        {BW_PARAMS_TOOL, {"-1"}, 2, "unexpected word \"-1\"" + SEE_HELP},
        {BW_TEXT_SAMPLE_TOOL, {"a.png", "b.png"}, 2, "unexpected word \"b.png\"" + SEE_HELP},
        {BW_PAINTER_SHEET_TOOL, {"--size", "2"}, 2, "unknown option --size" + SEE_HELP},
        {BW_ARTWORK_TOOL, {"--bogus"}, 2, "unknown option --bogus" + SEE_HELP},
        // Runs that fail: the files named, the display, the folders.
        {SNAPSHOT,
         {"--out", "x.png", "--preset", "missing.preset"},
         1,
         "cannot read \"missing.preset\": No such file or directory"},
        {RENDER,
         {"--out", "x.wav", "--preset", "missing.preset"},
         1,
         "cannot read \"missing.preset\": No such file or directory"},
        {GUI_HOST, {MODULE}, 1, "cannot open the X display: DISPLAY is not set"},
        {BW_ARTWORK_TOOL,
         {"nodir"},
         1,
         "cannot write \"nodir/faceplate@1x.png\": the folder \"nodir\" does not exist"},
        {BW_SPRITE_SHEET_TOOL,
         {"afile/x.png"},
         1,
         "cannot write \"afile/x.png\": \"afile\" is not a folder"},
        {BW_RENDER_PRESETS_TOOL, {"afile"}, 1, "cannot make the folder \"afile\": Not a directory"},
        // Words missing from the command line.
        {LIFECYCLE, {MODULE, "cycles"}, 2, "cycles needs a count N from 1 to 100000" + SEE_HELP},
        {LIFECYCLE, {MODULE}, 2, "a module and a case are needed" + SEE_HELP},
        {LIFECYCLE, {}, 2, "a module and a case are needed" + SEE_HELP},
        {BW_PATCH_TOOL, {}, 2, "--seed N is required (N from 0 to 4294967295)" + SEE_HELP},
    };
    for (const Row& row : rows) holds_to_the_rule(row, false);
}

// The lifecycle host reads its whole command line before it opens the module: each wrong word
// is said alike with a module that is missing, the build's own, or a copy of it watched for
// any open, which none of the runs makes.
TEST(ToolStatus, TheLifecycleHostRefusesAWrongWordBeforeItOpensTheModule) {
    const fl::testing::TempFolder temp;
    const fs::path watched = temp.path() / "watched.clap";
    fs::copy_file(MODULE, watched);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0) << std::strerror(errno);
    ASSERT_GE(::inotify_add_watch(watch, watched.c_str(), IN_OPEN), 0) << std::strerror(errno);
    struct Wrong {
        std::vector<std::string> words;  // after the module
        std::string says;
    };
    const std::string count = "a count from 1 to 100000";
    const Wrong wrongs[] = {
        {{"bogus-case"}, "unknown case \"bogus-case\""},
        {{}, "a module and a case are needed"},
        {{"cycles"}, "cycles needs a count N from 1 to 100000"},
        {{"cycles", "2x"}, "cycles 2x is not a number"},
        {{"cycles", "0"}, "cycles 0 is not " + count},
        {{"cycles", "-1"}, "cycles -1 is not " + count},
        {{"cycles", "100001"}, "cycles 100001 is not " + count},
        {{"fork-exit", "extra"}, "unexpected word \"extra\""},
        {{"cycles", "1", "extra"}, "unexpected word \"extra\""},
    };
    for (const std::string& module :
         {std::string("missing.clap"), std::string(MODULE), watched.string()})
        for (const Wrong& w : wrongs) {
            Row row{LIFECYCLE, {module}, 2, w.says + SEE_HELP};
            row.args.insert(row.args.end(), w.words.begin(), w.words.end());
            holds_to_the_rule(row, false);
            alignas(inotify_event) char events[4096];
            EXPECT_LT(::read(watch, events, sizeof events), 0)
                << module << " was opened for: " << w.says;
        }
    ::close(watch);
}

// Joined to a file name, "" would name the root folder and " " a folder nobody meant: every
// file and folder word is refused blank, and the run writes nowhere.
TEST(ToolStatus, ABlankFileOrFolderWordWritesNothingAnywhere) {
    struct Word {
        std::string tool;
        std::vector<std::string> before;  // the words before the blank one
        std::string what;                 // as the refusal names it
        std::vector<std::string> after = {};
        std::string kind = "a file name";
    };
    const std::string folder = "a folder name";
    const Word words[] = {
        {SNAPSHOT, {"--out"}, "--out"},
        {SNAPSHOT, {"--out", "x.png", "--state"}, "--state"},
        {SNAPSHOT, {"--out", "x.png", "--preset"}, "--preset"},
        {SNAPSHOT, {"--out", "x.png", "--events"}, "--events"},
        {SNAPSHOT, {"--out", "x.png", "--store"}, "--store", {}, folder},
        {RENDER, {"--out"}, "--out"},
        {RENDER, {"--out", "x.wav", "--preset"}, "--preset"},
        {RENDER, {"--out", "x.wav", "--plugin"}, "--plugin"},
        {RENDER, {"--out", "x.wav", "--plugin", "--save-state"}, "--save-state"},
        {RENDER, {"--out", "x.wav", "--plugin", "--load-state"}, "--load-state"},
        {BW_RENDER_PRESETS_TOOL, {}, "OUT_FOLDER", {}, folder},
        {BW_ARTWORK_TOOL, {}, "PNG_FOLDER", {}, folder},
        {BW_ARTWORK_TOOL, {"--preview", "."}, "EMBEDDING_SOURCE"},
        {GUI_HOST, {}, "MODULE"},
        {GUI_HOST, {MODULE, "--events"}, "--events"},
        {GUI_HOST, {MODULE, "--screenshot"}, "--screenshot"},
        {GUI_HOST, {MODULE, "--preset"}, "--preset"},
        {LIFECYCLE, {}, "MODULE", {"cycles", "1"}},
        {LIFECYCLE, {}, "MODULE", {"exit-editor-open"}},
        {BW_PAINTER_SHEET_TOOL, {}, "FILE.png"},
        {BW_SPRITE_SHEET_TOOL, {}, "FILE.png"},
        {BW_TEXT_SAMPLE_TOOL, {}, "FILE.png"},
    };
    for (const Word& w : words)
        for (const std::string blank : {"", " "}) {
            Row row{w.tool, w.before, 2, w.what + " \"" + blank + "\" is not " + w.kind + SEE_HELP};
            row.args.push_back(blank);
            row.args.insert(row.args.end(), w.after.begin(), w.after.end());
            if (!holds_to_the_rule(row, true))
                GTEST_SKIP() << "no mount namespace of its own for the test: cannot show that "
                                "nothing is written outside its folder";
        }
}

}  // namespace
