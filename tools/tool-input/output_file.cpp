#include "output_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <filesystem>
#include <optional>
#include <utility>

#include "folder_handle.hpp"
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

std::string identity_of(const struct stat& st) {
    return fmt::format("{}:{}", st.st_dev, st.st_ino);
}

// The same for two names of a file not there yet: its folder's, however long its name, and
// its own name in it. Where the folder is not there either, as the person named it.
std::string planned_identity(const std::string& end) {
    const fs::path file(end);
    const fs::path folder = file.parent_path();
    if (const auto id = id_at(open_folder(folder.empty() ? "." : folder), ""))
        return fmt::format("{}:{}/{}", id->dev, id->ino, file.filename().string());
    return file.lexically_normal().string();
}

// A terminal by any of its names (/dev/tty, /dev/pts/N): what a program writes there is for
// a person to read, never a picture's or a sound's bytes.
bool is_terminal(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool terminal = ::isatty(fd) != 0;
    ::close(fd);
    return terminal;
}

// The number of the tool's own descriptor that a link's end names (/proc/self/fd/N, and so
// /dev/fd/N and /dev/stdout), which is written through as it is open: opened anew, the file
// would be cut short or written from its start.
std::optional<int> own_descriptor(const std::string& end) {
    const fs::path at(end);
    const std::string name = at.filename().string();
    int fd = -1;
    const char* last = name.data() + name.size();
    if (std::from_chars(name.data(), last, fd).ptr != last || fd < 0 || name != std::to_string(fd))
        return std::nullopt;
    std::error_code ec;
    const fs::path folder = fs::canonical(at.has_parent_path() ? at.parent_path() : ".", ec);
    const fs::path own = fmt::format("/proc/{}", ::getpid());
    // A thread's descriptors are its process's.
    if (ec || folder.filename() != "fd" ||
        (folder.parent_path() != own && folder.parent_path().parent_path() != own / "task"))
        return std::nullopt;
    return fd;
}

// Why a descriptor takes no output, if it does not. Outputs are checked before the tool opens
// anything of its own, so an open one is the person's.
std::optional<std::string> unwritable_descriptor(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return fmt::format("descriptor {} is not open", fd);
    if ((flags & O_ACCMODE) == O_RDONLY)
        return fmt::format("descriptor {} is open for reading only", fd);
    return std::nullopt;
}

}  // namespace

OutputFile::OutputFile(std::string option, std::string path, Kind kind, std::string target,
                       std::string identity, int descriptor)
    : option_(std::move(option)),
      path_(std::move(path)),
      kind_(kind),
      target_(std::move(target)),
      identity_(std::move(identity)),
      descriptor_(descriptor),
      replacement_(kind == Kind::replaced ? std::make_unique<fl::FileReplacement>() : nullptr) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : option_(std::move(other.option_)),
      path_(std::move(other.path_)),
      kind_(other.kind_),
      target_(std::move(other.target_)),
      identity_(std::move(other.identity_)),
      descriptor_(other.descriptor_),
      fd_(std::exchange(other.fd_, -1)),
      replacement_(std::move(other.replacement_)) {}

OutputFile::~OutputFile() {
    discard();
}

fl::Result<OutputFile> OutputFile::prepare(std::string_view option, std::string path,
                                           std::span<const NamedFile> inputs,
                                           std::span<const OutputFile* const> others) {
    const std::string at = path;
    return prepare_at(option, std::move(path), at, inputs, others);
}

fl::Result<OutputFile> OutputFile::prepare_at(std::string_view option, std::string path,
                                              const std::string& at,
                                              std::span<const NamedFile> inputs,
                                              std::span<const OutputFile* const> others) {
    clean_up_on_signals();
    if (path.empty()) return fl::error(fmt::format("{} \"\" is not a file name", option));
    struct stat standard {};
    const bool has_standard = ::fstat(STDOUT_FILENO, &standard) == 0;
    const std::string end = path == "-" ? path : fl::link_end(at).string();
    const std::optional<int> descriptor = path == "-" ? std::nullopt : own_descriptor(end);
    struct stat dest {};
    bool exists = false;
    if (path == "-") {
        if (!has_standard) return fl::error(cannot_write(path, fl::os_error(errno)));
        dest = standard;
        exists = true;
    } else if (descriptor) {
        if (auto why = unwritable_descriptor(*descriptor))
            return fl::error(cannot_write(path, *why));
        if (::fstat(*descriptor, &dest) != 0)
            return fl::error(cannot_write(path, fl::os_error(errno)));
        exists = true;
    } else if (::stat(at.c_str(), &dest) == 0) {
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
    std::string identity = exists ? identity_of(dest) : planned_identity(end);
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
                          std::move(identity), descriptor.value_or(STDOUT_FILENO));
    }
    if (exists && S_ISCHR(dest.st_mode) &&
        (descriptor ? ::isatty(*descriptor) != 0 : is_terminal(at)))
        return fl::error(fmt::format("{} {} is a terminal; send it to a file or a pipe", option,
                                     quoted_path(path)));
    if (descriptor)
        return OutputFile(std::string(option), std::move(path), Kind::descriptor, {},
                          std::move(identity), *descriptor);
    // What is not a file of a folder is written as it is: it cannot be renamed over. A link
    // the walk stops at leads to another process's open descriptor.
    struct stat end_st {};
    const bool elsewhere = ::lstat(end.c_str(), &end_st) == 0 && S_ISLNK(end_st.st_mode);
    if (elsewhere || (exists && !S_ISREG(dest.st_mode))) {
        if (::access(at.c_str(), W_OK) != 0)
            return fl::error(cannot_write(path, fl::os_error(errno)));
        return OutputFile(std::string(option), std::move(path), Kind::stream, at,
                          std::move(identity));
    }
    const std::string folder = folder_of(end);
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
    return OutputFile(std::string(option), std::move(path), Kind::replaced, end,
                      std::move(identity));
}

