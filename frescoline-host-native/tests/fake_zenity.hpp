#pragma once
// A stand-in zenity for tests: the test binary itself, started with a plan in
// its environment, records how it was started and acts the plan out. Nothing
// here needs zenity installed.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bw-test-support/temp_folder.hpp"
#include "frescoline-host-native/zenity_process.hpp"

namespace fl::testing {

struct ZenityPlan {
    std::string print = {};  // written to standard output
    int exit_code = 0;
    // "" prints and exits; "flood" prints 1 MiB of 'a' and a newline first; "hang"
    // waits for ever; "stubborn" does too and ignores SIGTERM; "wait" prints and
    // exits once release() is called.
    std::string mode = {};
};

// PATH set to one folder for a scope, and put back after it: the tests of one
// process share its environment.
class ScopedPath {
public:
    explicit ScopedPath(const std::filesystem::path& folder);
    ~ScopedPath();
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;

private:
    std::optional<std::string> before_;
};

class FakeZenity {
public:
    explicit FakeZenity(ZenityPlan plan);
    ~FakeZenity();

    // Starts this stand-in, with a display of its own.
    ZenityLaunch launch() const;

    // What the last started stand-in saw; each waits until it has written its record.
    std::vector<std::string> argv() const;
    std::map<std::string, std::string> environment() const;
    // Its open descriptors, each as "number:target".
    std::vector<std::string> descriptors() const;
    pid_t pid() const;
    // How many stand-ins have started so far.
    int started() const;
    // Lets a "wait" stand-in answer.
    void release() const;

private:
    std::string record(const char* name) const;
    TempFolder dir_{"bw-zenity"};
};

std::string self_executable();
bool process_exists(pid_t pid);
// Processes whose parent is this process, from /proc, but for the test X server.
std::vector<pid_t> children_of_this_process();
// Until f answers true or the timeout passes; the last answer of f.
bool wait_for(const std::function<bool()>& f,
              std::chrono::milliseconds timeout = std::chrono::seconds(60));
// Until the process has ended (a zombie counts) or the timeout passes.
bool wait_for_exit(pid_t pid);

}  // namespace fl::testing
