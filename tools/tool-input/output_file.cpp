#include "output_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <utility>

#include "frescoline-base/file_io.hpp"
#include "shown_text.hpp"

namespace bw {

namespace {

namespace fs = std::filesystem;

std::string folder_of(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

std::string cannot_write(const std::string& path, std::string_view why) {
    return fmt::format("cannot write {}: {}", output_name(path), why);
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The stat of an input as the run opens it: through links, "-" as standard input.
bool input_stat(std::string_view path, struct stat& st) {
    if (path == "-") return ::fstat(STDIN_FILENO, &st) == 0;
    return ::stat(std::string(path).c_str(), &st) == 0;
}

int create_temp(const std::string& path) {
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

fl::Result<void> write_fd(int fd, std::string_view bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fl::error(fl::os_error(errno));
        done += static_cast<size_t>(n);
    }
    return {};
}

// Leaves the name's start for people to recognise; the rest must fit in a file name.
constexpr size_t TEMP_STEM_MOST = 100;

// A process's open descriptors as files: /proc/PID/fd, and /dev/fd, which leads there.
// Their links name what is open, which need not be a file of any folder.
bool is_descriptor_folder(const std::string& folder) {
    std::error_code ec;
    const fs::path real = fs::canonical(folder, ec);
    return !ec && real.string().starts_with("/proc/") && real.filename() == "fd";
}

struct LinkEnd {
    std::string path;
    bool descriptor = false;  // the links lead to an open descriptor
};

// Where a chain of symbolic links under `path` ends. A loop stops the walk; the stat
// of the path then says what is wrong.
LinkEnd follow_links(const std::string& path) {
    LinkEnd end{path};
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(end.path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        if (is_descriptor_folder(folder_of(end.path))) {
            end.descriptor = true;
            break;
        }
        char to[PATH_MAX];
        const ssize_t n = ::readlink(end.path.c_str(), to, sizeof to);
        if (n < 0 || static_cast<size_t>(n) == sizeof to) break;
        const std::string link(to, static_cast<size_t>(n));
        end.path = link.starts_with('/') ? link : (fs::path(folder_of(end.path)) / link).string();
    }
    return end;
}

std::string identity_of(const struct stat& st) {
    return fmt::format("{}:{}", st.st_dev, st.st_ino);
}

// Temporary files as a signal handler finds them: fixed storage, a slot in use only
// once its path is whole.
struct TempSlot {
    volatile std::sig_atomic_t used = 0;
    char path[PATH_MAX] = {};
};
TempSlot temp_slots[16];
char interrupted_line[128];
size_t interrupted_length = 0;

int hold_temp(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (size_t i = 0; i < std::size(temp_slots); ++i) {
        if (temp_slots[i].used) continue;
        std::memcpy(temp_slots[i].path, path.c_str(), path.size() + 1);
        temp_slots[i].used = 1;
        return static_cast<int>(i);
    }
    return -1;
}

void let_go_of_temp(int& slot) {
    if (slot >= 0) temp_slots[slot].used = 0;
    slot = -1;
}

void on_ending_signal(int sig) {
    const int saved = errno;
    for (TempSlot& t : temp_slots)
        if (t.used) ::unlink(t.path);
    if (sig != SIGPIPE) {
        const ssize_t ignored = ::write(STDERR_FILENO, interrupted_line, interrupted_length);
        (void)ignored;
    }
    errno = saved;
    // Delivered again once the handler returns, now to end the process.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

void clean_up_on_signals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    const std::string line = fmt::format("{}: interrupted\n", program_invocation_short_name);
    interrupted_length = std::min(line.size(), sizeof interrupted_line);
    std::memcpy(interrupted_line, line.data(), interrupted_length);
    struct sigaction a {};
    a.sa_handler = on_ending_signal;
    sigemptyset(&a.sa_mask);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) sigaddset(&a.sa_mask, sig);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) {
        struct sigaction old {};
        // A signal the tool was started to ignore (nohup) stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &a, nullptr);
    }
}

OutputFile::OutputFile(std::string option, std::string path, Kind kind, std::string target,
                       std::string identity)
    : option_(std::move(option)),
      path_(std::move(path)),
      kind_(kind),
      target_(std::move(target)),
      identity_(std::move(identity)) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : option_(std::move(other.option_)),
      path_(std::move(other.path_)),
      kind_(other.kind_),
      target_(std::move(other.target_)),
      temp_(std::exchange(other.temp_, {})),
      identity_(std::move(other.identity_)),
      fd_(std::exchange(other.fd_, -1)),
      slot_(std::exchange(other.slot_, -1)) {}

OutputFile::~OutputFile() {
    discard();
}

fl::Result<OutputFile> OutputFile::prepare(std::string_view option, std::string path,
                                           std::span<const NamedFile> inputs,
                                           std::span<const OutputFile* const> others) {
    clean_up_on_signals();
    if (path.empty()) return fl::error(fmt::format("{} \"\" is not a file name", option));
    struct stat standard {};
    const bool has_standard = ::fstat(STDOUT_FILENO, &standard) == 0;
    struct stat dest {};
    bool exists = false;
    if (path == "-") {
        if (!has_standard) return fl::error(cannot_write(path, fl::os_error(errno)));
        dest = standard;
        exists = true;
    } else if (::stat(path.c_str(), &dest) == 0) {
        exists = true;
    } else if (errno != ENOENT && errno != ENOTDIR) {
        return fl::error(cannot_write(path, fl::os_error(errno)));
    }
    if (exists && S_ISDIR(dest.st_mode)) return fl::error(cannot_write(path, "it is a folder"));
    if (exists) {
        for (const NamedFile& in : inputs) {
            struct stat st {};
            if (!in.path.empty() && input_stat(in.path, st) && same_file(st, dest))
                return fl::error(fmt::format("{} {} is the file that {} reads", option,
                                             output_name(path), in.option));
        }
    }
    const LinkEnd end = path == "-" ? LinkEnd{path} : follow_links(path);
    std::string identity =
        exists ? identity_of(dest) : fs::weakly_canonical(fs::absolute(end.path)).string();
    for (const OutputFile* other : others) {
        if (other->identity_ == identity)
            return fl::error(fmt::format("{} {} is the file that {} writes", option,
                                         output_name(path), other->option_));
    }
    if (path == "-" || (exists && has_standard && same_file(dest, standard))) {
        if (::isatty(STDOUT_FILENO))
            return fl::error(
                fmt::format("{}{}: standard output is a terminal; send it to a file or a pipe",
                            option, path == "-" ? std::string() : " " + quoted_path(path)));
        return OutputFile(std::string(option), std::move(path), Kind::standard_output, {},
                          std::move(identity));
    }
    // What is not a file of a folder is written as it is: it cannot be renamed over.
    if (end.descriptor || (exists && !S_ISREG(dest.st_mode))) {
        if (::access(path.c_str(), W_OK) != 0)
            return fl::error(cannot_write(path, fl::os_error(errno)));
        return OutputFile(std::string(option), std::move(path), Kind::stream, {},
                          std::move(identity));
    }
    const std::string folder = folder_of(end.path);
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) {
        if (errno == ENOENT)
            return fl::error(cannot_write(
                path, fmt::format("the folder {} does not exist", quoted_path(folder))));
        if (errno != ENOTDIR) return fl::error(cannot_write(path, fl::os_error(errno)));
    }
    if (!S_ISDIR(dir.st_mode))
        return fl::error(
            cannot_write(path, fmt::format("{} is not a folder", quoted_path(folder))));
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return fl::error(cannot_write(path, fl::os_error(errno)));
    return OutputFile(std::string(option), std::move(path), Kind::replaced, end.path,
                      std::move(identity));
}

fl::Result<int> OutputFile::open() {
    // Past a file size limit a write fails with EFBIG instead of ending the tool.
    std::signal(SIGXFSZ, SIG_IGN);
    discard();
    if (kind_ == Kind::standard_output) {
        fd_ = STDOUT_FILENO;
        return fd_;
    }
    if (kind_ == Kind::stream) {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) return fl::error(cannot_write(path_, fl::os_error(errno)));
        return fd_;
    }
    const fs::path dest(target_);
    const std::string stem = dest.filename().string().substr(0, TEMP_STEM_MOST);
    temp_ =
        (dest.parent_path() / fmt::format(".{}.{}.tmp", stem, fl::unique_file_suffix())).string();
    slot_ = hold_temp(temp_);
    fd_ = create_temp(temp_);
    if (fd_ < 0) {
        const int err = errno;
        let_go_of_temp(slot_);
        temp_.clear();
        return fl::error(cannot_write(path_, fl::os_error(err)));
    }
    // A file written over keeps who may read it.
    struct stat old {};
    if (::stat(target_.c_str(), &old) == 0) ::fchmod(fd_, old.st_mode & 07777);
    return fd_;
}

