// One contract, run against both stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "bw-test-support/temp_folder.hpp"
#include "folder_listing_print.hpp"
#include "frescoline/folder_preset_store.hpp"
#include "frescoline/memory_preset_store.hpp"

namespace fl {
namespace {

using testing::TempFolder;

// Each maker supplies a fresh store for each test.
struct MemoryStoreMaker {
    std::unique_ptr<PresetStore> make() { return std::make_unique<MemoryPresetStore>(); }
};

struct FolderStoreMaker {
    // temp is declared before root because root is built from temp.path() in member order.
    TempFolder temp;
    std::filesystem::path root = temp.path() / "Quillo Labs" / "Presets";
    std::unique_ptr<PresetStore> make() { return std::make_unique<FolderPresetStore>(root); }
    // What the store's folder holds, temporary files and folders included.
    std::vector<std::string> entries_on_disk() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(root))
            out.push_back(e.path().filename());
        // Sorted so comparisons don't depend on directory iteration order.
        std::sort(out.begin(), out.end());
        return out;
    }
};

// The shared handle must behave exactly like the store it holds.
struct SharedStoreMaker {
    std::unique_ptr<PresetStore> make() {
        return std::make_unique<SharedPresetStore>(std::make_unique<MemoryPresetStore>());
    }
};

template <typename Maker>
class PresetStoreContract : public ::testing::Test {
protected:
    // maker is declared before store so it is already constructed when store's initialiser calls
    // maker.make(); swapping the two would call make on an unconstructed maker.
    Maker maker;
    std::unique_ptr<PresetStore> store = maker.make();

    void save(const char* name, std::optional<std::string> folder = std::nullopt,
              std::string_view text = "name = x\n") {
        // Asserts success, so a failed save stops the test at once and shows the store's message.
        auto r = store->save(PresetRef{name, std::move(folder)}, text);
        ASSERT_TRUE(r.ok()) << r.error_message();
    }
    // A missing folder returns a one-entry sentinel list, so it can't pass for an empty folder.
    std::vector<std::string> names(std::optional<std::string> folder = std::nullopt) {
        for (const FolderListing& l : store->list())
            if (l.folder == folder) return l.names;
        return {"(no such folder)"};
    }
    // Folders in listing order, with the root first as nullopt.
    std::vector<std::optional<std::string>> folders() {
        std::vector<std::optional<std::string>> out;
        for (const FolderListing& l : store->list()) out.push_back(l.folder);
        return out;
    }
    static void expect_error(const Result<void>& r, const std::string& message) {
        ASSERT_FALSE(r.ok()) << "expected: " << message;
        EXPECT_EQ(r.error_message(), message);
    }
};

using Makers = ::testing::Types<MemoryStoreMaker, FolderStoreMaker, SharedStoreMaker>;
// Each TYPED_TEST below runs once against the memory, folder and shared stores.
TYPED_TEST_SUITE(PresetStoreContract, Makers);

using Folders = std::vector<std::optional<std::string>>;
using Names = std::vector<std::string>;

TYPED_TEST(PresetStoreContract, NewStoreListsOnlyAnEmptyRoot) {
    // A fresh store lists only the empty root and reports no status.
    EXPECT_EQ(this->store->list(), (std::vector<FolderListing>{{{}, std::nullopt}}));
    EXPECT_EQ(this->store->status(), std::nullopt);
}

TYPED_TEST(PresetStoreContract, SavesUnderTheTrimmedNameAndReplaces) {
    // Names are trimmed on save, and saving an existing name again replaces its text.
    this->save("  Slow Tide  ", std::nullopt, "one");
    EXPECT_EQ(this->names(), Names{"Slow Tide"});
    EXPECT_EQ(this->store->read({"Slow Tide", std::nullopt}), "one");
    EXPECT_TRUE(this->store->exists({"Slow Tide", std::nullopt}));
    EXPECT_FALSE(this->store->exists({"Slow", std::nullopt}));
    this->save("Slow Tide", std::nullopt, "two");
    EXPECT_EQ(this->store->read({"Slow Tide", std::nullopt}), "two");

    // Saving into a missing folder creates it, and the folder name is trimmed too; the same preset
    // name in the root stays absent.
    this->save("Pads", " Warm ", "warm");
    EXPECT_EQ(this->folders(), (Folders{std::nullopt, "Warm"}));
    EXPECT_EQ(this->store->read({"Pads", "Warm"}), "warm");
    EXPECT_EQ(this->store->read({"Pads", std::nullopt}), std::nullopt);
}

