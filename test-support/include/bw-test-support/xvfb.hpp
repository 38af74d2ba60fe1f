#pragma once
// One private X server per test process, started on first use with
// Xvfb -displayfd and killed when the process ends.
#include <sys/types.h>

#include <string>

namespace fl::testing {

// A server beside it, for a test that needs a screen of its own size or a window
// manager on it; killed when destroyed.
class XvfbServer {
public:
    // screen: "WxHxD".
    explicit XvfbServer(const std::string& screen);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    // ":N", or empty when Xvfb did not start.
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The display name (":N") of this process's server; fails the test when
// Xvfb cannot be started.
const std::string& xvfb_display();
// The server's process, a child of this one; -1 while none is started.
pid_t xvfb_pid();

}  // namespace fl::testing
