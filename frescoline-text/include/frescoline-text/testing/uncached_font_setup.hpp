#pragma once
// The system's fonts under a fontconfig setup whose cache folder starts empty,
// named by FONTCONFIG_FILE while it lives: the first load scans every font, as
// on a system whose font cache is not built yet, and takes about a second.
// Whoever includes it links bw_test_support, for the temporary folder.
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "bw-test-support/temp_folder.hpp"

namespace fl {

class UncachedFontSetup {
public:
    UncachedFontSetup() {
        const std::filesystem::path& dir = dir_.path();
        std::filesystem::create_directory(dir / "cache");
        std::ofstream(dir / "fonts.conf")
            << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM "
               "\"urn:fontconfig:fonts.dtd\">\n"
               "<fontconfig><dir>/usr/share/fonts</dir><cachedir>"
            << (dir / "cache").string() << "</cachedir></fontconfig>\n";
        setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);
    }
    ~UncachedFontSetup() { unsetenv("FONTCONFIG_FILE"); }
    UncachedFontSetup(const UncachedFontSetup&) = delete;
    UncachedFontSetup& operator=(const UncachedFontSetup&) = delete;

private:
    fl::testing::TempFolder dir_{"bw-fonts"};
};

}  // namespace fl
