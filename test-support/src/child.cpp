/*
 * Builds the report on a child that did not end, read from /proc and from gdb, and the helpers
 * that set up a child's environment and argv. hang_report passes this binary's own path to
 * describe, which writes one process's state, tracer and threads (each thread's system call,
 * kernel wait and kernel stack) and then recurses into its tracer and its children, indenting each
 * level further. backtraces runs gdb on a pipe, bounded by its own deadline. kill_hung builds the
 * report before it sends SIGKILL, since the process's /proc entries go once it dies, and then
 * reaps it.
 */
#include "bw-test-support/child.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string_view>
#include <vector>

#include "bw-test-support/temp_folder.hpp"

extern char** environ;

namespace fl::testing {

namespace {

namespace fs = std::filesystem;

// The calls a process is most often found waiting in; any other is given by its number.
const std::map<long, const char*>& call_names() {
    // Built once, on the first call; C++ makes that first initialisation thread-safe.
    static const std::map<long, const char*> names = {
        {SYS_read, "read"},
        {SYS_write, "write"},
        {SYS_openat, "openat"},
        {SYS_close, "close"},
        {SYS_ioctl, "ioctl"},
        {SYS_poll, "poll"},
        {SYS_ppoll, "ppoll"},
        {SYS_select, "select"},
        {SYS_pselect6, "pselect6"},
        {SYS_epoll_wait, "epoll_wait"},
        {SYS_epoll_pwait, "epoll_pwait"},
        {SYS_futex, "futex"},
        {SYS_nanosleep, "nanosleep"},
        {SYS_clock_nanosleep, "clock_nanosleep"},
        {SYS_wait4, "wait4"},
        {SYS_waitid, "waitid"},
        {SYS_ptrace, "ptrace"},
        {SYS_pause, "pause"},
        {SYS_rt_sigsuspend, "rt_sigsuspend"},
        {SYS_rt_sigtimedwait, "rt_sigtimedwait"},
        {SYS_sched_yield, "sched_yield"},
        {SYS_recvmsg, "recvmsg"},
        {SYS_recvfrom, "recvfrom"},
        {SYS_sendmsg, "sendmsg"},
        {SYS_sendto, "sendto"},
        {SYS_connect, "connect"},
        {SYS_accept, "accept"},
        {SYS_accept4, "accept4"},
        {SYS_flock, "flock"},
        {SYS_fcntl, "fcntl"},
        {SYS_fsync, "fsync"},
        {SYS_execve, "execve"},
        {SYS_exit_group, "exit_group"},
        {SYS_clone, "clone"},
        {SYS_clone3, "clone3"},
    };
    return names;
}

// Strips only trailing newlines and spaces; leading blanks and tabs stay.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// "/proc/PID/syscall" in words: "wait4 (61) 0x..." or "running", "in no system call".
std::string call_of(const std::string& task) {
    const std::string text = trimmed(read_file(task + "/syscall"));
    // Empty when the file could not be read: the task is gone, or may not be read by this process.
    if (text.empty()) return "system call unknown";
    if (text == "running") return "running";
    char* end = nullptr;
    const long nr = std::strtol(text.c_str(), &end, 10);
    // A negative number stands for a task that is blocked but not inside a system call.
    if (nr < 0) return "in no system call";
    const auto name = call_names().find(nr);
    std::string args = trimmed(std::string(end));
    // Drops the blanks between the number and the arguments; trimmed has left none at the end, so
    // this never clears real text.
    args.erase(0, args.find_first_not_of(' '));
    return "in " + std::string(name != call_names().end() ? name->second : "system call") + " (" +
           std::to_string(nr) + ")" + (args.empty() ? "" : " args " + args);
}

// A /proc status field's value, empty when there is none.
std::string status_field(const std::string& task, const std::string& field) {
    const std::string text = read_file(task + "/status");
    // Searching with the leading newline matches only a whole field name, never one that merely
    // ends in it. For "\nState:\tS (sleeping)", from is at + 5 + 2, the tab is skipped, and the
    // answer is "S (sleeping)"; a last line with no newline is taken to the end.
    const size_t at = text.find("\n" + field + ":");
    if (at == std::string::npos) return {};
    size_t from = at + field.size() + 2;
    while (from < text.size() && (text[from] == ' ' || text[from] == '\t')) ++from;
    return text.substr(from, text.find('\n', from) - from);
}

// Sorted by number, so thread "9" comes before "10"; a name that is not a number sorts as 0. A
// folder that cannot be read gives an empty list.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::atol(a.c_str()) < std::atol(b.c_str());
    });
    return names;
}

