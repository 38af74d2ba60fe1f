#pragma once
// A file a tool writes. Its destination is checked before the work starts (the
// folder is there and may be written, it is none of the run's inputs); the bytes
// go to a new temporary file beside it, renamed over it only once they are all
// on disk, so a full disk or a killed run never leaves a half file where a good
// one was. "-" is standard output: the bytes are gathered in a temporary file
// (a WAV writer seeks back to its header) and copied out whole at the end, as
// they are for a pipe or a device named as the destination.
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "frescoline-base/result.hpp"

namespace bw {

// A file the run reads, by the option that names it.
struct NamedFile {
    std::string_view option;  // "--events"
    std::string path;         // empty: not given
};

class OutputFile {
public:
    // Refuses, naming `option`: a folder that is missing or may not be written, a
    // destination that is a folder or one of inputs, "-" when standard output is a terminal.
    static fl::Result<OutputFile> prepare(std::string_view option, std::string path,
                                          std::span<const NamedFile> inputs = {});

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    // Removes the temporary file of an output never committed.
    ~OutputFile();

    const std::string& path() const { return path_; }
    // The destination is standard output: the tool's report goes to standard error then.
    bool to_standard_output() const { return path_ == "-"; }

    // Creates the temporary file; answers its descriptor, open for reading and writing.
    fl::Result<int> open();
    // Writes all of bytes to the open file.
    fl::Result<void> write(std::string_view bytes);
    // Puts the bytes written in place: on disk, then renamed over the destination or
    // copied to the stream. On a failure the destination is as it was.
    fl::Result<void> commit();

private:
    OutputFile(std::string option, std::string path, bool stream);
    fl::Result<void> copy_to_stream();
    void discard();

    std::string option_;
    std::string path_;
    bool stream_ = false;  // standard output, a pipe or a device: no rename
    std::string temp_;     // empty when unlinked at once (a stream's) or not made yet
    int fd_ = -1;
};

// OutputFile::prepare for a tool that makes the folder of its file when it is missing,
// as the picture sheets do.
fl::Result<OutputFile> prepare_making_folder(std::string path);

// Where a tool's report lines go: standard error when its file goes to standard output.
std::FILE* report_stream(const OutputFile& out);

// The whole of bytes into a prepared output.
fl::Result<void> write_output(OutputFile& out, std::string_view bytes);

// A folder the run reads from and writes into: it exists and may be read and searched.
fl::Result<void> check_folder(std::string_view option, const std::string& path);

}  // namespace bw
