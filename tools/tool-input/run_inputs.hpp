#pragma once
// Every file a run reads, by every door, each with what reads it: the files its command
// line names, the files its script drops (and the presets a dropped folder holds) and the
// presets of its preset folder. OutputFile::prepare keeps the run's outputs off all of them;
// check_output keeps them off every name the run's editor lists or saves a preset under.
#include <deque>
#include <optional>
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

    // A folder the run's editor lists presets in and may save them into, by what names it
    // ("the --store folder"): it need not exist yet.
    void add_editor_folder(std::string what, const std::string& folder);
    // Refuses an output that is, or could become, a preset of one of the editor's folders,
    // naming the output and the folder. Asked once before any work and again just before the
    // output is put in place, as a script or another program may have saved meanwhile.
    fl::Result<void> check_output(std::string_view option, const std::string& path) const;

    std::span<const NamedFile> files() const { return files_; }

private:
    std::string_view reader(std::string text);
    void add_presets_under(std::string_view reader, const std::string& folder, int depth);

    std::deque<std::string> readers_;  // the options of files_ point into it
    std::vector<NamedFile> files_;
    struct EditorFolder {
        std::string what;
        std::string path;
    };
    std::vector<EditorFolder> editor_folders_;
};

// The plug-in's own preset folder, as the plug-in finds it in the environment; none when the
// environment gives none and the plug-in keeps its presets in memory.
std::optional<std::string> plugin_preset_folder(std::string_view maker, std::string_view product);

// write_output, but check_output is asked again once the bytes are written, just before the
// file is renamed into place; a refusal then leaves the destination as it was.
fl::Result<void> write_checked_output(OutputFile& out, std::string_view option,
                                      const RunInputs& inputs, std::string_view bytes);

}  // namespace bw