TYPED_TEST(PresetStoreContract, RefusesNamesThroughTheRules) {
    this->expect_error(this->store->save({"   ", std::nullopt}, "x"), "a preset needs a name");
    this->expect_error(this->store->save({"a/b", std::nullopt}, "x"),
                       "\"a/b\" can't be a preset name (no / \\ : or leading dot)");
    // The root-name check ignores case, so "uncategorised" is refused as a folder.
    this->expect_error(this->store->save({"ok", "uncategorised"}, "x"),
                       "\"uncategorised\" is the root's name; choose another");
    // When both parts are bad, the folder is reported.
    this->expect_error(this->store->save({"..", ".."}, "x"),
                       "\"..\" can't be a folder name (no / \\ : or leading dot)");
    this->expect_error(this->store->create_folder(" "), "a folder needs a name");
    // A path-like name just finds nothing.
    EXPECT_EQ(this->store->read({"..", std::nullopt}), std::nullopt);
    // None of the refused calls created a folder.
    EXPECT_EQ(this->folders(), Folders{std::nullopt});
}

TYPED_TEST(PresetStoreContract, SavesOnlyWhatItReadsBack) {
    this->save("Kept", std::nullopt, "name = Kept\n");
    // Each text fails UTF-8 validation; the explicit length 9 keeps the second string's embedded
    // NUL and the byte after it.
    const std::string refused[] = {"comment = caf\xe9\n", std::string("name = \0\xff", 9),
                                   "\xc0\xaf", "a\xed\xa0\x80", "\xf0\x9f\x8e"};
    for (const std::string& text : refused) {
        // The message uses the trimmed reference, so " New " in " Warm " shows as "Warm/New", and
        // the failed save must not create Warm.
        this->expect_error(this->store->save({"Kept", std::nullopt}, text),
                           "the text of \"Kept\" is not valid UTF-8");
        this->expect_error(this->store->save({" New ", " Warm "}, text),
                           "the text of \"Warm/New\" is not valid UTF-8");
        // The name rules come first, with their own message.
        this->expect_error(this->store->save({"a/b", std::nullopt}, text),
                           "\"a/b\" can't be a preset name (no / \\ : or leading dot)");
        EXPECT_EQ(this->store->list(), (std::vector<FolderListing>{{{"Kept"}, std::nullopt}}))
            << "no folder or preset made";
        EXPECT_EQ(this->store->read({"Kept", std::nullopt}), "name = Kept\n");
        // Only the folder maker has entries_on_disk, so the requires-check compiles this in for
        // that store alone. It shows no temporary was left behind and that a preset is stored as
        // "<name>.preset".
        if constexpr (requires { this->maker.entries_on_disk(); }) {
            EXPECT_EQ(this->maker.entries_on_disk(), Names{"Kept.preset"}) << "no temporary made";
        }
    }
    // Valid UTF-8 with an embedded NUL and CRLF is accepted and read back unchanged; the length 12
    // keeps the bytes after the NUL.
    const std::string nul("name = a\0b\r\n", 12);
    this->save("Kept", std::nullopt, nul);
    EXPECT_EQ(this->store->read({"Kept", std::nullopt}), nul);
}

