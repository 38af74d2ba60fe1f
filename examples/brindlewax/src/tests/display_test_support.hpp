#pragma once
// Frames to paint the instrument's displays into, as the compositor would: the
// faceplate first, then the display at the control's rectangle and a zoom.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "brindlewax/editor_layout.hpp"
#include "frescoline-core/png.hpp"
#include "frescoline/editor/editor_state.hpp"

namespace bw::testing {

inline constexpr uint8_t FACEPLATE = 30;

// The display registered for a control, made fresh as a window opening would.
inline std::unique_ptr<fl::Display> make_display(const fl::EditorState& editor,
                                                 fl::ControlId control) {
    for (const auto& [id, factory] : editor.display_factories)
        if (id == control) return factory(editor);
    ADD_FAILURE() << "no display for control " << control;
    return nullptr;
}

inline fl::Rect control_rect(fl::ControlId control) {
    return editor_layout().controls[control].rect();
}

// A frame around a region of the canvas at a zoom; the transform maps canvas
// coordinates into it.
struct Frame {
    Frame(const fl::Rect& region, float zoom)
        : owned(*fl::OwnedPixmap::create(static_cast<uint32_t>(std::ceil(region.width * zoom)),
                                         static_cast<uint32_t>(std::ceil(region.height * zoom)))),
          px(owned.view()),
          transform{zoom, 0, 0, zoom, -region.x * zoom, -region.y * zoom} {
        clear();
    }
    void clear() {
        for (size_t i = 0; i < owned.bytes().size(); ++i)
            owned.bytes()[i] = i % 4 == 3 ? 255 : FACEPLATE;
    }
    void paint(fl::Display& d, fl::ControlId control, fl::ControlState state = {}) {
        d.paint(px, control_rect(control), transform, state);
    }
    std::vector<uint8_t> bytes() const { return {owned.bytes().begin(), owned.bytes().end()}; }
    std::array<uint8_t, 4> at(uint32_t x, uint32_t y) const {
        const uint8_t* p = px.pixel(x, y);
        return {p[0], p[1], p[2], p[3]};
    }
    // Written under the source tree's out/displays/.
    void write_png(const std::string& name) const {
        const std::filesystem::path dir = std::filesystem::path(BRINDLEWAX_OUT_DIR) / "displays";
        std::filesystem::create_directories(dir);
        write_png_file(dir / name);
    }
    void write_png_file(const std::filesystem::path& file) const {
        const auto png = fl::encode_png(px);
        ASSERT_TRUE(png);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()),
                   static_cast<std::streamsize>(png->size()));
    }

    fl::OwnedPixmap owned;
    fl::Pixmap px;
    fl::Transform transform;
};

}  // namespace bw::testing
