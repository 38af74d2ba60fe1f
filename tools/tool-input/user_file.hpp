#pragma once
// A file the person running a tool names: read whole, when it is a regular
// file, a pipe or a FIFO ("<(...)" in the shell, "-" for standard input), up to
// USER_FILE_LIMIT bytes. A folder or a device under the name ends in a message
// instead of a hang or an endless read.
#include <cstddef>
#include <string>
#include <string_view>

#include "frescoline-base/result.hpp"

namespace bw {

inline constexpr size_t USER_FILE_LIMIT = size_t{16} << 20;

// The bytes, or a message that names the file.
fl::Result<std::string> read_user_file(const std::string& path);

// A preset file's text, refused when it starts with a byte-order mark: the preset
// reader would take the mark for part of the first key, and no message could show it.
fl::Result<std::string> read_preset_file(const std::string& path);

// A reader's refusal of the file at path: "PATH": MESSAGE, where the text the message
// quotes from the file is shown safely.
std::string refusal_of(const std::string& path, std::string_view message);

}  // namespace bw
