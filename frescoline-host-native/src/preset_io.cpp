/*
 * Runs preset import and export through zenity file dialogs, one dialog at a time, and queues
 * their results. export_file and import_file build zenity options and start a ZenityProcess, which
 * pending_ keeps; its contents are set only for an export. poll, called repeatedly, makes the
 * dialog transient for the parent window once it is mapped, and collects the reply when it
 * arrives. It then writes or reads the chosen file and hands back one queued outcome, oldest
 * first. install_zenity_services fits these dialogs and a zenity prompt into an EditorState.
 */
#include "frescoline-host-native/preset_io.hpp"

#include <fmt/format.h>

#include "frescoline-base/file_io.hpp"
#include "frescoline-base/utf8.hpp"
#include "frescoline-host-native/zenity_prompt.hpp"
#include "frescoline/editor/editor_state.hpp"

namespace fl {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view LIBRARY_EXTENSION = "presetbank";

// Requires a dot that is not the first character, with exactly the extension after it.
// "user.presetbank" matches; ".presetbank" and "a.presetbank.bak" do not.
bool names_library(std::string_view file_name) {
    const size_t dot = file_name.rfind('.');
    return dot != std::string_view::npos && dot > 0 &&
           file_name.substr(dot + 1) == LIBRARY_EXTENSION;
}

}  // namespace

// A library name switches both the dialog title and the file filter. The default name is passed
// through as the suggested file name.
std::vector<std::string> export_options(std::string_view default_name) {
    const bool library = names_library(default_name);
    return {"--file-selection",
            "--save",
            "--confirm-overwrite",
            library ? "--title=Export User Presets" : "--title=Export Preset",
            "--filename=" + std::string(default_name),
            library ? "--file-filter=Preset library | *.presetbank"
                    : "--file-filter=Preset | *.preset"};
}

std::vector<std::string> import_options() {
    return {"--file-selection", "--title=Import Presets",
            "--file-filter=Preset or library | *.preset *.presetbank"};
}

// Drops trailing slashes but keeps a lone "/" and takes the last component, so "/home/u/a.preset"
// shows "a.preset". "/", "." and "dir/.." fall back to the whole path.
std::string shown_file_name(std::string_view path) {
    std::string_view trimmed = path;
    while (trimmed.size() > 1 && trimmed.ends_with('/')) trimmed.remove_suffix(1);
    const size_t slash = trimmed.rfind('/');
    const std::string_view last =
        slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
    if (last.empty() || last == "." || last == ".." || last == "/") return utf8::decode_lossy(path);
    return utf8::decode_lossy(last);
}

// Only exports whose dialog has already replied are finished here. A dialog still open gets no
// write, and imports are left unfinished.
ZenityPresetIo::~ZenityPresetIo() {
    // The user chose where to save: that must not be lost because no window polls any more.
    if (pending_ && pending_->contents) {
        if (auto reply = pending_->process->poll()) finish(*reply, *pending_);
    }
}

void ZenityPresetIo::export_file(std::string_view default_name, std::string contents) {
    start(export_options(default_name), std::move(contents));
}

void ZenityPresetIo::import_file() {
    start(import_options(), std::nullopt);
}

// A second request while a dialog is open queues a failure and opens nothing.
void ZenityPresetIo::start(std::vector<std::string> options, std::optional<std::string> contents) {
    if (pending_) {
        outcomes_.push_back(PresetFileFailed{"A file dialog is already open"});
        return;
    }
    const bool exporting = contents.has_value();
    if (parent_) {
        // The attach option is added only when the parent has a top-level window.
        if (auto top = parent_->top_level()) options.push_back(attach_option(*top));
    }
    auto started = ZenityProcess::start(launch_, options);
    if (!started) {
        outcomes_.push_back(PresetFileFailed{fmt::format(
            "Couldn't {}: {}", exporting ? "export" : "import", started.error_message())});
        return;
    }
    // The contents stay with the process until its reply says where to write them.
    pending_ = Pending{std::move(started.value()), std::move(contents)};
}

// A cancelled dialog queues no outcome at all.
void ZenityPresetIo::finish(const ZenityReply& reply, Pending& done) {
    const bool exporting = done.contents.has_value();
    switch (reply.end) {
        case ZenityReply::End::cancelled:
            return;
        case ZenityReply::End::failed:
            outcomes_.push_back(PresetFileFailed{
                fmt::format("Couldn't {}: {}", exporting ? "export" : "import", reply.text)});
            return;
        case ZenityReply::End::answered:
            break;
    }
    const fs::path path(reply.text);
    if (exporting) {
        // A nonzero code from replace_file is turned into text by os_error. On success, the short
        // shown name is reported.
        if (const int err = replace_file(path, *done.contents); err != 0) {
            outcomes_.push_back(
                PresetFileFailed{fmt::format("Couldn't export: {}", os_error(err))});
        } else {
            outcomes_.push_back(PresetFileWritten{shown_file_name(reply.text)});
        }
        return;
    }
    // On import, the file's bytes are copied into the outcome together with the chosen path as
    // text.
    auto read = read_preset_file(path);
    if (!read) {
        outcomes_.push_back(PresetFileFailed{read.error_message()});
        return;
    }
    outcomes_.push_back(PresetFileRead{
        utf8::decode_lossy(reply.text),
        std::vector<uint8_t>(read->begin(), read->end()),
    });
}

// Tried on each poll until window_of finds a window for the zenity process. The adopted flag then
// keeps make_transient to a single call.
void ZenityPresetIo::adopt(Pending& pending) {
    // zenity's --attach leaves its file chooser without WM_TRANSIENT_FOR: the
    // hint is set here on its window once it is mapped.
    if (pending.adopted || !parent_) return;
    if (auto window = parent_->window_of(pending.process->pid())) {
        parent_->make_transient(*window);
        pending.adopted = true;
    }
}

std::optional<PresetIoOutcome> ZenityPresetIo::poll() {
    if (pending_) adopt(*pending_);
    if (pending_) {
        if (auto reply = pending_->process->poll()) {
            // pending_ is cleared before finish runs, so a new dialog can be started as soon as
            // the reply is handled.
            Pending done = std::move(*pending_);
            pending_.reset();
            finish(*reply, done);
        }
    }
    // One outcome is returned per call, so several queued outcomes take several polls.
    if (outcomes_.empty()) return std::nullopt;
    PresetIoOutcome oldest = std::move(outcomes_.front());
    outcomes_.pop_front();
    return oldest;
}

// An existing preset_io is kept, and the parent is given to it only if it is a ZenityPresetIo. The
// prompt is replaced every time.
void install_zenity_services(EditorState& state, const std::string& display,
                             std::shared_ptr<DialogParent> parent) {
    if (!state.preset_io) {
        state.set_preset_io(std::make_shared<ZenityPresetIo>(ZenityLaunch{.display = display}));
    }
    if (auto* files = dynamic_cast<ZenityPresetIo*>(state.preset_io.get()))
        files->set_parent(parent);
    state.set_prompt(make_zenity_prompt(display, std::move(parent)));
}

}  // namespace fl
