#include "tool_ends.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "frescoline-base/file_io.hpp"
#include "shown_text.hpp"

namespace bw {

namespace {

// The first error of a write to standard output: a stream's error flag keeps no reason.
int standard_output_error = 0;

ssize_t write_standard_output(void*, const char* bytes, size_t size) {
    if (const int err = fl::write_all(STDOUT_FILENO, {bytes, size}); err != 0) {
        if (standard_output_error == 0) standard_output_error = err;
        errno = err;
        return -1;
    }
    return static_cast<ssize_t>(size);
}

void say(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
}

void check_standard_output() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout) && standard_output_error == 0) return;
    say(fmt::format("cannot write standard output: {}",
                    fl::os_error(standard_output_error != 0 ? standard_output_error : EIO)));
    std::fflush(stderr);
    ::_exit(1);
}

std::terminate_handler uncaught = nullptr;

// A filesystem error no caller caught is the person's path, never a fault to abort on.
void on_terminate() {
    if (const std::exception_ptr e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::filesystem::filesystem_error& f) {
            fl::remove_temporary_files();
            say(f.path1().empty()
                    ? f.code().message()
                    : fmt::format("cannot use {}: {}", quoted_path(f.path1().string()),
                                  f.code().message()));
            ::_exit(1);
        } catch (...) {
        }
    }
    if (uncaught != nullptr) uncaught();
    std::abort();
}

bool is_fault(int sig) {
    return sig == SIGILL || sig == SIGTRAP || sig == SIGBUS || sig == SIGFPE || sig == SIGSEGV ||
           sig == SIGSYS;
}

// What each signal did before the tool took it: a fault goes back to it, so that a
// sanitizer's report or a core dump comes as without us.
struct sigaction before[NSIG];
bool saved[NSIG] = {};

char interrupted_line[128];
size_t interrupted_length = 0;
volatile std::sig_atomic_t ending = 0;

void on_ending_signal(int sig, siginfo_t* info, void*) {
    if (is_own_file_size_signal(sig, info)) return;
    const int saved_errno = errno;
    if (!ending) {
        ending = 1;
        fl::remove_temporary_files();
        if (sig != SIGPIPE && !is_own_end(sig, info)) {
            const ssize_t ignored = ::write(STDERR_FILENO, interrupted_line, interrupted_length);
            (void)ignored;
        }
    }
    errno = saved_errno;
    if (is_fault(sig) && info != nullptr && info->si_code > 0) {
        // The faulting instruction runs again, now under the action it had before.
        sigaction(sig, &before[sig], nullptr);
        return;
    }
    end_by_signal(sig);
}

// Until a tool takes the ending signals itself: a write past the file size limit fails and
// is said as any failed write is, and a file size signal sent still ends the tool.
void on_file_size_signal(int sig, siginfo_t* info, void*) {
    if (is_own_file_size_signal(sig, info)) return;
    end_by_signal(sig);
}

}  // namespace

void start_tool() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number: this one, as those below it are open.
        const int null = ::open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
    static const cookie_io_functions_t writes = {nullptr, write_standard_output, nullptr, nullptr};
    if (std::FILE* out = ::fopencookie(nullptr, "w", writes)) {
        std::setvbuf(out, nullptr, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, BUFSIZ);
        stdout = out;
    }
    struct sigaction xfsz {};
    if (sigaction(SIGXFSZ, nullptr, &xfsz) == 0 && xfsz.sa_handler == SIG_DFL) {
        xfsz.sa_sigaction = on_file_size_signal;
        xfsz.sa_flags = SA_SIGINFO;
        sigemptyset(&xfsz.sa_mask);
        sigaction(SIGXFSZ, &xfsz, nullptr);
    }
    std::atexit(check_standard_output);
    uncaught = std::set_terminate(on_terminate);
}

std::span<const int> ending_signals() {
    // Term and Core in signal(7); SIGKILL can be taken by nothing.
    static const std::vector<int> signals = [] {
        std::vector<int> s = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
                              SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE,
                              SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
                              SIGPROF, SIGIO,   SIGPWR,    SIGSYS};
        for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) s.push_back(sig);
        return s;
    }();
    return signals;
}

bool is_own_file_size_signal(int sig, const siginfo_t* info) {
    return sig == SIGXFSZ && info != nullptr && info->si_code == SI_USER &&
           info->si_pid == ::getpid();
}

bool is_own_end(int sig, const siginfo_t* info) {
    if (info == nullptr) return false;
    if (is_fault(sig) && info->si_code > 0) return true;
    // abort(), or a signal the kernel sends on the process's own behalf.
    return info->si_code <= 0 && info->si_pid == ::getpid();
}

void take_ending_signals(const struct sigaction& action) {
    for (const int sig : ending_signals()) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        if (!saved[sig]) {
            before[sig] = old;
            saved[sig] = true;
        }
        sigaction(sig, &action, nullptr);
    }
}

pid_t fork_leaving_signals() {
    sigset_t ending, was;
    sigemptyset(&ending);
    for (const int sig : ending_signals()) sigaddset(&ending, sig);
    pthread_sigmask(SIG_BLOCK, &ending, &was);
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const int sig : ending_signals())
            if (saved[sig]) sigaction(sig, &before[sig], nullptr);
    }
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
    return pid;
}

void end_by_signal(int sig) {
    struct sigaction d {};
    d.sa_handler = SIG_DFL;
    sigemptyset(&d.sa_mask);
    sigaction(sig, &d, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

void clean_up_on_signals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    const std::string line = fmt::format("{}: interrupted\n", program_invocation_short_name);
    interrupted_length = std::min(line.size(), sizeof interrupted_line);
    std::memcpy(interrupted_line, line.data(), interrupted_length);
    struct sigaction a {};
    a.sa_sigaction = on_ending_signal;
    a.sa_flags = SA_SIGINFO;
    sigemptyset(&a.sa_mask);
    for (const int sig : ending_signals()) sigaddset(&a.sa_mask, sig);
    take_ending_signals(a);
}

}  // namespace bw
