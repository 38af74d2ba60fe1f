#include "sound_end.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace bw::render;

namespace {

constexpr uint32_t RATE = 1000;
constexpr uint32_t BLOCK = 64;

uint64_t frames(double seconds) {
    return static_cast<uint64_t>(std::llround(seconds * RATE));
}

// Plays a made-up sound: the same sample on both channels, a function of the frame.
class MadeUpSound : public Renderer {
public:
    explicit MadeUpSound(std::function<float(uint64_t)> at) : at_(std::move(at)) {}
    void set_param(uint32_t, float) override {}
    fl::Result<void> start() override { return fl::success(); }
    void process(std::span<const NoteEvent>, std::span<float> left,
                 std::span<float> right) override {
        for (size_t i = 0; i < left.size(); ++i, ++frame_) left[i] = right[i] = at_(frame_);
    }

private:
    std::function<float(uint64_t)> at_;
    uint64_t frame_ = 0;
};

const float LOUD = 0.1f;     // -20 dBFS
const float FAINT = 0.001f;  // -60 dBFS: heard, far above the quiet

// Loud while `from <= t < to` (seconds), else silent.
std::function<float(uint64_t)> burst(double from, double to) {
    return [=](uint64_t f) { return f >= frames(from) && f < frames(to) ? LOUD : 0.0f; };
}

}  // namespace

// The search for the end, driven by sounds made up to sit at its edges: where the render
// ends, whether it was cut, and what a cut says.
TEST(SoundEnd, EndsOnceTheQuietHasLastedLongerThanTheLongestEcho) {
    const double NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        double last_end;  // the last note's end, seconds
        std::function<float(uint64_t)> sound;
        double end;  // seconds
        bool cut;
        double level_dbfs;  // of a cut
        const char* message;
    };
    const Case cases[] = {
        {"a sound ending before the shortest length ends there", 1.0, burst(0, 1.5), 3.0, false, 0,
         ""},
        {"a sound past the shortest ends a tenth after it", 1.0, burst(0, 5), 5.1, false, 0, ""},
        // A gap shorter than the longest echo is no end: the echo after it is heard.
        {"an echo after a long gap", 1.0,
         [](uint64_t f) { return f < frames(1) || (f >= frames(5) && f < frames(5.2)) ? LOUD : 0; },
         5.3, false, 0, ""},
        {"a tail that never ends is cut at the limit past the last note", 1.0,
         [](uint64_t) { return FAINT; }, 901.0, true, -60.0,
         "still sounding at -60.0 dBFS when the limit of 900 s past the last note ended the "
         "render; --seconds sets a longer one"},
        {"a sample that is not a number is no quiet", 1.0,
         [=](uint64_t f) { return f == frames(4.5) ? float(NOT_A_NUMBER) : 0.0f; }, 4.601, false, 0,
         ""},
        {"a note near the longest render's cap, its sound cut by the cap", 3599.5,
         [](uint64_t f) { return f < frames(3599.9) ? 0.0f : FAINT; }, 3600.0, true, -60.0,
         "still sounding at -60.0 dBFS when the longest render, 3600 s, ended it"},
        {"a note near the cap whose sound ends before it", 3599.5, burst(3599, 3599.6), 3600.0,
         false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MadeUpSound sound(c.sound);
        const Length bounds = length_after(c.last_end, RATE);
        const SoundEnd end = find_sound_end(sound, {}, bounds, RATE, BLOCK);
        EXPECT_EQ(end.frames, frames(c.end));
        EXPECT_EQ(end.cut, c.cut);
        if (!c.cut) continue;
        EXPECT_NEAR(end.level_dbfs, c.level_dbfs, 0.01);
        EXPECT_EQ(cut_message(end, bounds, RATE), c.message);
    }
}

// The longest a tail may last past the last note, and the longest render.
TEST(SoundEnd, LengthsHoldBetweenTheLastNoteAndTheLongestRender) {
    const Length after_one = length_after(1.0, RATE);
    EXPECT_EQ(after_one.release, frames(1));
    EXPECT_EQ(after_one.shortest, frames(3));
    EXPECT_EQ(after_one.longest, frames(901));
    EXPECT_FALSE(after_one.silent);
    const Length near_the_cap = length_after(3599.5, RATE);
    EXPECT_EQ(near_the_cap.shortest, frames(3600));
    EXPECT_EQ(near_the_cap.longest, frames(3600));
    EXPECT_FALSE(near_the_cap.silent);
    // Without notes: a silence of two seconds, not looked into.
    const Length none = length_after(std::nullopt, RATE);
    EXPECT_TRUE(none.silent);
    MadeUpSound never_played([](uint64_t) -> float { return 1.0f; });
    EXPECT_EQ(find_sound_end(never_played, {}, none, RATE, BLOCK).frames, frames(2));
}
