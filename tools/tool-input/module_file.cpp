#include "module_file.hpp"

namespace bw {

std::string module_file(const std::string& path) {
    return path.find('/') == std::string::npos ? "./" + path : path;
}

}  // namespace bw
