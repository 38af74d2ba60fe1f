/*
 * Tests FolderPresetStore against real files in a temporary folder, with presets stored as .preset
 * files in root or in one folder below it. The tests cover what list() shows and hides, and that
 * nothing is created before the first save. They check that saves go through temporary files that
 * a killed or failing write leaves no trace of, and that links leading outside root or sitting at
 * a temporary name are not written through. They also check how errors name presets and folders.
 * Some tests fork a child or use the write-trial helpers to make a full disk, a size limit or a
 * kill happen mid-write.
 */
#include "frescoline/folder_preset_store.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <random>
#include <thread>

#include "bw-test-support/child.hpp"
#include "bw-test-support/temp_folder.hpp"
#include "folder_listing_print.hpp"
#include "frescoline-base/file_io.hpp"
#include "frescoline-base/testing/write_trials.hpp"

namespace fl {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;
using Names = std::vector<std::string>;

// Each test gets its own temporary folder; root lies three levels down and is not created, so the
// store starts with no folder at all.
class FolderStore : public ::testing::Test {
protected:
    TempFolder temp;
    fs::path root = temp.path() / "Quillo Labs" / "Brindlewax" / "Presets";
    FolderPresetStore store{root};

    // Sorted names of every entry in dir, hidden ones included, so comparisons do not depend on
    // directory order.
    std::vector<std::string> files_in(const fs::path& dir) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Looks name up in vars and gives null when it is missing, the way getenv reports an unset
// variable.
const char* fake_env(const std::map<std::string, const char*>& vars, const char* name) {
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second;
}

// An empty APPDATA is passed over, and an empty or relative XDG_DATA_HOME falls back to
// HOME/.local/share; with no usable HOME there is no folder.
TEST(UserPresetFolder, FollowsAppDataThenXdgThenHome) {
    struct Case {
        std::map<std::string, const char*> vars;
        std::optional<fs::path> folder;
    };
    const fs::path tail = fs::path("Quillo Labs") / "Brindlewax" / "Presets";
    const Case cases[] = {
        {{{"APPDATA", "/a"}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/a" / tail},
        {{{"APPDATA", ""}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/x" / tail},
        {{{"XDG_DATA_HOME", ""}, {"HOME", "/h"}}, fs::path("/h/.local/share") / tail},
        {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/h"}}, fs::path("/h/.local/share") / tail},
        {{{"HOME", ""}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        // A static lets the captureless lambda reach this case's variables.
        static const std::map<std::string, const char*>* current;
        current = &c.vars;
        const auto folder = user_preset_folder("Quillo Labs", "Brindlewax",
                                               [](const char* n) { return fake_env(*current, n); });
        EXPECT_EQ(folder, c.folder);
    }
}

// Until the first save, every call that would read or change something fails or finds nothing, and
// none of them creates the folder. The save then creates root and the folder, and a second save
// replaces the text.
TEST_F(FolderStore, FreshInstallMakesNothingUntilTheFirstSave) {
    EXPECT_EQ(store.list(), (std::vector<FolderListing>{{{}, std::nullopt}}));
    EXPECT_FALSE(store.delete_preset({"x", std::nullopt}).ok());
    EXPECT_FALSE(store.rename({"x", std::nullopt}, "y").ok());
    EXPECT_FALSE(store.rename_folder("a", "b").ok());
    EXPECT_FALSE(store.delete_folder("a").ok());
    EXPECT_EQ(store.read({"x", std::nullopt}), std::nullopt);
    EXPECT_FALSE(fs::exists(temp.path() / "Quillo Labs"));

    ASSERT_TRUE(store.save({"Pads", "Warm"}, "one").ok());
    EXPECT_EQ(read_file(root / "Warm" / "Pads.preset"), "one");
    ASSERT_TRUE(store.save({"Pads", "Warm"}, "two").ok());
    EXPECT_EQ(read_file(root / "Warm" / "Pads.preset"), "two");
    EXPECT_EQ(files_in(root / "Warm"), Names{"Pads.preset"}) << "no temporary file stays";
}

// Only regular .preset files and links to them are listed, with the extension matched in lower
// case; hidden, space-led, non-UTF-8 and temporary names are left out.
TEST_F(FolderStore, ListsOnlyPresetFilesAndRealFolders) {
    fs::create_directories(root);
    fs::create_directories(temp.path() / "elsewhere");
    for (const char* f : {"b.preset", "A.preset", "a.preset.tmp", ".x.preset", "c.PRESET",
                          "notes.txt", " Lead.preset", "bad\xff.preset", ".Slow.preset.tmp"})
        write_file(root / f, "name = x\n");
    write_file(temp.path() / "target.preset", "name = t\n");
    fs::create_symlink(temp.path() / "target.preset", root / "Linked.preset");
    fs::create_directory(root / "Dir.preset");
    for (const char* d : {"Pads", "uncategorised", ".git", " Spaced", "Bad:Name"})
        fs::create_directory(root / d);
    write_file(root / "Pads" / "Inside.preset", "name = i\n");
    write_file(root / "FileNotFolder", "");
    fs::create_directory_symlink(temp.path() / "elsewhere", root / "LinkedFolder");

    // The root listing comes first, with names sorted without regard to case: A, b, Linked.
    // Dir.preset is listed though empty, while uncategorised, .git, " Spaced", Bad:Name and the
    // linked folder are not.
    const std::vector<FolderListing> expected = {
        {{"A", "b", "Linked"}, std::nullopt},
        {{}, "Dir.preset"},
        {{"Inside"}, "Pads"},
    };
    EXPECT_EQ(store.list(), expected);
}

// Every listed name must round-trip unchanged through exists and PresetRef::check. The unlisted "
// Lead.preset" is left alone when "Lead" is deleted.
TEST_F(FolderStore, ListedNamesAreTheNamesThatReadAndDelete) {
    ASSERT_TRUE(store.save({"Lead", std::nullopt}, "kept").ok());
    write_file(root / " Lead.preset", "spaced");
    for (const FolderListing& l : store.list())
        for (const std::string& n : l.names) {
            EXPECT_TRUE(store.exists({n, l.folder})) << n;
            EXPECT_EQ((PresetRef{n, l.folder}.check()->name), n);
        }
    ASSERT_TRUE(store.delete_preset({"Lead", std::nullopt}).ok());
    EXPECT_EQ(read_file(root / " Lead.preset"), "spaced");
}

// A folder link leading outside root: saving into it fails, naming the link and the canonical
// root, and deleting through it fails. delete_folder and move_to report it as not a folder, and
// nothing outside changes.
TEST_F(FolderStore, LinkedFolderLeadingOutsideRefusesChanges) {
    const fs::path outside = temp.path() / "outside";
    fs::create_directories(outside);
    fs::create_directories(root);
    fs::create_directory_symlink(outside, root / "Escape");
    write_file(outside / "Victim.preset", "theirs");

    auto saved = store.save({"Pad", "Escape"}, "ours");
    ASSERT_FALSE(saved.ok());
    const std::string canonical_root = fs::canonical(root).string();
    EXPECT_EQ(saved.error_message(),
              (root / "Escape").string() + " is outside the preset folder " + canonical_root);
    EXPECT_EQ(files_in(outside), Names{"Victim.preset"});

    auto deleted = store.delete_preset({"Victim", "Escape"});
    EXPECT_FALSE(deleted.ok());
    EXPECT_EQ(read_file(outside / "Victim.preset"), "theirs");
    EXPECT_EQ(store.delete_folder("Escape").error_message(), "\"Escape\" is not a folder");
    ASSERT_TRUE(store.save({"Mine", std::nullopt}, "x").ok());
    EXPECT_EQ(store.move_to({"Mine", std::nullopt}, "Escape").error_message(),
              "\"Escape\" is not a folder");
    EXPECT_EQ(files_in(outside), Names{"Victim.preset"});
}

// A link at the fixed temporary name is not written through, and the save still succeeds.
TEST_F(FolderStore, SavingNeverFollowsALinkAtTheTemporaryName) {
    fs::create_directories(root);
    const fs::path outside = temp.path() / "precious.txt";
    write_file(outside, "precious");
    fs::create_symlink(outside, root / ".Lead.preset.tmp");
    ASSERT_TRUE(store.save({"Lead", std::nullopt}, "new text").ok());
    EXPECT_EQ(read_file(outside), "precious");
    EXPECT_EQ(read_file(root / "Lead.preset"), "new text");
}

// kill_while_writing kills saves part-way. Before each later save, next_save plants names that
// must survive, then checks that the killed writer's leftover regular files for Pad are removed
// and nothing else is.
TEST_F(FolderStore, NextSaveRemovesWhatAKilledSaveLeftBehind) {
    fs::create_directories(root);
    const fs::path outside = temp.path() / "precious.txt";
    write_file(outside, "precious");
    // Pad's per-writer temporary names, not the fixed old one.
    auto is_pad_temp = [](const std::string& f) {
        return f.starts_with(".Pad.preset.") && f.ends_with(".tmp") && f != ".Pad.preset.tmp";
    };
    // Ignores the path and saves with a new store on root, giving the error text or an empty
    // string.
    const auto save_pad = [&](const fs::path&, std::string_view bytes) {
        FolderPresetStore mine{root};
        const auto saved = mine.save({"Pad", std::nullopt}, bytes);
        return saved.ok() ? std::string() : saved.error_message();
    };
    const auto next_save = [&](pid_t writer) {
        // Names a dead writer could have left that are not this name's plain leftovers.
        const std::string dead = fmt::format("{}-0123456789abcdef-", writer);
        const std::map<std::string, std::string> others = {
            {".Pad.preset.tmp", "old fixed name"},
            {".Lead.preset." + dead + "1.tmp", "another name"},
            {".Pad.preset." + dead + "x.tmp", "not a writer's suffix"},
            {".Pad.preset.0-0123456789abcdef-1.tmp.bak", "not a writer's suffix"},
        };
        for (const auto& [file, text] : others) write_file(root / file, text);
        // A link and a folder with the dead writer's exact name form must be left alone: only
        // regular files are removed.
        const fs::path link = root / (".Pad.preset." + dead + "7.tmp");
        const fs::path folder = root / (".Pad.preset." + dead + "8.tmp");
        fs::create_symlink(outside, link);
        fs::create_directory(folder);

        ASSERT_TRUE(store.save({"Pad", std::nullopt}, "saved").ok());

        EXPECT_EQ(read_file(root / "Pad.preset"), "saved");
        for (const auto& [file, text] : others) EXPECT_EQ(read_file(root / file), text) << file;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(read_file(outside), "precious");
        EXPECT_TRUE(fs::is_directory(folder));
        // Any Pad temporary still present that was not planted must not be a regular file.
        for (const std::string& f : files_in(root)) {
            if (is_pad_temp(f) && !others.contains(f)) {
                EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(root / f))) << f;
            }
        }
        // Removes the planted names, so every round starts from the same folder.
        for (const auto& [file, text] : others) fs::remove(root / file);
        fs::remove(link);
        fs::remove(folder);
    };
    // The old text is empty and the new text is 1 MiB, so a kill can land mid-write.
    const testing::KillOutcome killed = testing::kill_while_writing(
        root, "Pad.preset", "", std::string(1 << 20, 'x'), save_pad, is_pad_temp, next_save);
    // No round failed, no preset was left torn, at least three kills landed mid-write, and no
    // stray temporary file stayed.
    EXPECT_EQ(killed.failure, "");
    EXPECT_EQ(killed.torn, 0);
    EXPECT_GE(killed.caught_mid_write, 3) << killed.rounds << " rounds";
    EXPECT_EQ(killed.strays, Names{});
}

TEST_F(FolderStore, SavesANameAsLongAsTheFileSystemAllows) {
    // 248 bytes and ".preset" make the longest file name the system takes (255 bytes).
    const std::string name = std::string(246, 'n') + "\u00e9";
    ASSERT_TRUE(store.save({name, std::nullopt}, "long").ok());
    EXPECT_EQ(store.read({name, std::nullopt}), "long");
    EXPECT_EQ(files_in(root), Names{name + ".preset"});
}

// A link at the preset's own name is replaced by a regular file, and its target keeps its text.
TEST_F(FolderStore, ReplacesALinkedPresetFileRatherThanItsTarget) {
    fs::create_directories(root);
    const fs::path outside = temp.path() / "target.preset";
    write_file(outside, "theirs");
    fs::create_symlink(outside, root / "Lead.preset");
    ASSERT_TRUE(store.save({"Lead", std::nullopt}, "ours").ok());
    EXPECT_EQ(read_file(outside), "theirs");
    EXPECT_EQ(read_file(root / "Lead.preset"), "ours");
}

TEST_F(FolderStore, ChangeOfLetterCaseOntoALinkedTwinIsRefused) {
    // "bass" links to "Bass": the names differ only in case and both lead to one file, yet
    // renaming one entry over the other would leave a link to itself and lose the text.
    fs::create_directories(root);
    write_file(root / "Bass.preset", "upper");
    fs::create_symlink("Bass.preset", root / "bass.preset");
    const auto renamed = store.rename({"bass", std::nullopt}, "Bass");
    ASSERT_FALSE(renamed.ok());
    EXPECT_EQ(renamed.error_message(), "a preset called \"Bass\" already exists");
    EXPECT_EQ(store.read({"Bass", std::nullopt}), "upper");
}

// Invalid UTF-8, a FIFO and a folder named like a preset all read as nothing, and exists is false
// for the invalid file.
TEST_F(FolderStore, UnreadableFilesReadAsNothing) {
    fs::create_directories(root);
    write_file(root / "Bad.preset", "name = \xff\xfe\n");
    EXPECT_EQ(store.read({"Bad", std::nullopt}), std::nullopt);
    EXPECT_FALSE(store.exists({"Bad", std::nullopt}));
    // Opening a FIFO for reading can block until a writer appears, so this read must not open it
    // that way.
    ASSERT_EQ(::mkfifo((root / "Pipe.preset").c_str(), 0600), 0);
    EXPECT_EQ(store.read({"Pipe", std::nullopt}), std::nullopt) << "and does not hang";
    fs::create_directory(root / "Dir.preset");
    EXPECT_EQ(store.read({"Dir", std::nullopt}), std::nullopt);
}

// What a person is told of a listed preset that won't load: gone only when no file is there.
TEST_F(FolderStore, ReadBytesTellsAPresetThatHasGoneFromOneThatCannotBeRead) {
    // read_bytes gives none for a preset that is gone, bytes for any regular file even when it is
    // not valid UTF-8, and an error for anything else at the name. A missing folder, a file where
    // the folder should be, a dangling link and an empty name all count as gone.
    fs::create_directories(root);
    write_file(root / "Bad.preset", "name = \xff\xfe\n");
    ASSERT_EQ(::mkfifo((root / "Pipe.preset").c_str(), 0600), 0);
    fs::create_directory(root / "Dir.preset");
    write_file(root / "Flat", "a file where a folder was");
    fs::create_symlink(root / "Nowhere.preset", root / "Dangling.preset");
    struct Row {
        PresetRef ref;
        std::optional<std::string> bytes;  // none: gone
        const char* why;                   // the error, when not null
    };
    const Row rows[] = {
        {{"Bad", std::nullopt}, "name = \xff\xfe\n", nullptr},
        {{"Pipe", std::nullopt}, std::nullopt, "not a regular file"},
        {{"Dir", std::nullopt}, std::nullopt, "not a regular file"},
        {{"Missing", std::nullopt}, std::nullopt, nullptr},
        {{"Dangling", std::nullopt}, std::nullopt, nullptr},
        {{"Air", "Gone Folder"}, std::nullopt, nullptr},
        {{"Air", "Flat"}, std::nullopt, nullptr},
        {{"", std::nullopt}, std::nullopt, nullptr},
    };
    for (const Row& row : rows) {
        const auto got = store.read_bytes(row.ref);
        if (row.why) {
            ASSERT_FALSE(got.ok()) << row.ref.shown();
            EXPECT_EQ(got.error_message(), row.why) << row.ref.shown();
            continue;
        }
        ASSERT_TRUE(got.ok()) << row.ref.shown() << ": " << got.error_message();
        EXPECT_EQ(*got, row.bytes) << row.ref.shown();
    }
}

// delete_folder also removes non-preset files and subfolders, but never root.
TEST_F(FolderStore, DeleteFolderRemovesEverythingInIt) {
    ASSERT_TRUE(store.save({"Pad", "Warm"}, "x").ok());
    write_file(root / "Warm" / "notes.txt", "mine");
    fs::create_directory(root / "Warm" / "deeper");
    ASSERT_TRUE(store.delete_folder("Warm").ok());
    EXPECT_FALSE(fs::exists(root / "Warm"));
    EXPECT_TRUE(fs::exists(root));
}

// Each error quotes the folder's name. A plain file called Plain counts as taken for create_folder
// and as a rename target, but is not a folder.
TEST_F(FolderStore, FolderMessagesNameTheFolder) {
    ASSERT_TRUE(store.save({"Pad", std::nullopt}, "x").ok());
    write_file(root / "Plain", "");
    EXPECT_EQ(store.move_to({"Pad", std::nullopt}, "Nowhere").error_message(),
              "no folder \"Nowhere\"");
    EXPECT_EQ(store.create_folder("Plain").error_message(),
              "a folder called \"Plain\" already exists");
    EXPECT_EQ(store.rename_folder("Plain", "Other").error_message(), "\"Plain\" is not a folder");
    ASSERT_TRUE(store.create_folder("Warm").ok());
    EXPECT_EQ(store.rename_folder("Warm", "Plain").error_message(),
              "a folder called \"Plain\" already exists");
    // The refused rename leaves Warm in place.
    EXPECT_TRUE(fs::is_directory(root / "Warm"));
}

// A save that cannot be written names the preset's file, never the temporary one it wrote.
TEST_F(FolderStore, AFailedSaveNamesThePresetFile) {
    // A forked child limits its file size to 4 bytes and writes a 21-byte preset. It ignores
    // SIGXFSZ, because without that the signal would kill it instead of the write failing with an
    // error. The child sends the error text through a pipe and exits 0, and the limit never
    // touches the test process.
    ASSERT_TRUE(store.create_folder("Warm").ok());
    int said[2];
    ASSERT_EQ(::pipe(said), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A full disk, as a file size limit makes one.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4, 4};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::string why =
            store.save({"Glow", "Warm"}, "name = Glow\np0 = 0.5\n").error_message();
        (void)!::write(said[1], why.data(), why.size());
        ::_exit(0);
    }
    ::close(said[1]);
    // Bounds for a hang only: the save takes milliseconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::string why;
    // The parent's write end is already closed, so the read ends when the child's copy closes at
    // exit.
    EXPECT_TRUE(testing::read_until_closed(said[0], why, deadline));
    ::close(said[0]);
    const std::optional<int> ended = testing::wait_or_kill(child, deadline);
    ASSERT_TRUE(ended) << "the saving child did not end";
    EXPECT_EQ(testing::ending_of(*ended), "status 0");
    // The error names the preset's file, not the temporary one, and no temporary file is left in
    // Warm.
    EXPECT_EQ(why, (root / "Warm" / "Glow.preset").string() + ": File too large");
    EXPECT_EQ(files_in(root / "Warm"), Names{});
}

// Saves the path's stem as a root preset in its parent folder, giving the error text or an empty
// string; the trial helpers use it as their writer.
std::string save_in_its_folder(const fs::path& path, std::string_view bytes) {
    FolderPresetStore store{path.parent_path()};
    const auto saved = store.save({path.stem().string(), std::nullopt}, bytes);
    return saved.ok() ? "" : saved.error_message();
}

// A save that cannot finish names the preset's file and leaves the old preset and nothing
// else; killed, it leaves the old preset or the new one, whole.
TEST(FolderStoreTrouble, ASaveThatCannotFinishKeepsTheOldPreset) {
    // Each trouble runs in a fresh temporary folder over an existing Keep.preset. A trouble this
    // machine cannot make is collected and reported at the end rather than failing the test.
    const std::string old_text = "name = Keep\np0 = 0.5\n";
    const std::string new_text(100000, 'n');
    const std::pair<testing::WriteTrouble, const char*> cases[] = {
        {testing::WriteTrouble::read_only_folder, "Read-only file system"},
        {testing::WriteTrouble::full_disk, "No space left on device"},
        {testing::WriteTrouble::size_limit, "File too large"},
    };
    std::string skipped;
    for (const auto& [trouble, why] : cases) {
        SCOPED_TRACE(why);
        TempFolder temp;
        const testing::TrialOutcome got = testing::write_under(
            trouble, temp.path(), "Keep.preset", old_text, new_text, save_in_its_folder);
        if (!got.skipped.empty()) {
            skipped += std::string(" ") + why + ": " + got.skipped + ";";
            continue;
        }
        EXPECT_EQ(got.message, (temp.path() / "Keep.preset").string() + ": " + why);
        EXPECT_EQ(got.file, old_text);
        EXPECT_EQ(got.names, Names{"Keep.preset"});
    }
    TempFolder temp;
    // Kills saves of 1 MiB over the old text; strays are names starting with the store's temporary
    // prefix for Keep.preset and ending in .tmp.
    const testing::KillOutcome killed = testing::kill_while_writing(
        temp.path(), "Keep.preset", old_text, std::string(1 << 20, 'b'), save_in_its_folder,
        [](const std::string& n) {
            return n.starts_with(temporary_name_prefix("Keep.preset")) && n.ends_with(".tmp");
        });
    EXPECT_EQ(killed.failure, "");
    EXPECT_EQ(killed.torn, 0);
    EXPECT_GE(killed.caught_mid_write, 3) << killed.rounds << " rounds";
    EXPECT_EQ(killed.strays, Names{});
    // The skip comes after the kill trial, so the trial runs even when some troubles could not be
    // made.
    if (!skipped.empty()) GTEST_SKIP() << "cannot make the trouble:" << skipped;
}

// Folder names clash without regard to case and after trimming spaces. A file does not clash with
// a folder, and a folder may change its own case.
TEST_F(FolderStore, FolderNamesAreUniqueIgnoringCase) {
    ASSERT_TRUE(store.create_folder("Pads").ok());
    ASSERT_TRUE(store.create_folder("Keys").ok());
    write_file(root / "leads", "");  // a file, not a folder: no clash
    struct Case {
        const char* what;
        Result<void> (*run)(FolderPresetStore&);
        const char* error;  // none: allowed
    };
    const Case cases[] = {
        {"create", [](FolderPresetStore& s) { return s.create_folder("pads"); },
         "a folder called \"pads\" already exists"},
        {"create trimmed", [](FolderPresetStore& s) { return s.create_folder(" PADS "); },
         "a folder called \"PADS\" already exists"},
        {"rename onto another",
         [](FolderPresetStore& s) { return s.rename_folder("Keys", "pADs"); },
         "a folder called \"pADs\" already exists"},
        {"save making a folder",
         [](FolderPresetStore& s) {
             // A save that would create a folder checks the same rule.
             return s.save({"Soft", "PADS"}, "x");
         },
         "a folder called \"PADS\" already exists"},
        {"create beside a file", [](FolderPresetStore& s) { return s.create_folder("Leads"); },
         nullptr},
        {"own case change", [](FolderPresetStore& s) { return s.rename_folder("Keys", "KEYS"); },
         nullptr},
    };
    for (const Case& c : cases) {
        const Result<void> r = c.run(store);
        if (c.error)
            EXPECT_EQ(r.error_message(), c.error) << c.what;
        else
            EXPECT_TRUE(r.ok()) << c.what;
    }
    std::vector<std::string> folders;
    for (const FolderListing& l : store.list())
        if (l.folder) folders.push_back(*l.folder);
    // Leads was created beside the file leads, and Keys now shows as KEYS.
    EXPECT_EQ(folders, (std::vector<std::string>{"KEYS", "Leads", "Pads"}));

    // Folders that already clash on disk are listed as they are.
    fs::create_directory(root / "pads");
    folders.clear();
    for (const FolderListing& l : store.list())
        if (l.folder) folders.push_back(*l.folder);
    EXPECT_EQ(folders, (std::vector<std::string>{"KEYS", "Leads", "Pads", "pads"}));
    // and a change of case onto the other is refused, destroying nothing.
    write_file(root / "pads" / "Soft.preset", "soft");
    EXPECT_EQ(store.rename_folder("Pads", "pads").error_message(),
              "a folder called \"pads\" already exists");
    EXPECT_EQ(store.read({"Soft", "pads"}), "soft");
}

}  // namespace
}  // namespace fl
