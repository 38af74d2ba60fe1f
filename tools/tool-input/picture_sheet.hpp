#pragma once
// The command line and the file of the picture sheets, the tools drawn for looking at:
// "TOOL [FILE.png]", with a default under out/ whose folder is made when missing.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "frescoline-base/result.hpp"
#include "output_file.hpp"

namespace bw {

struct PictureSheet {
    std::string_view tool;
    const char* usage;
    std::string default_path;
};

// The output to write, or the status to end with at once: 0 after --help, else a refusal's.
std::variant<OutputFile, int> sheet_output(const PictureSheet& sheet, int argc, char** argv);

// Writes the encoded picture and prints the file's name, then `what`; answers the status.
int write_sheet(const PictureSheet& sheet, OutputFile& out,
                const fl::Result<std::vector<uint8_t>>& png, std::string_view what = {});

}  // namespace bw
