#pragma once
// One private X server per test process, started on first use with
// Xvfb -displayfd and killed when the process ends.
#include <sys/types.h>

#include <string>

namespace fl::testing {

// The display name (":N") of this process's server; fails the test when
// Xvfb cannot be started.
const std::string& xvfb_display();
// The server's process, a child of this one; -1 while none is started.
pid_t xvfb_pid();

}  // namespace fl::testing
