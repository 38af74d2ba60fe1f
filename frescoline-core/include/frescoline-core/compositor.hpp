#pragma once
// The compositor draws the editor's frame in device pixels. It keeps the list
// of damaged rectangles and redraws only those: faceplate, the background of
// the page shown in each page group, the controls, the status badge, the
// overlay stack and the hover overlay, in that order. [main-thread] The live
// editor owns the compositor while the window is open.
//
// The damage rule: a control, the badge or an overlay reaches its snapped
// rectangle grown by one device pixel on every side, where half a stroke on
// its edge and a filtered sprite's fringe land, and that reach is what the
// compositor damages for it. A control painter must draw nothing past its
// reach; the badge and the overlays are clipped to theirs.
// Everything is drawn with the whole frame's transform into a window of the
// frame (a pixmap that holds only the pixels being repainted, addressed in
// frame pixels), whether it is repainted alone or inside a larger region,
// so both give the same pixels.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frescoline-core/assets.hpp"
#include "frescoline-core/control_widget.hpp"
#include "frescoline-core/draw.hpp"
#include "frescoline-core/overlay.hpp"
#include "frescoline-core/palette.hpp"
#include "frescoline-core/pixel_rect.hpp"
#include "frescoline-core/pixmap.hpp"
#include "frescoline-model/binding_records.hpp"

namespace fl {

struct FrameSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const FrameSize&) const = default;
};

// The background of one page, cut to its group's region at the current scale.
struct PageCacheEntry {
    enum class State : uint8_t { filled = 0, provisional = 1, empty = 2 };
    State state = State::empty;
    uint64_t generation = 0;  // the asset store's generation; meaningful when provisional
    std::optional<OwnedPixmap> pixmap;
};

class Compositor {
public:
    // One painter per control of `layout`, in layout order; anything else
    // stops. The layout must outlive the compositor. The first damage is the
    // whole frame, at scale 1.
    Compositor(const EditorLayout& layout, std::vector<std::unique_ptr<ControlWidget>> painters);

    FrameSize frame_size() const { return frame_; }
    float scale() const { return scale_; }
    // The page shown in each page group.
    std::span<const uint16_t> pages() const { return pages_; }
    // Damage still to draw; a frame is wanted while it is not empty.
    std::span<const PixelRect> damage() const { return damage_; }

    // Device pixels per logical pixel. Resizes the frame, empties the page
    // caches and damages everything, even when the scale is unchanged.
    void set_scale(float scale);
    void damage_all();
    // Clipped to the frame; ignored when empty or inside pending damage, and
    // replaces pending damage that it contains.
    void add_damage(const PixelRect& rect);
    // Damages a control's reach unless an opaque overlay hides it wholly.
    void invalidate_control(ControlId control);
    // Damages the parts (frame pixels) of a control's reach, under the same rule.
    void invalidate_control_parts(ControlId control, std::span<const PixelRect> parts);
    // True when the control is shown and its reach meets pending damage:
    // its state must then be fresh for the next render.
    bool control_needs_paint(ControlId control) const;
    void select_page(uint16_t group, uint16_t page);

    // The overlay stack, bottom first, and the hover overlay above it. Each
    // damages the rectangles of the overlays it adds or removes.
    void push_overlay(std::unique_ptr<Overlay> overlay);
    void pop_overlay();
    void set_overlays(std::vector<std::unique_ptr<Overlay>> overlays);
    void set_hover_overlay(std::unique_ptr<Overlay> overlay);

    void set_status_text(std::optional<std::string> text);

    // Start-of-frame bookkeeping: drops page backgrounds made from missing
    // resources once the asset store has moved on, and merges the damage
    // under each overlay so the overlay is painted once.
    void prepare_frame();

    // Draws the pending damage into `target` (the frame, of frame_size())
    // with one state per control, looked up by each control's index. Returns
    // the rectangles drawn, valid until the next call; the pending damage is
    // empty afterwards.
    std::span<const PixelRect> render(Pixmap& target, Faceplate& faceplate,
                                      std::span<const ControlState> states);

private:
    void reset_frame();
    // The device pixels a painter may touch for a logical rectangle.
    PixelRect reach(const Rect& rect) const;
    std::optional<PixelRect> snapped_region(size_t group) const;
    bool covered(const PixelRect& rect) const;
    bool shown(const ControlSpec& spec) const;
    void damage_overlay(const Overlay& overlay);
    void insert_damage(const PixelRect& clipped);
    bool merge_under(const Overlay& overlay);
    void fill_page_caches();
    void draw_rect(const PixelRect& rect, Pixmap& target, PixmapRef faceplate,
                   std::span<const ControlState> states);
    // The scratch as the window of the frame that `rect` reaches, one pixel
    // wider on every side and cut to the frame.
    Pixmap scratch_around(const PixelRect& rect);
    size_t painted_controls() const;
    // The part of `e` an undimmed control fills with pixels of its own, if any.
    std::optional<PixelRect> painted_over(const PixelRect& e, std::span<const ControlState> states,
                                          const Transform& transform) const;
    // Faceplate and page backgrounds of `rect` (frame pixels) into `to`, a
    // window of the frame.
    void draw_background(PixmapRef faceplate, Pixmap& to, const PixelRect& rect) const;
    // The background of `outer` less `inner`, which lies inside it (frame
    // pixels into `to`, a window of the frame).
    void draw_background_around(PixmapRef faceplate, Pixmap& to, const PixelRect& outer,
                                const PixelRect& inner) const;
    // Control `c` where it meets the scratch's window; a dimmed one is
    // blended back towards what lay under it.
    void paint_control(size_t c, Pixmap& scratch, std::span<const ControlState> states,
                       const Transform& transform);
    void save_under(const Pixmap& scratch, const PixelRect& rect);
    void dim_over_saved(Pixmap& scratch, const PixelRect& rect) const;
    void paint_status_badge(Pixmap& scratch, const Transform& transform);
    void paint_overlay(Overlay& overlay, Pixmap& scratch, const Transform& transform);
    // Runs `paint` so that it changes only the scratch pixels inside `reach`
    // and the scratch's window.
    template <typename Paint>
    void paint_clipped(const PixelRect& reach, Pixmap& scratch, Paint&& paint);

    const EditorLayout& layout_;
    std::vector<std::unique_ptr<ControlWidget>> painters_;
    std::vector<PixelRect> damage_;
    std::vector<PixelRect> drawn_;
    std::vector<uint8_t> scratch_;
    std::vector<uint8_t> dim_save_;
    std::vector<uint8_t> layer_;
    std::vector<std::unique_ptr<Overlay>> overlays_;
    std::vector<uint16_t> pages_;
    std::vector<std::optional<PixelRect>> group_regions_;
    // Each control's reach clipped to the frame, at the current scale.
    std::vector<std::optional<PixelRect>> control_areas_;
    std::vector<std::vector<PageCacheEntry>> page_caches_;
    std::optional<std::string> status_text_;
    FrameSize frame_;
    std::unique_ptr<Overlay> hover_;
    float scale_ = 1.0f;
};

// Compositor::render with `palette` as the main thread's current palette, the
// previous one put back on every way out.
std::span<const PixelRect> render_with_theme(const Palette& palette, Compositor& compositor,
                                             Pixmap& target, Faceplate& faceplate,
                                             std::span<const ControlState> states);

}  // namespace fl
