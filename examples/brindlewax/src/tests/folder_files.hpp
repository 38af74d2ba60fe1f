#pragma once
// A preset folder's contents as a value, so a test can compare it before and after.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace bw {

using Files = std::map<std::string, std::string>;

inline std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every file under root by its relative path, with its bytes; with_folders adds each folder
// as "<folder>", so that a folder made or removed shows too.
inline Files folder_contents(const std::filesystem::path& root, bool with_folders = false) {
    namespace fs = std::filesystem;
    Files files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        if (e.is_regular_file())
            files[rel] = read_all(e.path());
        else if (with_folders && e.is_directory())
            files[rel] = "<folder>";
    }
    return files;
}

}  // namespace bw
