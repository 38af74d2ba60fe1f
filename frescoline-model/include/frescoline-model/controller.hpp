#pragma once
// The binding layer: the trait that ties one control to parameters or
// commands, the checks every binding runs when the editor state is built, and
// the routing of a control event to its binding.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frescoline-base/result.hpp"
#include "frescoline-model/binding_events.hpp"
#include "frescoline-model/binding_records.hpp"
#include "frescoline-model/param_model.hpp"
#include "frescoline-model/param_spec.hpp"

namespace fl {

// One per control. attach may record facts of its control; every other
// operation but handle only reads the binding.
class Binding {
public:
    virtual ~Binding() = default;
    virtual void handle(const ControlEvent& event, ParamEdit& edit) = 0;
    virtual ControlState state(const ParamModel& model) const { return {}; }
    // The parameters the binding touches, in a fixed order for a given state.
    virtual std::vector<ParamIndex> params() const { return {}; }
    virtual std::optional<std::string> tooltip(const ParamModel& model) const {
        return std::nullopt;
    }
    virtual uint8_t cursor() const { return CURSOR_OF_KIND; }
    // None when the binding accepts the control, else the reason it does not.
    virtual std::optional<std::string> attach(const ControlSpec& control,
                                              std::span<const ParamSpec> params,
                                              const EditorLayout& layout) {
        return std::nullopt;
    }
};

using BindingList = std::vector<std::unique_ptr<Binding>>;

// Hands the event to the control's binding with the user as edit source.
void dispatch_control_event(BindingList& bindings, ParamModel& model, ControlId control,
                            const ControlEvent& event);

// The ParamSpec of p, or why p is beyond the table.
Result<const ParamSpec*> check_param_index(std::span<const ParamSpec> params, uint32_t p);

// None when the control is of the expected kind, else a message naming both.
std::optional<std::string> check_control_kind(const ControlSpec& control,
                                              std::string_view binding_name, ControlKind expected);

// Why a control does not fit its binding, in the words of the kind-mismatch
// messages: "is a {kind} but is bound with {binding}, which drives {what}. Use
// the {kind}'s own binding".
std::string kind_mismatch(const ControlSpec& control, std::string_view binding_name,
                          std::string_view what);

}  // namespace fl
