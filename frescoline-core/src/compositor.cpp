/*
 * Repaints only the damaged parts of an editor frame, in device pixels. Invalidation calls add
 * rectangles to `damage_`, clipped to the frame and pruned where one contains another;
 * `reset_frame` rebuilds the frame size, page regions and control areas on every scale change.
 * `render` drops stale provisional page caches, merges damage under overlays and fills the shown
 * pages' caches. It then moves the damage into `drawn_` and draws each rectangle in a scratch
 * window: backgrounds, controls, status badge, overlays, hover overlay. The drawn rectangles are
 * returned, and the next frame starts with no damage.
 */
#include "frescoline-core/compositor.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

#include "frescoline-base/fatal.hpp"
#include "frescoline-base/index_check.hpp"
#include "frescoline-base/utf8.hpp"
#include "frescoline-core/status_badge.hpp"

namespace fl {

namespace {

// A dimmed control keeps this much of its own paint, out of 256.
constexpr uint32_t DIM_KEEP = 102;

// Frame sides are at least 1, because scaled_side never gives 0, so the clip always yields a
// rectangle and value() cannot fail.
PixelRect whole(FrameSize frame) {
    return clip_to_frame({0, 0, INT32_MAX, INT32_MAX}, frame.width, frame.height).value();
}

// `rect` of `from` into `to`, both windows of the frame, row by row; `rect`
// lies inside both.
void copy_rows(PixmapRef from, Pixmap& to, const PixelRect& rect) {
    assert(contains(window_of(from), rect));
    const size_t row_bytes = size_t(rect.width) * 4;
    // The source offsets are taken from its window origin, since `from.data` starts at its pixel
    // (left, top); `to.pixel` takes frame coordinates itself.
    const size_t x = size_t(rect.x) - from.left, y = size_t(rect.y) - from.top;
    for (int32_t row = 0; row < rect.height; ++row) {
        const uint8_t* src = from.data + ((y + size_t(row)) * from.width + x) * 4;
        uint8_t* dst = to.pixel(uint32_t(rect.x), uint32_t(rect.y + row));
        // The last row has no next row to fetch.
        if (row + 1 < rect.height) {
            prefetch_row(src + size_t(from.width) * 4, row_bytes, false);
            prefetch_row(dst + to.stride(), row_bytes, true);
        }
        std::memcpy(dst, src, row_bytes);
    }
}

// An image handed to the compositor must cover what is copied out of it.
void check_covers(PixmapRef image, const PixelRect& needed, const char* what) {
    if (!contains(window_of(image), needed))
        fatalf("{} image {}x{} is smaller than the {}x{} it must cover", what, image.width,
               image.height, needed.right(), needed.bottom());
}

// Only ever grows and keeps the old bytes, so the reused buffers never shrink between frames.
void grow(std::vector<uint8_t>& buffer, size_t bytes) {
    if (buffer.size() < bytes) buffer.resize(bytes, 0);
}

}  // namespace

Compositor::Compositor(const EditorLayout& layout,
                       std::vector<std::unique_ptr<ControlWidget>> painters)
    : layout_(layout), painters_(std::move(painters)) {
    if (painters_.size() != layout.controls.size())
        fatalf("one widget per control is required: {} != {}", painters_.size(),
               layout.controls.size());
    // Every page group starts on page 0, with one empty cache entry per page.
    pages_.assign(layout.page_groups.size(), 0);
    page_caches_.resize(layout.page_groups.size());
    for (size_t g = 0; g < layout.page_groups.size(); ++g)
        page_caches_[g].resize(layout.page_groups[g].pages.size());
    reset_frame();
}

void Compositor::reset_frame() {
    // The frame is the layout scaled and rounded per side; everything derived from it is rebuilt
    // here, and the whole frame is damaged.
    frame_ = {scaled_side(layout_.width, scale_), scaled_side(layout_.height, scale_)};
    group_regions_.clear();
    for (size_t g = 0; g < layout_.page_groups.size(); ++g)
        group_regions_.push_back(snapped_region(g));
    control_areas_.clear();
    for (const ControlSpec& spec : layout_.controls)
        control_areas_.push_back(clip_to_frame(reach(spec.rect()), frame_.width, frame_.height));
    damage_all();
}

PixelRect Compositor::reach(const Rect& rect) const {
    // A logical rectangle's pixels with one pixel of margin on every side: at scale 1, x from 10.2
    // to 30.2 snaps to 10..31 and reaches 9..32.
    return inflate(to_pixel_rect(rect, scale_), 1);
}

std::optional<PixelRect> Compositor::snapped_region(size_t group) const {
    return clip_to_frame(to_pixel_rect(layout_.page_groups[group].region, scale_), frame_.width,
                         frame_.height);
}

void Compositor::set_scale(float scale) {
    scale_ = scale;
    // Cached pages were cut at the old scale, so all are emptied; even an unchanged scale damages
    // the whole frame.
    for (auto& group : page_caches_)
        for (auto& entry : group) entry = PageCacheEntry{};
    reset_frame();
}

void Compositor::damage_all() {
    damage_.assign(1, whole(frame_));
}

void Compositor::add_damage(const PixelRect& rect) {
    if (const auto clipped = clip_to_frame(rect, frame_.width, frame_.height))
        insert_damage(*clipped);
}

// With (0,0,10,10) listed, adding (2,2,3,3) changes nothing and (0,0,20,20) replaces it.
// Rectangles that only overlap are both kept.
void Compositor::insert_damage(const PixelRect& clipped) {
    for (const auto& d : damage_)
        if (contains(d, clipped)) return;
    std::erase_if(damage_, [&](const PixelRect& d) { return contains(clipped, d); });
    damage_.push_back(clipped);
}

bool Compositor::covered(const PixelRect& rect) const {
    const auto covers = [&](const Overlay& overlay) {
        const auto opaque = overlay.opaque_rect();
        if (!opaque) return false;
        // The outward snap may take in partly covered edge pixels, and the one-pixel inset below
        // leaves only pixels inside the opaque part; below 3 pixels a side nothing would be left.
        const PixelRect o = to_pixel_rect(*opaque, scale_);
        if (o.width < 3 || o.height < 3) return false;
        return contains(inflate(o, -1), rect);
    };
    for (const auto& overlay : overlays_)
        if (covers(*overlay)) return true;
    return hover_ && covers(*hover_);
}

void Compositor::invalidate_control(ControlId control) {
    // A control under an opaque overlay gets no damage; removing or replacing that overlay damages
    // its reach, which repaints the control then.
    check_index(control, layout_.controls.size());
    // Its reach then lies inside the opaque part, one pixel in from its edge.
    if (!covered(to_pixel_rect(layout_.controls[control].rect(), scale_)))
        add_damage(reach(layout_.controls[control].rect()));
}

void Compositor::invalidate_control_parts(ControlId control, std::span<const PixelRect> parts) {
    check_index(control, layout_.controls.size());
    const Rect rect = layout_.controls[control].rect();
    if (covered(to_pixel_rect(rect, scale_))) return;
    const PixelRect area = reach(rect);
    // Each part is cut to the control's reach and added on its own; parts outside it are ignored.
    for (const PixelRect& part : parts)
        if (const auto inside = intersect(part, area)) add_damage(*inside);
}

bool Compositor::shown(const ControlSpec& spec) const {
    // Bit 0 of `paged` marks a control that belongs to a page; a page group index out of range
    // counts as page 0.
    if ((spec.paged & 1) == 0) return true;
    const uint16_t page = spec.page_group < pages_.size() ? pages_[spec.page_group] : 0;
    return page == spec.page;
}

bool Compositor::control_needs_paint(ControlId control) const {
    check_index(control, layout_.controls.size());
    const ControlSpec& spec = layout_.controls[control];
    // Hidden controls and those with no pixels on the frame never need painting, whatever the
    // damage.
    if (!shown(spec) || control >= control_areas_.size() || !control_areas_[control]) return false;
    const PixelRect& rect = *control_areas_[control];
    return std::any_of(damage_.begin(), damage_.end(),
                       [&](const PixelRect& d) { return overlaps(rect, d); });
}

void Compositor::select_page(uint16_t group, uint16_t page) {
    check_index(group, layout_.page_groups.size());
    const PageGroupSpec& spec = layout_.page_groups[group];
    if (page >= spec.pages.size()) fatalf("page group {} has no page {}", spec.name, page);
    // Reselecting the shown page damages nothing.
    if (pages_[group] == page) return;
    const uint16_t old = pages_[group];
    pages_[group] = page;
    add_damage(reach(spec.region));
    // A control at the region's edge reaches past it.
    for (const ControlSpec& c : layout_.controls)
        if ((c.paged & 1) != 0 && c.page_group == group && (c.page == old || c.page == page))
            add_damage(reach(c.rect()));
}

void Compositor::damage_overlay(const Overlay& overlay) {
    add_damage(reach(overlay.rect()));
}

void Compositor::push_overlay(std::unique_ptr<Overlay> overlay) {
    // The rectangle is read before the pointer is moved into the list, which leaves `overlay`
    // empty.
    const PixelRect rect = reach(overlay->rect());
    overlays_.push_back(std::move(overlay));
    add_damage(rect);
}

void Compositor::pop_overlay() {
    if (overlays_.empty()) return;
    // The overlay is kept alive until its rectangle has been damaged, then destroyed when the call
    // ends.
    std::unique_ptr<Overlay> top = std::move(overlays_.back());
    overlays_.pop_back();
    damage_overlay(*top);
}

void Compositor::set_overlays(std::vector<std::unique_ptr<Overlay>> overlays) {
    // Old and new overlays are both damaged, so an overlay that moved is repainted at both places.
    std::vector<std::unique_ptr<Overlay>> old = std::exchange(overlays_, std::move(overlays));
    for (const auto& overlay : old) damage_overlay(*overlay);
    for (const auto& overlay : overlays_) damage_overlay(*overlay);
}

void Compositor::set_hover_overlay(std::unique_ptr<Overlay> overlay) {
    std::unique_ptr<Overlay> old = std::exchange(hover_, std::move(overlay));
    if (old) damage_overlay(*old);
    if (hover_) damage_overlay(*hover_);
}

void Compositor::set_status_text(std::optional<std::string> text) {
    // The badge's width follows the code-point count, so the old and new badges are damaged
    // separately.
    if (text == status_text_) return;
    const float h = layout_.height;
    if (status_text_)
        add_damage(reach(status_badge_rect(utf8::count_code_points(*status_text_), h)));
    status_text_ = std::move(text);
    if (status_text_)
        add_damage(reach(status_badge_rect(utf8::count_code_points(*status_text_), h)));
}

// Two or more damaged rectangles under the overlay's reach become their bounding box, clipped to
// the frame, so the overlay is painted once there rather than once per rectangle. Returns whether
// anything merged.
bool Compositor::merge_under(const Overlay& overlay) {
    const PixelRect r = reach(overlay.rect());
    const auto under = [&](const PixelRect& d) { return overlaps(d, r); };
    if (std::count_if(damage_.begin(), damage_.end(), under) < 2) return false;
    PixelRect box;
    for (const auto& d : damage_)
        if (under(d)) box = unite(box, d);
    std::erase_if(damage_, under);
    if (const auto clipped = clip_to_frame(box, frame_.width, frame_.height))
        insert_damage(*clipped);
    return true;
}

void Compositor::prepare_frame() {
    const uint64_t generation = AssetStore::generation();
    for (size_t g = 0; g < page_caches_.size(); ++g) {
        for (size_t p = 0; p < page_caches_[g].size(); ++p) {
            PageCacheEntry& entry = page_caches_[g][p];
            // A provisional page built before the last store insert is emptied; if it is shown,
            // its region is pushed as damage directly, without the containment pruning.
            if (entry.state != PageCacheEntry::State::provisional || entry.generation == generation)
                continue;
            entry = PageCacheEntry{};
            if (g < pages_.size() && pages_[g] == p)
                if (const auto region = snapped_region(g)) damage_.push_back(*region);
        }
    }

    const size_t overlay_count = overlays_.size() + (hover_ ? 1 : 0);
    if (overlay_count == 0) return;
    // Each merge replaces two or more rectangles with at most one, so the loop ends; it repeats
    // because a merged box can reach under another overlay.
    while (damage_.size() >= 2) {
        bool merged = false;
        for (const auto& overlay : overlays_) merged |= merge_under(*overlay);
        if (hover_) merged |= merge_under(*hover_);
        if (!merged) break;
    }
}

void Compositor::fill_page_caches() {
    for (size_t g = 0; g < layout_.page_groups.size(); ++g) {
        const PageGroupSpec& group = layout_.page_groups[g];
        // Only each group's shown page is cached; the others stay empty until selected.
        const uint16_t p = pages_[g];
        check_index(p, page_caches_[g].size());
        PageCacheEntry& entry = page_caches_[g][p];
        if (entry.state != PageCacheEntry::State::empty) continue;
        // Every page's preferred variant is noted as missing if absent, not only the shown page's.
        for (const AssetLayer& layer : group.pages)
            ImageSource(layer, BACKGROUND_FILL).select_variant(scale_);
        // A region with no pixels on the frame (an empty one, or any at a scale
        // that shrinks it to nothing) shows no page: the faceplate stays there.
        const auto region = snapped_region(g);
        if (!region) continue;
        auto pixmap = OwnedPixmap::create(uint32_t(region->width), uint32_t(region->height));
        if (!pixmap) fatal("a page group's region is not empty");
        // A fresh source each time: the page image is built anew, and only the region's pixels are
        // kept.
        ImageSource source(group.pages[p], BACKGROUND_FILL);
        const auto& image = source.image_at(scale_);
        check_covers(image, *region, "page background");
        // The cache holds the region alone, as a window of the frame.
        auto view = Pixmap::window(pixmap->bytes(), uint32_t(region->x), uint32_t(region->y),
                                   uint32_t(region->width), uint32_t(region->height));
        if (!view) fatal("a page group's region is on the frame");
        copy_rows(image, *view, *region);
        entry.pixmap = std::move(pixmap);
        // A provisional cache records the store generation so that prepare_frame can empty it
        // after an insert.
        if (source.provisional_at(scale_)) {
            entry.state = PageCacheEntry::State::provisional;
            entry.generation = AssetStore::generation();
        } else {
            entry.state = PageCacheEntry::State::filled;
        }
    }
}

std::span<const PixelRect> Compositor::render(Pixmap& target, Faceplate& faceplate,
                                              std::span<const ControlState> states) {
    if (target.width() != frame_.width || target.height() != frame_.height)
        fatalf("render target must match Compositor::frame_size(): {}x{} != {}x{}", target.width(),
               target.height(), frame_.width, frame_.height);
    if (states.size() != painters_.size())
        fatalf("one state per control: {} != {}", states.size(), painters_.size());
    drawn_.clear();
    prepare_frame();
    // With nothing damaged, no page is filled and the faceplate is not fetched.
    if (damage_.empty()) return drawn_;
    fill_page_caches();
    const PixmapRef plate = faceplate.image_at(scale_);
    check_covers(plate, whole(frame_), "faceplate");
    // drawn_ was cleared above, so the swap leaves damage_ empty for the next frame; the returned
    // span stays valid until the next render.
    std::swap(damage_, drawn_);
    for (const PixelRect& rect : drawn_) draw_rect(rect, target, plate, states);
    return drawn_;
}

void Compositor::draw_background(PixmapRef faceplate, Pixmap& to, const PixelRect& rect) const {
    const size_t groups =
        std::min({group_regions_.size(), page_caches_.size(), layout_.page_groups.size()});
    const auto page = [&](size_t g) -> const PageCacheEntry* {
        if (!group_regions_[g] || pages_[g] >= page_caches_[g].size()) return nullptr;
        const PageCacheEntry& entry = page_caches_[g][pages_[g]];
        if (entry.state == PageCacheEntry::State::empty || !entry.pixmap) return nullptr;
        return &entry;
    };
    // A page covers the faceplate wholly where it lies: one copy is enough
    // for a rectangle inside a single page.
    bool inside_one = false;
    for (size_t g = 0; g < groups && !inside_one; ++g)
        inside_one = page(g) && contains(*group_regions_[g], rect);
    if (!inside_one) copy_rows(faceplate, to, rect);
    // Pages are copied over the faceplate in group order, so a later group wins where regions
    // overlap.
    for (size_t g = 0; g < groups; ++g) {
        const PageCacheEntry* entry = page(g);
        if (!entry) continue;
        const PixelRect& region = *group_regions_[g];
        const auto common = intersect(rect, region);
        if (!common) continue;
        // The cache is a window whose origin is the region's top-left corner, so frame coordinates
        // index it.
        copy_rows(PixmapRef(*entry->pixmap, uint32_t(region.x), uint32_t(region.y)), to, *common);
    }
}

void Compositor::draw_background_around(PixmapRef faceplate, Pixmap& to, const PixelRect& outer,
                                        const PixelRect& inner) const {
    const auto band = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        const PixelRect r = PixelRect::from_edges(x0, y0, x1, y1);
        if (!r.empty()) draw_background(faceplate, to, r);
    };
    // Four bands cover outer minus inner. For outer (0,0)-(10,10) and inner (2,3)-(6,7): rows 0-3
    // across, rows 7-10 across, then columns 0-2 and 6-10 between rows 3 and 7. Bands with no
    // pixels are skipped.
    band(outer.x, outer.y, outer.right(), inner.y);
    band(outer.x, inner.bottom(), outer.right(), outer.bottom());
    band(outer.x, inner.y, inner.x, inner.bottom());
    band(inner.right(), inner.y, outer.right(), inner.bottom());
}

