// The module through a host's whole life, played by the lifecycle host tool on
// this process's Xvfb: teardown from the host's global at exit, X errors at
// exit, a fork while the fonts warm up, and many load cycles.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bw-test-support/child.hpp"
#include "bw-test-support/temp_folder.hpp"
#include "bw-test-support/xvfb.hpp"

namespace {

namespace fs = std::filesystem;

struct HostRun {
    int status = -1;  // exit status; -1 for a signal or a kill
    std::string out, err;
};

// The lifecycle host with these arguments and extra environment, its files in `dir`;
// killed after `limit`, ten times what the run takes at most on a machine with
// nothing else to do. A module other than the build's is named as from `dir`.
HostRun run_host(const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const fs::path& dir, std::chrono::seconds limit = std::chrono::seconds(120),
                 const std::string& module = BW_MODULE_PATH) {
    std::vector<std::string> text = {BW_LIFECYCLE_HOST_TOOL, module};
    text.insert(text.end(), args.begin(), args.end());
    std::vector<char*> argv = fl::testing::exec_words(text);
    std::vector<std::string> given = env;
    given.push_back("DISPLAY=" + fl::testing::xvfb_display());
    const std::vector<std::string> env_text = fl::testing::environment_over(given);
    std::vector<char*> envp = fl::testing::exec_words(env_text);

    const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (module != BW_MODULE_PATH) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    HostRun run;
    if (spawned != 0) {
        run.err = "could not start the lifecycle host";
        return run;
    }
    std::string where;
    const auto waited =
        fl::testing::wait_or_kill(pid, std::chrono::steady_clock::now() + limit, &where);
    const bool killed = !waited;
    if (waited && WIFEXITED(*waited)) run.status = WEXITSTATUS(*waited);
    const auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    run.out = read(out);
    run.err = read(err) + (killed ? "(killed: it did not end)\n" + where : "");
    return run;
}

// A temporary folder for one run's output and files.
class HostLifecycle : public ::testing::Test {
protected:
    fl::testing::TempFolder temp{"bw-lifecycle"};
    const fs::path dir = temp.path();

    // Ends with status 0, says it got to the end, and no sanitizer spoke.
    void expect_clean(const HostRun& run, const std::string& done) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("brindlewax-lifecycle-host: " + done + " done"), std::string::npos)
            << run.err;
        for (const char* bad : {"Sanitizer", "runtime error", "Xlib:"})
            EXPECT_EQ(run.err.find(bad), std::string::npos) << run.err;
    }
};

// A host's global object tears the plug-in down after exit() has begun, when
// the module's own exit-time destructors have already run.
class HostAtExit : public HostLifecycle, public ::testing::WithParamInterface<const char*> {};
TEST_P(HostAtExit, TearsThePlugInDownAndUnloadsTheModule) {
    expect_clean(run_host({GetParam()}, {}, dir), GetParam());
}
INSTANTIATE_TEST_SUITE_P(Cases, HostAtExit,
                         ::testing::Values("exit-editor-open", "exit-editor-closed",
                                           "exit-x-error-open", "exit-x-error-closed"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The host forks as soon as the editor is open, while the system's fonts are
// still being read (fontconfig with no cache), and the child calls exit(),
// which tears the host down: it must end, within the lifecycle host's 60 s.
class HostFork : public HostLifecycle, public ::testing::WithParamInterface<const char*> {};
TEST_P(HostFork, ChildEndsWhileTheFontsWarmUp) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator keeps its locks across fork: a child forked while
    // the warm-up allocates hangs in it, whatever the module does.
    GTEST_SKIP() << "the sanitizer's allocator is not fork-safe";
#endif
    fs::create_directory(dir / "cache");
    std::ofstream(dir / "fonts.conf")
        << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
           "  <dir>/usr/share/fonts</dir>\n  <dir>/usr/local/share/fonts</dir>\n"
           "  <cachedir>"
        << (dir / "cache").string() << "</cachedir>\n</fontconfig>\n";
    const HostRun run =
        run_host({GetParam()}, {"FONTCONFIG_FILE=" + (dir / "fonts.conf").string()}, dir);
    expect_clean(run, GetParam());
    EXPECT_NE(run.err.find("brindlewax-lifecycle-host: fork child done"), std::string::npos)
        << run.err;
}
// The child's exit, or its text, waits for the parent's warm-up, which the
// child does not have.
INSTANTIATE_TEST_SUITE_P(WhileFontsWarmUp, HostFork,
                         ::testing::Values("fork-exit", "fork-draw-exit"), [](const auto& info) {
                             return std::string(info.index == 0 ? "exit" : "draw_cjk_then_exit");
                         });

// Thirty cycles of load, play, editor, unload leave nothing behind: threads,
// descriptors and mapped fonts as after the first, memory within 2 MB.
TEST_F(HostLifecycle, ThirtyLoadCyclesLeaveNothingBehind) {
    // About 10 s under the address sanitizer on an idle machine, over 120 s on a busy one.
    const HostRun run = run_host({"cycles", "30"}, {}, dir, std::chrono::seconds(540));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("cycle 30:"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
}

// The first cycle warms up: two cycles have no growth to tell, and the report says so.
TEST_F(HostLifecycle, TwoCyclesSayTheyMeasureNoGrowth) {
    const HostRun run = run_host({"cycles", "2"}, {}, dir, std::chrono::seconds(120));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("cycle  2:"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("memory growth: not measured, it needs 3 cycles or more\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("from cycle 2 to 2"), std::string::npos) << run.out;
}

// A bare module name is the file in the current folder, not a library on the loader's path.
TEST_F(HostLifecycle, ABareModuleNameIsAFileInTheCurrentFolder) {
    fs::create_symlink(BW_MODULE_PATH, dir / "here.clap");
    const HostRun run = run_host({"cycles", "1"}, {}, dir, std::chrono::seconds(120), "here.clap");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("cycle  1:"), std::string::npos) << run.out << run.err;
}

}  // namespace
