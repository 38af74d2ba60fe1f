/*
 * Builds a dropdown list of a parameter's value labels next to its control in the editor layout,
 * below the control or, when it fits poorly there, above it. Choosing row n sets the parameter's
 * plain value to n inside one user gesture, flushes the editor's events and closes the list. The
 * list opens with the row nearest the current value selected and centred.
 */
#include "frescoline/param_menu.hpp"

#include <cmath>
#include <string>

#include "frescoline-base/index_check.hpp"
#include "frescoline-base/numeric.hpp"
#include "frescoline/dropdown.hpp"
#include "frescoline/editor/editor_state.hpp"
#include "widget_paint.hpp"

namespace fl {

namespace {

constexpr float MOST_ROWS = 12;

// Whole rows in a height, at least one.
float rows_in(float height) {
    // Returns floor(height / ROW_HEIGHT), never less than 1, so even a cramped space offers one
    // row.
    return fl::fmax(1.0f, std::floor(height / List::ROW_HEIGHT));
}

}  // namespace

List::OnChoose choose_param_value(ParamIndex param) {
    return [param](uint64_t row, EditorState& editor) {
        ParamEdit edit = editor.model.edit(EditSource::user);
        edit.begin_gesture(param);
        edit.set_plain(param, static_cast<float>(row));
        edit.end_gesture(param);
        editor.flush_events();
        return WidgetResponse::close();
    };
}

List open_param_menu(EditorState& editor, ControlId control, ParamIndex param, float scale) {
    const EditorLayout& layout = editor.layout();
    check_index(control, layout.controls.size());
    check_index(param, editor.params().size());
    const ControlSpec& c = layout.controls[control];
    const float W = layout.width, H = layout.height;

    const std::vector<std::string_view> labels = param_labels(editor.params()[param]);
    const TextEngine& engine = ui_text_engine(TextUser::Widgets);
    float widest = 0;
    for (const std::string_view label : labels)
        widest = fl::fmax(widest, TextEngine::measure(engine.cache(), *engine.face(), label,
                                                      widget_paint::TEXT_SIZE, scale));
    const float content_width = widest + 26;
    // A parameter with no labels still gets a one-row list; otherwise there is one row per label,
    // at most MOST_ROWS.
    const float wanted =
        labels.empty() ? 1.0f : fl::fmin(static_cast<float>(labels.size()), MOST_ROWS);

    const float below = c.y + c.height + 2;
    const float fit_below = fl::fmin(wanted, rows_in(H - 2 - below - 6));
    float rows = fit_below, top = below;
    // The list stays below when the space below is at least the space above, or when it fits
    // min(wanted, 4) rows. Otherwise it opens above and ends 2 above the control. The 6 subtracted
    // in each space test matches the 6 added to the list's height in the constructor below.
    if (!(H - 2 - below >= c.y - 4 || fit_below >= fl::fmin(wanted, 4.0f))) {
        rows = fl::fmin(wanted, rows_in(c.y - 2 - 2 - 6));
        top = c.y - 2 - (List::ROW_HEIGHT * rows + 6);
    }
    const float width = fl::fmin(W - 4, fl::fmax(c.width, content_width));
    // Keeps the list inside 2-unit margins. With W = 400, width = 120 and c.x = 350, left = max(2,
    // min(350, 278)) = 278.
    const float left = fl::fmax(2.0f, fl::fmin(c.x, W - 2 - width));

    std::vector<std::string> rows_text(labels.begin(), labels.end());
    List menu({left, top, width, List::ROW_HEIGHT * rows + 6}, std::move(rows_text),
              choose_param_value(param));
    // The current value is rounded half away from zero to pick the row that starts selected.
    menu.select_centred(sat_cast<uint64_t>(round_half_away(editor.model.value(param))));
    return menu;
}

}  // namespace fl
