#pragma once
// What stands between a writer and the file it replaces, for the tests of every writer of a
// person's file: a folder that may not be written, a disk that fills, a file size limit, and
// a kill in the middle of the write. Each trial runs in a forked child, so the limits and
// mounts it makes are the child's alone.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fl::testing {

enum class WriteTrouble {
    read_only_folder,  // the folder bind-mounted onto itself read-only
    full_disk,         // an empty disk of `room` bytes mounted on the folder
    size_limit,        // RLIMIT_FSIZE at `room` bytes, SIGXFSZ ignored
};

// In a process of its own (a forked child): makes the trouble on folder, in a mount namespace
// of the process's own where it needs one. Answers why it cannot be made.
std::optional<std::string> make_trouble(WriteTrouble trouble, const std::filesystem::path& folder,
                                        size_t room);

// A writer under trial: writes bytes as the file at path; answers its message, or "" when
// the file was written.
using TrialWriter =
    std::function<std::string(const std::filesystem::path& path, std::string_view bytes)>;

struct TrialOutcome {
    std::string skipped;             // why the trouble could not be made; empty when the trial ran
    std::string message;             // the writer's, or how the trial's child failed
    std::string file;                // the file's bytes afterwards
    std::vector<std::string> names;  // the folder afterwards, sorted
};

// With old_bytes in folder/name, the writer asked for new_bytes under the trouble.
TrialOutcome write_under(WriteTrouble trouble, const std::filesystem::path& folder,
                         const std::string& name, const std::string& old_bytes,
                         const std::string& new_bytes, const TrialWriter& write);

struct KillOutcome {
    int rounds = 0;
    int caught_mid_write = 0;         // rounds that left a temporary file beside the file
    int torn = 0;                     // rounds after which the file was neither old nor new bytes
    std::vector<std::string> strays;  // names left that are neither the file nor temporary
    std::string failure;              // why the trial stopped short: empty when it ran
};

// Kills with SIGKILL, at a moment within its loop, a child that writes new_bytes over
// folder/name again and again, round after round, until a few rounds caught it mid-write.
// is_temporary tells a temporary file of the writer's by its name; after_each runs after
// each round's kill, given the killed writer's process, and then the round's temporary files are
// removed. A writer that ends otherwise than by the kill stops the trial with a failure.
KillOutcome kill_while_writing(const std::filesystem::path& folder, const std::string& name,
                               const std::string& old_bytes, const std::string& new_bytes,
                               const TrialWriter& write,
                               const std::function<bool(const std::string&)>& is_temporary,
                               const std::function<void(pid_t writer)>& after_each = {});

}  // namespace fl::testing
