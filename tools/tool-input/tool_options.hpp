#pragma once
// The command line of every tool, read one way: "--name VALUE" or "--name=VALUE",
// --help (or -h) for the usage, and refusals that name the word that is wrong,
// in one line. What a value means is each tool's own.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "frescoline-base/result.hpp"

namespace bw {

inline constexpr const char* ZOOM_WORDS = "0.75, 1, 1.25, 1.5 or 2";

// The number a word of the command line writes ("2", "0.5", "1e3"), or a message saying that
// `what WORD` is no number at all, before any range is judged: "--seconds 0x10 is not a number".
fl::Result<double> number_word(std::string_view what, std::string_view word);

// One of the editor's five zooms, or a message naming the text.
fl::Result<float> zoom_option(std::string_view text);

struct OptionSpec {
    std::string_view name;   // "--zoom"
    std::string_view value;  // what the value is ("FILE.png"); empty: the option takes none
    // "--plugin [PATH]": the next word is its value only when it is no option.
    bool value_optional = false;
};

struct GivenOption {
    std::string_view name;
    std::string_view value;  // empty when it has none
    bool has_value = false;
};

struct CommandLine {
    bool help = false;
    std::vector<GivenOption> options;     // in command-line order
    std::vector<std::string_view> words;  // the words that are no option, in order
};

// Reads args (without the program name) by specs, at most most_words plain words. --help
// and -h end the reading wherever they come. A word that starts with "--" is never taken
// as a value (--name=--word gives one); "-1" and the like are words, not options. Refused: an
// option that is not in specs, a word too many, an option without its value ("--zoom needs a value:
// 0.75, ...") and a value given to an option that takes none.
fl::Result<CommandLine> read_command_line(std::span<const std::string_view> args,
                                          std::span<const OptionSpec> specs, size_t most_words = 0);

// Refuses a file or folder word that is empty or only spaces: joined to a file name it
// would name the root folder or a name nobody meant. kind: "a file name", "a folder name".
fl::Result<void> check_path_word(std::string_view what, std::string_view word,
                                 std::string_view kind = "a file name");

// A file or folder word of a command line, for check_path_words; none when not given.
struct PathWord {
    std::string_view what;  // "--out"
    std::optional<std::string_view> word;
    std::string_view kind = "a file name";
};
// check_path_word for each word given.
fl::Result<void> check_path_words(std::span<const PathWord> words);

// The arguments of main() as read_command_line takes them.
std::vector<std::string_view> arguments(int argc, char** argv);

// Print "TOOL: MESSAGE" on standard error and answer the exit status: 2 for a command line
// that is wrong, its message ending with where the right one is told, 1 for a run that failed.
int usage_error(std::string_view tool, std::string_view message);
int failure(std::string_view tool, std::string_view message);

}  // namespace bw
