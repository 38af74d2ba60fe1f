#pragma once
// The pop-up menu of a parameter's labels, opened from a control; choosing a
// row sets the parameter to that row's index in one user gesture.
// [main-thread]
#include <cstdint>

#include "frescoline-model/binding_records.hpp"
#include "frescoline-model/param_spec.hpp"
#include "frescoline/list.hpp"

namespace fl {

// The menu for a control of the editor's layout and a parameter of its
// table, below the control or above it when there is more room there;
// labels measured at the drawing scale. Both indices must be valid.
List open_param_menu(EditorState& editor, ControlId control, ParamIndex param, float scale);

// The menu's choose callback: sets the parameter, flushes, closes.
List::OnChoose choose_param_value(ParamIndex param);

}  // namespace fl
