#pragma once
// The curve editor canvas's picture: the shown oscillator's two shapes, the
// morph between them and every node's path from A to B, kept as a cached
// layer; over it, on every paint, the curve the sounding voice plays now (from
// the engine's state frames), the handles, the header with the morph ranges and
// the status line. [main-thread]
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brindlewax/curve_editor_geometry.hpp"
#include "brindlewax/lettering.hpp"
#include "frescoline/editor/display.hpp"
#include "frescoline/editor/editor_state.hpp"
#include "quillo-ui/trace.hpp"

namespace bw {

inline constexpr size_t CURVE_SAMPLES = 256;

// What the focused voice plays on one oscillator, decoded from a state frame.
struct LiveCurve {
    std::array<float, CURVE_SAMPLES> curve{};
    NodeList nodes;
    // The curves at the two edges of the unison morph spread, when shown.
    std::optional<std::array<std::array<float, CURVE_SAMPLES>, 2>> spread;
    float morph = 0;
    bool active = false;

    // Oscillator `osc`'s block of a frame of at least 1574 words.
    static LiveCurve from_frame(std::span<const float> frame, size_t osc);
};

// Everything the static layer is drawn from. The sub-pixel offset of the
// control's device position is part of it, so that controls off the pixel grid
// (zooms such as 0.75 and 1.25) still reuse their layer.
struct CurveLayerKey {
    std::optional<size_t> selected;
    OscParams shown;
    size_t page = 0;
    float width = 0, height = 0;
    float scale_x = 0, scale_y = 0;
    float offset_x = 0, offset_y = 0;
    uint8_t slot = 0;

    bool operator==(const CurveLayerKey&) const = default;
};

struct CurveLayerCache {
    std::optional<CurveLayerKey> key;
    std::vector<uint8_t> pixels;  // premultiplied RGBA rows of the device rectangle
    uint32_t width = 0, height = 0;
};

// The state the display last drew from.
struct SeenCurveState {
    std::optional<size_t> selected;
    CurveHit hover;
    size_t page = 0;
    uint8_t slot = 0;
    CurveHit drag;

    bool operator==(const SeenCurveState&) const = default;
};

// The status line: what is under the pointer or being dragged, else which
// oscillator, shape and how many points are shown.
std::string curve_display_status(const CurveHit& hit, size_t page, uint8_t slot,
                                 const OscParams& shown, std::optional<size_t> selected);

class CurveDisplay final : public fl::Display {
public:
    // isa: the instruction set its traces are drawn with.
    CurveDisplay(CurveEditCell state, fl::Isa isa);

    bool update(const fl::EditorState& editor) override;
    void paint(fl::Pixmap& target, const fl::Rect& rect, const fl::Transform& transform,
               const fl::ControlState& state) override;
    // When only the live frame moved: the strips of the canvas the last paint's
    // live drawing and the new one cover, at the last paint's transform.
    std::optional<std::span<const fl::PixelRect>> changed_pixels() const override {
        if (changed_.empty()) return std::nullopt;
        return changed_;
    }
    // Drawn from the cached static layer; false while it must be drawn anew.
    bool paint_part(fl::Pixmap& target, const fl::Rect& rect, const fl::Transform& transform,
                    const fl::ControlState& state, const fl::PixelRect& area) override;
    // The cached static layer's pixels, while it can be copied.
    std::optional<fl::PixelRect> covers(const fl::Rect& rect, const fl::Transform& transform,
                                        const fl::PixelRect& area) override;

    const std::array<std::optional<LiveCurve>, 2>& live() const { return live_; }
    // How many times the static layer was drawn rather than copied from the cache.
    uint64_t layer_draws() const { return layer_draws_; }
    const std::array<quillo::TraceRenderer, 3>& renderers() const { return renderers_; }

private:
    struct Painted {
        fl::Rect rect;
        fl::Transform transform;
    };
    // Where the static layer lies for this paint, with its key; none when
    // the transform does not place it on whole device pixels.
    std::optional<fl::PixelRect> layer_place(const fl::Rect& rect, const fl::Transform& transform,
                                             CurveLayerKey& key) const;
    bool holds(const CurveLayerKey& key, const fl::PixelRect& device) const;
    // The cached layer's pixels of `part` into the target; `part` lies inside
    // both the layer's place `device` and the target.
    void copy_from_cache(fl::Pixmap& target, const fl::PixelRect& device,
                         const fl::PixelRect& part) const;
    // The layer just drawn at `device`, wholly inside the target, kept for later paints.
    void keep_in_cache(const fl::Pixmap& target, const CurveLayerKey& key,
                       const fl::PixelRect& device);
    bool paint_within(fl::Pixmap& target, const fl::Rect& rect, const fl::Transform& transform,
                      const fl::PixelRect& area, bool whole);
    void draw_static_layer(fl::Pixmap& target, const fl::Rect& rect,
                           const fl::Transform& transform);
    void draw_live_layer(fl::Pixmap& target, const fl::Rect& rect, const fl::Transform& transform,
                         const LiveCurve& live, const fl::PixelRect& area);
    void draw_handles(fl::Pixmap& target, const fl::Rect& canvas, const fl::Rect& plot,
                      const fl::Transform& transform, const CurveHit& hit,
                      const fl::PixelRect& area);
    void draw_header(fl::Pixmap& target, const fl::Rect& rect, const fl::Transform& transform,
                     const fl::PixelRect& area);
    void draw_trace(fl::Pixmap& target, const fl::Rect& plot, const fl::Rect& clip,
                    const fl::Transform& transform, std::span<const float> values,
                    const quillo::TraceStyle& style, size_t renderer, const fl::PixelRect& area);
    // The device rectangles the live drawing of `live` may touch, on the page shown.
    void add_live_ink(std::vector<fl::PixelRect>& ink, const LiveCurve& live, size_t page,
                      const Painted& at);
    void find_changed_pixels(const std::optional<LiveCurve>& before, size_t page);

    SeenCurveState seen_;
    std::vector<float> last_frame_;
    std::array<std::optional<LiveCurve>, 2> live_;
    std::optional<std::array<OscParams, 2>> shown_;
    CurveEditCell state_;
    Lettering lettering_ = Lettering::for_displays();
    uint64_t frame_counter_ = UINT64_MAX;
    CurveLayerCache cache_;
    // One a trace: a frame repainted in strips builds each trace's segments once.
    std::array<quillo::TraceRenderer, 3> renderers_;
    uint64_t layer_draws_ = 0;
    struct InkKey {
        fl::Rect rect;
        fl::Transform transform;
        size_t page = 0;
        bool operator==(const InkKey&) const = default;
    };
    std::optional<Painted> painted_;
    std::vector<float> decoded_values_;  // the values shown_ was decoded from
    bool shown_settled_ = false;         // shown_ compared equal to their decoding
    std::vector<fl::PixelRect> last_ink_;
    std::optional<InkKey> last_ink_at_;
    float reach_scale_ = 0;  // the scale trace_reach_ was found for
    float trace_reach_ = 0;
    std::vector<fl::PixelRect> ink_;
    std::vector<fl::PixelRect> changed_;
};

}  // namespace bw
