#pragma once
// The framework's one-line text input. It edits in place (caret, selection,
// horizontal scroll, Enter commits) or, once driven through the editor's text
// prompt service, hands the editing to the platform's prompt and commits its
// answers. It stands alone as an overlay or sits inside a widget that
// forwards its events and paint calls. Positions count characters, not
// bytes. [main-thread]
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "frescoline-text/text_engine.hpp"
#include "frescoline/editor/services.hpp"
#include "frescoline/widget.hpp"

namespace fl {

class TextField final : public Widget {
public:
    static constexpr uint64_t LIMIT = 64;

    // Called on Enter and on every prompt answer, any number of times.
    using OnCommit = std::function<WidgetResponse(const std::string& text, EditorState& editor)>;

    // The whole initial text is selected, so the first typed character
    // replaces it. The text is kept whole even beyond the limit.
    TextField(Rect rect, std::string text, OnCommit on_commit);

    void set_rect(Rect rect) { rect_ = rect; }
    // Never drawn: the native prompt's title. "Name" at first.
    void set_label(std::string label) { label_ = std::move(label); }

    // Takes at most the limit's worth of characters, all selected.
    void set_text(std::string_view text);
    // Typing: a control character is refused, and so is any character when
    // nothing is selected and the text is full.
    void insert_char(char32_t ch);
    // Pasting: outer white space trimmed, inner control characters as spaces,
    // cut at the limit.
    void insert_str(std::string_view text);
    // True when something was removed.
    bool delete_selection();
    // With a prompt service: enters prompt mode and opens the prompt unless
    // one is pending. True when the service exists.
    bool open_prompt(EditorState& editor);
    // Polls the open prompt; a final answer closes it. Pending while the
    // prompt is and when none is open.
    PromptAnswer poll_prompt();

    const std::string& text() const { return text_; }
    const std::string& label() const { return label_; }
    uint64_t caret() const { return caret_; }
    uint64_t anchor() const { return anchor_; }
    float scroll() const { return scroll_; }
    bool prompt_mode() const { return prompt_mode_; }
    bool prompt_pending() const { return prompt_ != nullptr; }
    // The width of the first n characters at 11 px and the last paint's scale.
    float text_width(uint64_t n) const;

    Rect rect() const override { return rect_; }
    void paint(Pixmap& target, const Transform& transform) const override;
    uint8_t cursor(float, float) const override { return CURSOR_TEXT_BEAM; }
    WidgetResponse event(const InputEvent& event, EditorState& editor) override;
    bool wants_keys() const override { return !prompt_mode_; }
    WidgetResponse tick(EditorState& editor) override;

private:
    uint64_t char_count() const;
    size_t byte_at(uint64_t index) const;
    uint64_t selection_start() const { return std::min(caret_, anchor_); }
    uint64_t selection_end() const { return std::max(caret_, anchor_); }
    void scroll_to_caret() const;
    uint64_t index_at(float px) const;
    WidgetResponse key(EditorKey key, Modifiers m, EditorState& editor);

    std::string text_;
    std::string label_ = "Name";
    TextEngine engine_;
    OnCommit on_commit_;
    Rect rect_;
    uint64_t caret_ = 0;
    uint64_t anchor_ = 0;
    std::unique_ptr<PromptHandle> prompt_;
    // A paint at a new device scale re-measures: widths change with it.
    mutable float scroll_ = 0;
    mutable float scale_ = 1;
    bool selecting_ = false;
    bool prompt_mode_ = false;
};

}  // namespace fl
