#pragma once
// Every file a run reads, by every door, each with what reads it: the files its command
// line names, the files its script drops (and the presets a dropped folder holds) and the
// presets of its preset folder. OutputFile::prepare keeps the run's outputs off all of them.
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "event_script.hpp"
#include "output_file.hpp"

namespace bw {

class RunInputs {
public:
    explicit RunInputs(std::span<const NamedFile> named);
    RunInputs(const RunInputs&) = delete;
    RunInputs& operator=(const RunInputs&) = delete;

    // The files the drop lines of the script that `script_option` names hand the editor.
    void add_drops(std::span<const ScriptStep> steps, std::string_view script_option);
    // The presets the store in `folder` lists.
    void add_preset_folder(std::string_view option, const std::string& folder);

    std::span<const NamedFile> files() const { return files_; }

private:
    std::string_view reader(std::string text);
    void add_presets_under(std::string_view reader, const std::string& folder, int depth);

    std::deque<std::string> readers_;  // the options of files_ point into it
    std::vector<NamedFile> files_;
};

}  // namespace bw