TYPED_TEST(PresetStoreContract, ListsInNameOrder) {
    // Names sort ignoring case, an upper-case letter before its lower-case twin, and non-ASCII
    // after ASCII.
    for (const char* n : {"beta", "Alpha", "alpha", "\u00c9clair"}) this->save(n);
    for (const char* f : {"zed", "Bass", "apple"}) ASSERT_TRUE(this->store->create_folder(f).ok());
    this->save("b", "Bass");
    this->save("A", "Bass");
    EXPECT_EQ(this->names(), (Names{"Alpha", "alpha", "beta", "\u00c9clair"}));
    EXPECT_EQ(this->folders(), (Folders{std::nullopt, "apple", "Bass", "zed"}));
    EXPECT_EQ(this->names("Bass"), (Names{"A", "b"}));
    EXPECT_EQ(this->names("zed"), Names{});
}

TYPED_TEST(PresetStoreContract, NewFolderTakesTheFirstFreeName) {
    // "new folder" still counts as taken ignoring case, and "New Folder 2" is taken, so the next
    // call gets "New Folder 3".
    auto first = this->store->new_folder();
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(*first, "New Folder");
    ASSERT_TRUE(this->store->rename_folder("New Folder", "new folder").ok());
    ASSERT_TRUE(this->store->create_folder("New Folder 2").ok());
    auto third = this->store->new_folder();
    ASSERT_TRUE(third.ok());
    EXPECT_EQ(*third, "New Folder 3");
    EXPECT_EQ(this->folders(),
              (Folders{std::nullopt, "new folder", "New Folder 2", "New Folder 3"}));
}

TYPED_TEST(PresetStoreContract, CreatesRenamesAndDeletesFolders) {
    // Creation trims the name, and a second folder with the same name is refused.
    ASSERT_TRUE(this->store->create_folder(" Warm ").ok());
    this->expect_error(this->store->create_folder("Warm"),
                       "a folder called \"Warm\" already exists");
    this->save("Pad", "Warm", "pad");
    // Renaming to the same name succeeds; a rename trims the new name and carries the folder's
    // presets along.
    EXPECT_TRUE(this->store->rename_folder("Warm", "Warm").ok());
    ASSERT_TRUE(this->store->rename_folder("Warm", "  Cold").ok());
    EXPECT_EQ(this->folders(), (Folders{std::nullopt, "Cold"}));
    EXPECT_EQ(this->store->read({"Pad", "Cold"}), "pad");
    this->expect_error(this->store->rename_folder("Cold", "Uncategorised"),
                       "\"Uncategorised\" is the root's name; choose another");
    this->expect_error(this->store->rename_folder("Nope", "Other"), "no folder \"Nope\"");
    ASSERT_TRUE(this->store->create_folder("Other").ok());
    this->expect_error(this->store->rename_folder("Cold", "Other"),
                       "a folder called \"Other\" already exists");

    // Deleting a folder also deletes the presets inside it.
    this->expect_error(this->store->delete_folder("Gone"), "no folder \"Gone\"");
    ASSERT_TRUE(this->store->delete_folder("Cold").ok());
    EXPECT_EQ(this->folders(), (Folders{std::nullopt, "Other"}));
    EXPECT_FALSE(this->store->exists({"Pad", "Cold"}));
}

TYPED_TEST(PresetStoreContract, NoFolderNameRemovesOrMovesTheRoot) {
    this->save("Keep");
    ASSERT_TRUE(this->store->create_folder("Sub").ok());
    // Empty, dot and parent-path names, a blank name and the root's name are refused for both
    // delete and rename, and the checks after the loop show the root and Sub untouched.
    for (const char* name : {"", ".", "./", "Sub/..", "..", " ", "Uncategorised"}) {
        EXPECT_FALSE(this->store->delete_folder(name).ok()) << '"' << name << '"';
        EXPECT_FALSE(this->store->rename_folder(name, "Moved").ok()) << '"' << name << '"';
    }
    EXPECT_EQ(this->names(), Names{"Keep"});
    EXPECT_EQ(this->folders(), (Folders{std::nullopt, "Sub"}));
}