// Prefixes every line with `by`, keeps its line breaks and ends the result with one; empty text
// gives empty text.
std::string indent(const std::string& text, const std::string& by) {
    std::string out;
    size_t from = 0;
    while (from < text.size()) {
        const size_t nl = text.find('\n', from);
        const size_t to = nl == std::string::npos ? text.size() : nl + 1;
        out += by + text.substr(from, to - from);
        from = to;
    }
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out;
}

// Each thread's backtrace as gdb gives it, bounded itself: a process stuck in the kernel
// may not let a debugger in either.
std::string backtraces(pid_t pid) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return "no backtrace: no pipe\n";
    const std::string p = std::to_string(pid);
    const std::vector<std::string> args = {"gdb", "-q", "-nx", "-batch",
                                           "-p",  p,    "-ex", "thread apply all bt 40"};
    std::vector<char*> argv = exec_words(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin from /dev/null, so gdb cannot wait on the test's terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    pid_t gdb = 0;
    const int spawned = ::posix_spawnp(&gdb, "gdb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        // posix_spawnp answers the error itself rather than setting errno; ENOENT means no gdb was
        // found on PATH.
        return spawned == ENOENT
                   ? "no backtrace: gdb is not installed\n"
                   : "no backtrace: gdb did not start: " + std::string(::strerror(spawned)) + "\n";
    }
    std::string said;
    const bool whole = read_until_closed(
        out[0], said, std::chrono::steady_clock::now() + std::chrono::seconds(60));
    ::close(out[0]);
    // A gdb still attached at the deadline is killed, then reaped below either way.
    if (!whole) ::kill(gdb, SIGKILL);
    int status = 0;
    while (::waitpid(gdb, &status, 0) < 0 && errno == EINTR) {
    }
    // Only the frames and the threads' names: gdb's chatter about symbols says nothing here.
    std::string frames;
    size_t from = 0;
    while (from < said.size()) {
        const size_t nl = said.find('\n', from);
        // With no newline left, npos as the length takes the rest of the output.
        const std::string line = said.substr(from, nl == std::string::npos ? nl : nl - from);
        from = nl == std::string::npos ? said.size() : nl + 1;
        if (line.starts_with("#") || line.starts_with("Thread ") ||
            line.find("ptrace") != std::string::npos ||
            line.find("Could not attach") != std::string::npos)
            frames += line + "\n";
    }
    // When no line matched, the whole output is kept, so an unexpected gdb failure still shows.
    if (frames.empty()) frames = said.empty() ? "gdb said nothing\n" : said;
    return (whole ? "" : "gdb did not end within 60 s\n") + frames;
}

