#include "frescoline-host-native/zenity_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "fake_zenity.hpp"

using namespace fl;
using namespace fl::testing;
using End = ZenityReply::End;

namespace {

ZenityReply run_to_end(const FakeZenity& fake) {
    auto started = ZenityProcess::start(fake.launch(), {"--entry"});
    if (!started) return {End::failed, "not started: " + started.error_message()};
    std::optional<ZenityReply> reply;
    wait_for([&] { return (reply = started.value()->poll()).has_value(); });
    return reply.value_or(ZenityReply{End::failed, "no reply"});
}

struct ReplyCase {
    ZenityPlan plan;
    End end;
    std::string text;
};

}  // namespace

TEST(ZenityProcess, RepliesByExitStatusAndOutput) {
    const ReplyCase cases[] = {
        {{"Bass\n", 0}, End::answered, "Bass"},
        {{"\n", 0}, End::answered, ""},
        {{"two\n\n", 0}, End::answered, "two\n"},
        {{"no newline", 0}, End::answered, "no newline"},
        {{"\xff\xfe\n", 0}, End::answered, "\xff\xfe"},
        {{"", 1}, End::cancelled, ""},
        {{"typed\n", 1}, End::cancelled, ""},
        {{"", 5}, End::cancelled, ""},
        {{"", 255}, End::failed, "zenity ended with status 255"},
        // A long answer is read as it comes, so zenity never blocks on a full pipe.
        {{"", 0, "flood"}, End::answered, std::string(ZENITY_OUTPUT_CAP, 'a')},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.plan.print + " exit " + std::to_string(c.plan.exit_code) + " " +
                     c.plan.mode);
        FakeZenity fake(c.plan);
        const ZenityReply reply = run_to_end(fake);
        EXPECT_EQ(reply.end, c.end);
        EXPECT_EQ(reply.text, c.text);
    }
    EXPECT_TRUE(children_of_this_process().empty());
}

TEST(ZenityProcess, StartsWithOnlyItsOwnDescriptorsAndOurDisplay) {
    // A descriptor the host forgot to mark close-on-exec.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    FakeZenity fake({"", 0, "hang"});
    auto process = ZenityProcess::start(fake.launch(), {"--entry", "--title=--help"});
    ASSERT_TRUE(process.ok()) << process.error_message();

    EXPECT_EQ(fake.argv(),
              (std::vector<std::string>{self_executable(), "--entry", "--title=--help"}));
    const std::vector<std::string> fds = fake.descriptors();
    ASSERT_EQ(fds.size(), 3u);
    EXPECT_EQ(fds[0], "0:/dev/null");
    EXPECT_TRUE(fds[1].starts_with("1:pipe:")) << fds[1];
    EXPECT_EQ(fds[2], "2:/dev/null");
    EXPECT_EQ(fake.environment().at("DISPLAY"), ":77");
    EXPECT_FALSE(process.value()->poll());
    ::close(leaked);
}

// Short of the wait after SIGKILL (about 10.5 s): what this tells apart is a drop that waits out
// the grace alone from one that waits for the wrong deadline, so it can be no wider. A drop
// takes the grace a dialog has between SIGTERM and SIGKILL and a little: under a second alone,
// up to 2.5 s on a machine busy three times over (bench/zenity prints the figures), a margin of
// 3.6 where a bound for a hang has ten.
constexpr auto DROP_LIMIT = std::chrono::milliseconds(9000);

TEST(ZenityProcess, DroppingAnOpenDialogEndsItAfterAtMostItsGrace) {
    struct Case {
        const char* mode;
        int at_least_ms;
    } cases[] = {{"hang", 0}, {"stubborn", 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        FakeZenity fake({"", 0, c.mode});
        auto process = ZenityProcess::start(fake.launch(), {"--entry"});
        ASSERT_TRUE(process.ok());
        const pid_t pid = fake.pid();
        EXPECT_FALSE(process.value()->poll());

        const auto before = std::chrono::steady_clock::now();
        process.value().reset();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - before)
                              .count();
        EXPECT_GE(took, c.at_least_ms);
        EXPECT_LT(took, DROP_LIMIT.count());
        EXPECT_FALSE(process_exists(pid));  // neither running nor a zombie
        EXPECT_TRUE(children_of_this_process().empty());
    }
}

