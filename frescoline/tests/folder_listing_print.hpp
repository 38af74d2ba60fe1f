#pragma once
// A folder listing as GoogleTest prints it in a failure.
#include <ostream>

#include "frescoline/preset_store.hpp"

namespace fl {

inline void PrintTo(const FolderListing& l, std::ostream* os) {
    *os << (l.folder ? "[" + *l.folder + "]" : std::string("(root)"));
    for (const std::string& n : l.names) *os << " '" << n << "'";
}

}  // namespace fl
