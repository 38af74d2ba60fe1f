// A child that hangs is reported where it hangs before it is killed, so that a failure from a
// hang says what the child was doing.
#include "bw-test-support/child.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "bw-test-support/temp_folder.hpp"

namespace {

using namespace std::chrono_literals;

// Forks a child that blocks reading a pipe nobody writes; execs `program` first when given.
pid_t blocked_child(const char* program) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[0], 0);
        if (program != nullptr) ::execl(program, program, nullptr);
        char c = 0;
        (void)::read(0, &c, 1);
        ::_exit(1);
    }
    // The write end stays open in the test, so the read waits for good.
    ::close(fds[0]);
    return pid;
}

// Waits until the child sleeps in the kernel, so that the report has settled.
void sleeping(pid_t pid) {
    for (int i = 0; i < 6000; ++i) {
        const std::string stat = fl::testing::read_file("/proc/" + std::to_string(pid) + "/stat");
        const size_t paren = stat.rfind(')');
        if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'S') return;
        std::this_thread::sleep_for(10ms);
    }
}

TEST(HangReport, SaysWhichProgramWaitsInWhichCallAndKillsIt) {
    struct Case {
        const char* program;  // none: the test binary's own copy, before any exec
        std::string names;
    };
    const Case cases[] = {
        {nullptr, "still the test binary, before its exec"},
        {"/bin/cat", "running /usr/bin/cat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        const pid_t pid = blocked_child(c.program);
        ASSERT_GT(pid, 0);
        sleeping(pid);
        std::string report;
        const auto waited =
            fl::testing::wait_or_kill(pid, std::chrono::steady_clock::now() + 200ms, &report);
        EXPECT_FALSE(waited);
        EXPECT_NE(report.find(c.names), std::string::npos) << report;
        EXPECT_NE(report.find("state S (sleeping)"), std::string::npos) << report;
        EXPECT_NE(report.find("in read (0)"), std::string::npos) << report;
        // Reaped: the pid is no child of the test any more.
        EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
        if (::access("/usr/bin/gdb", X_OK) == 0) {
            EXPECT_NE(report.find("#0 "), std::string::npos) << report;
        }
    }
}

// A child's own children are reported under it: a shell's command, a tool's forked child.
TEST(HangReport, NamesTheChildrenOfTheChild) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::execl("/bin/sh", "sh", "-c", "sleep 600; exit 3", nullptr);
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    // Until the shell has started its sleep.
    std::string report;
    for (int i = 0; i < 6000 && report.find("running /usr/bin/sleep") == std::string::npos; ++i) {
        std::this_thread::sleep_for(10ms);
        report = fl::testing::hang_report(pid);
    }
    EXPECT_NE(report.find("its child:"), std::string::npos) << report;
    EXPECT_NE(report.find("running /usr/bin/sleep"), std::string::npos) << report;
    EXPECT_NE(report.find("nanosleep"), std::string::npos) << report;
    ::kill(-pid, SIGKILL);  // the sleep with it
    ::waitpid(pid, nullptr, 0);
}

// A child held stopped by a tracer that is no child of the test (a sanitizer's, which stops
// its process at exit) is reported with the tracer: that is where the wait is decided.
TEST(HangReport, DescribesTheTracerThatHoldsTheChild) {
    const pid_t held = blocked_child(nullptr);
    ASSERT_GT(held, 0);
    int attached[2];
    ASSERT_EQ(::pipe(attached), 0);
    const pid_t tracer = ::fork();
    if (tracer == 0) {
        const bool ok = ::ptrace(PTRACE_ATTACH, held, nullptr, nullptr) == 0 &&
                        ::waitpid(held, nullptr, __WALL) == held;
        (void)!::write(attached[1], ok ? "y" : "n", 1);
        // Blocked as the held child is, until killed: a tracer that ends lets its child go.
        int never[2];
        char c = 0;
        if (::pipe(never) == 0) (void)::read(never[0], &c, 1);
        ::_exit(0);
    }
    ASSERT_GT(tracer, 0);
    char said = 0;
    ASSERT_EQ(::read(attached[0], &said, 1), 1);
    ::close(attached[0]);
    ::close(attached[1]);
    EXPECT_EQ(said, 'y') << "the tracer could not attach";
    sleeping(tracer);
    const std::string report = fl::testing::hang_report(held);
    EXPECT_NE(report.find("state t (tracing stop), traced by " + std::to_string(tracer)),
              std::string::npos)
        << report;
    const size_t at = report.find("its tracer:");
    ASSERT_NE(at, std::string::npos) << report;
    EXPECT_NE(report.find("process " + std::to_string(tracer), at), std::string::npos) << report;
    EXPECT_NE(report.find("in read (0)", at), std::string::npos) << report;
    ::kill(tracer, SIGKILL);
    ::waitpid(tracer, nullptr, 0);
    ::kill(held, SIGKILL);
    ::waitpid(held, nullptr, 0);
}

}  // namespace
