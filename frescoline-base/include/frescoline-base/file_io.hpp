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

// Writes all of bytes to fd, going on after an interruption; answers 0 or an errno.
int write_all(int fd, std::string_view bytes);

// A suffix for temporary file names that no other process or call uses.
std::string unique_file_suffix();

// What a replacement does with a symbolic link under the name it is given.
enum class LinkRule {
    write_through,  // the link stays; the file it leads to is replaced (or made)
    replace,        // the link itself gives way to the new file
};

// Where a chain of symbolic links at path ends: the file a write through them replaces.
// The walk stops at a loop, and at a link in a process's descriptor folder (/proc/PID/fd),
// which names an open file rather than a path.
std::filesystem::path link_end(const std::filesystem::path& path);

// The start of every temporary file name a replacement of file_name uses:
// "." + the name's start + ".", followed by unique_file_suffix() and ".tmp".
std::string temporary_name_prefix(std::string_view file_name);

// Where a replacement's bytes wait until they are whole.
enum class TempFile {
    named,  // a new file beside the target, removed by discard or remove_temporary_files
    // A file of no name in the target's folder (O_TMPFILE), named only once it is whole, so
    // that not even a process killed outright leaves it behind: a new file gets the target's
    // name straight away; one that replaces a file gets a temporary name only for the moment
    // before it is renamed over it, as Linux cannot link over a name. Named from the start
    // where the folder's filesystem has no such files.
    unnamed_where_possible,
};

// A file being replaced. The bytes go into a new temporary file beside the file that is
// replaced, which takes its place only once it is whole on disk; a replacement dropped
// unfinished or failed removes its temporary file and leaves the old file as it was. A
// replaced file keeps its permissions. Answers are 0 or an errno, so that a message names
// the person's file, never the temporary one.
class FileReplacement {
public:
    FileReplacement() = default;
    FileReplacement(FileReplacement&& other) noexcept;
    FileReplacement& operator=(FileReplacement&&) = delete;
    ~FileReplacement();

    // Creates the temporary file for path.
    int begin(const std::filesystem::path& path, LinkRule links = LinkRule::write_through,
              TempFile temp = TempFile::named);
    // The temporary file's descriptor, to write to; -1 before begin and after the end.
    int fd() const { return fd_; }
    // Writes all of bytes; a failure discards the replacement.
    int write(std::string_view bytes);
    // Flushes the file to disk and puts it in the target's place; a failure discards it.
    int commit();
    // Removes the temporary file; the target stays as it was.
    void discard();

private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    int fd_ = -1;
    int slot_ = -1;         // where remove_temporary_files finds temp_
    bool unnamed_ = false;  // fd_ is a file of no name yet
    int name_temp();
};

// The whole of bytes in place of the file at path (or as a new file), by a FileReplacement.
int replace_file(const std::filesystem::path& path, std::string_view bytes,
                 LinkRule links = LinkRule::write_through);

// Removes the temporary file of every unfinished FileReplacement of the process. Safe in a
// signal handler, so that a process ended by a signal leaves none behind.
void remove_temporary_files() noexcept;

struct FileRead {
    enum class Status { ok, failed, not_regular, too_large };
    Status status = Status::failed;
    int err = 0;  // the errno when failed
    std::string bytes;
};

// Reads a regular file whole, refusing one larger than max_bytes.
FileRead read_regular_file(const std::filesystem::path& path, size_t max_bytes);

}  // namespace fl
