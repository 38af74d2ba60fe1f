#pragma once
// The preset import and export dialogs on zenity. One service serves the
// editor state for its whole life, so a dialog answered after its window
// closed is still carried out; its outcome waits for the next poll. [main-thread]
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frescoline-base/result.hpp"
#include "frescoline-host-native/dialog_parent.hpp"
#include "frescoline-host-native/zenity_process.hpp"
#include "frescoline/editor/preset_file.hpp"
#include "frescoline/editor/services.hpp"

namespace fl {

class EditorState;

class ZenityPresetIo final : public PresetIo {
public:
    explicit ZenityPresetIo(ZenityLaunch launch) : launch_(std::move(launch)) {}
    // The window the dialogs opened from now on belong to; none leaves them free.
    void set_parent(std::shared_ptr<DialogParent> parent) { parent_ = std::move(parent); }
    // Carries out an export already answered; stops a dialog still open.
    ~ZenityPresetIo() override;

    void export_file(std::string_view default_name, std::string contents) override;
    void import_file() override;
    bool drop_items(std::span<const uint32_t>) override { return false; }
    bool share_offered() const override { return false; }
    std::optional<std::string> share(std::string_view) override {
        return "sharing isn't available here";
    }
    // Finishes a dialog that has been answered, then gives the oldest outcome.
    std::optional<PresetIoOutcome> poll() override;

private:
    struct Pending {
        std::unique_ptr<ZenityProcess> process;
        std::optional<std::string> contents;  // an export's; none for an import
        bool adopted = false;                 // its window is marked transient
    };
    void adopt(Pending& pending);
    void start(std::vector<std::string> options, std::optional<std::string> contents);
    void finish(const ZenityReply& reply, Pending& done);

    ZenityLaunch launch_;
    std::shared_ptr<DialogParent> parent_;
    std::optional<Pending> pending_;
    std::deque<PresetIoOutcome> outcomes_;
};

// zenity's options for an export of default_name and for an import.
std::vector<std::string> export_options(std::string_view default_name);
std::vector<std::string> import_options();

// What a written outcome shows of a path: its last component, as text.
std::string shown_file_name(std::string_view path);

// Installs the window host's services: the preset file service only when the
// state has none yet, so that one outlives the windows; the prompt when zenity
// is on PATH, else none. Both dialogs belong to the parent's window from now on.
void install_zenity_services(EditorState& state, const std::string& display,
                             std::shared_ptr<DialogParent> parent = nullptr);

}  // namespace fl
