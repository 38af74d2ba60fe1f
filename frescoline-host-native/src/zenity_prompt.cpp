#include "frescoline-host-native/zenity_prompt.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include "frescoline-base/utf8.hpp"

namespace fl {

namespace {

// zenity shows the entry's text with backslash escapes and underscores as
// mnemonics, so both are doubled to be shown as typed.
std::string entry_text_escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '_') out += c;
        out += c;
    }
    return out;
}

class ZenityPromptHandle final : public PromptHandle {
public:
    ZenityPromptHandle(std::unique_ptr<ZenityProcess> process, std::shared_ptr<DialogParent> parent)
        : process_(std::move(process)), parent_(std::move(parent)) {}

    PromptAnswer poll() override {
        if (answered_) return {};
        PromptAnswer answer;
        if (process_) {
            auto reply = process_->poll();
            if (!reply && !lost_the_keyboard()) return answer;
            if (reply && reply->end == ZenityReply::End::answered)
                answer.text = utf8::decode_lossy(reply->text);
        }
        answer.pending = false;
        answered_ = true;
        process_.reset();
        return answer;
    }

private:
    // True once the dialog that held the keyboard lost it to another window.
    bool lost_the_keyboard() {
        if (!parent_) return false;
        if (!window_) window_ = parent_->window_of(process_->pid());
        if (!window_) return false;
        switch (parent_->focus_of(*window_)) {
            case DialogFocus::held:
                held_ = true;
                return false;
            case DialogFocus::elsewhere:
                return held_;
            case DialogFocus::gone:
                // It is ending by itself: its own answer decides.
                return false;
        }
        return false;
    }

    std::unique_ptr<ZenityProcess> process_;  // none when it could not start
    std::shared_ptr<DialogParent> parent_;
    std::optional<unsigned long> window_;
    bool held_ = false;
    bool answered_ = false;
};

}  // namespace

std::vector<std::string> prompt_options(std::string_view label, std::string_view initial) {
    // Each value is one argument in the --option=value form, so that no text can be an option.
    return {"--entry", "--title=" + utf8::decode_lossy(label),
            "--text=" + entry_text_escaped(utf8::decode_lossy(label)),
            "--entry-text=" + utf8::decode_lossy(initial)};
}

std::string attach_option(unsigned long window) {
    return "--attach=" + std::to_string(window);
}

std::unique_ptr<PromptHandle> ZenityPrompt::open_prompt(std::string_view label,
                                                        std::string_view initial) {
    std::vector<std::string> options = prompt_options(label, initial);
    // zenity makes its entry dialog transient for the attached window itself.
    if (parent_) {
        if (auto top = parent_->top_level()) options.push_back(attach_option(*top));
    }
    auto started = ZenityProcess::start(launch_, options);
    return std::make_unique<ZenityPromptHandle>(started ? std::move(started.value()) : nullptr,
                                                parent_);
}

std::shared_ptr<TextPrompt> make_zenity_prompt(std::string display,
                                               std::shared_ptr<DialogParent> parent) {
    const char* path = std::getenv("PATH");
    // posix_spawnp's own search list when PATH is not set.
    auto program = find_on_path("zenity", path ? path : "/bin:/usr/bin");
    if (!program) return nullptr;
    return std::make_shared<ZenityPrompt>(
        ZenityLaunch{.program = std::move(*program), .display = std::move(display)},
        std::move(parent));
}

}  // namespace fl
