#include "fake_zenity.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "bw-test-support/xvfb.hpp"

namespace fl::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* DIR_VAR = "FAKE_ZENITY_DIR";
constexpr const char* PRINT_VAR = "FAKE_ZENITY_PRINT";
constexpr const char* EXIT_VAR = "FAKE_ZENITY_EXIT";
constexpr const char* MODE_VAR = "FAKE_ZENITY_MODE";

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        // Gives up on an error or a zero-length write instead of looping.
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

void write_record(const fs::path& dir, const char* name, const std::string& bytes) {
    // Written under a temporary name and then renamed, so a reader never finds a half-written
    // record.
    const fs::path temp = dir / (std::string(name) + ".tmp");
    write_file(temp, bytes);
    // A stand-in outliving its test (its caller killed) finds no folder: nobody is left to tell.
    std::error_code gone;
    fs::rename(temp, dir / name, gone);
}

std::string open_descriptors() {
    std::string out;
    DIR* d = ::opendir("/proc/self/fd");
    if (d == nullptr) return out;
    while (dirent* e = ::readdir(d)) {
        // Skips the "." and ".." entries.
        if (e->d_name[0] == '.') continue;
        const int fd = std::atoi(e->d_name);
        // Skips the descriptor of the directory stream, which is open only while the listing runs.
        if (fd == ::dirfd(d)) continue;
        // Zero-filled and one byte held back, because readlink does not terminate what it writes.
        char target[4096] = {};
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        ::readlink(link.c_str(), target, sizeof target - 1);
        out += std::to_string(fd) + ":" + target + "\n";
    }
    ::closedir(d);
    return out;
}

std::string variable(const char* name) {
    const char* v = std::getenv(name);
    // "<unset>" lets a record tell an unset variable from an empty one.
    return v ? v : "<unset>";
}

