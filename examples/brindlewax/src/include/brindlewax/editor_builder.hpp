#pragma once
// The instrument's editor state, built once per plug-in instance before any
// window exists. [main-thread]
#include <memory>
#include <string_view>

#include "frescoline/editor/editor_state.hpp"

namespace bw {

inline constexpr std::string_view MAKER_NAME = "Quillo Labs";
inline constexpr std::string_view PRODUCT_NAME = "Brindlewax";
inline constexpr std::string_view PRODUCT_VERSION = "0.1.7";

// The editor state over the instrument's layout, parameter table and 115
// bindings, with the patch generator and flavour hooks and the product's name
// and version; it owns the port. The plug-in core keeps it in its cell and
// installs the preset store.
fl::EditorState build_instrument_editor(std::unique_ptr<fl::ParamPort> port);

}  // namespace bw
