#include "output_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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
    return fmt::format("cannot write {}: {}", quoted_path(path), why);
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

}  // namespace

OutputFile::OutputFile(std::string option, std::string path, bool stream)
    : option_(std::move(option)), path_(std::move(path)), stream_(stream) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : option_(std::move(other.option_)),
      path_(std::move(other.path_)),
      stream_(other.stream_),
      temp_(std::exchange(other.temp_, {})),
      fd_(std::exchange(other.fd_, -1)) {}

OutputFile::~OutputFile() {
    discard();
}

fl::Result<OutputFile> OutputFile::prepare(std::string_view option, std::string path,
                                           std::span<const NamedFile> inputs) {
    if (path.empty()) return fl::error(fmt::format("{} needs a file name", option));
    if (path == "-") {
        if (::isatty(STDOUT_FILENO))
            return fl::error(fmt::format(
                "{} -: standard output is a terminal; send it to a file or a pipe", option));
        return OutputFile(std::string(option), std::move(path), true);
    }
    struct stat dest {};
    const bool exists = ::stat(path.c_str(), &dest) == 0;
    if (exists && S_ISDIR(dest.st_mode)) return fl::error(cannot_write(path, "it is a folder"));
    if (exists) {
        for (const NamedFile& in : inputs) {
            struct stat st {};
            if (!in.path.empty() && input_stat(in.path, st) && same_file(st, dest))
                return fl::error(fmt::format("{} {} is the file that {} reads", option,
                                             quoted_path(path), in.option));
        }
    }
    // A pipe or a device under the name is written as it is: it cannot be renamed over.
    if (exists && !S_ISREG(dest.st_mode)) {
        if (::access(path.c_str(), W_OK) != 0)
            return fl::error(cannot_write(path, fl::os_error(errno)));
        return OutputFile(std::string(option), std::move(path), true);
    }
    const std::string folder = folder_of(path);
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
    return OutputFile(std::string(option), std::move(path), false);
}

fl::Result<int> OutputFile::open() {
    // Past a file size limit a write fails with EFBIG instead of ending the tool.
    std::signal(SIGXFSZ, SIG_IGN);
    discard();
    const std::string suffix = fl::unique_file_suffix();
    if (stream_) {
        // Only this process knows the file: it is gone from its folder at once.
        const std::string temp =
            (fs::temp_directory_path() / fmt::format(".brindlewax-out.{}.tmp", suffix)).string();
        fd_ = create_temp(temp);
        if (fd_ < 0) return fl::error(cannot_write(temp, fl::os_error(errno)));
        ::unlink(temp.c_str());
        return fd_;
    }
    const fs::path dest(path_);
    const std::string stem = dest.filename().string().substr(0, TEMP_STEM_MOST);
    temp_ = (dest.parent_path() / fmt::format(".{}.{}.tmp", stem, suffix)).string();
    fd_ = create_temp(temp_);
    if (fd_ < 0) {
        const int err = errno;
        temp_.clear();
        return fl::error(cannot_write(path_, fl::os_error(err)));
    }
    // A file written over keeps who may read it.
    struct stat old {};
    if (::stat(path_.c_str(), &old) == 0) ::fchmod(fd_, old.st_mode & 07777);
    return fd_;
}

fl::Result<void> OutputFile::write(std::string_view bytes) {
    if (auto written = write_fd(fd_, bytes); !written) {
        discard();
        return fl::error(cannot_write(path_, written.error_message()));
    }
    return {};
}

fl::Result<void> OutputFile::copy_to_stream() {
    if (::lseek(fd_, 0, SEEK_SET) != 0) return fl::error(fl::os_error(errno));
    const bool standard = path_ == "-";
    const int to =
        standard ? STDOUT_FILENO : ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (to < 0) return fl::error(fl::os_error(errno));
    fl::Result<void> copied;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            copied = fl::error(fl::os_error(errno));
            break;
        }
        if (n == 0) break;
        copied = write_fd(to, {buf, static_cast<size_t>(n)});
        if (!copied) break;
    }
    if (!standard && ::close(to) != 0 && copied) copied = fl::error(fl::os_error(errno));
    return copied;
}

fl::Result<void> OutputFile::commit() {
    if (fd_ < 0) return fl::error(cannot_write(path_, "nothing was written"));
    fl::Result<void> done;
    if (stream_) {
        done = copy_to_stream();
    } else if (::fsync(fd_) != 0) {
        done = fl::error(fl::os_error(errno));
    } else {
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0)
            done = fl::error(fl::os_error(errno));
        else if (::rename(temp_.c_str(), path_.c_str()) != 0)
            done = fl::error(fl::os_error(errno));
        else
            temp_.clear();
    }
    if (!done) {
        discard();
        return fl::error(cannot_write(path_, done.error_message()));
    }
    discard();
    if (!stream_) {
        // The rename itself reaches the disk with the folder.
        const int dir = ::open(folder_of(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return {};
}

void OutputFile::discard() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!temp_.empty()) ::unlink(std::exchange(temp_, {}).c_str());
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