// Each damaged rectangle is drawn in a scratch window a pixel wider, in the
// order the frame is layered, then its own pixels are copied to the target.
void Compositor::draw_rect(const PixelRect& d, Pixmap& target, PixmapRef faceplate,
                           std::span<const ControlState> states) {
    Pixmap scratch = scratch_around(d);
    const PixelRect e = window_of(scratch);
    const Transform t = Transform::from_scale(scale_);
    // Where a control will fill part of the window with its own pixels, the background is drawn
    // only around that part.
    if (const auto owned = painted_over(e, states, t))
        draw_background_around(faceplate, scratch, e, *owned);
    else
        draw_background(faceplate, scratch, e);
    // Controls paint in layout order, so a later one lies over an earlier one.
    for (size_t c = 0; c < painted_controls(); ++c) paint_control(c, scratch, states, t);
    paint_status_badge(scratch, t);
    for (const auto& overlay : overlays_) paint_overlay(*overlay, scratch, t);
    if (hover_) paint_overlay(*hover_, scratch, t);
    // Only `d` goes to the target; the one-pixel margin stays in the scratch.
    copy_rows(scratch, target, d);
}

Pixmap Compositor::scratch_around(const PixelRect& d) {
    const auto margin = clip_to_frame(inflate(d, 1), frame_.width, frame_.height);
    if (!margin) fatal("damage is on the frame");
    const PixelRect e = *margin;
    // The scratch holds E alone, as a window of the frame: every paint gets
    // the whole frame's transform and is cut to the window's pixels, so a
    // repaint of any part gives the whole frame's pixels there.
    grow(scratch_, size_t(e.width) * size_t(e.height) * 4);
    auto view = Pixmap::window(scratch_, uint32_t(e.x), uint32_t(e.y), uint32_t(e.width),
                               uint32_t(e.height));
    if (!view) fatal("damage rects are non-empty");
    return *view;
}

