#include "frescoline-base/testing/write_trials.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "bw-test-support/child.hpp"
#include "bw-test-support/temp_folder.hpp"
#include "frescoline-base/file_io.hpp"

namespace fl::testing {

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_all_to(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

bool write_text(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fl::write_all(fd, text) == 0;
    ::close(fd);
    return ok;
}

// A mount namespace of this process's own: as root directly, otherwise inside a user
// namespace that maps this user to root.
std::optional<std::string> own_mounts() {
    if (::unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return "no mount namespace of its own: " + os_error(errno);
        if (!write_text("/proc/self/setgroups", "deny") ||
            !write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return "no user namespace mapping: " + os_error(errno);
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "mounts not private: " + os_error(errno);
    return std::nullopt;
}

// A trial's child has this long, a bound for a hang: a trial takes well under a second, ten
// or more under a sanitizer on a loaded machine.
constexpr auto TRIAL_LIMIT = std::chrono::seconds(120);

// Answers a trial's outcome from a child through a pipe: fields apart by NUL bytes. A child
// that does not end well answers "FAILED " and how it ended.
std::string in_child(const std::function<std::string()>& body) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "FAILED no pipe: " + os_error(errno);
    const pid_t child = ::fork();
    if (child < 0) return "FAILED no fork: " + os_error(errno);
    if (child == 0) {
        ::close(pipe_fds[0]);
        const std::string said = body();
        (void)fl::write_all(pipe_fds[1], said);
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    const auto deadline = std::chrono::steady_clock::now() + TRIAL_LIMIT;
    std::string said;
    const bool whole = read_until_closed(pipe_fds[0], said, deadline);
    ::close(pipe_fds[0]);
    const std::optional<int> status = wait_or_kill(child, deadline);
    if (!whole || !status) return "FAILED the trial's child did not end";
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        return "FAILED the trial's child ended by " + ending_of(*status);
    return said;
}

// Whether the child is a kill trial's writer and ended by the trial's kill.
std::string ended_otherwise(pid_t child, std::chrono::steady_clock::time_point deadline) {
    const std::optional<int> status = wait_or_kill(child, deadline);
    if (!status) return "the writer did not end";
    if (WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) return "";
    return "the writer ended by " + ending_of(*status) + " before the kill";
}

// Reads one byte from fd, until deadline.
bool one_byte(int fd, std::chrono::steady_clock::time_point deadline) {
    char c = 0;
    return readable_by(fd, deadline) && ::read(fd, &c, 1) == 1;
}

// Waits for a name that is_temporary tells to appear in folder, until deadline.
bool temporary_appears(int watch, const fs::path& folder,
                       const std::function<bool(const std::string&)>& is_temporary,
                       std::chrono::steady_clock::time_point deadline) {
    const auto names = names_in(folder);
    if (std::any_of(names.begin(), names.end(), is_temporary)) return true;
    alignas(inotify_event) char buf[4096];
    while (readable_by(watch, deadline)) {
        const ssize_t n = ::read(watch, buf, sizeof buf);
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            if (e->len > 0 && is_temporary(e->name)) return true;
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
    return false;
}

}  // namespace

std::optional<std::string> make_trouble(WriteTrouble trouble, const fs::path& folder, size_t room) {
    if (trouble == WriteTrouble::size_limit) {
        // Past the limit a write fails with EFBIG rather than ending the process.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{room, room};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "no file size limit: " + os_error(errno);
        return std::nullopt;
    }
    if (auto why = own_mounts()) return why;
    if (trouble == WriteTrouble::full_disk) {
        const std::string size = "size=" + std::to_string(room);
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, size.c_str()) != 0)
            return "no small disk: " + os_error(errno);
        return std::nullopt;
    }
    // A read-only remount keeps the flags the folder's mount has: a user namespace may not
    // drop them.
    struct statvfs vfs {};
    if (::statvfs(folder.c_str(), &vfs) != 0) return "no statvfs: " + os_error(errno);
    unsigned long flags = MS_BIND | MS_REMOUNT | MS_RDONLY;
    if (vfs.f_flag & ST_NOSUID) flags |= MS_NOSUID;
    if (vfs.f_flag & ST_NODEV) flags |= MS_NODEV;
    if (vfs.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
    if (vfs.f_flag & ST_NOATIME) flags |= MS_NOATIME;
    if (vfs.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
    if (vfs.f_flag & ST_RELATIME) flags |= MS_RELATIME;
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, folder.c_str(), nullptr, flags, nullptr) != 0)
        return "no read-only folder: " + os_error(errno);
    return std::nullopt;
}

TrialOutcome write_under(WriteTrouble trouble, const fs::path& folder, const std::string& name,
                         const std::string& old_bytes, const std::string& new_bytes,
                         const TrialWriter& write) {
    const fs::path file = folder / name;
    const std::string said = in_child([&]() -> std::string {
        // A disk mounted on the folder starts empty: the old file is written on it.
        if (trouble != WriteTrouble::full_disk) write_all_to(file, old_bytes);
        if (auto why = make_trouble(trouble, folder, old_bytes.size() + 8192))
            return "SKIP " + *why;
        if (trouble == WriteTrouble::full_disk) write_all_to(file, old_bytes);
        if (read_all(file) != old_bytes) return "SKIP the old file could not be written";
        std::string out = write(file, new_bytes);
        out += '\0';
        out += read_all(file);
        for (const std::string& n : names_in(folder)) out += '\0' + n;
        return out;
    });
    TrialOutcome outcome;
    if (said.starts_with("SKIP ")) {
        outcome.skipped = said.substr(5);
        return outcome;
    }
    if (said.starts_with("FAILED ")) {
        outcome.message = said.substr(7);
        return outcome;
    }
    std::vector<std::string> fields;
    for (size_t at = 0;;) {
        const size_t nul = said.find('\0', at);
        fields.push_back(said.substr(at, nul - at));
        if (nul == std::string::npos) break;
        at = nul + 1;
    }
    outcome.message = fields[0];
    if (fields.size() > 1) outcome.file = fields[1];
    outcome.names.assign(fields.begin() + std::min<size_t>(fields.size(), 2), fields.end());
    return outcome;
}

KillOutcome kill_while_writing(const fs::path& folder, const std::string& name,
                               const std::string& old_bytes, const std::string& new_bytes,
                               const TrialWriter& write,
                               const std::function<bool(const std::string&)>& is_temporary,
                               const std::function<void(pid_t)>& after_each) {
    const fs::path file = folder / name;
    KillOutcome outcome;
    std::mt19937 rng(57);
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
        outcome.failure = "no inotify: " + os_error(errno);
        if (watch >= 0) ::close(watch);
        return outcome;
    }
    // What a killed writer makes in the temporary folder (a stand-in dialog's folder, say) it
    // never removes: it makes it in one the trial removes.
    const TempFolder scratch("bw-writer");
    // Rounds go on until a few caught the writer mid-write: how many that takes depends on
    // how long the disk takes (a tmpfs has next to no fsync), not on the writer.
    const auto give_up_all = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (; outcome.rounds < 1000 && (outcome.rounds < 8 || outcome.caught_mid_write < 3) &&
           std::chrono::steady_clock::now() < give_up_all;
         ++outcome.rounds) {
        write_all_to(file, old_bytes);
        // The kill's moment is random within the writer's loop, not within its start-up,
        // which a loaded machine or a sanitizer can make long.
        int ready[2];
        if (::pipe(ready) != 0) {
            outcome.failure = "no pipe: " + os_error(errno);
            break;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            ::setenv("TMPDIR", scratch.path().c_str(), 1);
            (void)write(file, new_bytes);
            (void)!::write(ready[1], "r", 1);
            for (;;) (void)write(file, new_bytes);
        }
        ::close(ready[1]);
        const auto deadline = std::chrono::steady_clock::now() + TRIAL_LIMIT;
        const bool began = one_byte(ready[0], deadline);
        ::close(ready[0]);
        if (began) {
            // Half the kills land as soon as the writer has made its temporary file, the
            // rest at a random moment of its loop (which may be mostly else: a dialog, a
            // sanitizer), so some land mid-write on any disk.
            char drain[4096];
            while (::read(watch, drain, sizeof drain) > 0) {
            }
            if (rng() % 2 == 0) {
                const auto soon =
                    std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(10));
                if (temporary_appears(watch, folder, is_temporary, soon))
                    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 200));
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
            }
        }
        ::kill(child, SIGKILL);
        if (std::string why = ended_otherwise(child, deadline); !why.empty() || !began) {
            outcome.failure = why.empty() ? "the writer never finished its first write" : why;
            break;
        }
        const std::string now = read_all(file);
        outcome.torn += now != old_bytes && now != new_bytes;
        bool caught = false;
        for (const std::string& n : names_in(folder)) {
            if (n == name) continue;
            if (is_temporary(n))
                caught = true;
            else
                outcome.strays.push_back(n);
        }
        outcome.caught_mid_write += caught;
        if (after_each) after_each(child);
        for (const std::string& n : names_in(folder))
            if (n != name && is_temporary(n)) fs::remove(folder / n);
    }
    ::close(watch);
    return outcome;
}

}  // namespace fl::testing
