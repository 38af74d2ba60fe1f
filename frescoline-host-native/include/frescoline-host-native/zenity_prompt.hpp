#pragma once
// The editor's text prompt as a zenity entry dialog. [main-thread]
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frescoline-host-native/dialog_parent.hpp"
#include "frescoline-host-native/zenity_process.hpp"
#include "frescoline/editor/services.hpp"

namespace fl {

// With a parent, the prompt belongs to the host's top-level window, and once it
// has held the keyboard, losing it cancels, as a popup that loses activation does;
// a prompt that never held it stays.
class ZenityPrompt final : public TextPrompt {
public:
    explicit ZenityPrompt(ZenityLaunch launch, std::shared_ptr<DialogParent> parent = nullptr)
        : launch_(std::move(launch)), parent_(std::move(parent)) {}

    // A prompt that can't be shown answers cancelled at its first poll.
    std::unique_ptr<PromptHandle> open_prompt(std::string_view label,
                                              std::string_view initial) override;

private:
    ZenityLaunch launch_;
    std::shared_ptr<DialogParent> parent_;
};

// zenity's options for the prompt.
std::vector<std::string> prompt_options(std::string_view label, std::string_view initial);

// The option that makes a zenity dialog belong to a window.
std::string attach_option(unsigned long window);

// The prompt for a display, or none when zenity is not on PATH: then the
// editor's text fields take typed keys instead.
std::shared_ptr<TextPrompt> make_zenity_prompt(std::string display,
                                               std::shared_ptr<DialogParent> parent = nullptr);

}  // namespace fl
