#include "user_file.hpp"

#include <fmt/format.h>

#include "frescoline-base/file_io.hpp"

namespace bw {

fl::Result<std::string> read_user_file(const std::string& path) {
    fl::FileRead read = fl::read_regular_file(path, USER_FILE_LIMIT);
    switch (read.status) {
        case fl::FileRead::Status::ok:
            return std::move(read.bytes);
        case fl::FileRead::Status::not_regular:
            return fl::error(fmt::format("\"{}\" is not a regular file", path));
        case fl::FileRead::Status::too_large:
            return fl::error(
                fmt::format("\"{}\" is larger than {} MiB", path, USER_FILE_LIMIT >> 20));
        case fl::FileRead::Status::failed:
            break;
    }
    return fl::error(fmt::format("cannot read \"{}\": {}", path, fl::os_error(read.err)));
}

}  // namespace bw