// Runs before any test when this binary was started as the stand-in, and never returns then.
[[gnu::constructor]] void act_as_zenity(int argc, char** argv) {
    const char* dir_text = std::getenv(DIR_VAR);
    // Without the variable this is an ordinary test run, and main goes on.
    if (dir_text == nullptr) return;
    const fs::path dir(dir_text);
    const std::string mode = variable(MODE_VAR);
    if (mode == "stubborn") ::signal(SIGTERM, SIG_IGN);

    std::string args;
    // Each argument ends in a NUL, so any argument text survives the round trip: "a" and "b c" are
    // stored as "a\0b c\0".
    for (int i = 0; i < argc; ++i) args += std::string(argv[i]) + '\0';
    write_record(dir, "argv", args);
    write_record(dir, "env", "DISPLAY=" + variable("DISPLAY") + "\nLC_ALL=" + variable("LC_ALL"));
    write_record(dir, "fds", open_descriptors());
    write_record(dir, "pid", std::to_string(::getpid()));
    // Appended after every record is in place, so started() counts each start and a counted start
    // means its records are complete.
    const int starts = ::open((dir / "starts").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    write_all(starts, std::to_string(::getpid()) + "\n");
    ::close(starts);

    if (mode == "hang" || mode == "stubborn") {
        // pause returns only for a caught signal, so the loop runs until a signal kills the
        // process.
        for (;;) ::pause();
    }
    if (mode == "wait") {
        while (!fs::exists(dir / "go")) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // 1 << 20 is 1048576 bytes of 'a', then a newline.
    if (mode == "flood") write_all(1, std::string(1 << 20, 'a') + "\n");
    write_all(1, variable(PRINT_VAR) == "<unset>" ? "" : variable(PRINT_VAR));
    ::_exit(std::atoi(variable(EXIT_VAR).c_str()));
}

}  // namespace

ScopedPath::ScopedPath(const std::filesystem::path& folder) {
    // Records whether PATH was set, so the destructor can unset it rather than leave it set but
    // empty.
    if (const char* path = std::getenv("PATH")) before_ = path;
    ::setenv("PATH", folder.c_str(), 1);
}

ScopedPath::~ScopedPath() {
    if (before_)
        ::setenv("PATH", before_->c_str(), 1);
    else
        ::unsetenv("PATH");
}

// act_as_zenity already ran in this process, so these variables act only on children started after
// this point.
FakeZenity::FakeZenity(ZenityPlan plan) {
    ::setenv(DIR_VAR, dir_.path().c_str(), 1);
    ::setenv(PRINT_VAR, plan.print.c_str(), 1);
    ::setenv(EXIT_VAR, std::to_string(plan.exit_code).c_str(), 1);
    ::setenv(MODE_VAR, plan.mode.c_str(), 1);
}

FakeZenity::~FakeZenity() {
    // Cleared so that children started later run as ordinary tests.
    for (const char* v : {DIR_VAR, PRINT_VAR, EXIT_VAR, MODE_VAR}) ::unsetenv(v);
}

ZenityLaunch FakeZenity::launch() const {
    return {self_executable(), ":77"};
}

std::string FakeZenity::record(const char* name) const {
    // Each record is written before its start is counted, so once started() is above zero the
    // record can be read.
    wait_for([&] { return started() > 0; });
    return read_file(dir_.path() / name);
}

std::vector<std::string> FakeZenity::argv() const {
    std::vector<std::string> out;
    std::string all = record("argv");
    // Splits on the NUL after each argument: "a\0b\0" gives "a" and "b".
    for (size_t start = 0; start < all.size();) {
        const size_t end = all.find('\0', start);
        out.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::map<std::string, std::string> FakeZenity::environment() const {
    std::map<std::string, std::string> out;
    std::istringstream lines(record("env"));
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        // Splits at the first '=', so "LC_ALL=C.UTF-8" gives the key LC_ALL and the value C.UTF-8.
        out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

std::vector<std::string> FakeZenity::descriptors() const {
    std::vector<std::string> out;
    std::istringstream lines(record("fds"));
    for (std::string line; std::getline(lines, line);) out.push_back(line);
    return out;
}

pid_t FakeZenity::pid() const {
    return std::atoi(record("pid").c_str());
}

int FakeZenity::started() const {
    const std::string starts = read_file(dir_.path() / "starts");
    int n = 0;
    // One newline-ended pid per start.
    for (char c : starts) n += c == '\n';
    return n;
}

void FakeZenity::release() const {
    write_file(dir_.path() / "go", "");
}

std::string self_executable() {
    return fs::read_symlink("/proc/self/exe");
}

bool process_exists(pid_t pid) {
    // A zombie keeps its /proc entry, so this stays true until the process is reaped.
    return fs::exists(fs::path("/proc") / std::to_string(pid));
}

std::vector<pid_t> children_of_this_process() {
    std::vector<pid_t> out;
    std::error_code ec;
    // The error_code form ends the scan on an error instead of throwing.
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path entry = it->path();
        const std::string name = entry.filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // The fields after the command's closing parenthesis: state, then the parent.
        const std::string stat = read_file(entry / "stat");
        // The command name may itself hold ')' or spaces, so parsing starts after the last ')'.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        const pid_t pid = std::stoi(name);
        // The test X server is also a child of this process and is left out.
        if (parent == ::getpid() && pid != xvfb_pid()) out.push_back(pid);
    }
    return out;
}

bool wait_for(const std::function<bool()>& f, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!f()) {
        // f is asked once more at the deadline, so a condition met during the last sleep still
        // counts.
        if (std::chrono::steady_clock::now() >= deadline) return f();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool wait_for_exit(pid_t pid) {
    return wait_for([pid] {
        const std::string stat = read_file(fs::path("/proc") / std::to_string(pid) / "stat");
        const size_t close = stat.rfind(')');
        // An empty read counts as gone. close + 2 skips the ')' and the space to reach the state
        // letter, where Z marks a zombie.
        return stat.empty() || (close != std::string::npos && stat.substr(close + 2, 1) == "Z");
    });
}

}  // namespace fl::testing
