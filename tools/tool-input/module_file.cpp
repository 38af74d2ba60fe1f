/*
 * Words a plug-in module's path for the loader, and its load failure for the person.
 */
#include "module_file.hpp"

#include <fmt/format.h>

#include "shown_text.hpp"

namespace bw {

std::string module_file(const std::string& path) {
    return path.find('/') == std::string::npos ? "./" + path : path;
}

std::string module_load_error(const std::string& path, std::string_view loader_error) {
    const std::string named = module_file(path) + ": ";
    // The prefix goes only when the loader's text starts with the name module_file produced.
    if (loader_error.starts_with(named)) loader_error.remove_prefix(named.size());
    return fmt::format("cannot load the module {}: {}", quoted_path(path),
                       shown(loader_error, SHOWN_MESSAGE_MOST));
}

}  // namespace bw