namespace {

// Answers how many things went wrong, in a child whose SIGCHLD is ignored.
[[noreturn]] void judge_without_child_signals() {
    ::signal(SIGCHLD, SIG_IGN);
    int faults = 0;
    const ReplyCase cases[] = {
        {{"Bass\n", 0}, End::answered, "Bass"},
        {{"\n", 0}, End::answered, ""},
        {{"", 1}, End::cancelled, ""},
    };
    for (const ReplyCase& c : cases) {
        FakeZenity fake(c.plan);
        const ZenityReply reply = run_to_end(fake);
        if (reply.end != c.end || reply.text != c.text) {
            fprintf(stderr, "'%s' gave '%s'\n", c.plan.print.c_str(), reply.text.c_str());
            ++faults;
        }
    }
    {
        // Ended before _exit, which runs no destructor: its folder goes with it.
        FakeZenity hanging({"", 0, "stubborn"});
        auto process = ZenityProcess::start(hanging.launch(), {"--entry"});
        // Timed once the stand-in runs: its start-up is no part of the drop.
        const pid_t pid = hanging.pid();
        const auto before = std::chrono::steady_clock::now();
        process.value().reset();
        if (process_exists(pid)) ++faults;
        if (std::chrono::steady_clock::now() - before > DROP_LIMIT) {
            fprintf(stderr, "dropping it took longer than %lld ms\n",
                    static_cast<long long>(DROP_LIMIT.count()));
            ++faults;
        }
    }
    ::_exit(faults);
}

}  // namespace

// A host that ignores SIGCHLD has its children reaped for it: waitpid only says ECHILD.
TEST(ZenityProcess, AHostIgnoringChildSignalsIsJudgedByEndOfOutput) {
    EXPECT_EXIT(judge_without_child_signals(), ::testing::ExitedWithCode(0), "");
}

TEST(ZenityProcess, ASpawnFailureIsReportedWithItsReason) {
    auto process = ZenityProcess::start({"/nonexistent/zenity", ""}, {"--entry"});
    ASSERT_FALSE(process.ok());
    EXPECT_EQ(process.error_message(), "zenity is not installed");
    // A program that is there but can't be run says why.
    TempFolder folder;
    write_file(folder.path() / "zenity", "#!/bin/sh\n");
    process = ZenityProcess::start({(folder.path() / "zenity").string(), ""}, {"--entry"});
    ASSERT_FALSE(process.ok());
    EXPECT_EQ(process.error_message(), "Permission denied");
}

TEST(ZenityEnvironment, DisplayReplacedAndUtf8CharacterType) {
    struct Case {
        std::vector<const char*> ours;
        const char* display;
        std::vector<std::string> theirs;
    } cases[] = {
        {{"HOME=/h", "DISPLAY=:0", "LANG=de_DE.UTF-8"},
         ":5",
         {"HOME=/h", "LANG=de_DE.UTF-8", "DISPLAY=:5"}},
        {{"DISPLAY=:0", "LANG=C.utf8"}, "", {"DISPLAY=:0", "LANG=C.utf8"}},
        {{"LC_CTYPE=en_US.UTF-8", "LANG=C"}, "", {"LC_CTYPE=en_US.UTF-8", "LANG=C"}},
        // zenity refuses any non-ASCII argument under these.
        {{"LANG=C"}, "", {"LANG=C", "LC_ALL=C.UTF-8"}},
        {{"LC_ALL=POSIX", "LANG=en_US.UTF-8"}, "", {"LANG=en_US.UTF-8", "LC_ALL=C.UTF-8"}},
        {{}, ":1", {"DISPLAY=:1", "LC_ALL=C.UTF-8"}},
        {{"LC_ALL=", "LANG=fr_FR.UTF-8", "DISPLAYX=1"},
         "",
         {"LC_ALL=", "LANG=fr_FR.UTF-8", "DISPLAYX=1"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.theirs.back());
        c.ours.push_back(nullptr);
        EXPECT_EQ(zenity_environment(c.ours.data(), c.display), c.theirs);
    }
}

TEST(FindOnPath, FirstExecutableFileInTheList) {
    TempFolder a, b, c;
    write_file(a.path() / "zenity", "not executable");
    std::filesystem::create_directory(b.path() / "zenity");
    write_file(c.path() / "zenity", "#!/bin/sh\n");
    ::chmod((c.path() / "zenity").c_str(), 0755);
    const std::string list =
        ":" + a.path().string() + ":" + b.path().string() + "::" + c.path().string();
    EXPECT_EQ(find_on_path("zenity", list), (c.path() / "zenity").string());
    EXPECT_EQ(find_on_path("zenity", a.path().string() + ":" + b.path().string()), std::nullopt);
    EXPECT_EQ(find_on_path("zenity", ""), std::nullopt);
}
