// What is saved is read back: hostile content sent through every way a preset reaches the
// folder store, in the editor with its window open. After each way every file in the preset
// folder reads back and parses, or the way was refused with a message and nothing changed.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>

#include "brindlewax/editor_layout.hpp"
#include "brindlewax/factory_presets.hpp"
#include "bw-test-support/temp_folder.hpp"
#include "folder_files.hpp"
#include "frescoline-base/utf8.hpp"
#include "frescoline/browser_rows.hpp"
#include "frescoline/folder_preset_store.hpp"
#include "frescoline/preset.hpp"
#include "live_harness.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;
// One hostile input, used both as the names and comment the editor saves and as preset text
// brought in from outside.
struct Hostile {
    const char* label;
    std::string name;     // a preset or folder name
    std::string comment;  // the editor's comment when it saves
    std::string text;     // a preset text from outside
};

std::vector<Hostile> hostile_cases() {
    // Ten thousand lines that cycle through parameters p0 to p199, so each name is set 50 times,
    // every line with a trailing comment.
    std::string many = "name = Lines\n";
    for (int i = 0; i < 10000; ++i) many += fmt::format("p{} = 0.25  # line {}\n", i % 200, i);
    std::string many_comment;
    for (int i = 0; i < 10000; ++i) many_comment += "l\n";
    // Built with an explicit length so the embedded NUL stays in the string; built from the
    // literal alone, it would stop before it.
    const std::string nul("a\0b", 3);
    return {
        {"bad UTF-8 in name", "Caf\xe9", "plain", "name = Caf\xe9\np0 = 0.5\n"},
        {"bad UTF-8 in comment", "Latte", "caf\xe9", "name = Latte\ncomment = caf\xe9\n"},
        {"bad UTF-8 in values", "Half\xc3", "0.5\xff", "name = Half\np0 = 0.5\xff\n"},
        {"NUL", nul, nul, "name = Nul\ncomment = " + nul + "\n"},
        {"CR-only lines", "Two\rLines", "one\rtwo\r",
         "# frescoline preset\rformat = 1\rname = CR\rp0 = 0.5\r"},
        {"64 KiB comment", "Long", std::string(65536, 'c'),
         "name = Long\ncomment = " + std::string(65536, 'c') + "\n"},
        {"10,000 lines", "Lines", many_comment, many},
    };
}

// One way into the store: what it did, and whether it was refused (nothing may change then).
struct Outcome {
    // Default is accepted with no message; a refused outcome must carry a message and leave the
    // folder unchanged.
    bool refused = false;
    std::string message;
};
struct Way {
    const char* label;
    // Sets the scene outside the comparison: the preset or folder the way acts on.
    std::function<void(LiveHarness&, const Hostile&)> prepare;
    // Performs the way and reports whether it was refused, after prepare has set up the files it
    // acts on.
    std::function<Outcome(LiveHarness&, const Hostile&)> run;
};

// A message as a terminal can show it: invalid bytes as U+FFFD, control characters as "?".
std::string shown(const std::string& message) {
    // Keeps at most the first 200 bytes before decoding, so echoed 64 KiB comments do not flood
    // the table.
    std::string out = fl::utf8::decode_lossy(message.substr(0, 200));
    for (char& ch : out)
        if (static_cast<unsigned char>(ch) < 0x20) ch = '?';
    return out;
}

Outcome outcome(const fl::Result<void>& r) {
    // Success reads as accepted; failure carries the store's error message.
    if (r) return {false, "saved"};
    return {true, r.error_message()};
}

// An import's notice; a refused import may be followed by nothing.
Outcome imported(LiveHarness& h, const std::optional<std::string>& then_save_as) {
    // A notice starting with "Couldn't import" counts as a refusal; otherwise an optional Save As
    // under the given name decides the outcome.
    const std::string notice = h.editor().notice.value_or("");
    if (notice.starts_with("Couldn't import")) return {true, notice};
    if (!then_save_as) return {false, notice};
    const Outcome saved = outcome(h.editor().save_preset_as(*then_save_as, std::nullopt));
    return {saved.refused, notice + ", then Save As: " + saved.message};
}

struct RoundTrip : ::testing::Test {
    // Each fixture gets its own temporary folder: Presets holds the store, and outside holds files
    // dropped from outside.
    fl::testing::TempFolder temp{"bw-round-trip"};
    const fs::path dir = temp.path() / "Presets";
    const fs::path outside = temp.path() / "outside";

    RoundTrip() { fs::create_directories(outside); }

