#pragma once
// A file a tool writes. Its destination is checked before the work starts (the
// folder is there and may be written, it is none of the run's inputs nor another
// of its outputs). A regular file, or none yet, is written into a new temporary
// file in the folder it ends up in, renamed over it only once all the bytes are on
// disk, so a full disk or a killed run never leaves a half file where a good one
// was; where the folder's filesystem allows, that file has no name until then, so
// that not even SIGKILL leaves it behind. A symbolic link is written through, and
// stays a link. Anything else — "-" or any other name of standard output, a pipe, a
// device, an open descriptor under /proc — is written straight as the bytes come,
// never renamed over. One of the tool's own descriptors, by any name (/proc/self/fd/N,
// /dev/fd/N, /dev/stderr), is written through as it is open, never opened anew: from
// where it stands, at the end where it appends, never cut short.
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frescoline-base/result.hpp"
#include "tool_ends.hpp"

namespace fl {
class FileReplacement;
}

namespace bw {

// A file the run reads, by the option that names it.
struct NamedFile {
    std::string_view option;  // "--events"
    std::string path;         // empty: not given
};

// Refuses two of inputs that both name standard input ("-"): the second would read
// nothing, or the rest of the first one's text.
fl::Result<void> check_standard_input(std::span<const NamedFile> inputs);

// Refuses a destination option given with an empty value, or not given at all.
fl::Result<void> check_given_output(std::string_view option, std::string_view value_words,
                                    bool given, std::string_view value);

class OutputFile {
public:
    // Refuses, naming `option`: a folder that is missing or may not be written, a
    // destination that is a folder, one of inputs or the file of one of the other
    // outputs, a terminal, by any of its names (standard output on one too), and a
    // descriptor of the tool's own that is not open for writing.
    static fl::Result<OutputFile> prepare(std::string_view option, std::string path,
                                          std::span<const NamedFile> inputs = {},
                                          std::span<const OutputFile* const> others = {});

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    // Removes the temporary file of an output never committed.
    ~OutputFile();

    // As the person named it.
    const std::string& path() const { return path_; }
    // The destination is standard output, by any name: the tool's report goes to
    // standard error then.
    bool to_standard_output() const { return kind_ == Kind::standard_output; }

    // Creates the temporary file, or opens the stream; answers the descriptor to write.
    fl::Result<int> open();
    // Writes all of bytes to the open file.
    fl::Result<void> write(std::string_view bytes);
    // Puts the bytes written in place: on disk and renamed over the destination, or
    // done with for a stream. On a failure a renamed destination is as it was.
    fl::Result<void> commit();

private:
    friend fl::Result<OutputFile> prepare_making_folder(std::string path);
    // prepare for the file at `at`, named `path` in every message and answer.
    static fl::Result<OutputFile> prepare_at(std::string_view option, std::string path,
                                             const std::string& at,
                                             std::span<const NamedFile> inputs = {},
                                             std::span<const OutputFile* const> others = {});

    // A descriptor is one the tool was started with, written as it is open.
    enum class Kind { replaced, stream, standard_output, descriptor };
    OutputFile(std::string option, std::string path, Kind kind, std::string target,
               std::string identity, int descriptor = -1);
    void discard();

    std::string option_;
    std::string path_;
    Kind kind_ = Kind::replaced;
    std::string target_;    // the file renamed over (where the destination's links end) or opened
    std::string identity_;  // the same for two names of one file
    int descriptor_ = -1;   // written through for standard output and a descriptor
    int fd_ = -1;
    std::unique_ptr<fl::FileReplacement> replacement_;  // for a destination renamed over
};

// The folders a folder path needs that are not there yet, outermost first. A ".." after a new
// folder is the folder it is made in, so "a/b/../c" needs "a" and "a/c" alone, and
// "new/../old" none.
class NewFolders {
public:
    explicit NewFolders(const std::filesystem::path& folder);
    // The folder, through the new folders.
    std::filesystem::path path() const;
    // Makes them; answers 0, or an errno with none of them left.
    int make();
    // Removes those make made, for an output refused after all.
    void take_back();

private:
    std::filesystem::path there_;  // where the folders that are there end
    std::vector<std::filesystem::path> missing_;
    std::vector<std::filesystem::path> made_;
};

// OutputFile::prepare for a tool that makes the folder of its file when it is missing,
// as the picture sheets do: only the folders the file needs, and only for a file it takes.
fl::Result<OutputFile> prepare_making_folder(std::string path);

// Where a tool's report lines go: standard error when its file goes to standard output.
std::FILE* report_stream(const OutputFile& out);

// True when path is "-" or another name of the file standard output writes to.
bool names_standard_output(const std::string& path);

// The whole of bytes into a prepared output.
fl::Result<void> write_output(OutputFile& out, std::string_view bytes);

// A folder the run reads from and writes into: it exists and may be read and searched.
fl::Result<void> check_folder(std::string_view option, const std::string& path);

}  // namespace bw
