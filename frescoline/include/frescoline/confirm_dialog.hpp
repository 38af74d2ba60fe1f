#pragma once
// A yes-or-no question asked before a destructive step: a one-line message,
// Cancel and one action button. The action runs on press, or on Enter.
// [main-thread]
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frescoline-text/text_engine.hpp"
#include "frescoline/dialog.hpp"
#include "frescoline/widget.hpp"

namespace fl {

class ConfirmDialog final : public Widget {
public:
    static constexpr float WIDTH = 260;
    static constexpr float HEIGHT = 74;

    using Action = std::function<WidgetResponse(EditorState& editor)>;

    ConfirmDialog(Rect rect, std::string message, std::string action_label, Action action);

    const std::string& message() const { return message_; }
    const std::string& action_label() const { return action_label_; }
    std::optional<uint8_t> hover() const { return hover_; }
    // The question on one line, or on two above the buttons, its name shortened
    // when it fits neither; measured at the device scale.
    static std::vector<PlacedLine> message_lines(const TextEngine& engine, std::string_view message,
                                                 const Rect& rect, float scale);

    Rect rect() const override { return rect_; }
    void paint(Pixmap& target, const Transform& transform) const override;
    uint8_t cursor(float x, float y) const override;
    WidgetResponse event(const InputEvent& event, EditorState& editor) override;
    std::optional<Rect> opaque_rect() const override { return boxed_opaque_rect(rect_); }

private:
    std::optional<uint8_t> hover_;
    std::string message_;
    std::string action_label_;
    Action action_;
    TextEngine engine_;
    Rect rect_;
};

}  // namespace fl
