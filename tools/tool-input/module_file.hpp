#pragma once
// A plug-in module named on the command line.
#include <string>
#include <string_view>

namespace bw {

// What to hand dlopen: a bare name is a file in the current folder, as the shell
// reads file names, not a library for the loader to look for on its search path.
std::string module_file(const std::string& path);

// Why the module at path, as typed, did not load: the loader's words without the file name
// it puts first, the path as typed and shown safely in their place.
std::string module_load_error(const std::string& path, std::string_view loader_error);

}  // namespace bw
