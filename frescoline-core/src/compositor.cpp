#include "frescoline-core/compositor.hpp"

#include <algorithm>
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

PixelRect whole(FrameSize frame) {
    return clip_to_frame({0, 0, INT32_MAX, INT32_MAX}, frame.width, frame.height).value();
}

// `rect` of `from` (at `from_x`, `from_y` in the frame) into `to` (at `to_x`,
// `to_y`), row by row; `rect` lies inside both.
void copy_rows(PixmapRef from, int64_t from_x, int64_t from_y, Pixmap& to, int64_t to_x,
               int64_t to_y, const PixelRect& rect) {
    const size_t row_bytes = size_t(rect.width) * 4;
    for (int32_t row = 0; row < rect.height; ++row) {
        const uint8_t* src =
            from.data + (size_t(rect.y - from_y + row) * from.width + size_t(rect.x - from_x)) * 4;
        std::memcpy(to.pixel(uint32_t(rect.x - to_x), uint32_t(rect.y - to_y + row)), src,
                    row_bytes);
    }
}

// An image handed to the compositor must cover what is copied out of it.
void check_covers(PixmapRef image, const PixelRect& needed, const char* what) {
    if (needed.right() > int64_t{image.width} || needed.bottom() > int64_t{image.height})
        fatalf("{} image {}x{} is smaller than the {}x{} it must cover", what, image.width,
               image.height, needed.right(), needed.bottom());
}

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
    pages_.assign(layout.page_groups.size(), 0);
    page_caches_.resize(layout.page_groups.size());
    for (size_t g = 0; g < layout.page_groups.size(); ++g)
        page_caches_[g].resize(layout.page_groups[g].pages.size());
    reset_frame();
}

void Compositor::reset_frame() {
    frame_ = {scaled_side(layout_.width, scale_), scaled_side(layout_.height, scale_)};
    group_regions_.clear();
    for (size_t g = 0; g < layout_.page_groups.size(); ++g)
        group_regions_.push_back(snapped_region(g));
    damage_all();
}

std::optional<PixelRect> Compositor::snapped_region(size_t group) const {
    return clip_to_frame(to_pixel_rect(layout_.page_groups[group].region, scale_), frame_.width,
                         frame_.height);
}

void Compositor::set_scale(float scale) {
    scale_ = scale;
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
        const PixelRect o = to_pixel_rect(*opaque, scale_);
        if (o.width < 3 || o.height < 3) return false;
        return contains({o.x + 1, o.y + 1, o.width - 2, o.height - 2}, rect);
    };
    for (const auto& overlay : overlays_)
        if (covers(*overlay)) return true;
    return hover_ && covers(*hover_);
}

void Compositor::invalidate_control(ControlId control) {
    check_index(control, layout_.controls.size());
    const PixelRect rect = to_pixel_rect(layout_.controls[control].rect(), scale_);
    if (!covered(rect)) add_damage(rect);
}

bool Compositor::shown(const ControlSpec& spec) const {
    if ((spec.paged & 1) == 0) return true;
    const uint16_t page = spec.page_group < pages_.size() ? pages_[spec.page_group] : 0;
    return page == spec.page;
}

bool Compositor::control_needs_paint(ControlId control) const {
    check_index(control, layout_.controls.size());
    const ControlSpec& spec = layout_.controls[control];
    if (!shown(spec)) return false;
    const PixelRect rect = to_pixel_rect(spec.rect(), scale_);
    return std::any_of(damage_.begin(), damage_.end(),
                       [&](const PixelRect& d) { return overlaps(rect, d); });
}

void Compositor::select_page(uint16_t group, uint16_t page) {
    check_index(group, layout_.page_groups.size());
    const PageGroupSpec& spec = layout_.page_groups[group];
    if (page >= spec.pages.size()) fatalf("page group {} has no page {}", spec.name, page);
    if (pages_[group] == page) return;
    pages_[group] = page;
    add_damage(to_pixel_rect(spec.region, scale_));
}

