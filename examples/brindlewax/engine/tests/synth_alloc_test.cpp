// Voice allocation as scenario tables: each step applies one event and shows every
// stack that is not Idle as slot:note plus H (held), R (released) or F (fading), with
// * on the solo stack.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "brindlewax-engine/synth.hpp"

using namespace bw;

namespace {

struct Step {
    enum Op { On, Off, PedalDown, PedalUp, AllOff, Poly, Solo, Render } op;
    int arg = 0;  // key, or samples for Render
    std::string expect;
};

std::string summary(const Synth& synth) {
    std::string out;
    for (size_t i = 0; i < STACKS; ++i) {
        const Stack& s = synth.stack(i);
        if (s.state == StackState::Idle) continue;
        if (!out.empty()) out += ' ';
        out += std::to_string(i) + ':' + std::to_string(s.note) + ".HRF"[size_t(s.state)];
        if (synth.solo_stack() == i) out += '*';
    }
    return out;
}

class Allocation : public ::testing::Test {
protected:
    Allocation() {
        params_ = EngineParams::defaults();
        params_.velocity = 1.0f;  // velocity gain shows which press last (re)attacked
        params_.velocity_curve = VelocityCurve::Lin;
        params_.amp_release = 0.0f;  // a released stack goes idle within two ticks
        params_.amp_shape = EnvShape::Exp;
    }

    Synth& synth() {
        if (!synth_) synth_ = std::make_unique<Synth>(48000.0f, params_, fl::widest_isa());
        return *synth_;
    }

    void set_solo(bool solo, bool legato = false) {
        params_.solo = solo;
        params_.legato = legato;
        if (synth_) synth_->set_params(params_);
    }

    void run(const std::vector<Step>& steps) {
        std::vector<float> left(4096), right(4096);
        for (size_t i = 0; i < steps.size(); ++i) {
            const Step& st = steps[i];
            switch (st.op) {
                case Step::On:
                    synth().note_on(st.arg, 1.0f);
                    break;
                case Step::Off:
                    synth().note_off(st.arg);
                    break;
                case Step::PedalDown:
                    synth().set_sustain(true);
                    break;
                case Step::PedalUp:
                    synth().set_sustain(false);
                    break;
                case Step::AllOff:
                    synth().all_notes_off();
                    break;
                case Step::Poly:
                    set_solo(false);
                    break;
                case Step::Solo:
                    set_solo(true);
                    break;
                case Step::Render:
                    synth().render({left.data(), size_t(st.arg)}, {right.data(), size_t(st.arg)});
                    break;
            }
            EXPECT_EQ(summary(synth()), st.expect) << "after step " << i;
        }
    }

    EngineParams params_;
    std::unique_ptr<Synth> synth_;
};

std::string slot_states(const Synth& synth) {
    std::string out;
    for (size_t i = 0; i < STACKS; ++i) out += ".HRF"[size_t(synth.stack(i).state)];
    return out;
}

}  // namespace

TEST_F(Allocation, PolyRetriggerAndRelease) {
    run({
        {Step::On, 60, "0:60H"},
        {Step::On, 60, "0:60H"},  // same key held: re-attacked, no second voice
        {Step::On, 64, "0:60H 1:64H"},
        {Step::Off, 60, "0:60R 1:64H"},
        {Step::On, 60, "0:60R 1:64H 2:60H"},   // a releasing key gets a new stack
        {Step::Off, 72, "0:60R 1:64H 2:60H"},  // nothing holds 72
        {Step::AllOff, 0, "0:60R 1:64R 2:60R"},
        {Step::Render, 128, ""},  // zero release: all idle after two ticks
        {Step::On, 67, "0:67H"},
    });
}

// With many stacks in play the table shows one letter per slot: . H R F.
TEST_F(Allocation, TwentyStacksSixteenSoundingRestFading) {
    for (int i = 0; i < 16; ++i) synth().note_on(40 + i, 1.0f);
    EXPECT_EQ(slot_states(synth()), "HHHHHHHHHHHHHHHH....");
    const struct {
        int key;
        const char* states;
        size_t started;  // slot the note landed in
    } steps[] = {
        // Each further note fades the oldest held stack and takes a free slot.
        {56, "FHHHHHHHHHHHHHHHH...", 16},
        {57, "FFHHHHHHHHHHHHHHHH..", 17},
        {58, "FFFHHHHHHHHHHHHHHHH.", 18},
        {59, "FFFFHHHHHHHHHHHHHHHH", 19},
        // All 20 in use: one more fades and the stack that began fading first is reused.
        {60, "HFFFFHHHHHHHHHHHHHHH", 0},
        {61, "HHFFFFHHHHHHHHHHHHHH", 1},
    };
    for (const auto& st : steps) {
        synth().note_on(st.key, 1.0f);
        EXPECT_EQ(slot_states(synth()), st.states) << "key " << st.key;
        EXPECT_EQ(synth().stack(st.started).note, st.key);
        EXPECT_EQ(synth().focused_stack(), st.started);
        EXPECT_EQ(synth().sounding_count(), 16u);
    }
}

