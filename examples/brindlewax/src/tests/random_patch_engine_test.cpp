// A random patch of every flavour played through the engine as the plug-in plays it:
// one note held, then released.
#include <gtest/gtest.h>

#include <cmath>

#include "brindlewax-engine/engine.hpp"
#include "frescoline-base/denormals.hpp"
#include "random_patch_test_support.hpp"

namespace bw {
namespace {

// Summary of one rendering: the largest absolute sample seen on either channel, and a flag that
// turns false once any sample is NaN or infinite.
struct Rendered {
    float peak = 0.0f;
    bool finite = true;
};

// Creates an engine at 48 kHz, writes the values by parameter index, resets, then plays note 57 at
// velocity 0.8 for 1.5 s. It releases the note and renders 1 s more, scanning every sample of both
// channels.
Rendered play_one_note(const std::vector<float>& values) {
    fl::DenormalGuard denormals;
    constexpr float RATE = 48000.0f;
    auto created = Engine::create(RATE);
    EXPECT_TRUE(created) << created.error_message();
    Engine& engine = **created;
    for (uint32_t i = 0; i < values.size(); ++i) engine.set_param(i, values[i]);
    engine.reset();

    EngineMessage on;
    on.kind = EngineMessage::NOTE_ON;
    on.data1 = 57;
    on.value = 0.8f;
    engine.handle_event(on);

    Rendered out;
    std::vector<float> left(512), right(512);
    float* channels[] = {left.data(), right.data()};
    const auto render = [&](float seconds) {
        // Renders whole 512-sample blocks until the count reaches the duration: 1.5 s is 72000
        // samples, so 141 blocks (72192 samples) are rendered.
        for (size_t done = 0; done < static_cast<size_t>(seconds * RATE); done += left.size()) {
            engine.process(channels, left.size());
            for (const std::vector<float>* ch : {&left, &right}) {
                for (float s : *ch) {
                    if (!std::isfinite(s)) out.finite = false;
                    out.peak = std::fmax(out.peak, std::fabs(s));
                }
            }
        }
    };
    render(1.5f);
    // Copied from the note-on, so the release names the same note.
    EngineMessage off = on;
    off.kind = EngineMessage::NOTE_OFF;
    engine.handle_event(off);
    render(1.0f);
    return out;
}

// Two seeds per flavour, found by searching from 0 and from 5000. The peak must be above 0.01 and
// no more than 1.0.
TEST(RandomPatchThroughTheEngine, OneNoteOfEachFlavourSoundsWithinFullScale) {
    for (size_t f = 0; f < FLAVOUR_COUNT; ++f) {
        for (uint32_t from : {0u, 5000u}) {
            const uint32_t seed = testing::seed_of_flavour(Flavour(f), from);
            SCOPED_TRACE(::testing::Message() << flavour_name(Flavour(f)) << ", seed " << seed);
            const Rendered r = play_one_note(testing::patch_for_seed(seed).patch.values);
            EXPECT_TRUE(r.finite);
            EXPECT_GT(r.peak, 0.01f);
            EXPECT_LE(r.peak, 1.0f);
        }
    }
}

}  // namespace
}  // namespace bw
