#pragma once
// Small file primitives for outside files: writing that never leaves a half
// file under the final name, and reading that never blocks on a pipe or a
// device. Each caller words its own message from the errno they give.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace fl {

// The system's text for an errno.
std::string os_error(int err);

// Creates path, which must not exist yet (no link is followed), writes bytes
// and flushes them to disk. Answers 0 or an errno; a failed file is removed.
int write_new_file(const std::filesystem::path& path, std::string_view bytes);

// A suffix for temporary file names that no other process or call uses.
std::string unique_file_suffix();

struct FileRead {
    enum class Status { ok, failed, not_regular, too_large };
    Status status = Status::failed;
    int err = 0;  // the errno when failed
    std::string bytes;
};

// Reads a regular file whole, refusing one larger than max_bytes.
FileRead read_regular_file(const std::filesystem::path& path, size_t max_bytes);

}  // namespace fl
