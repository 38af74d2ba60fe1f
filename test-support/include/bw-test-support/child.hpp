#pragma once
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fl::testing {

// The environment of a child: `given` (NAME=VALUE), then those of `then` and of this
// process's own that name no variable already set.
std::vector<std::string> environment_over(std::vector<std::string> given,
                                          const std::vector<std::string>& then = {});

// The words as execve takes them, pointing into `words`, which must outlive the call.
std::vector<char*> exec_words(const std::vector<std::string>& words);

// What a child that did not end was doing, for the failure that follows: for it and each
// process under it, whether it is still the test binary (before its exec) or which program,
// its state and tracer, the system call and kernel wait of each thread, and each thread's
// backtrace where gdb is installed.
std::string hang_report(pid_t pid);

// Says on stderr where a child that did not end was (hang_report), then kills and reaps it.
// Answers what it said.
std::string kill_hung(pid_t pid);

// Waits for a child process until deadline, a bound for a hang only; past it the child is
// reported (kill_hung, into *report too when given) and killed. Answers its wait status;
// none when it had to be killed or the wait failed (which says why on stderr): either is a
// failure, never a status of 0.
inline std::optional<int> wait_or_kill(pid_t pid, std::chrono::steady_clock::time_point deadline,
                                       std::string* report = nullptr) {
    int status = 0;
    for (;;) {
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) return status;
        if (got < 0 && errno != EINTR) {
            std::fprintf(stderr, "waitpid(%d): %s\n", int(pid), ::strerror(errno));
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            const std::string said = kill_hung(pid);
            if (report != nullptr) *report = said;
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// How a wait status reads in a failure message: "status 3", "signal 11 (Segmentation fault)".
inline std::string ending_of(int status) {
    if (WIFEXITED(status)) return "status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status)) + " (" + ::strsignal(WTERMSIG(status)) +
               ")";
    return "wait status " + std::to_string(status);
}

// Waits until fd can be read, or its writer has closed it, until deadline (a bound for a
// hang). Answers false at the deadline or on an error.
inline bool readable_by(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left.count()) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready != 0) return ready > 0;
    }
}

// Reads fd until its writer closes it, or deadline (a bound for a hang). Answers false at
// the deadline or on a read error.
inline bool read_until_closed(int fd, std::string& out,
                              std::chrono::steady_clock::time_point deadline) {
    char buf[4096];
    for (;;) {
        if (!readable_by(fd, deadline)) return false;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buf, size_t(n));
    }
}

}  // namespace fl::testing
