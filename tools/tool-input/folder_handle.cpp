/*
 * Opens folders by path, stepping through the path one name at a time where it is too long, and
 * stats names inside an open folder.
 */
#include "folder_handle.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace bw {

Folder open_folder(const std::filesystem::path& path) {
    Folder whole(::open(path.c_str(), LOOKUP));
    // Only ENAMETOOLONG starts the walk; any other failure is returned as it is.
    if (whole || errno != ENAMETOOLONG) return whole;
    Folder at(::open(path.is_absolute() ? "/" : ".", LOOKUP));
    for (const std::filesystem::path& step : path.relative_path()) {
        // Once a step fails, later steps are skipped and the closed folder is returned.
        if (at && !step.empty()) at = Folder(::openat(at.fd(), step.c_str(), LOOKUP));
    }
    return at;
}

std::optional<FileId> id_at(const Folder& dir, const char* name) {
    struct stat st {};
    if (!dir || ::fstatat(dir.fd(), name, &st, *name == '\0' ? AT_EMPTY_PATH : 0) != 0)
        return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

}  // namespace bw
