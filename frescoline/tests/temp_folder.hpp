/*
 * Helpers for tests on real files. TempFolder makes a unique folder under the system temporary
 * folder and deletes it with its contents on destruction. write_file and read_file move whole
 * files as raw bytes, and PrintTo formats FolderListing values in GoogleTest messages.
 */
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fl::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bw-presets-XXXXXX");
        // mkdtemp fills in the XXXXXX inside the buffer, which is why path_ is read from it only
        // after success; a failure aborts the run.
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    // Binary mode writes the bytes unchanged, so CRLF or invalid UTF-8 reaches the disk as given.
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace fl::testing

#include <ostream>

#include "frescoline/preset_store.hpp"

namespace fl {

// Prints "[folder]" or "(root)", then each name in quotes, such as "[Pads] 'Growl'".
inline void PrintTo(const FolderListing& l, std::ostream* os) {
    *os << (l.folder ? "[" + *l.folder + "]" : std::string("(root)"));
    for (const std::string& n : l.names) *os << " '" << n << "'";
}

}  // namespace fl
