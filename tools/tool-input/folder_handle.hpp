#pragma once
// Folders and files told apart by what they are, not by their names, which may be too long
// for the system to take whole.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <utility>

namespace bw {

// A folder's descriptor for looking names up in, closed with it.
class Folder {
public:
    explicit Folder(int fd) : fd_(fd) {}
    Folder(Folder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Folder& operator=(Folder&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Folder() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

constexpr int LOOKUP = O_PATH | O_DIRECTORY | O_CLOEXEC;

// The folder at path, however long its name: where the system takes no name so long whole, a
// step at a time, each as the system takes it (a link followed, ".." the real parent).
Folder open_folder(const std::filesystem::path& path);

// Two names of one file, or of one folder, have one of these.
struct FileId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FileId&) const = default;
};

// What `name` in the folder dir leads to, links followed ("" is dir itself).
std::optional<FileId> id_at(const Folder& dir, const char* name);

}  // namespace bw