fl::Result<void> OutputFile::write(std::string_view bytes) {
    if (auto written = write_fd(fd_, bytes); !written) {
        discard();
        return fl::error(cannot_write(path_, written.error_message()));
    }
    return {};
}

fl::Result<void> OutputFile::commit() {
    if (fd_ < 0) return fl::error(cannot_write(path_, "nothing was written"));
    fl::Result<void> done;
    if (kind_ == Kind::standard_output) {
        fd_ = -1;
        return {};
    }
    const int fd = std::exchange(fd_, -1);
    if (kind_ == Kind::replaced && ::fsync(fd) != 0) {
        done = fl::error(fl::os_error(errno));
        ::close(fd);
    } else if (::close(fd) != 0) {
        done = fl::error(fl::os_error(errno));
    } else if (kind_ == Kind::replaced) {
        if (::rename(temp_.c_str(), target_.c_str()) != 0)
            done = fl::error(fl::os_error(errno));
        else
            temp_.clear();
    }
    if (!done) {
        discard();
        return fl::error(cannot_write(path_, done.error_message()));
    }
    discard();
    if (kind_ == Kind::replaced) {
        // The rename itself reaches the disk with the folder.
        const int dir = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return {};
}

void OutputFile::discard() {
    if (fd_ >= 0 && kind_ != Kind::standard_output) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(std::exchange(temp_, {}).c_str());
    let_go_of_temp(slot_);
}

fl::Result<void> check_standard_input(std::span<const NamedFile> inputs) {
    const NamedFile* first = nullptr;
    for (const NamedFile& in : inputs) {
        if (in.path != "-") continue;
        if (first != nullptr)
            return fl::error(
                fmt::format("{} and {} both read standard input", first->option, in.option));
        first = &in;
    }
    return {};
}

fl::Result<void> check_given_output(std::string_view option, std::string_view value_words,
                                    bool given, std::string_view value) {
    if (!given) return fl::error(fmt::format("{} {} is required", option, value_words));
    if (value.empty()) return fl::error(fmt::format("{} \"\" is not a file name", option));
    return {};
}

fl::Result<OutputFile> prepare_making_folder(std::string path) {
    const fs::path folder = fs::path(path).parent_path();
    std::error_code ec;
    if (path != "-" && !folder.empty() && !fs::is_directory(folder, ec))
        fs::create_directories(folder, ec);
    return OutputFile::prepare("the output", std::move(path));
}

std::FILE* report_stream(const OutputFile& out) {
    return out.to_standard_output() ? stderr : stdout;
}

bool names_standard_output(const std::string& path) {
    if (path == "-") return true;
    struct stat standard {};
    struct stat dest {};
    return ::fstat(STDOUT_FILENO, &standard) == 0 && ::stat(path.c_str(), &dest) == 0 &&
           same_file(dest, standard);
}

fl::Result<void> write_output(OutputFile& out, std::string_view bytes) {
    if (auto opened = out.open(); !opened) return fl::error(opened.error_message());
    if (auto written = out.write(bytes); !written) return written;
    return out.commit();
}

fl::Result<void> check_folder(std::string_view option, const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return fl::error(fmt::format("{} {}: no such folder", option, quoted_path(path)));
        if (errno != ENOTDIR)
            return fl::error(
                fmt::format("{} {}: {}", option, quoted_path(path), fl::os_error(errno)));
    }
    if (!S_ISDIR(st.st_mode))
        return fl::error(fmt::format("{} {} is not a folder", option, quoted_path(path)));
    if (::access(path.c_str(), R_OK | X_OK) != 0)
        return fl::error(fmt::format("{} {}: {}", option, quoted_path(path), fl::os_error(errno)));
    return {};
}

}  // namespace bw