size_t Compositor::painted_controls() const {
    return std::min({painters_.size(), layout_.controls.size(), control_areas_.size()});
}

std::optional<PixelRect> Compositor::painted_over(const PixelRect& e,
                                                  std::span<const ControlState> states,
                                                  const Transform& t) const {
    // A painter that fills part of E with pixels of its own whatever lies
    // under them (a cached layer) makes the background there go unseen.
    for (size_t c = 0; c < painted_controls(); ++c) {
        const auto& area = control_areas_[c];
        const ControlSpec& spec = layout_.controls[c];
        if (!area || !shown(spec)) continue;
        check_index(spec.index, states.size());
        // A dimmed control is blended with what lies under it, so the background there must be
        // drawn and the control cannot own those pixels.
        if (states[spec.index].dimmed != 0) continue;
        // Only the first control that owns pixels is used; any later one gets the background under
        // it.
        if (const auto common = intersect(*area, e))
            if (auto owned = painters_[c]->covers(spec.rect(), t, *common)) return owned;
    }
    return std::nullopt;
}

void Compositor::paint_control(size_t c, Pixmap& scratch, std::span<const ControlState> states,
                               const Transform& t) {
    const auto& area = control_areas_[c];
    const ControlSpec& spec = layout_.controls[c];
    if (!area || !shown(spec)) return;
    const auto common = intersect(*area, window_of(scratch));
    if (!common) return;
    check_index(spec.index, states.size());
    const ControlState& state = states[spec.index];
    ControlWidget& painter = *painters_[c];
    // A hover-sensitive painter is never dimmed here.
    const bool dim = state.dimmed != 0 && !painter.hover_sensitive();
    // The pixels under the control are saved before it paints so they can be blended back
    // afterwards.
    if (dim) save_under(scratch, *common);
    // Only E is shown: a painter that can draw just its part of E does.
    if (*common == *area || !painter.paint_part(scratch, spec.rect(), t, state, *common))
        painter.paint(scratch, spec.rect(), t, state);
    if (dim) dim_over_saved(scratch, *common);
}

