#include "frescoline-base/file_io.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <system_error>

namespace fl {

std::string os_error(int err) {
    return std::error_code(err, std::generic_category()).message();
}

int write_new_file(const std::filesystem::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    size_t done = 0;
    int err = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) ::unlink(path.c_str());
    return err;
}

std::string unique_file_suffix() {
    static uint64_t counter = 0;
    static const uint64_t salt = (uint64_t{std::random_device{}()} << 32) ^ std::random_device{}();
    return fmt::format("{}-{:016x}-{}", ::getpid(), salt, ++counter);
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
