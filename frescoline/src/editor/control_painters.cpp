/*
 * Builds one painter per control, in the controls' order. A display factory registered for the
 * control's index wins; otherwise preset, scope and meter controls get built-in displays, and a
 * canvas with no registered display is fatal. Controls left without a display become a Dropdown
 * for dropdown controls, or a generic control widget. Each display goes into a shared cell
 * recorded in displays with its control index, so its painter and whoever later updates that list
 * work on the same display.
 */
#include "frescoline/editor/control_painters.hpp"

#include "frescoline-base/fatal.hpp"
#include "frescoline-base/index_check.hpp"
#include "frescoline-core/control_painters.hpp"
#include "frescoline-text/text_engine.hpp"
#include "frescoline/dropdown.hpp"
#include "frescoline/editor/editor_state.hpp"
#include "frescoline/editor/level_displays.hpp"
#include "frescoline/preset_bar.hpp"

namespace fl {

void DisplayPainter::paint(Pixmap& target, const Rect& rect, const Transform& transform,
                           const ControlState& state) {
    (*display_.borrow())->paint(target, rect, transform, state);
}

bool DisplayPainter::paint_part(Pixmap& target, const Rect& rect, const Transform& transform,
                                const ControlState& state, const PixelRect& area) {
    return (*display_.borrow())->paint_part(target, rect, transform, state, area);
}

std::optional<PixelRect> DisplayPainter::covers(const Rect& rect, const Transform& transform,
                                                const PixelRect& area) {
    return (*display_.borrow())->covers(rect, transform, area);
}

namespace {

std::unique_ptr<Display> built_in_display(const ControlSpec& control, const EditorState& editor) {
    // A canvas has no built-in painter, so reaching it without a registered display ends in
    // fatalf. Kinds not listed return null and fall back to other painters.
    switch (control.kind) {
        case ControlKind::preset:
            return std::make_unique<PresetBar>(ui_text_engine(TextUser::Widgets));
        case ControlKind::scope:
            return std::make_unique<ScopeDisplay>(editor.telemetry.scope_style);
        case ControlKind::meter:
            return std::make_unique<MeterDisplay>(control.index, editor.telemetry.meter_style);
        case ControlKind::canvas:
            fatalf(
                "control \"{}\" has nothing to paint it: give it a widget with "
                "EditorState::set_widget",
                control.key());
        default:
            return nullptr;
    }
}

// A dropdown shows the labels of its binding's first parameter, if any.
std::vector<std::string_view> first_param_labels(const ControlSpec& control,
                                                 const EditorState& editor) {
    // Both the binding index and the parameter index are checked before use; a binding with no
    // parameters gives an empty label list.
    check_index(control.index, editor.bindings.size());
    const std::vector<ParamIndex> params = editor.bindings[control.index]->params();
    if (params.empty()) return {};
    check_index(params.front(), editor.params().size());
    return param_labels(editor.params()[params.front()]);
}

}  // namespace

std::vector<std::unique_ptr<ControlWidget>> build_control_painters(
    std::span<const ControlSpec> controls, const EditorState& editor, RasterCache& sprites,
    DisplayList& displays) {
    std::vector<std::unique_ptr<ControlWidget>> painters;
    painters.reserve(controls.size());
    for (const ControlSpec& control : controls) {
        std::unique_ptr<Display> display;
        const auto& factories = editor.display_factories;
        // The first factory registered for this control's index is used; later ones for the same
        // index are never reached.
        const auto registered =
            std::find_if(factories.begin(), factories.end(),
                         [&](const auto& f) { return f.first == control.index; });
        if (registered != factories.end())
            display = registered->second(editor);
        else
            display = built_in_display(control, editor);
        // A registered or built-in display takes precedence over the dropdown painter.
        if (!display && control.kind == ControlKind::dropdown) {
            painters.push_back(std::make_unique<Dropdown>(first_param_labels(control, editor)));
            continue;
        }
        if (!display) {
            painters.push_back(make_control_widget(control, sprites));
            continue;
        }
        DisplayCell cell = DisplayCell::make(std::move(display));
        // Recorded with its control index so the display can be found by control.
        displays.emplace_back(control.index, cell);
        painters.push_back(std::make_unique<DisplayPainter>(std::move(cell)));
    }
    return painters;
}

}  // namespace fl