TYPED_TEST(PresetStoreContract, DeletingTheLastPresetKeepsItsFolder) {
    this->save("Only", "Warm");
    ASSERT_TRUE(this->store->delete_preset({"Only", "Warm"}).ok());
    // The folder stays after its last preset is deleted; errors show the reference as "Warm/Only",
    // or "Only" at the root.
    EXPECT_EQ(this->folders(), (Folders{std::nullopt, "Warm"}));
    EXPECT_EQ(this->names("Warm"), Names{});
    this->expect_error(this->store->delete_preset({"Only", "Warm"}), "no preset \"Warm/Only\"");
    this->expect_error(this->store->delete_preset({"Only", std::nullopt}), "no preset \"Only\"");
}

TYPED_TEST(PresetStoreContract, RenamesAndMovesPresets) {
    this->save("a", std::nullopt, "text a");
    this->save("b", std::nullopt, "text b");
    ASSERT_TRUE(this->store->create_folder("Warm").ok());

    // Renaming to the current name or moving to the current folder succeeds without change.
    EXPECT_TRUE(this->store->rename({"a", std::nullopt}, "a").ok());
    EXPECT_TRUE(this->store->move_to({"a", std::nullopt}, std::nullopt).ok());
    this->expect_error(this->store->rename({"a", std::nullopt}, "b"),
                       "a preset called \"b\" already exists");
    this->expect_error(this->store->rename({"zz", std::nullopt}, "c"), "no preset \"zz\"");
    this->expect_error(this->store->rename({"a", std::nullopt}, " "), "a preset needs a name");
    EXPECT_EQ(this->names(), (Names{"a", "b"}));

    // The new name is trimmed, and the text moves with it.
    ASSERT_TRUE(this->store->rename({"a", std::nullopt}, " c ").ok());
    EXPECT_EQ(this->names(), (Names{"b", "c"}));
    EXPECT_EQ(this->store->read({"c", std::nullopt}), "text a");

    // The target folder is trimmed too; a clash is reported with its folder, and the root's name
    // is refused as a target.
    ASSERT_TRUE(this->store->move_to({"c", std::nullopt}, " Warm").ok());
    EXPECT_EQ(this->names(), Names{"b"});
    EXPECT_EQ(this->names("Warm"), Names{"c"});
    this->save("b", "Warm", "other b");
    this->expect_error(this->store->move_to({"b", std::nullopt}, "Warm"),
                       "a preset called \"Warm/b\" already exists");
    this->expect_error(this->store->move_to({"b", std::nullopt}, "uncategorised"),
                       "\"uncategorised\" is the root's name; choose another");
    // Moving back to the root keeps the text and leaves the root's other preset alone.
    ASSERT_TRUE(this->store->move_to({"c", "Warm"}, std::nullopt).ok());
    EXPECT_EQ(this->store->read({"c", std::nullopt}), "text a");
    EXPECT_EQ(this->store->read({"b", std::nullopt}), "text b");
}

TYPED_TEST(PresetStoreContract, ChangeOfLetterCaseAloneRenames) {
    // A rename that changes only letter case is allowed for presets and folders alike.
    this->save("bass", std::nullopt, "low");
    ASSERT_TRUE(this->store->rename({"bass", std::nullopt}, "Bass").ok());
    EXPECT_EQ(this->names(), Names{"Bass"});
    EXPECT_EQ(this->store->read({"Bass", std::nullopt}), "low");
    ASSERT_TRUE(this->store->create_folder("Warm").ok());
    ASSERT_TRUE(this->store->rename_folder("Warm", "warm").ok());
    EXPECT_EQ(this->folders(), (Folders{std::nullopt, "warm"}));
}