void Compositor::damage_overlay(const Overlay& overlay) {
    add_damage(to_pixel_rect(overlay.rect(), scale_));
}

void Compositor::push_overlay(std::unique_ptr<Overlay> overlay) {
    const PixelRect rect = to_pixel_rect(overlay->rect(), scale_);
    overlays_.push_back(std::move(overlay));
    add_damage(rect);
}

void Compositor::pop_overlay() {
    if (overlays_.empty()) return;
    std::unique_ptr<Overlay> top = std::move(overlays_.back());
    overlays_.pop_back();
    damage_overlay(*top);
}

void Compositor::set_overlays(std::vector<std::unique_ptr<Overlay>> overlays) {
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
    if (text == status_text_) return;
    const float h = layout_.height;
    if (status_text_)
        add_damage(
            to_pixel_rect(status_badge_rect(utf8::count_code_points(*status_text_), h), scale_));
    status_text_ = std::move(text);
    if (status_text_)
        add_damage(
            to_pixel_rect(status_badge_rect(utf8::count_code_points(*status_text_), h), scale_));
}

bool Compositor::merge_under(const Overlay& overlay) {
    const PixelRect r = to_pixel_rect(overlay.rect(), scale_);
    const auto under = [&](const PixelRect& d) { return overlaps(d, r); };
    if (std::count_if(damage_.begin(), damage_.end(), under) < 2) return false;
    int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
    for (const auto& d : damage_) {
        if (!under(d)) continue;
        x0 = std::min<int64_t>(x0, d.x);
        y0 = std::min<int64_t>(y0, d.y);
        x1 = std::max(x1, d.right());
        y1 = std::max(y1, d.bottom());
    }
    std::erase_if(damage_, under);
    // Every member lies inside the frame, so the box does too and cannot be empty.
    const PixelRect box{int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
    if (const auto clipped = clip_to_frame(box, frame_.width, frame_.height))
        insert_damage(*clipped);
    return true;
}

void Compositor::prepare_frame() {
    const uint64_t generation = AssetStore::generation();
    for (size_t g = 0; g < page_caches_.size(); ++g) {
        for (size_t p = 0; p < page_caches_[g].size(); ++p) {
            PageCacheEntry& entry = page_caches_[g][p];
            if (entry.state != PageCacheEntry::State::provisional || entry.generation == generation)
                continue;
            entry = PageCacheEntry{};
            if (g < pages_.size() && pages_[g] == p)
                if (const auto region = snapped_region(g)) damage_.push_back(*region);
        }
    }

    const size_t overlay_count = overlays_.size() + (hover_ ? 1 : 0);
    if (overlay_count == 0) return;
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
        const uint16_t p = pages_[g];
        check_index(p, page_caches_[g].size());
        PageCacheEntry& entry = page_caches_[g][p];
        if (entry.state != PageCacheEntry::State::empty) continue;
        for (const AssetLayer& layer : group.pages)
            ImageSource(layer, BACKGROUND_FILL).select_variant(scale_);
        const auto region = snapped_region(g);
        if (!region) fatal("a page group's region is on the faceplate");
        auto pixmap = OwnedPixmap::create(uint32_t(region->width), uint32_t(region->height));
        if (!pixmap) fatal("a page group's region is not empty");
        ImageSource source(group.pages[p], BACKGROUND_FILL);
        const auto& image = source.image_at(scale_);
        check_covers(image, *region, "page background");
        Pixmap view = pixmap->view();
        copy_rows(image, 0, 0, view, region->x, region->y, *region);
        entry.pixmap = std::move(pixmap);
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
    if (damage_.empty()) return drawn_;
    fill_page_caches();
    const PixmapRef plate = faceplate.image_at(scale_);
    check_covers(plate, whole(frame_), "faceplate");
    std::swap(damage_, drawn_);
    for (const PixelRect& rect : drawn_) draw_rect(rect, target, plate, states);
    return drawn_;
}

void Compositor::draw_rect(const PixelRect& d, Pixmap& target, PixmapRef faceplate,
                           std::span<const ControlState> states) {
    const auto widened =
        clip_to_frame({d.x - 1, d.y - 1, d.width + 2, d.height + 2}, frame_.width, frame_.height);
    if (!widened) fatal("damage is on the frame");
    const PixelRect e = *widened;
    const size_t pixels = size_t(e.width) * size_t(e.height);
    grow(scratch_, pixels * 4);
    auto view = Pixmap::view(scratch_, uint32_t(e.width), uint32_t(e.height));
    if (!view) fatal("damage rects are non-empty");
    Pixmap& scratch = *view;

    copy_rows(faceplate, 0, 0, scratch, e.x, e.y, e);

    const size_t groups =
        std::min({group_regions_.size(), page_caches_.size(), layout_.page_groups.size()});
    for (size_t g = 0; g < groups; ++g) {
        if (!group_regions_[g] || pages_[g] >= page_caches_[g].size()) continue;
        const PageCacheEntry& entry = page_caches_[g][pages_[g]];
        if (entry.state == PageCacheEntry::State::empty || !entry.pixmap) continue;
        const auto common = intersect(e, *group_regions_[g]);
        if (!common) continue;
        copy_rows(*entry.pixmap, group_regions_[g]->x, group_regions_[g]->y, scratch, e.x, e.y,
                  *common);
    }

    const Transform t{scale_, 0, 0, scale_, -float(e.x), -float(e.y)};

    const size_t controls = std::min(painters_.size(), layout_.controls.size());
    for (size_t c = 0; c < controls; ++c) {
        const ControlSpec& spec = layout_.controls[c];
        if (!shown(spec)) continue;
        const auto common = intersect(to_pixel_rect(spec.rect(), scale_), e);
        if (!common) continue;
        check_index(spec.index, states.size());
        const ControlState& state = states[spec.index];
        ControlWidget& painter = *painters_[c];
        const bool dim = state.dimmed != 0 && !painter.hover_sensitive();
        // The overlap in scratch pixels.
        const PixelRect local{common->x - e.x, common->y - e.y, common->width, common->height};
        const size_t row_bytes = size_t(local.width) * 4;
        if (dim) {
            grow(dim_save_, row_bytes * size_t(local.height));
            for (int32_t row = 0; row < local.height; ++row)
                std::memcpy(dim_save_.data() + size_t(row) * row_bytes,
                            scratch.pixel(uint32_t(local.x), uint32_t(local.y + row)), row_bytes);
        }
        painter.paint(scratch, spec.rect(), t, state);
        if (dim) {
            for (int32_t row = 0; row < local.height; ++row) {
                uint8_t* out = scratch.pixel(uint32_t(local.x), uint32_t(local.y + row));
                const uint8_t* saved = dim_save_.data() + size_t(row) * row_bytes;
                for (size_t i = 0; i < row_bytes; ++i)
                    out[i] = uint8_t((out[i] * DIM_KEEP + saved[i] * (256 - DIM_KEEP) + 128) >> 8);
            }
        }
    }

    if (status_text_) {
        const Rect badge =
            status_badge_rect(utf8::count_code_points(*status_text_), layout_.height);
        if (overlaps(to_pixel_rect(badge, scale_), e))
            draw_status_badge(scratch, *status_text_, layout_.height, t);
    }

    const auto paint_overlay = [&](Overlay& overlay) {
        if (overlaps(to_pixel_rect(overlay.rect(), scale_), e)) overlay.paint(scratch, t);
    };
    for (const auto& overlay : overlays_) paint_overlay(*overlay);
    if (hover_) paint_overlay(*hover_);

    copy_rows(scratch, e.x, e.y, target, 0, 0, d);
}

std::span<const PixelRect> render_with_theme(const Palette& palette, Compositor& compositor,
                                             Pixmap& target, Faceplate& faceplate,
                                             std::span<const ControlState> states) {
    const PaletteScope scope(palette);
    return compositor.render(target, faceplate, states);
}

}  // namespace fl
