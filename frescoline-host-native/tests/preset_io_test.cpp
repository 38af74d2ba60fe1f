/*
 * Tests ZenityPresetIo, which runs a file dialog as a child process, reads the chosen path from
 * its output, and reports each request's result through poll as a read, written or failed outcome.
 * FakeZenity stands in for the dialog: it records the arguments and environment it was given and
 * answers with the output and exit status the test sets. Exports replace the chosen file, keep its
 * mode and leave no other file behind. Imports accept only regular files up to 16 MiB. The last
 * test checks that install_zenity_services keeps a preset file service that is already set.
 */
#include "frescoline-host-native/preset_io.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "fake_zenity.hpp"
#include "frescoline-base/file_io.hpp"
#include "frescoline-base/testing/write_trials.hpp"
#include "frescoline/editor/editor_state.hpp"
#include "silent_port.hpp"

using namespace fl;
using namespace fl::testing;
namespace fs = std::filesystem;

namespace {

std::optional<PresetIoOutcome> next_outcome(PresetIo& io) {
    std::optional<PresetIoOutcome> outcome;
    // Assigns inside the predicate so the outcome that ended the wait is kept; if wait_for stops
    // first, outcome stays empty.
    wait_for([&] { return (outcome = io.poll()).has_value(); });
    return outcome;
}

std::string failure(const std::optional<PresetIoOutcome>& outcome) {
    // Returns a marker string instead of asserting, so a wrong kind of outcome shows up in the
    // EXPECT_EQ message.
    if (!outcome || !std::holds_alternative<PresetFileFailed>(*outcome)) return "<not a failure>";
    return std::get<PresetFileFailed>(*outcome).message;
}

std::string written(const std::optional<PresetIoOutcome>& outcome) {
    if (!outcome || !std::holds_alternative<PresetFileWritten>(*outcome)) return "<not written>";
    return std::get<PresetFileWritten>(*outcome).path;
}

std::vector<std::string> folder_listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    // Directory order is unspecified, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Only a lowercase .presetbank name gets the library title and filter, so A.PRESETBANK is exported
// as a single preset. A name that starts with dashes goes inside --filename= and so cannot be read
// as an option. An import has no --save and no --filename.
TEST(ZenityPresetIo, DialogsByKind) {
    struct Case {
        const char* name;  // none for an import
        std::vector<std::string> options;
    } cases[] = {
        {"Init.preset",
         {"--file-selection", "--save", "--confirm-overwrite", "--title=Export Preset",
          "--filename=Init.preset", "--file-filter=Preset | *.preset"}},
        {"User presets.presetbank",
         {"--file-selection", "--save", "--confirm-overwrite", "--title=Export User Presets",
          "--filename=User presets.presetbank", "--file-filter=Preset library | *.presetbank"}},
        {"A.PRESETBANK",
         {"--file-selection", "--save", "--confirm-overwrite", "--title=Export Preset",
          "--filename=A.PRESETBANK", "--file-filter=Preset | *.preset"}},
        {"--help.preset",
         {"--file-selection", "--save", "--confirm-overwrite", "--title=Export Preset",
          "--filename=--help.preset", "--file-filter=Preset | *.preset"}},
        {nullptr,
         {"--file-selection", "--title=Import Presets",
          "--file-filter=Preset or library | *.preset *.presetbank"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "import");
        // Empty output with exit status 1 is how a cancelled dialog answers.
        FakeZenity fake({"", 1});
        ZenityPresetIo io(fake.launch());
        if (c.name) {
            io.export_file(c.name, "text");
        } else {
            io.import_file();
        }
        std::vector<std::string> argv = c.options;
        argv.insert(argv.begin(), self_executable());
        EXPECT_EQ(fake.argv(), argv);
        EXPECT_EQ(fake.environment().at("DISPLAY"), ":77");
        wait_for_exit(fake.pid());
        EXPECT_EQ(io.poll(), std::nullopt);  // a cancel says nothing
    }
}

TEST(ZenityPresetIo, ExportReplacesTheChosenFileAndKeepsItsMode) {
    TempFolder folder;
    const fs::path target = folder.path() / "Bass.preset";
    write_file(target, "old text that is longer than the new");
    ::chmod(target.c_str(), 0600);
    // The dialog's answer is the chosen path followed by a newline, with status 0.
    FakeZenity fake({target.string() + "\n", 0});
    ZenityPresetIo io(fake.launch());
    io.export_file("Bass.preset", "new");
    EXPECT_EQ(written(next_outcome(io)), "Bass.preset");
    // The old content was longer than the new, so reading back exactly "new" shows the file was
    // replaced, not overwritten in place.
    EXPECT_EQ(read_file(target), "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mode is compared without the file-type bits; 0600 must survive the replacement.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(folder_listing(folder.path()), std::vector<std::string>{"Bass.preset"});
}

// No window polls between the answer and the next window's first tick, or the service's end.
TEST(ZenityPresetIo, AnExportAnsweredWhileNobodyPollsIsStillWritten) {
    // The export is answered before anyone polls. It must be written whether the next poll
    // collects it or the service is destroyed first.
    for (bool next_window : {true, false}) {
        SCOPED_TRACE(next_window ? "next window" : "service dropped");
        TempFolder folder;
        const fs::path target = folder.path() / "Late.preset";
        FakeZenity fake({target.string() + "\n", 0});
        auto io = std::make_unique<ZenityPresetIo>(fake.launch());
        io->export_file("Late.preset", "contents");
        ASSERT_TRUE(wait_for_exit(fake.pid()));
        if (next_window) {
            // The written outcome carries the name that was shown, not the full path.
            EXPECT_EQ(written(io->poll()), "Late.preset");
        } else {
            io.reset();
        }
        EXPECT_EQ(read_file(target), "contents");
    }
}

// Runs in the child process that EXPECT_EXIT starts, so the file size limit and the ignored signal
// affect only that child. The exit status is 0 only when the expected message arrives, and the
// message is also printed to stderr for the matcher.
[[noreturn]] void export_beyond_the_file_size_limit(const fs::path& folder) {
    const fs::path target = folder / "Keep.preset";
    std::string message;
    {
        // Ended before _exit, which runs no destructor: its folder goes with it.
        FakeZenity fake({target.string() + "\n", 0});
        ZenityPresetIo io(fake.launch());
        // 4096 bytes is far below the 100000-byte export, so the write fails.
        const rlimit limit{4096, 4096};
        ::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Because SIGXFSZ is ignored, the oversized write fails with an error instead of killing
        // the child, and that error becomes the failure message.
        io.export_file("Keep.preset", std::string(100000, 'n'));
        message = failure(next_outcome(io));
    }
    fprintf(stderr, "%s\n", message.c_str());
    ::_exit(message == "Couldn't export: File too large" ? 0 : 1);
}

TEST(ZenityPresetIo, AFailedExportLeavesTheOldFileAsItWas) {
    TempFolder folder;
    const fs::path target = folder.path() / "Keep.preset";
    const std::string old_bytes = "precious\0bytes\xff\n" + std::string(3000, 'o');
    write_file(target, old_bytes);
    EXPECT_EXIT(export_beyond_the_file_size_limit(folder.path()), ::testing::ExitedWithCode(0),
                "Couldn't export: File too large");
    // After the refused export, the old file and its folder must look as they did before, with no
    // temporary file left over.
    EXPECT_EQ(read_file(target), old_bytes);
    EXPECT_EQ(folder_listing(folder.path()), std::vector<std::string>{"Keep.preset"});

    // The chosen folder does not exist, so the export fails with ENOENT.
    FakeZenity fake({(folder.path() / "missing" / "x.preset").string() + "\n", 0});
    ZenityPresetIo io(fake.launch());
    io.export_file("x.preset", "x");
    EXPECT_EQ(failure(next_outcome(io)), "Couldn't export: No such file or directory");
}

// The export of a file the dialog answered with, as a person makes it.
std::string export_to(const fs::path& path, std::string_view bytes) {
    FakeZenity fake({path.string() + "\n", 0});
    ZenityPresetIo io(fake.launch());
    io.export_file(path.filename().string(), std::string(bytes));
    const auto outcome = next_outcome(io);
    // Returns an empty string on success and the failure message otherwise; write_under and
    // kill_while_writing use it as their writer.
    return written(outcome) == path.filename().string() ? "" : failure(outcome);
}

// An export that cannot finish says why and leaves the old file and nothing else; killed, it
// leaves the old file or the new one, whole; through a link it replaces the file it leads to.
TEST(ZenityPresetIo, AnExportUnderTroubleKeepsTheOldFile) {
    const std::string old_bytes = "precious\0bytes\xff\n" + std::string(3000, 'o');
    const std::string new_bytes(100000, 'n');
    const std::pair<WriteTrouble, const char*> cases[] = {
        {WriteTrouble::read_only_folder, "Couldn't export: Read-only file system"},
        {WriteTrouble::full_disk, "Couldn't export: No space left on device"},
        {WriteTrouble::size_limit, "Couldn't export: File too large"},
    };
    std::string skipped;
    for (const auto& [trouble, message] : cases) {
        SCOPED_TRACE(message);
        TempFolder folder;
        const TrialOutcome got =
            write_under(trouble, folder.path(), "Keep.preset", old_bytes, new_bytes, export_to);
        // A trouble that cannot be produced here is recorded and passed over, so the later checks
        // still run before the skip at the end.
        if (!got.skipped.empty()) {
            skipped += std::string(" ") + message + ": " + got.skipped + ";";
            continue;
        }
        EXPECT_EQ(got.message, message);
        EXPECT_EQ(got.file, old_bytes);
        EXPECT_EQ(got.names, std::vector<std::string>{"Keep.preset"});
    }

    TempFolder folder;
    // Each killed writer's stand-in dialog had a folder of its own in the temporary folder.
    TempFolder temporary;
    // TMPDIR is saved, pointed at a folder of its own during the kills, and restored afterwards,
    // so the check below can see any folder a killed dialog left behind.
    const char* tmpdir = std::getenv("TMPDIR");
    const std::optional<std::string> before =
        tmpdir ? std::optional<std::string>(tmpdir) : std::nullopt;
    ::setenv("TMPDIR", temporary.path().c_str(), 1);
    const KillOutcome killed = kill_while_writing(
        folder.path(), "Keep.preset", old_bytes, std::string(1 << 20, 'b'), export_to,
        [](const std::string& n) {
            return n.starts_with(temporary_name_prefix("Keep.preset")) && n.ends_with(".tmp");
        });
    if (before)
        ::setenv("TMPDIR", before->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_EQ(folder_listing(temporary.path()), std::vector<std::string>{});
    EXPECT_EQ(killed.failure, "");
    // No kill may leave a torn file: the target always holds the old or the new bytes whole.
    EXPECT_EQ(killed.torn, 0);
    // At least three kills must land mid-write, so the test shows that interrupted writes actually
    // happened.
    EXPECT_GE(killed.caught_mid_write, 3) << killed.rounds << " rounds";
    EXPECT_EQ(killed.strays, std::vector<std::string>{});

    write_file(folder.path() / "Real.preset", "old");
    fs::create_symlink("Real.preset", folder.path() / "Link.preset");
    // Exporting through a symlink keeps the link and replaces the file it points to.
    EXPECT_EQ(export_to(folder.path() / "Link.preset", "new"), "");
    EXPECT_TRUE(fs::is_symlink(folder.path() / "Link.preset"));
    EXPECT_EQ(read_file(folder.path() / "Real.preset"), "new");
    if (!skipped.empty()) GTEST_SKIP() << "cannot make the trouble:" << skipped;
}

TEST(ZenityPresetIo, ImportReadsARegularFileOnly) {
    TempFolder folder;
    const fs::path good = folder.path() / "Good.preset";
    // The length 7 is given so that the NUL and the 0xFF byte are part of the file.
    write_file(good, std::string("bytes\0\xff", 7));
    const fs::path fifo = folder.path() / "Pipe.preset";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const fs::path huge = folder.path() / "Huge.presetbank";
    write_file(huge, "");
    // A 20 MiB file, over the 16 MiB import limit, made by resizing rather than writing.
    fs::resize_file(huge, 20 * 1024 * 1024);

    FakeZenity reading({good.string() + "\n", 0});
    ZenityPresetIo io(reading.launch());
    io.import_file();
    const auto outcome = next_outcome(io);
    ASSERT_TRUE(outcome && std::holds_alternative<PresetFileRead>(*outcome));
    EXPECT_EQ(std::get<PresetFileRead>(*outcome).path, good.string());
    EXPECT_EQ(std::get<PresetFileRead>(*outcome).bytes,
              (std::vector<uint8_t>{'b', 'y', 't', 'e', 's', 0, 0xff}));

    struct Case {
        fs::path path;
        const char* message;
    } cases[] = {
        {fifo, "Couldn't import: not a regular file"},
        {huge, "Couldn't import: the file is larger than 16 MiB"},
        {folder.path() / "Gone.preset", "Couldn't import: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FakeZenity fake({c.path.string() + "\n", 0});
        ZenityPresetIo failing(fake.launch());
        failing.import_file();
        EXPECT_EQ(failure(next_outcome(failing)), c.message);
    }
}

TEST(ZenityPresetIo, OneDialogAtATimeAndOutcomesInOrder) {
    TempFolder folder;
    const fs::path target = folder.path() / "First.preset";
    // The "wait" mode holds the dialog open until release(), so the requests below arrive while it
    // is still showing.
    FakeZenity fake({target.string() + "\n", 0, "wait"});
    auto io = std::make_unique<ZenityPresetIo>(fake.launch());
    io->export_file("First.preset", "first");
    const pid_t pid = fake.pid();
    io->import_file();
    io->export_file("Second.preset", "second");
    fake.release();
    ASSERT_TRUE(wait_for_exit(pid));

    // Both later requests fail at once and are queued ahead of the first export's result, which
    // comes only after the dialog answers; started() of 1 shows that no second dialog was
    // launched.
    EXPECT_EQ(failure(io->poll()), "A file dialog is already open");
    EXPECT_EQ(failure(io->poll()), "A file dialog is already open");
    EXPECT_EQ(written(io->poll()), "First.preset");
    EXPECT_EQ(io->poll(), std::nullopt);
    EXPECT_EQ(fake.started(), 1);
    EXPECT_EQ(read_file(target), "first");

    EXPECT_FALSE(io->share_offered());
    EXPECT_EQ(io->share("text"), "sharing isn't available here");
}

TEST(ZenityPresetIo, DroppingTheServiceClosesItsDialog) {
    FakeZenity fake({"", 0, "stubborn"});
    auto io = std::make_unique<ZenityPresetIo>(fake.launch());
    io->import_file();
    const pid_t pid = fake.pid();
    EXPECT_EQ(io->poll(), std::nullopt);
    io.reset();
    // Destroying the service ends the dialog and reaps it, leaving no child process behind.
    EXPECT_FALSE(process_exists(pid));
    EXPECT_TRUE(children_of_this_process().empty());
}

TEST(ZenityPresetIo, WithoutZenityEveryDialogSaysWhy) {
    // With no program at that path, every request fails with "zenity is not installed", in the
    // order the requests were made.
    ZenityPresetIo io({"/nonexistent/zenity", ""});
    io.export_file("Init.preset", "x");
    io.import_file();
    EXPECT_EQ(failure(io.poll()), "Couldn't export: zenity is not installed");
    EXPECT_EQ(failure(io.poll()), "Couldn't import: zenity is not installed");
    EXPECT_EQ(io.poll(), std::nullopt);
}

// The last path component is shown, with a trailing slash ignored. "/" and a path ending in ".."
// are shown whole, and a byte that is not valid UTF-8 becomes the replacement character.
TEST(ShownFileName, LastComponentAsText) {
    struct Case {
        const char* path;
        const char* shown;
    } cases[] = {
        {"/home/u/Bass.preset", "Bass.preset"},
        {"Bass.preset", "Bass.preset"},
        {"/home/u/dir/", "dir"},
        {"/", "/"},
        {"/home/..", "/home/.."},
        {"/tmp/B\xe4ss.preset", "B\uFFFDss.preset"},
    };
    for (const Case& c : cases) EXPECT_EQ(shown_file_name(c.path), c.shown) << c.path;
}

// Each window installs the services again when it opens; the file service stays the one.
TEST(InstallZenityServices, AnExportAnsweredAfterItsWindowClosedIsReportedToTheNextWindow) {
    const EditorLayout layout;
    EditorState state(layout, {}, {}, std::make_unique<SilentPort>());
    TempFolder folder, no_zenity;
    const fs::path target = folder.path() / "Late.preset";
    FakeZenity fake({target.string() + "\n", 0});
    // PATH points at an empty folder, so no zenity can be found.
    const ScopedPath path(no_zenity.path());

    // The service points at the stand-in; a window's install must keep it.
    auto service = std::make_shared<ZenityPresetIo>(fake.launch());
    state.set_preset_io(service);

    install_zenity_services(state, ":77");  // the first window opens
    // With no zenity, no prompt service is installed.
    EXPECT_EQ(state.prompt, nullptr);       // no zenity on PATH: fields take typed keys
    state.preset_io->export_file("Late.preset", "late");
    ASSERT_TRUE(wait_for_exit(fake.pid()));  // answered after the window closed

    // The second install must keep the existing preset file service, because that is where the
    // late export's outcome is waiting.
    install_zenity_services(state, ":77");  // the next window opens
    EXPECT_EQ(state.preset_io, service);
    EXPECT_EQ(written(state.preset_io->poll()), "Late.preset");
    EXPECT_EQ(read_file(target), "late");
}