void describe(pid_t pid, const std::string& self_exe, int depth, std::string& out) {
    const std::string proc = "/proc/" + std::to_string(pid);
    // Two spaces per depth; the tracer and children are described at depth + 2, so each nested
    // level adds four.
    const std::string by(size_t(depth) * 2, ' ');
    const std::string stat = read_file(proc + "/stat");
    // An empty stat means the process has ended or /proc cannot show it.
    if (stat.empty()) {
        out += by + "process " + std::to_string(pid) + " is gone\n";
        return;
    }
    std::error_code ec;
    const std::string exe = fs::read_symlink(proc + "/exe", ec).string();
    // The same binary as the test means the child has forked but not yet called exec.
    const std::string program = exe.empty()       ? "its program unknown"
                                : exe == self_exe ? "still the test binary, before its exec"
                                                  : "running " + exe;
    out += by + "process " + std::to_string(pid) + " (" + trimmed(read_file(proc + "/comm")) +
           "), " + program + ", state " + status_field(proc, "State");
    const std::string tracer = status_field(proc, "TracerPid");
    // A TracerPid of 0 means no tracer.
    const bool traced = !tracer.empty() && tracer != "0";
    if (traced) out += ", traced by " + tracer;
    out += "\n";
    for (const std::string& tid : entries(proc + "/task")) {
        const std::string task = proc + "/task/" + tid;
        out += by + "  thread " + tid + " (" + trimmed(read_file(task + "/comm")) +
               "): " + status_field(task, "State") + ", " + call_of(task);
        const std::string wchan = trimmed(read_file(task + "/wchan"));
        // A wchan of "0" means the thread is not waiting in the kernel.
        if (!wchan.empty() && wchan != "0") out += ", kernel wait " + wchan;
        out += "\n";
        // Only root may read the kernel's stack; it names the wait exactly.
        const std::string stack = read_file(task + "/stack");
        if (!stack.empty()) out += indent(stack, by + "    ");
    }
    // A debugger cannot attach to what another tracer holds.
    out +=
        traced ? by + "  no backtrace: its tracer holds it\n" : indent(backtraces(pid), by + "  ");
    // A tracer that holds the process stopped is where its wait is decided: a sanitizer's,
    // say, which is no child in /proc's list.
    if (traced && depth < 4 && std::atol(tracer.c_str()) != ::getpid()) {
        out += by + "  its tracer:\n";
        describe(pid_t(std::atol(tracer.c_str())), self_exe, depth + 2, out);
    }
    for (const std::string& tid : entries(proc + "/task")) {
        // Each thread's children file lists only the children that thread made, so every thread is
        // read; strtol skips blanks, and the loop ends when it finds no more digits.
        std::string children = read_file(proc + "/task/" + tid + "/children");
        for (char* c = children.data(); *c != '\0';) {
            char* end = nullptr;
            const long child = std::strtol(c, &end, 10);
            if (end == c) break;
            out += by + "  its child:\n";
            describe(pid_t(child), self_exe, depth + 2, out);
            c = end;
        }
    }
}

}  // namespace

std::vector<std::string> environment_over(std::vector<std::string> given,
                                          const std::vector<std::string>& then) {
    const auto set = [&](std::string_view e) {
        // The name keeps its '=', so "PATH=" never matches "PATHX=". An entry with no '=' gives
        // npos + 1 = 0, an empty name, which counts as already set whenever `given` is not empty.
        const std::string_view name = e.substr(0, e.find('=') + 1);
        return std::any_of(given.begin(), given.end(),
                           [&](const std::string& g) { return g.starts_with(name); });
    };
    // `then` goes before this process's environment, so its values win; and since `given` grows as
    // it goes, only the first of any duplicates is kept.
    for (const std::string& e : then)
        if (!set(e)) given.push_back(e);
    for (char** e = environ; *e; ++e)
        if (!set(*e)) given.emplace_back(*e);
    return given;
}

std::vector<char*> exec_words(const std::vector<std::string>& words) {
    std::vector<char*> out;
    // execve takes non-const char pointers but does not write through them; the pointers hold only
    // while `words` lives unchanged.
    for (const std::string& w : words) out.push_back(const_cast<char*>(w.c_str()));
    // The null pointer ends the list, as execve requires.
    out.push_back(nullptr);
    return out;
}

std::string hang_report(pid_t pid) {
    std::error_code ec;
    // Lets describe tell a child that has not yet called exec from one that has.
    const std::string self = fs::read_symlink("/proc/self/exe", ec).string();
    std::string out;
    describe(pid, self, 0, out);
    return out;
}

std::string kill_hung(pid_t pid) {
    const std::string report = "the child did not end; where it was:\n" + hang_report(pid);
    std::fputs(report.c_str(), stderr);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return report;
}

}  // namespace fl::testing
