/*
 * Tests ZenityPrompt against FakeZenity: the arguments it passes, how each exit status and output
 * becomes one answer, the cancel when the program can't start, the end of the dialog when the
 * handle is dropped, and make_zenity_prompt's null result when no zenity is on PATH. Each case
 * builds a prompt over fake.launch(), opens it, then polls the handle. final_answer repeats poll
 * until pending is false.
 */
#include "frescoline-host-native/zenity_prompt.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "fake_zenity.hpp"

using namespace fl;
using namespace fl::testing;

namespace {

// Keeps the last answer polled, so the answer returned is the first one that is not pending.
PromptAnswer final_answer(PromptHandle& handle) {
    PromptAnswer answer;
    wait_for([&] { return !(answer = handle.poll()).pending; });
    return answer;
}

}  // namespace

TEST(ZenityPrompt, AsksWithTheLabelAndInitialTextAsValues) {
    struct Case {
        const char* label;
        const char* initial;
        std::vector<std::string> options;
    } cases[] = {
        {"Save Preset As",
         "Init",
         {"--entry", "--title=Save Preset As", "--text=Save Preset As", "--entry-text=Init"}},
        {"--help", "--help", {"--entry", "--title=--help", "--text=--help", "--entry-text=--help"}},
        // Shown as typed: zenity would take "\n" as a line break and "_" as a mnemonic.
        {"A_b \\n <i>&amp;</i>",
         "x_y \\n",
         {"--entry", "--title=A_b \\n <i>&amp;</i>", "--text=A__b \\\\n <i>&amp;</i>",
          "--entry-text=x_y \\n"}},
        {"Bad \xff", "", {"--entry", "--title=Bad \uFFFD", "--text=Bad \uFFFD", "--entry-text="}},
    };
    // No answer is awaited here: the case checks only the arguments the fake was started with.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeZenity fake({"\n", 0});
        ZenityPrompt prompt(fake.launch());
        auto handle = prompt.open_prompt(c.label, c.initial);
        std::vector<std::string> argv = c.options;
        // The fake runs as this test executable, so the argv it records starts with
        // self_executable().
        argv.insert(argv.begin(), self_executable());
        EXPECT_EQ(fake.argv(), argv);
    }
}

TEST(ZenityPrompt, AnswersOnceWithTextOrCancel) {
    struct Case {
        ZenityPlan plan;
        std::optional<std::string> text;
    } cases[] = {
        {{"Warm pad\n", 0}, "Warm pad"}, {{"\n", 0}, ""},  // Enter on an empty field is an answer
        {{"", 1}, std::nullopt},         {{"", 5}, std::nullopt},
        {{"", 255}, std::nullopt},       {{"B\xe4ss\xff\n", 0}, "B\uFFFDss\uFFFD"},
    };
    // Exit statuses 1, 5 and 255 all give no text: to the prompt, every nonzero status is a
    // cancel.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan.print);
        FakeZenity fake(c.plan);
        ZenityPrompt prompt(fake.launch());
        auto handle = prompt.open_prompt("Name", "");
        const PromptAnswer answer = final_answer(*handle);
        EXPECT_FALSE(answer.pending);
        EXPECT_EQ(answer.text, c.text);
        // A second poll after the answer is pending again, so each prompt answers only once.
        EXPECT_TRUE(handle->poll().pending);
    }
}

// The first poll already holds the cancel, with no waiting.
TEST(ZenityPrompt, APromptThatCannotStartCancelsAtOnce) {
    ZenityPrompt prompt({"/nonexistent/zenity", ""});
    auto handle = prompt.open_prompt("Name", "x");
    const PromptAnswer answer = handle->poll();
    EXPECT_FALSE(answer.pending);
    EXPECT_EQ(answer.text, std::nullopt);
}

TEST(ZenityPrompt, DroppingTheHandleClosesTheDialog) {
    FakeZenity fake({"", 0, "stubborn"});
    ZenityPrompt prompt(fake.launch());
    auto handle = prompt.open_prompt("Name", "x");
    const pid_t pid = fake.pid();
    EXPECT_TRUE(handle->poll().pending);
    // Resetting the handle ends even the stubborn fake before it returns, so its pid is gone,
    // neither running nor a zombie.
    handle.reset();
    EXPECT_FALSE(process_exists(pid));
}

TEST(ZenityPrompt, NoPromptServiceWithoutZenityOnPath) {
    TempFolder without, with;
    write_file(with.path() / "zenity", "#!/bin/sh\n");
    ::chmod((with.path() / "zenity").c_str(), 0755);
    {
        // A PATH holding only the empty folder finds no zenity, so no prompt service is made.
        const ScopedPath path(without.path());
        EXPECT_EQ(make_zenity_prompt(":0"), nullptr);
    }
    const ScopedPath path(with.path());
    // An executable file named zenity is enough to make one.
    EXPECT_NE(make_zenity_prompt(":0"), nullptr);
}