fl::Result<int> OutputFile::open() {
    // Past a file size limit a write fails with EFBIG instead of ending the tool. A tool that
    // took the signal tells the kernel's own apart (is_own_file_size_signal), so that one sent
    // still ends it.
    struct sigaction xfsz {};
    if (sigaction(SIGXFSZ, nullptr, &xfsz) == 0 && xfsz.sa_handler == SIG_DFL)
        std::signal(SIGXFSZ, SIG_IGN);
    discard();
    if (kind_ == Kind::standard_output || kind_ == Kind::descriptor) {
        fd_ = descriptor_;
        return fd_;
    }
    if (kind_ == Kind::stream) {
        fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) return fl::error(cannot_write(path_, fl::os_error(errno)));
        return fd_;
    }
    if (const int err = replacement_->begin(target_, fl::LinkRule::replace,
                                            fl::TempFile::unnamed_where_possible);
        err != 0)
        return fl::error(cannot_write(path_, fl::os_error(err)));
    fd_ = replacement_->fd();
    return fd_;
}

fl::Result<void> OutputFile::write(std::string_view bytes) {
    if (const int err = fl::write_all(fd_, bytes); err != 0) {
        discard();
        return fl::error(cannot_write(path_, fl::os_error(err)));
    }
    return {};
}

fl::Result<void> OutputFile::commit() {
    if (fd_ < 0) return fl::error(cannot_write(path_, "nothing was written"));
    const int fd = std::exchange(fd_, -1);
    int err = 0;
    if (kind_ == Kind::stream)
        err = ::close(fd) != 0 ? errno : 0;
    else if (kind_ == Kind::replaced)
        err = replacement_->commit();
    if (err != 0) return fl::error(cannot_write(path_, fl::os_error(err)));
    return {};
}

void OutputFile::discard() {
    if (fd_ >= 0 && kind_ == Kind::stream) ::close(fd_);
    fd_ = -1;
    if (replacement_) replacement_->discard();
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

NewFolders::NewFolders(const fs::path& folder) {
    for (const fs::path& step : folder) {
        if (step.empty() || step == ".") continue;
        struct stat st {};
        if (step == ".." && !missing_.empty()) {
            missing_.pop_back();
        } else if (missing_.empty() &&
                   (step == ".." ||
                    (::stat((there_ / step).c_str(), &st) == 0 && S_ISDIR(st.st_mode)))) {
            there_ /= step;
        } else {
            missing_.push_back(step);
        }
    }
}

fs::path NewFolders::path() const {
    fs::path out = there_;
    for (const fs::path& step : missing_) out /= step;
    return out;
}

int NewFolders::make() {
    for (const fs::path& step : missing_) {
        fs::path next = (made_.empty() ? there_ : made_.back()) / step;
        if (::mkdir(next.c_str(), 0777) != 0) {
            // Where no folder was found, something else is in the way.
            const int err = errno == EEXIST ? ENOTDIR : errno;
            take_back();
            return err;
        }
        made_.push_back(std::move(next));
    }
    return 0;
}

void NewFolders::take_back() {
    for (auto m = made_.rbegin(); m != made_.rend(); ++m) ::rmdir(m->c_str());
    made_.clear();
}

fl::Result<OutputFile> prepare_making_folder(std::string path) {
    const fs::path folder = fs::path(path).parent_path();
    struct stat st {};
    if (path == "-" || folder.empty() || ::stat(folder.c_str(), &st) == 0)
        return OutputFile::prepare("the output", std::move(path));
    // A new file in new folders is none of the files a refusal is for, so the folders are made
    // for a file that is taken; should their own rights refuse it, they go again. A folder
    // that cannot be made leaves the refusal to the path as it was named.
    NewFolders folders(folder);
    if (folders.make() != 0) return OutputFile::prepare("the output", std::move(path));
    auto out = OutputFile::prepare_at("the output", path,
                                      (folders.path() / fs::path(path).filename()).string());
    if (!out) folders.take_back();
    return out;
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
