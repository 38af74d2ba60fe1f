#include "brindlewax/editor_builder.hpp"

#include "brindlewax-engine/param_table.hpp"
#include "brindlewax/curve_editor_geometry.hpp"
#include "brindlewax/displays.hpp"
#include "brindlewax/editor_layout.hpp"
#include "brindlewax/instrument_bindings.hpp"
#include "brindlewax/random_patch.hpp"

namespace bw {

fl::EditorState build_instrument_editor(std::unique_ptr<fl::ParamPort> port) {
    // Every binding that reads the edit slot, page or selection keeps its own
    // reference; this one goes when the build returns.
    CurveEditCell curve_state = CurveEditCell::make();
    fl::EditorState editor(editor_layout(), std::span<const fl::ParamSpec>(param_table()),
                           build_control_bindings(curve_state), std::move(port));
    register_displays(editor, curve_state);
    editor.patch_generator = random_patch;
    editor.flavour_hook = [](uint32_t seed) {
        return static_cast<uint64_t>(flavour_of_seed(seed));
    };
    editor.identity = fl::ProductInfo{PRODUCT_NAME, PRODUCT_VERSION};
    return editor;
}

}  // namespace bw
