/*
 * Reads a file the user names, in full, up to USER_FILE_LIMIT bytes, returning either its bytes or
 * one message that names it. "-" reads standard input, which may be a regular file, a pipe, a
 * socket or a terminal. A named FIFO is opened and read as a stream. Any other path goes to
 * fl::read_regular_file with the same limit, and each of its statuses becomes a message.
 * read_preset_file adds a byte-order-mark check on top of read_user_file.
 */
#include "user_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "frescoline-base/file_io.hpp"
#include "shown_text.hpp"

namespace bw {

namespace {

std::string not_regular(const std::string& path) {
    return fmt::format("{} is not a regular file", input_name(path));
}

std::string too_large(const std::string& path) {
    // The limit shifted right by 20 gives 16 for the message.
    return fmt::format("{} is larger than {} MiB", input_name(path), USER_FILE_LIMIT >> 20);
}

std::string cannot_read(const std::string& path, int err) {
    return fmt::format("cannot read {}: {}", input_name(path), fl::os_error(err));
}

// Reads a stream to its end: a pipe has no size to check first, so the bound holds as it fills.
fl::Result<std::string> read_stream(int fd, const std::string& path) {
    std::string bytes;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A read cut short by a signal is retried rather than reported.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fl::error(cannot_read(path, errno));
        if (n == 0) return bytes;
        // Checked before appending, so exactly USER_FILE_LIMIT bytes are accepted, one more is
        // refused, and the buffer never holds more than the limit.
        if (bytes.size() + static_cast<size_t>(n) > USER_FILE_LIMIT)
            return fl::error(too_large(path));
        bytes.append(buf, static_cast<size_t>(n));
    }
}

bool is_stream(mode_t mode) {
    return S_ISFIFO(mode) || S_ISSOCK(mode);
}

// Standard input is whatever the shell gave: a file, a pipe or the terminal.
fl::Result<std::string> read_standard_input(const std::string& path) {
    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) != 0) return fl::error(cannot_read(path, errno));
    // An oversized regular file is refused before any byte is read. A regular file still goes
    // through read_stream, which keeps the bound if the file grows.
    if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > USER_FILE_LIMIT)
        return fl::error(too_large(path));
    // A terminal is allowed and read until end of file. A folder or another device is refused.
    if (!S_ISREG(st.st_mode) && !is_stream(st.st_mode) && !::isatty(STDIN_FILENO))
        return fl::error(not_regular(path));
    return read_stream(STDIN_FILENO, path);
}

// A named pipe waits for its writer, as any reader of one does.
fl::Result<std::string> read_fifo(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fl::error(cannot_read(path, errno));
    struct stat st {};
    // Defaults to a refusal, so a path that is no longer a FIFO once opened is not read.
    fl::Result<std::string> out = fl::error(not_regular(path));
    if (::fstat(fd, &st) != 0)
        out = fl::error(cannot_read(path, errno));
    else if (S_ISFIFO(st.st_mode))
        out = read_stream(fd, path);
    ::close(fd);
    return out;
}

}  // namespace

fl::Result<std::string> read_user_file(const std::string& path) {
    if (path == "-") return read_standard_input(path);
    struct stat st {};
    // When stat fails, read_regular_file is left to report the error itself.
    if (::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) return read_fifo(path);
    fl::FileRead read = fl::read_regular_file(path, USER_FILE_LIMIT);
    switch (read.status) {
        case fl::FileRead::Status::ok:
            return std::move(read.bytes);
        case fl::FileRead::Status::not_regular:
            return fl::error(not_regular(path));
        case fl::FileRead::Status::too_large:
            return fl::error(too_large(path));
        case fl::FileRead::Status::failed:
            break;
    }
    return fl::error(cannot_read(path, read.err));
}

fl::Result<std::string> read_preset_file(const std::string& path) {
    auto text = read_user_file(path);
    // Only a successful read is checked. An error passes through unchanged.
    if (text && text->starts_with("\xEF\xBB\xBF"))
        return fl::error(fmt::format("{} starts with a byte-order mark", input_name(path)));
    return text;
}

std::string refusal_of(const std::string& path, std::string_view message) {
    return fmt::format("{}: {}", input_name(path), shown(message, SHOWN_MESSAGE_MOST));
}

}  // namespace bw
