#pragma once
// The tooltip of the faceplate: shown for the control being dragged, else for
// the one the pointer has rested on while it still rests there, and never
// while an overlay is open. It keeps what it shows and puts the box in the
// compositor's hover overlay. [main-thread]
#include <optional>
#include <string>
#include <utility>

#include "frescoline-core/compositor.hpp"
#include "frescoline-model/binding_events.hpp"
#include "frescoline-text/text_engine.hpp"
#include "frescoline/editor/editor_state.hpp"

namespace fl {

class HoverTooltip {
public:
    // The layout and the engine outlive the tooltip.
    HoverTooltip(Compositor& compositor, const EditorLayout& layout, const TextEngine& engine)
        : compositor_(&compositor), layout_(&layout), engine_(&engine) {}

    // A control event as the bindings get it: a rest or a drag starting or ending.
    void follow(const ControlEvent& event);
    // Forgets the control rested on; true when there was one.
    bool forget_rest() {
        const bool had = rested_.has_value();
        rested_.reset();
        return had;
    }
    // Forgets both the rest and the drag, as an overlay opening does.
    void forget_controls() {
        rested_.reset();
        dragged_.reset();
    }

    // Shows, keeps or drops the box for what the pointer does now. `changed`:
    // something the shown text says may have changed.
    void refresh(const EditorState& editor, bool overlay_open, std::optional<ControlId> hover,
                 bool changed);
    void hide();

    bool shown_for(ControlId control) const { return shown_ && shown_->control == control; }
    // The text shown and its control.
    std::optional<std::pair<std::string, ControlId>> shown() const {
        if (!shown_) return std::nullopt;
        return std::pair{shown_->text, shown_->control};
    }

private:
    struct Shown {
        std::string text;
        ControlId control = 0;
        float scale = 1;
    };

    std::optional<ControlId> candidate(bool overlay_open, std::optional<ControlId> hover) const;
    void show();

    Compositor* compositor_;
    const EditorLayout* layout_;
    const TextEngine* engine_;
    std::optional<Shown> shown_;
    std::optional<ControlId> rested_;
    std::optional<ControlId> dragged_;
};

}  // namespace fl