TYPED_TEST(PresetStoreContract, ChangeOfLetterCaseNeverDestroysAnotherPreset) {
    // Preset names that differ only in case can coexist, so renaming one onto the other is refused
    // and both texts stay intact.
    this->save("bass", std::nullopt, "lower");
    this->save("Bass", std::nullopt, "upper");
    this->expect_error(this->store->rename({"bass", std::nullopt}, "Bass"),
                       "a preset called \"Bass\" already exists");
    EXPECT_EQ(this->store->read({"Bass", std::nullopt}), "upper");
    EXPECT_EQ(this->store->read({"bass", std::nullopt}), "lower");
    // Folder names are unique ignoring case.
    ASSERT_TRUE(this->store->create_folder("Warm").ok());
    ASSERT_TRUE(this->store->create_folder("Cold").ok());
    this->save("in warm", "Warm");
    this->expect_error(this->store->create_folder("warm"),
                       "a folder called \"warm\" already exists");
    this->expect_error(this->store->rename_folder("Cold", "WARM"),
                       "a folder called \"WARM\" already exists");
    EXPECT_EQ(this->folders(), (Folders{std::nullopt, "Cold", "Warm"}));
    EXPECT_EQ(this->names("Warm"), Names{"in warm"});
}

TYPED_TEST(PresetStoreContract, EntriesListFactoryThenUserPresets) {
    // Factory presets come first in the given order, each row named by its second field and placed
    // by its first; root presets follow as Uncategorised, then each folder's presets.
    const FactoryPreset factory[] = {{"Bass", "Low", "t"}, {"Pad", "Wide", "t"}};
    this->save("Root one");
    this->save("In folder", "Warm");
    const auto rows = collect_preset_entries(factory, this->store->list());
    const std::vector<PresetRow> expected = {
        {"Low", {PresetPlace::Factory{"Bass"}}},
        {"Wide", {PresetPlace::Factory{"Pad"}}},
        {"Root one", {PresetPlace::Uncategorised{}}},
        {"In folder", {PresetPlace::Folder{"Warm"}}},
    };
    EXPECT_EQ(rows, expected);
}

TEST(PresetNameRules, TrimOrRefuseWithTheirMessages) {
    struct Case {
        const char* text;
        const char* preset;  // result or message of the preset rule
        const char* folder;  // of the folder rule
    };
    // Trimming also strips Unicode spaces such as the no-break and ideographic spaces. Dots inside
    // a name are fine, but a control character inside it or a byte that isn't valid UTF-8 is
    // refused. The root-name rule applies only to folders, ignores case, and lets the "z" spelling
    // through.
    const Case cases[] = {
        {"  Slow Tide  ", "Slow Tide", "Slow Tide"},
        {"a.b", "a.b", "a.b"},
        {"v1.2", "v1.2", "v1.2"},
        {"\u00a0Pad\u3000", "Pad", "Pad"},
        {"", "a preset needs a name", "a folder needs a name"},
        {" \t\n", "a preset needs a name", "a folder needs a name"},
        {".hidden", "\".hidden\" can't be a preset name (no / \\ : or leading dot)",
         "\".hidden\" can't be a folder name (no / \\ : or leading dot)"},
        {" .x", "\".x\" can't be a preset name (no / \\ : or leading dot)",
         "\".x\" can't be a folder name (no / \\ : or leading dot)"},
        {"a/b", "\"a/b\" can't be a preset name (no / \\ : or leading dot)",
         "\"a/b\" can't be a folder name (no / \\ : or leading dot)"},
        {"a:b", "\"a:b\" can't be a preset name (no / \\ : or leading dot)",
         "\"a:b\" can't be a folder name (no / \\ : or leading dot)"},
        {"a\\b", "\"a\\b\" can't be a preset name (no / \\ : or leading dot)",
         "\"a\\b\" can't be a folder name (no / \\ : or leading dot)"},
        {"a\tb", "\"a\tb\" can't be a preset name (no / \\ : or leading dot)",
         "\"a\tb\" can't be a folder name (no / \\ : or leading dot)"},
        {"a\u0085b", "\"a\u0085b\" can't be a preset name (no / \\ : or leading dot)",
         "\"a\u0085b\" can't be a folder name (no / \\ : or leading dot)"},
        {"a\x7f", "\"a\x7f\" can't be a preset name (no / \\ : or leading dot)",
         "\"a\x7f\" can't be a folder name (no / \\ : or leading dot)"},
        {"caf\xe9", "\"caf\xe9\" can't be a preset name (no / \\ : or leading dot)",
         "\"caf\xe9\" can't be a folder name (no / \\ : or leading dot)"},
        {"preset/x", "\"preset/x\" can't be a preset name (no / \\ : or leading dot)",
         "\"folder/x\" can't be a folder name (no / \\ : or leading dot)"},
        {"uncategorised", "uncategorised", "\"uncategorised\" is the root's name; choose another"},
        {" UNCATEGORISED ", "UNCATEGORISED",
         "\"UNCATEGORISED\" is the root's name; choose another"},
        {"Uncategorized", "Uncategorized", "Uncategorized"},
    };
    // Turns a result into its value or its error message so both columns compare as text.
    auto text = [](const Result<std::string>& r) { return r.ok() ? *r : r.error_message(); };
    for (const Case& c : cases) {
        EXPECT_EQ(text(check_preset_name(c.text)), c.preset) << c.text;
        EXPECT_EQ(text(check_folder_name(c.text)), c.folder) << c.text;
    }
}

