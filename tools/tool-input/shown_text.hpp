#pragma once
// Words and lines from the person running a tool, as its messages quote them: a
// terminal shows them as they are and is never sent a control byte, and a line
// of megabytes is not echoed whole.
#include <cstddef>
#include <string>
#include <string_view>

namespace bw {

// Most characters a quoted word keeps; a longer one keeps its head and its tail.
inline constexpr size_t SHOWN_MOST = 60;
// Paths are kept nearly whole: the folder is what a person looks for.
inline constexpr size_t SHOWN_PATH_MOST = 240;
// A message of the libraries that may quote outside text within it.
inline constexpr size_t SHOWN_MESSAGE_MOST = 300;

// The text with control bytes written \n, \t, \r or \xNN (NUL too), invisible format
// characters and bytes that are not UTF-8 as \xNN, and the middle of a text
// longer than `most` characters cut out for "…".
std::string shown(std::string_view text, size_t most = SHOWN_MOST);

// shown() in double quotes.
std::string quoted(std::string_view text, size_t most = SHOWN_MOST);

// A word of the command line as a message shows it: shown(), but in quotes when it is
// empty or starts or ends with a space, which would be lost in the line otherwise.
std::string shown_word(std::string_view text);

// A path as messages name it: quoted(path, SHOWN_PATH_MOST).
std::string quoted_path(std::string_view path);

// quoted_path, but "-" as what it stands for: "standard input" for a file read,
// "standard output" for one written.
std::string input_name(std::string_view path);
std::string output_name(std::string_view path);
// An output as a report line starts with it: unquoted, "-" as standard output.
std::string reported_name(std::string_view path);

// A time in seconds as a person reads it in a message: to the millisecond, without the zeros
// that end it ("3.197", "2.5", "1").
std::string shown_seconds(double seconds);

}  // namespace bw