    // Each file of the folder as a preset: its place, and whether read gives a text that parses.
    ::testing::AssertionResult all_read_back(const fl::PresetStore& store, size_t& readable) {
        // Counts every file that reads back and parses, and stops at the first that fails.
        readable = 0;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            if (e.is_directory()) continue;
            const fs::path rel = fs::relative(e.path(), dir);
            // Any file in the store's folder that is not a .preset is reported as stray.
            if (rel.extension() != ".preset")
                return ::testing::AssertionFailure() << "stray file " << rel;
            std::optional<std::string> folder;
            // A file in a subfolder is read with that subfolder as its folder; one at the top is
            // read with none.
            if (rel.has_parent_path()) folder = rel.parent_path().string();
            const auto text = store.read({rel.stem().string(), folder});
            if (!text) return ::testing::AssertionFailure() << rel << " does not read back";
            if (auto p = fl::parse_preset(*text); !p)
                return ::testing::AssertionFailure() << rel << ": " << p.error_message();
            ++readable;
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(RoundTrip, EverySavedPresetReadsBackOrTheWayIsRefusedAndNothingChanges) {
    // A known good preset text, used to seed Alpha and to fill the library's Pads entry.
    const std::string good(factory_presets()[2].text);
    const auto nothing = [](LiveHarness&, const Hostile&) {};
    // Puts Alpha back at the top level if an earlier way renamed or moved it; an ASSERT here ends
    // only the lambda.
    const auto alpha_there = [&good](LiveHarness& h, const Hostile&) {
        auto& store = **h.editor().store->borrow_mut();
        if (!store.exists({"Alpha", {}})) {
            ASSERT_TRUE(store.save({"Alpha", {}}, good));
        }
    };
    const std::vector<Way> ways = {
        {"Save", nothing,
         [](LiveHarness& h, const Hostile& c) {
             auto& e = h.editor();
             // Save uses the editor's current name, a user place and the comment; a Failed outcome
             // counts as refused with its message.
             e.preset_name = c.name;
             e.place = fl::user_place(std::nullopt);
             e.comment = c.comment;
             const fl::SaveOutcome out = e.save_preset();
             if (const auto* f = std::get_if<fl::SaveOutcome::Failed>(&out.outcome))
                 return Outcome{true, f->message};
             return Outcome{false, "saved"};
         }},
        {"Save As", nothing,
         [](LiveHarness& h, const Hostile& c) {
             h.editor().comment = c.comment;
             return outcome(h.editor().save_preset_as(c.name, std::nullopt));
         }},
        {"Save As into a folder", nothing,
         [](LiveHarness& h, const Hostile& c) {
             h.editor().comment = c.comment;
             // Saves a preset named Kept into a folder with the hostile name.
             return outcome(h.editor().save_preset_as("Kept", c.name));
         }},
        {"replace", alpha_there,
         [](LiveHarness& h, const Hostile& c) {
             h.editor().comment = c.comment;
             return outcome(h.editor().save_preset_as("Alpha", std::nullopt));
         }},
        {"rename", alpha_there,
         [](LiveHarness& h, const Hostile& c) {
             // Renames Alpha to the hostile name.
             return outcome((*h.editor().store->borrow_mut())->rename({"Alpha", {}}, c.name));
         }},
        {"move",
         [&](LiveHarness& h, const Hostile& c) {
             // The folder is created during prepare and its result ignored, since a bad name may
             // be refused; the move then reports on its own.
             alpha_there(h, c);
             (void)(*h.editor().store->borrow_mut())->create_folder(c.name);
         },
         [](LiveHarness& h, const Hostile& c) {
             return outcome((*h.editor().store->borrow_mut())->move_to({"Alpha", {}}, c.name));
         }},
        {"import of a file", nothing,
         [](LiveHarness& h, const Hostile& c) {
             h.editor().import_data(c.text);
             return imported(h, "Imported");
         }},
        {"import of a library", nothing,
         [&good](LiveHarness& h, const Hostile& c) {
             // A library with sections named by the hostile name, with and without a trailing
             // slash, plus Pads entries holding the good text and the hostile text.
             h.editor().import_data("# frescoline preset library\nlibrary = 1\n\n[" + c.name +
                                    "/]\n\n[" + c.name + "]\n" + c.text + "\n[Pads/" + c.name +
                                    "]\n" + good + "\n[Pads/Hostile]\n" + c.text);
             return imported(h, std::nullopt);
         }},
        {"drop", nothing,
         [this](LiveHarness& h, const Hostile& c) {
             // Written in binary so CR-only lines and NUL bytes reach the file unchanged, then
             // dropped on the preset bar.
             const fs::path file = outside / "hostile.preset";
             std::ofstream(file, std::ios::binary) << c.text;
             h.drop({file.string()}, h.centre(PROGRAM));
             return imported(h, "Dropped");
         }},
    };

    // Each hostile case starts from an emptied folder and a fresh editor whose store holds only
    // Alpha.
    for (const Hostile& c : hostile_cases()) {
        SCOPED_TRACE(c.label);
        fs::remove_all(dir);
        LiveHarness h;
        auto store = std::make_unique<fl::FolderPresetStore>(dir);
        ASSERT_TRUE(store->save({"Alpha", std::nullopt}, good));
        h.editor().set_preset_store(std::move(store), {});
        size_t readable = 0;
        // The ways run in order on the same harness and folder, so each way sees files left by the
        // ways before it.
        for (const Way& way : ways) {
            SCOPED_TRACE(way.label);
            way.prepare(h, c);
            // The snapshot is taken after prepare, so only what run changes is compared.
            const Files before = folder_contents(dir, true);
            const Outcome out = way.run(h, c);
            const auto& store = **h.editor().store->borrow();
            if (out.refused) {
                EXPECT_FALSE(out.message.empty());
                EXPECT_EQ(folder_contents(dir, true), before) << "refused: " << out.message;
            }
            // Every file must still read back and parse, whether the way was refused or accepted.
            EXPECT_TRUE(all_read_back(store, readable));
            std::cout << fmt::format("{:<22} {:<22} {}{}\n", c.label, way.label,
                                     out.refused ? "refused: " : "", shown(out.message));
        }
        std::cout << fmt::format("{:<22} {} presets readable\n", c.label, readable);
    }
}

}  // namespace
}  // namespace bw