TEST_F(Allocation, ReleasedStolenBeforeHeldOldestFirst) {
    for (int i = 0; i < 16; ++i) synth().note_on(40 + i, 1.0f);
    synth().note_off(47);
    synth().note_off(43);
    EXPECT_EQ(slot_states(synth()), "HHHRHHHRHHHHHHHH....");
    const struct {
        int key;
        const char* states;
    } steps[] = {
        {70, "HHHFHHHRHHHHHHHHH..."},  // the older of the two released
        {71, "HHHFHHHFHHHHHHHHHH.."},  // the other released
        {72, "FHHFHHHFHHHHHHHHHHH."},  // none released: the oldest held
    };
    for (const auto& st : steps) {
        synth().note_on(st.key, 1.0f);
        EXPECT_EQ(slot_states(synth()), st.states) << "key " << st.key;
    }
}

TEST_F(Allocation, PolySustainPedal) {
    run({
        {Step::PedalDown, 0, ""},
        {Step::On, 60, "0:60H"},
        {Step::On, 64, "0:60H 1:64H"},
        {Step::On, 67, "0:60H 1:64H 2:67H"},
        {Step::Off, 60, "0:60H 1:64H 2:67H"},  // only marked
        {Step::Off, 64, "0:60H 1:64H 2:67H"},
        {Step::On, 60, "0:60H 1:64H 2:67H"},  // pressed again: re-attacked and unmarked
        {Step::PedalUp, 0, "0:60H 1:64R 2:67H"},
        {Step::Off, 67, "0:60H 1:64R 2:67R"},
        {Step::PedalDown, 0, "0:60H 1:64R 2:67R"},
        {Step::AllOff, 0, "0:60R 1:64R 2:67R"},  // also lifts the pedal
        {Step::On, 62, "0:60R 1:64R 2:67R 3:62H"},
        {Step::Off, 62, "0:60R 1:64R 2:67R 3:62R"},
    });
}

TEST_F(Allocation, SoloWithLegato) {
    set_solo(true, true);
    run({
        {Step::On, 60, "0:60H*"},
        {Step::On, 64, "0:64H*"},
        {Step::Off, 64, "0:60H*"},  // back to the still-held key
        {Step::Off, 60, "0:60R*"},
        {Step::On, 62, "0:62H*"},  // the releasing solo stack is taken again
        {Step::Off, 62, "0:62R*"},
        {Step::Render, 128, ""},
        {Step::On, 65, "0:65H*"},  // an idle solo stack stays the solo stack
    });
}

TEST_F(Allocation, SoloLegatoDecidesTheRetrigger) {
    for (bool legato : {true, false}) {
        SCOPED_TRACE(legato ? "legato" : "retrigger");
        synth_.reset();
        set_solo(true, legato);
        synth().note_on(60, 1.0f);
        synth().note_on(64, 0.5f);  // overlapping: retriggers only without legato
        const Stack& s = synth().stack(0);
        EXPECT_EQ(s.note, 64);
        EXPECT_EQ(s.velocity_gain, legato ? 1.0f : 0.5f);
        synth().note_off(64);  // returning to a held key never retriggers
        EXPECT_EQ(s.note, 60);
        EXPECT_EQ(s.velocity_gain, legato ? 1.0f : 0.5f);
        synth().note_off(60);
        synth().note_on(67, 0.25f);  // nothing held any more: always retriggered
        EXPECT_EQ(s.velocity_gain, 0.25f);
        EXPECT_EQ(synth().sounding_count(), 1u);
    }
}

TEST_F(Allocation, SoloSustainPedal) {
    set_solo(true);
    run({
        {Step::PedalDown, 0, ""},
        {Step::On, 60, "0:60H*"},
        {Step::Off, 60, "0:60H*"},  // the pedal keeps it on that key
        {Step::On, 64, "0:64H*"},
        {Step::PedalUp, 0, "0:64H*"},  // a key is still down
        {Step::PedalDown, 0, "0:64H*"},
        {Step::Off, 64, "0:64H*"},
        {Step::PedalUp, 0, "0:64R*"},
    });
}

TEST_F(Allocation, SoloNoteBesideSixteenPolyVoices) {
    for (int i = 0; i < 16; ++i) synth().note_on(40 + i, 1.0f);
    set_solo(true);
    synth().note_on(70, 1.0f);  // steals slot 0 and starts the solo stack in slot 16
    ASSERT_EQ(synth().solo_stack(), 16u);
    synth().note_on(71, 1.0f);  // 16 still sound: retuned, nothing stolen
    EXPECT_EQ(synth().stack(16).note, 71);
    EXPECT_EQ(synth().sounding_count(), 16u);
}

// Switching from Solo to Poly must leave no solo stack behind: a Poly voice that later
// lands in the old solo slot would ignore its own note-off and follow other keys.
TEST_F(Allocation, SoloToPolyClearsTheSoloStack) {
    set_solo(true);
    run({
        {Step::On, 60, "0:60H*"},
        {Step::Off, 60, "0:60R*"},
        {Step::Render, 128, ""},
        {Step::Poly, 0, ""},
        {Step::On, 64, "0:64H"},
        {Step::On, 67, "0:64H 1:67H"},
        {Step::Off, 67, "0:64H 1:67R"},  // slot 0 keeps its own key
        {Step::Off, 64, "0:64R 1:67R"},
        {Step::Solo, 0, "0:64R 1:67R"},
        {Step::On, 69, "0:64R 1:67R 2:69H*"},
    });
}
