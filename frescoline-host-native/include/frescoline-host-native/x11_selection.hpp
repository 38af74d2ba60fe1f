#pragma once
// Reading a selection (the clipboard, a drag's data) from its owner, waiting
// only for the answer and only until a deadline.
#include <X11/Xlib.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "frescoline-host-native/x11_connection.hpp"

namespace fl {

struct SelectionData {
    Atom type = None;
    std::string bytes;
};

// Asks the owner of selection to convert it to target into property on
// requestor and waits for its SelectionNotify. None when it refuses, when it
// does not answer in time, or for an incremental transfer. At most max_bytes
// are read.
std::optional<SelectionData> convert_selection(X11Connection& connection, Window requestor,
                                               Atom selection, Atom target, Atom property,
                                               Time time, std::chrono::milliseconds timeout,
                                               size_t max_bytes);

}  // namespace fl
