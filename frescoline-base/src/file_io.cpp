#include "frescoline-base/file_io.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <system_error>
#include <utility>

#include "frescoline-base/utf8.hpp"

namespace fl {

namespace fs = std::filesystem;

namespace {

fs::path folder_of(const fs::path& path) {
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// A process's open descriptors as files: /proc/PID/fd, and /dev/fd, which leads there.
bool is_descriptor_folder(const fs::path& folder) {
    std::error_code ec;
    const fs::path real = fs::canonical(folder, ec);
    return !ec && real.string().starts_with("/proc/") && real.filename() == "fd";
}

// Temporary files as a signal handler finds them: fixed storage, a slot read only once
// its path is whole.
enum SlotState : int { FREE, CLAIMED, HELD };
struct TempSlot {
    std::atomic<int> state{FREE};
    char path[PATH_MAX] = {};
};
static_assert(std::atomic<int>::is_always_lock_free);
TempSlot temp_slots[32];

int hold_temp(const fs::path& path) {
    const std::string& text = path.native();
    if (text.size() >= PATH_MAX) return -1;
    for (size_t i = 0; i < std::size(temp_slots); ++i) {
        int free = FREE;
        if (!temp_slots[i].state.compare_exchange_strong(free, CLAIMED)) continue;
        std::memcpy(temp_slots[i].path, text.c_str(), text.size() + 1);
        temp_slots[i].state.store(HELD);
        return static_cast<int>(i);
    }
    return -1;
}

void let_go_of_temp(int& slot) {
    if (slot >= 0) temp_slots[slot].state.store(FREE);
    slot = -1;
}

// Only the name's start: the temporary name must not be what makes a long name too long.
constexpr size_t TEMP_STEM_MOST = 64;
constexpr int NAME_ATTEMPTS = 8;

}  // namespace

std::string os_error(int err) {
    return std::error_code(err, std::generic_category()).message();
}

int write_all(int fd, std::string_view bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        done += static_cast<size_t>(n);
    }
    return 0;
}

std::string unique_file_suffix() {
    // Replacements may run on several threads at once.
    static std::atomic<uint64_t> counter = 0;
    static const uint64_t salt = (uint64_t{std::random_device{}()} << 32) ^ std::random_device{}();
    return fmt::format("{}-{:016x}-{}", ::getpid(), salt, ++counter);
}

fs::path link_end(const fs::path& path) {
    fs::path end = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(end.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        const fs::path folder = folder_of(end);
        if (is_descriptor_folder(folder)) break;
        char to[PATH_MAX];
        const ssize_t n = ::readlink(end.c_str(), to, sizeof to);
        if (n < 0 || static_cast<size_t>(n) == sizeof to) break;
        const fs::path link(std::string(to, static_cast<size_t>(n)));
        end = link.is_absolute() ? link : folder / link;
    }
    return end;
}

std::string temporary_name_prefix(std::string_view file_name) {
    return fmt::format(".{}.", utf8::cut_at_boundary(file_name, TEMP_STEM_MOST));
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::exchange(other.temp_, {})),
      fd_(std::exchange(other.fd_, -1)),
      slot_(std::exchange(other.slot_, -1)),
      unnamed_(std::exchange(other.unnamed_, false)) {}

FileReplacement::~FileReplacement() {
    discard();
}

// Gives the file behind fd the name path, or answers an errno; through /proc, as a process
// without privileges may.
int link_unnamed(int fd, const fs::path& path) {
    const std::string self = fmt::format("/proc/self/fd/{}", fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0
                                                                                            : errno;
}

int FileReplacement::name_temp() {
    const std::string prefix = temporary_name_prefix(target_.filename().native());
    int err = EEXIST;
    for (int attempt = 0; attempt < NAME_ATTEMPTS && err == EEXIST; ++attempt) {
        temp_ = folder_of(target_) / fmt::format("{}{}.tmp", prefix, unique_file_suffix());
        // Held before it exists, so that a signal at any moment finds it.
        slot_ = hold_temp(temp_);
        if (unnamed_) {
            err = link_unnamed(fd_, temp_);
        } else {
            fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            err = fd_ < 0 ? errno : 0;
        }
        if (err != 0) let_go_of_temp(slot_);
    }
    if (err != 0) temp_.clear();
    return err;
}

int FileReplacement::begin(const fs::path& path, LinkRule links, TempFile temp) {
    discard();
    target_ = links == LinkRule::write_through ? link_end(path) : path;
    if (temp == TempFile::unnamed_where_possible) {
        fd_ = ::open(folder_of(target_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        // Named later through /proc: without it, the bytes could never get a name.
        if (fd_ >= 0 && ::access(fmt::format("/proc/self/fd/{}", fd_).c_str(), F_OK) != 0)
            ::close(std::exchange(fd_, -1));
        unnamed_ = fd_ >= 0;
    }
    if (!unnamed_) {
        if (const int err = name_temp(); err != 0) return err;
    }
    // A file written over keeps who may read it, as it would if it were written in place.
    struct stat old {};
    if (::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd_, old.st_mode & 07777);
    return 0;
}

int FileReplacement::write(std::string_view bytes) {
    if (fd_ < 0) return EBADF;
    const int err = write_all(fd_, bytes);
    if (err != 0) discard();
    return err;
}

int FileReplacement::commit() {
    if (fd_ < 0) return EBADF;
    int err = ::fsync(fd_) != 0 ? errno : 0;
    // Where there is no file yet, the whole file takes the name at once and never has
    // another. Over a file, Linux cannot link: it gets a temporary name to rename over it.
    bool placed = false;
    if (err == 0 && unnamed_) {
        err = link_unnamed(fd_, target_);
        placed = err == 0;
        if (err == EEXIST) err = name_temp();
    }
    const int fd = std::exchange(fd_, -1);
    unnamed_ = false;
    if (::close(fd) != 0 && err == 0) {
        err = errno;
        // No file was there: none is left.
        if (placed) ::unlink(target_.c_str());
    }
    if (err == 0 && !placed && ::rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
    if (err != 0) {
        discard();
        return err;
    }
    temp_.clear();
    let_go_of_temp(slot_);
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}

void FileReplacement::discard() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    unnamed_ = false;
    if (!temp_.empty()) ::unlink(std::exchange(temp_, {}).c_str());
    let_go_of_temp(slot_);
}

int replace_file(const fs::path& path, std::string_view bytes, LinkRule links) {
    FileReplacement file;
    if (const int err = file.begin(path, links); err != 0) return err;
    if (const int err = file.write(bytes); err != 0) return err;
    return file.commit();
}

void remove_temporary_files() noexcept {
    for (TempSlot& t : temp_slots)
        if (t.state.load() == HELD) ::unlink(t.path);
}

FileRead read_regular_file(const std::filesystem::path& path, size_t max_bytes) {
    FileRead out;
    // Non-blocking, so that a pipe or a device under the name can't hang the caller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        out.err = errno;
        return out;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        out.err = errno;
    } else if (!S_ISREG(st.st_mode)) {
        out.status = FileRead::Status::not_regular;
    } else if (static_cast<uint64_t>(st.st_size) > max_bytes) {
        out.status = FileRead::Status::too_large;
    } else {
        out.status = FileRead::Status::ok;
        char buf[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                out.status = FileRead::Status::failed;
                out.err = errno;
                break;
            }
            if (n == 0) break;
            // A file that grows while it is read must not pass the limit either.
            if (out.bytes.size() + static_cast<size_t>(n) > max_bytes) {
                out.status = FileRead::Status::too_large;
                break;
            }
            out.bytes.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    if (out.status != FileRead::Status::ok) out.bytes.clear();
    return out;
}

}  // namespace fl