void Compositor::save_under(const Pixmap& scratch, const PixelRect& rect) {
    // dim_save_ holds the rows packed `row_bytes` apart, the layout dim_over_saved reads them back
    // in.
    const size_t row_bytes = size_t(rect.width) * 4;
    grow(dim_save_, row_bytes * size_t(rect.height));
    for (int32_t row = 0; row < rect.height; ++row)
        std::memcpy(dim_save_.data() + size_t(row) * row_bytes,
                    scratch.pixel(uint32_t(rect.x), uint32_t(rect.y + row)), row_bytes);
}

void Compositor::dim_over_saved(Pixmap& scratch, const PixelRect& rect) const {
    const size_t row_bytes = size_t(rect.width) * 4;
    for (int32_t row = 0; row < rect.height; ++row) {
        uint8_t* out = scratch.pixel(uint32_t(rect.x), uint32_t(rect.y + row));
        const uint8_t* saved = dim_save_.data() + size_t(row) * row_bytes;
        // Each byte keeps 102/256 of the paint and 154/256 of the saved pixel, rounded: paint 200
        // over saved 50 gives (20400 + 7700 + 128) >> 8 = 110. Premultiplied bytes blend alike,
        // alpha included.
        for (size_t i = 0; i < row_bytes; ++i)
            out[i] = uint8_t((out[i] * DIM_KEEP + saved[i] * (256 - DIM_KEEP) + 128) >> 8);
    }
}

