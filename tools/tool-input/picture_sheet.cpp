/*
 * Reads a picture sheet tool's one optional word, its file or else the default path, and prepares
 * that output, making the missing folders only once the name has passed the folder check.
 * write_sheet then writes the encoded picture's bytes into the prepared output and reports the
 * file's name followed by `what`.
 */
#include "picture_sheet.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>

#include "shown_text.hpp"
#include "tool_options.hpp"

namespace bw {

// The int alternative is the status to end with at once: 0 after --help, or whatever usage_error
// or failure answers.
std::variant<OutputFile, int> sheet_output(const PictureSheet& sheet, int argc, char** argv) {
    const auto line = read_command_line(arguments(argc, argv), {}, 1);
    if (!line) return usage_error(sheet.tool, line.error_message());
    if (line->help) {
        std::fputs(sheet.usage, stdout);
        return 0;
    }
    if (!line->words.empty()) {
        if (auto named = check_path_word("FILE.png", line->words[0]); !named)
            return usage_error(sheet.tool, named.error_message());
    }
    const std::string path = line->words.empty() ? sheet.default_path : std::string(line->words[0]);
    // A refused name makes no folder: a name that can only be a folder's is refused first.
    const std::string file = std::filesystem::path(path).filename().string();
    // "-" is exempt, being standard output. "out/" has an empty filename and "a/.." ends in "..",
    // so both are refused here.
    if (path != "-" && (file.empty() || file == "." || file == ".."))
        return failure(sheet.tool,
                       fmt::format("cannot write {}: it is a folder", output_name(path)));
    auto out = prepare_making_folder(path);
    if (!out) return failure(sheet.tool, out.error_message());
    return std::move(*out);
}

int write_sheet(const PictureSheet& sheet, OutputFile& out,
                const fl::Result<std::vector<uint8_t>>& png, std::string_view what) {
    if (!png) return failure(sheet.tool, png.error_message());
    auto written = write_output(out, {reinterpret_cast<const char*>(png->data()), png->size()});
    if (!written) return failure(sheet.tool, written.error_message());
    // report_stream sends this line to standard error when the sheet itself went to standard
    // output.
    std::fprintf(report_stream(out), "%s%.*s\n", reported_name(out.path()).c_str(),
                 static_cast<int>(what.size()), what.data());
    return 0;
}

}  // namespace bw
