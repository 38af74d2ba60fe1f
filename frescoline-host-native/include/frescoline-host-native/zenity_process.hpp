#pragma once
// One zenity dialog run as a child process, waited on without blocking: the
// editor polls it on its tick. [main-thread]
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frescoline-base/result.hpp"

namespace fl {

// How to start zenity.
struct ZenityLaunch {
    std::string program = "zenity";  // a name looked up on PATH, or a path
    std::string display;             // DISPLAY of the dialogs; empty keeps the inherited one
};

// What a dialog that can't start says when there is no zenity to run.
inline constexpr const char* ZENITY_MISSING = "zenity is not installed";

// Longer answers are cut here; the rest is read and dropped so zenity can finish.
inline constexpr size_t ZENITY_OUTPUT_CAP = 64 * 1024;

struct ZenityReply {
    enum class End { answered, cancelled, failed };
    End end = End::cancelled;
    // answered: the output without one trailing newline, as bytes; failed: why, for a message.
    std::string text;
};

class ZenityProcess {
public:
    // Starts program with the options, standard input and error on /dev/null and
    // no other descriptor of ours; answers the spawn error's text on failure,
    // ZENITY_MISSING when there is no such program.
    static Result<std::unique_ptr<ZenityProcess>> start(const ZenityLaunch& launch,
                                                        const std::vector<std::string>& options);

    // Stops a dialog still open: SIGTERM, then SIGKILL after 500 ms; reaps it.
    ~ZenityProcess();
    ZenityProcess(const ZenityProcess&) = delete;
    ZenityProcess& operator=(const ZenityProcess&) = delete;

    // Reads what zenity wrote so far and looks whether it ended; never blocks.
    // Answers once it has ended, and every later call gives the same reply.
    std::optional<ZenityReply> poll();

    pid_t pid() const { return pid_; }

private:
    ZenityProcess(pid_t pid, int output);
    void drain();
    ZenityReply judge(std::optional<int> status) const;

    pid_t pid_;
    int output_;  // read end of zenity's standard output; -1 once closed
    bool reaped_ = false;
    bool end_of_file_ = false;
    std::string text_;
    std::optional<ZenityReply> reply_;
};

// The environment zenity runs with: ours, with DISPLAY replaced when display is
// not empty and a UTF-8 character type when ours has none, since zenity refuses
// arguments it can't convert from the locale's character set.
std::vector<std::string> zenity_environment(const char* const* environment,
                                            std::string_view display);

// The first executable file called name in the PATH-style folder list, or none.
std::optional<std::string> find_on_path(std::string_view name, std::string_view folders);

}  // namespace fl
