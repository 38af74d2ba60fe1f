#pragma once
// A plug-in module named on the command line.
#include <string>

namespace bw {

// What to hand dlopen: a bare name is a file in the current folder, as the shell
// reads file names, not a library for the loader to look for on its search path.
std::string module_file(const std::string& path);

}  // namespace bw