void Compositor::paint_status_badge(Pixmap& scratch, const Transform& t) {
    if (!status_text_) return;
    const Rect badge = status_badge_rect(utf8::count_code_points(*status_text_), layout_.height);
    // The badge is drawn only where its reach meets the scratch window.
    paint_clipped(reach(badge), scratch, [&](Pixmap& pixels) {
        draw_status_badge(pixels, *status_text_, layout_.height, t);
    });
}

void Compositor::paint_overlay(Overlay& overlay, Pixmap& scratch, const Transform& t) {
    paint_clipped(reach(overlay.rect()), scratch,
                  [&](Pixmap& pixels) { overlay.paint(pixels, t); });
}

template <typename Paint>
void Compositor::paint_clipped(const PixelRect& reach, Pixmap& scratch, Paint&& paint) {
    // A reach off the frame or outside the window paints nothing.
    const auto area = clip_to_frame(reach, frame_.width, frame_.height);
    if (!area) return;
    const PixelRect e = window_of(scratch);
    const auto common = intersect(*area, e);
    if (!common) return;
    // Painting is cut to its target's window: where the reach holds all of
    // E the scratch is that window, else a layer of the common part is.
    if (*common == e) {
        paint(scratch);
        return;
    }
    // layer_ is a reused buffer that only grows. The common part of the scratch is copied in,
    // painted and copied back, so the paint lands only inside the reach.
    grow(layer_, size_t(common->width) * size_t(common->height) * 4);
    auto view = Pixmap::window(layer_, uint32_t(common->x), uint32_t(common->y),
                               uint32_t(common->width), uint32_t(common->height));
    if (!view) fatal("damage rects are non-empty");
    Pixmap& layer = *view;
    copy_rows(scratch, layer, *common);
    paint(layer);
    copy_rows(layer, scratch, *common);
}

std::span<const PixelRect> render_with_theme(const Palette& palette, Compositor& compositor,
                                             Pixmap& target, Faceplate& faceplate,
                                             std::span<const ControlState> states) {
    // The palette is current only while this render runs; the previous one returns afterwards on
    // every way out.
    const PaletteScope scope(palette);
    return compositor.render(target, faceplate, states);
}

}  // namespace fl
