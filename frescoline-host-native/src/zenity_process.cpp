#include "frescoline-host-native/zenity_process.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>

#include "frescoline-base/file_io.hpp"

extern char** environ;

namespace fl {

namespace {

using Clock = std::chrono::steady_clock;

bool starts_with_name(std::string_view entry, std::string_view name) {
    return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
}

bool names_utf8(std::string_view locale) {
    std::string folded;
    for (char c : locale) {
        if (c != '-') folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return folded.find("utf8") != std::string::npos;
}

// Waits until the child is gone or the deadline passes; true when it is gone.
bool wait_gone(pid_t pid, Clock::time_point deadline) {
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno == EINTR) continue;
        // ECHILD: it was reaped elsewhere or, with SIGCHLD ignored, by the system.
        if (r < 0) return true;
        if (Clock::now() >= deadline) return false;
        const timespec pause{0, 2'000'000};
        ::nanosleep(&pause, nullptr);
    }
}

class SpawnSetup {
public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

}  // namespace

std::vector<std::string> zenity_environment(const char* const* environment,
                                            std::string_view display) {
    std::string_view lc_all, lc_ctype, lang;
    for (const char* const* e = environment; e && *e; ++e) {
        const std::string_view entry(*e);
        if (starts_with_name(entry, "LC_ALL")) lc_all = entry.substr(7);
        if (starts_with_name(entry, "LC_CTYPE")) lc_ctype = entry.substr(9);
        if (starts_with_name(entry, "LANG")) lang = entry.substr(5);
    }
    const std::string_view ctype = !lc_all.empty() ? lc_all : !lc_ctype.empty() ? lc_ctype : lang;
    const bool keep_locale = names_utf8(ctype);

    std::vector<std::string> out;
    for (const char* const* e = environment; e && *e; ++e) {
        const std::string_view entry(*e);
        if (!display.empty() && entry.starts_with("DISPLAY=")) continue;
        if (!keep_locale && entry.starts_with("LC_ALL=")) continue;
        out.emplace_back(entry);
    }
    if (!display.empty()) out.push_back(fmt::format("DISPLAY={}", display));
    if (!keep_locale) out.emplace_back("LC_ALL=C.UTF-8");
    return out;
}

std::optional<std::string> find_on_path(std::string_view name, std::string_view folders) {
    while (!folders.empty()) {
        const size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
        // An empty entry would mean the current folder, which is no place to find a program.
        if (folder.empty()) continue;
        std::string candidate = fmt::format("{}/{}", folder, name);
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

Result<std::unique_ptr<ZenityProcess>> ZenityProcess::start(
    const ZenityLaunch& launch, const std::vector<std::string>& options) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return error(os_error(errno));
    // Only our end is non-blocking: zenity writes its answer with ordinary blocking writes.
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);

    SpawnSetup setup;
    // The pipe goes to 1 first, so that opening 0 and 2 can't replace it whatever number it has.
    ::posix_spawn_file_actions_adddup2(&setup.actions, fds[1], 1);
    ::posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    // A host's blocked or ignored signals must not make zenity deaf to SIGTERM.
    sigset_t none, all;
    ::sigemptyset(&none);
    ::sigfillset(&all);
    ::posix_spawnattr_setsigmask(&setup.attributes, &none);
    ::posix_spawnattr_setsigdefault(&setup.attributes, &all);
    ::posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(launch.program.c_str()));
    for (const std::string& o : options) argv.push_back(const_cast<char*>(o.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env = zenity_environment(environ, launch.display);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, launch.program.c_str(), &setup.actions, &setup.attributes,
                                  argv.data(), envp.data());
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return error(rc == ENOENT ? ZENITY_MISSING : os_error(rc));
    }
    return std::unique_ptr<ZenityProcess>(new ZenityProcess(pid, fds[0]));
}

ZenityProcess::ZenityProcess(pid_t pid, int output) : pid_(pid), output_(output) {}

ZenityProcess::~ZenityProcess() {
    // Closed first, so that a zenity still writing ends on a broken pipe.
    if (output_ >= 0) ::close(output_);
    if (reaped_) return;
    ::kill(pid_, SIGTERM);
    if (wait_gone(pid_, Clock::now() + std::chrono::milliseconds(500))) return;
    ::kill(pid_, SIGKILL);
    // Only a process stuck in the kernel outlives SIGKILL; the host must not hang on it.
    wait_gone(pid_, Clock::now() + std::chrono::seconds(10));
}

void ZenityProcess::drain() {
    char buf[16384];
    // Bounded, so that a zenity writing without end can't hold one poll for ever.
    for (int reads = 0; output_ >= 0 && !end_of_file_ && reads < 64;) {
        const ssize_t n = ::read(output_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;  // nothing more for now
        if (n == 0) {
            end_of_file_ = true;
            return;
        }
        const size_t room = ZENITY_OUTPUT_CAP - std::min(text_.size(), ZENITY_OUTPUT_CAP);
        text_.append(buf, std::min(room, static_cast<size_t>(n)));
        ++reads;
    }
}

ZenityReply ZenityProcess::judge(std::optional<int> status) const {
    ZenityReply reply;
    const bool exited = status && WIFEXITED(*status);
    const int code = exited ? WEXITSTATUS(*status) : 0;
    if (status && !exited) {
        reply.end = ZenityReply::End::failed;
        reply.text = fmt::format("zenity stopped on signal {}", WTERMSIG(*status));
    } else if (exited && (code == 1 || code == 5)) {
        reply.end = ZenityReply::End::cancelled;
    } else if (exited && code != 0) {
        reply.end = ZenityReply::End::failed;
        reply.text = fmt::format("zenity ended with status {}", code);
    } else if (!status && text_.empty()) {
        // Without a status only the output tells: an answer always ends in a newline.
        reply.end = ZenityReply::End::cancelled;
    } else {
        reply.end = ZenityReply::End::answered;
        reply.text = text_;
        if (reply.text.ends_with('\n')) reply.text.pop_back();
    }
    return reply;
}

std::optional<ZenityReply> ZenityProcess::poll() {
    if (reply_) return reply_;
    drain();
    while (!reaped_) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == 0) break;
        if (r < 0 && errno == EINTR) continue;
        reaped_ = true;
        if (r == pid_) {
            drain();
            reply_ = judge(status);
        }
    }
    // ECHILD: the status is lost, so the end of the output marks the end.
    if (!reply_ && reaped_ && end_of_file_) reply_ = judge(std::nullopt);
    if (reply_ && output_ >= 0) {
        ::close(output_);
        output_ = -1;
    }
    return reply_;
}

}  // namespace fl
