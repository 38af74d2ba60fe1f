/*
 * Routes a control event to its binding through a user-sourced parameter edit. It also builds the
 * error text used when bindings are checked: one message for a param index past the table and one
 * for a control bound with another kind's binding.
 */
#include "frescoline-model/controller.hpp"

#include <fmt/format.h>

#include "frescoline-base/fatal.hpp"

namespace fl {

void dispatch_control_event(BindingList& bindings, ParamModel& model, ControlId control,
                            const ControlEvent& event) {
    if (control >= bindings.size())
        fatalf("index out of range: control {} of {} bindings", control, bindings.size());
    // Whatever the binding writes goes through this edit, which is stamped with EditSource::user.
    ParamEdit edit(model, EditSource::user);
    bindings[control]->handle(event, edit);
}

Result<const ParamSpec*> check_param_index(std::span<const ParamSpec> params, uint32_t p) {
    if (p >= params.size())
        return error(fmt::format("is bound to param {} but the param table has only {} entries", p,
                                 params.size()));
    // The pointer refers into params, so it is only good for as long as the caller's table is.
    return &params[p];
}

std::string kind_mismatch(const ControlSpec& control, std::string_view binding_name,
                          std::string_view what) {
    const std::string_view kind = control_kind_name(control.kind);
    return fmt::format("is a {} but is bound with {}, which drives {}. Use the {}'s own binding",
                       kind, binding_name, what, kind);
}

std::optional<std::string> check_control_kind(const ControlSpec& control,
                                              std::string_view binding_name, ControlKind expected) {
    if (control.kind == expected) return std::nullopt;
    // The expected kind is made plural by appending s. A fader checked against knob gives: is a
    // fader but is bound with ..., which drives knobs. Use the fader's own binding.
    return kind_mismatch(control, binding_name, fmt::format("{}s", control_kind_name(expected)));
}

}  // namespace fl
