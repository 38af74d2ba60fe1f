#pragma once
// The editor's text prompt as a zenity entry dialog. UI thread only.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frescoline-host-native/zenity_process.hpp"
#include "frescoline/editor/services.hpp"

namespace fl {

class ZenityPrompt final : public TextPrompt {
public:
    explicit ZenityPrompt(ZenityLaunch launch) : launch_(std::move(launch)) {}

    // A prompt that can't be shown answers cancelled at its first poll.
    std::unique_ptr<PromptHandle> open_prompt(std::string_view label,
                                              std::string_view initial) override;

private:
    ZenityLaunch launch_;
};

// zenity's options for the prompt.
std::vector<std::string> prompt_options(std::string_view label, std::string_view initial);

// The prompt for a display, or none when zenity is not on PATH: then the
// editor's text fields take typed keys instead.
std::shared_ptr<TextPrompt> make_zenity_prompt(std::string display);

}  // namespace fl