TEST(PresetNameRules, PresetRefChecksTheFolderFirst) {
    // The folder " Warm " passes, so the name's error is the one reported.
    auto r = PresetRef{"/bad", "  Warm "}.check();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error_message(), "\"/bad\" can't be a preset name (no / \\ : or leading dot)");
    auto both = PresetRef{"/bad", "."}.check();
    EXPECT_EQ(both.error_message(), "\".\" can't be a folder name (no / \\ : or leading dot)");
    // check returns a trimmed copy; shown joins folder and name with a slash and omits the folder
    // at the root.
    auto good = PresetRef{" Pad ", " Warm "}.check();
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, (PresetRef{"Pad", "Warm"}));
    EXPECT_EQ(good->shown(), "Warm/Pad");
    EXPECT_EQ((PresetRef{"Pad", std::nullopt}).shown(), "Pad");
}

TEST(PresetNameRules, PresetFilesByExtension) {
    // The extension check ignores case and accepts ".preset" and ".presetbank". A bare ".preset"
    // counts, but only the last extension matters, so ".preset.tmp" does not.
    for (const char* yes : {"Bass.PRESET", "x.presetbank", ".preset", "\u00c9.Preset"})
        EXPECT_TRUE(is_preset_file(yes)) << yes;
    for (const char* no : {"preset", "x.preset.tmp", "x.bank", "x.presets", ""})
        EXPECT_FALSE(is_preset_file(no)) << no;
}

TEST(PresetNameRules, NameOrderIsTotal) {
    std::vector<std::string> names = {"beta", "Alpha", "\u00c9clair", "alpha", "B", "b"};
    // Upper case before lower case on otherwise equal names makes the order total: "A" sorts
    // before "a", and a name is never less than itself.
    sort_names(names);
    EXPECT_EQ(names, (Names{"Alpha", "alpha", "B", "b", "beta", "\u00c9clair"}));
    EXPECT_TRUE(name_less("A", "a"));
    EXPECT_FALSE(name_less("a", "A"));
    EXPECT_FALSE(name_less("a", "a"));
}

TEST(SharedPresetStoreDeathTest, ConflictingAccessStops) {
    SharedPresetStore shared(std::make_unique<MemoryPresetStore>());
    // The copy is built from the same cell, so both handles reach one store, and a save through
    // copy is read through shared.
    SharedPresetStore copy(shared.cell());
    ASSERT_TRUE(copy.save({"x", std::nullopt}, "t").ok());
    EXPECT_EQ(shared.read({"x", std::nullopt}), "t");
    // While a borrow of the cell is held, another call that borrows it aborts with "already
    // borrowed" instead of running alongside.
    EXPECT_DEATH(
        {
            auto held = shared.cell().borrow();
            (void)copy.save({"y", std::nullopt}, "t");
        },
        "already borrowed");
}

}  // namespace
}  // namespace fl
