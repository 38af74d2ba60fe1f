/*
 * Builds the instrument's editor without a window and draws it into an owned pixmap. The
 * constructor hands a native bridge's editor port to the editor state. It then builds the
 * compositor from the editor's layout with one painter per control, given sprites_ and displays_
 * to work with, and sizes states_ and frame_ from the layout and the compositor. Callers run
 * prepare before render: prepare syncs pages, updates displays and refreshes the control states
 * that render then reads.
 */
#include "instrument_frame.hpp"

#include "brindlewax-engine/engine_snapshot.hpp"
#include "brindlewax-engine/param_table.hpp"
#include "brindlewax/artwork.hpp"
#include "brindlewax/editor_builder.hpp"
#include "brindlewax/factory_presets.hpp"
#include "frescoline/editor/control_painters.hpp"
#include "frescoline/memory_preset_store.hpp"

namespace bw {

namespace {

// The plug-in core's ring size for editor events.
constexpr uint64_t RING_EVENTS = 1024;

// Holds each parameter's default in table order, so starting value i belongs to parameter i.
std::vector<float> defaults() {
    std::vector<float> values;
    for (const fl::ParamSpec& spec : param_table()) values.push_back(spec.default_value);
    return values;
}

}  // namespace

// Members initialise in declaration order, and this list relies on it. bridge_ exists before
// editor_ takes its port, leaving bridge_.first moved-from while bridge_.second stays held.
// sprites_ and displays_ exist before build_control_painters is handed them.
InstrumentFrame::InstrumentFrame()
    : bridge_(fl::NativeBridge::create(defaults(), RING_EVENTS, EngineSnapshot::WORDS)),
      editor_(build_instrument_editor(std::make_unique<fl::EditorPort>(std::move(bridge_.first)))),
      faceplate_(fl::Faceplate::create(faceplate_layer())),
      compositor_(editor_.layout(), fl::build_control_painters(editor_.layout().controls, editor_,
                                                               sprites_, displays_)),
      states_(editor_.layout().controls.size()),
      frame_(*fl::OwnedPixmap::create(compositor_.frame_size().width,
                                      compositor_.frame_size().height)) {
    editor_.identity = fl::ProductInfo{PRODUCT_NAME, PRODUCT_VERSION};
    editor_.set_preset_store(std::make_unique<fl::MemoryPresetStore>(), factory_presets());
}

void InstrumentFrame::set_scale(float scale) {
    compositor_.set_scale(scale);
    const fl::FrameSize size = compositor_.frame_size();
    // A new pixmap is made only when the scaled size differs; an unchanged size keeps the existing
    // buffer.
    if (size.width != frame_.width() || size.height != frame_.height())
        frame_ = *fl::OwnedPixmap::create(size.width, size.height);
}

void InstrumentFrame::prepare() {
    const fl::EditorLayout& layout = editor_.layout();
    // g is the page group's index, so every group's current page reaches the compositor.
    for (uint16_t g = 0; g < editor_.pages.size(); ++g)
        compositor_.select_page(g, editor_.pages[g]);
    for (const auto& [control, display] : displays_)
        if ((*display.borrow_mut())->update(editor_)) compositor_.invalidate_control(control);
    compositor_.prepare_frame();
    for (size_t c = 0; c < layout.controls.size(); ++c) {
        const fl::ControlSpec& spec = layout.controls[c];
        // Controls that need no paint keep their earlier state in states_.
        if (!compositor_.control_needs_paint(fl::ControlId(c))) continue;
        fl::ControlState state = editor_.bindings[c]->state(editor_.model);
        if (spec.kind == fl::ControlKind::tab) {
            const auto group =
                spec.group_name() ? fl::find_page_group(layout, *spec.group_name()) : std::nullopt;
            // A tab is selected only when its group's current page equals its position; a tab with
            // no group name, or an unknown group, stays unselected.
            state.selected = group && editor_.pages[*group] == spec.position;
        }
        states_[spec.index] = state;
    }
}

std::span<const fl::PixelRect> InstrumentFrame::render() {
    fl::Pixmap view = frame_.view();
    return fl::render_with_theme(editor_.palette, compositor_, view, *faceplate_, states_);
}

}  // namespace bw
