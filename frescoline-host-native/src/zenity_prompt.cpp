#include "frescoline-host-native/zenity_prompt.hpp"

#include <cstdlib>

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
    explicit ZenityPromptHandle(std::unique_ptr<ZenityProcess> process)
        : process_(std::move(process)) {}

    PromptAnswer poll() override {
        if (answered_) return {};
        PromptAnswer answer;
        if (process_) {
            auto reply = process_->poll();
            if (!reply) return answer;
            if (reply->end == ZenityReply::End::answered)
                answer.text = utf8::decode_lossy(reply->text);
        }
        answer.pending = false;
        answered_ = true;
        process_.reset();
        return answer;
    }

private:
    std::unique_ptr<ZenityProcess> process_;  // none when it could not start
    bool answered_ = false;
};

}  // namespace

std::vector<std::string> prompt_options(std::string_view label, std::string_view initial) {
    // Each value is one argument in the --option=value form, so that no text can be an option.
    return {"--entry", "--title=" + utf8::decode_lossy(label),
            "--text=" + entry_text_escaped(utf8::decode_lossy(label)),
            "--entry-text=" + utf8::decode_lossy(initial)};
}

std::unique_ptr<PromptHandle> ZenityPrompt::open_prompt(std::string_view label,
                                                        std::string_view initial) {
    auto started = ZenityProcess::start(launch_, prompt_options(label, initial));
    return std::make_unique<ZenityPromptHandle>(started ? std::move(started.value()) : nullptr);
}

std::shared_ptr<TextPrompt> make_zenity_prompt(std::string display) {
    const char* path = std::getenv("PATH");
    // posix_spawnp's own search list when PATH is not set.
    auto program = find_on_path("zenity", path ? path : "/bin:/usr/bin");
    if (!program) return nullptr;
    return std::make_shared<ZenityPrompt>(
        ZenityLaunch{.program = std::move(*program), .display = std::move(display)});
}

}  // namespace fl
