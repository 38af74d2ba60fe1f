#pragma once
// The system's fonts under a fontconfig setup whose cache folder starts empty,
// named by FONTCONFIG_FILE while it lives: the first load scans every font, as
// on a system whose font cache is not built yet, and takes about a second.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fl {

class UncachedFontSetup {
public:
    UncachedFontSetup() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bw-fonts-XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
        std::filesystem::create_directory(dir_ / "cache");
        std::ofstream(dir_ / "fonts.conf")
            << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM "
               "\"urn:fontconfig:fonts.dtd\">\n"
               "<fontconfig><dir>/usr/share/fonts</dir><cachedir>"
            << (dir_ / "cache").string() << "</cachedir></fontconfig>\n";
        setenv("FONTCONFIG_FILE", (dir_ / "fonts.conf").c_str(), 1);
    }
    ~UncachedFontSetup() {
        unsetenv("FONTCONFIG_FILE");
        std::filesystem::remove_all(dir_);
    }
    UncachedFontSetup(const UncachedFontSetup&) = delete;
    UncachedFontSetup& operator=(const UncachedFontSetup&) = delete;

private:
    std::filesystem::path dir_;
};

}  // namespace fl
