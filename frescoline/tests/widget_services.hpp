#pragma once
// Stand-ins for the clipboard and the text prompt that the window host installs.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frescoline/editor/services.hpp"

namespace fl::testing {

struct FakeClipboard final : Clipboard {
    std::optional<std::string> text;
    explicit FakeClipboard(std::optional<std::string> t) : text(std::move(t)) {}
    std::optional<std::string> read_clipboard_text() override { return text; }
};

// Every prompt opened answers what `answer` holds when polled: pending until
// a test sets a final answer.
struct FakePrompt final : TextPrompt {
    struct Opened {
        std::string label;
        std::string initial;
    };
    std::vector<Opened> opened;
    PromptAnswer answer;
    int closed = 0;

    struct Handle final : PromptHandle {
        FakePrompt* owner;
        explicit Handle(FakePrompt* o) : owner(o) {}
        ~Handle() override { ++owner->closed; }
        PromptAnswer poll() override { return owner->answer; }
    };

    std::unique_ptr<PromptHandle> open_prompt(std::string_view label,
                                              std::string_view initial) override {
        opened.push_back({std::string(label), std::string(initial)});
        answer = {};
        return std::make_unique<Handle>(this);
    }
    void answer_with(std::optional<std::string> text) { answer = {false, std::move(text)}; }
};

}  // namespace fl::testing
