/*
 * Tests SoftPresenter, which converts an RGBA frame into 32-bit words in a FrameSurface's buffer
 * and then shows the buffer either whole or by damage rects. FakeSurface stands in for the window:
 * it counts the buffers it makes, fills each new one with a marker word, and records each show as
 * a string. Fixture owns the frame and the presenter, and keeps a raw pointer to the surface the
 * presenter owns. A resize must come before any present, as the death test shows.
 */
#include "frescoline-host-native/presenter.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace fl {
namespace {

// Records what would reach the window.
class FakeSurface final : public FrameSurface {
public:
    Result<void> make_buffer(int32_t w, int32_t h) override {
        ++buffers_made;
        // Filling with the marker lets converted() tell which words a present actually wrote.
        words_.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0xDEADBEEF);
        return success();
    }
    std::span<uint32_t> words() override { return words_; }
    Result<void> show_all() override {
        shown.push_back("all");
        // With fail set, the show is still recorded before the error is returned.
        return fail ? Result<void>(error("lost")) : success();
    }
    Result<void> show_rects(std::span<const PixelRect> rects) override {
        std::string s = "rects";
        for (const PixelRect& r : rects) {
            // Writes each rect as x,y,width,height, so a partial present with two rects reads, for
            // example, "rects 1,1,2,2 5,0,3,1".
            s += fmt::format(" {},{},{},{}", r.x, r.y, r.width, r.height);
        }
        shown.push_back(s);
        return success();
    }

    std::vector<uint32_t> words_;
    std::vector<std::string> shown;
    int buffers_made = 0;
    bool fail = false;
};

struct Fixture {
    Fixture(uint32_t w, uint32_t h) : frame(*OwnedPixmap::create(w, h)) {
        auto s = std::make_unique<FakeSurface>();
        // The raw pointer stays valid only while the presenter, which owns the surface, is alive.
        surface = s.get();
        presenter.emplace(std::move(s));
        // The constructor's resize makes the first buffer, so buffers_made starts at 1.
        EXPECT_TRUE(presenter->resize(w, h).ok());
    }
    void fill(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        auto bytes = frame.bytes();
        for (size_t i = 0; i < bytes.size(); i += 4) {
            bytes[i] = r, bytes[i + 1] = g, bytes[i + 2] = b, bytes[i + 3] = a;
        }
    }
    // Marks every buffer word so that a conversion shows where it happened.
    void poison() { std::fill(surface->words_.begin(), surface->words_.end(), 0xDEADBEEF); }
    Result<bool> present(std::vector<PixelRect> damage, bool full = false, bool repaint = false) {
        return presenter->present(frame.view(), damage, full, repaint);
    }
    // In the expectations below, converted words have a zero top byte, so a converted pixel can
    // never equal the marker.
    size_t converted() const {
        return static_cast<size_t>(std::count_if(surface->words_.begin(), surface->words_.end(),
                                                 [](uint32_t w) { return w != 0xDEADBEEF; }));
    }

    OwnedPixmap frame;
    FakeSurface* surface = nullptr;
    std::optional<SoftPresenter> presenter;
};

TEST(SoftPresenter, PixelsBecomeRgbWordsWithAlphaDropped) {
    Fixture f(2, 1);
    const uint8_t px[8] = {255, 128, 0, 255, 10, 20, 30, 0};
    std::copy(px, px + 8, f.frame.bytes().begin());
    ASSERT_TRUE(f.present({}).ok());
    // Bytes are read as R, G, B, A and packed as 0x00RRGGBB, and the alpha is dropped even when it
    // is 0: {255, 128, 0} gives 0x00FF8000.
    EXPECT_EQ(f.surface->words_, (std::vector<uint32_t>{0x00FF8000, 0x000A141E}));

    // Rows long enough to be converted many pixels at a time, and a part of them.
    Fixture wide(37, 3);
    auto bytes = wide.frame.bytes();
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + i / 7);
    // The second pass converts only the rect {3, 1, 29, 2}; the words outside it keep what the
    // first full pass wrote, so every word still matches frame_word.
    for (const std::vector<PixelRect>& damage :
         {std::vector<PixelRect>{}, std::vector<PixelRect>{{3, 1, 29, 2}}}) {
        ASSERT_TRUE(wide.present(damage).ok());
        for (size_t p = 0; p < 37 * 3; ++p)
            EXPECT_EQ(wide.surface->words_[p], frame_word(&bytes[p * 4])) << p;
    }
}

TEST(SoftPresenter, ChoosesWholeOrPartialPresents) {
    // The rect areas are 2 × 2 = 4 and 3 × 1 = 3, so a partial present converts 7 of the 10 × 8 =
    // 80 words.
    const std::vector<PixelRect> two{{1, 1, 2, 2}, {5, 0, 3, 1}};
    const struct {
        const char* name;
        bool first;  // the first present after the resize
        std::vector<PixelRect> damage;
        bool full, repaint;
        bool whole;
        // The number of buffer words that no longer hold the marker after the present.
        size_t converted;
        const char* shown;
    } cases[] = {
        {"fresh buffer", true, two, false, false, true, 80, "all"},
        {"full", false, two, true, false, true, 80, "all"},
        {"no damage", false, {}, false, false, true, 80, "all"},
        {"damage", false, two, false, false, false, 7, "rects 1,1,2,2 5,0,3,1"},
        {"repaint", false, two, false, true, false, 7, "all"},
        {"empty rects", false, {{3, 3, 0, 4}, {0, 7, 10, 0}}, false, false, false, 0, "rects"},
    };
    for (const auto& c : cases) {
        Fixture f(10, 8);
        f.fill(1, 2, 3, 255);
        // One full present first, so that the buffer is no longer fresh and partial presents
        // become possible.
        if (!c.first) {
            ASSERT_TRUE(f.present({}).ok());
        }
        f.poison();
        f.surface->shown.clear();
        // The bool is true for a whole present. Repaint still converts only the damage but shows
        // the whole buffer, and zero-area rects convert nothing and are left out of the shown
        // list.
        const Result<bool> whole = f.present(c.damage, c.full, c.repaint);
        ASSERT_TRUE(whole.ok()) << c.name;
        EXPECT_EQ(*whole, c.whole) << c.name;
        EXPECT_EQ(f.converted(), c.converted) << c.name;
        EXPECT_EQ(f.surface->shown, std::vector<std::string>{c.shown}) << c.name;
    }
}

TEST(SoftPresenter, ResizeKeepsAnEqualBufferAndRefusesHugeSides) {
    Fixture f(4, 4);
    ASSERT_TRUE(f.present({}).ok());
    ASSERT_TRUE(f.presenter->resize(4, 4).ok());
    EXPECT_EQ(f.surface->buffers_made, 1);
    // Resizing to the same 4 × 4 kept the buffer, so a damaged present stays partial instead of
    // falling back to a whole one.
    EXPECT_FALSE(*f.present({{0, 0, 1, 1}}));  // still partial: the contents were kept
    ASSERT_TRUE(f.presenter->resize(5, 4).ok());
    EXPECT_EQ(f.surface->buffers_made, 2);
    // 0x80000000 is 2147483648, one more than the largest int32_t that make_buffer accepts, so the
    // resize is refused and the size appears in the message.
    const Result<void> huge = f.presenter->resize(0x80000000u, 4);
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error_message(), "Surface size 2147483648x4 out of range for backend.");
}

TEST(SoftPresenter, RefusesDamageOutsideTheBuffer) {
    // In order: negative x, negative width, x + width = 11 > 10, y + height = 9 > 8, width 11, and
    // an x at INT32_MAX, where adding the width overflows.
    const PixelRect bad[] = {{-1, 0, 2, 2}, {0, 0, -1, 2}, {9, 0, 2, 1},
                             {0, 7, 1, 2},  {0, 0, 11, 1}, {2147483647, 0, 1, 1}};
    for (const PixelRect& r : bad) {
        Fixture f(10, 8);
        ASSERT_TRUE(f.present({}).ok());
        f.poison();
        const Result<bool> out = f.present({{0, 0, 1, 1}, r});
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error_message(), fmt::format("Damage rect {}x{} at ({}, {}) out of range "
                                                   "for backend.",
                                                   r.width, r.height, r.x, r.y));
        // The valid rect {0, 0, 1, 1} comes first and is still not converted, so every rect is
        // checked before any conversion starts.
        EXPECT_EQ(f.converted(), 0u);  // nothing converted before the refusal
    }
}

TEST(SoftPresenter, ASurfaceFailureIsReturned) {
    Fixture f(3, 3);
    f.surface->fail = true;
    const Result<bool> out = f.present({});
    ASSERT_FALSE(out.ok());
    // The surface's error text is returned unchanged.
    EXPECT_EQ(out.error_message(), "lost");
}

TEST(SoftPresenterDeathTest, PresentingBeforeAnySizeStops) {
    SoftPresenter p(std::make_unique<FakeSurface>());
    auto frame = *OwnedPixmap::create(1, 1);
    // The present asks for the buffer before any resize has set its size, and that aborts with
    // this message.
    EXPECT_DEATH((void)p.present(frame.view(), {}, true, false),
                 "Must set size of surface before calling `buffer_mut\\(\\)`");
}

}  // namespace
}  // namespace fl
