/*
 * Exercises the preset library text format end to end. It covers spotting the header, reading a
 * library into folders, keys and preset bodies with positioned errors, writing a store out in a
 * fixed layout, and importing a parsed library into a store. An import runs read_library first and
 * then import_library, whose report feeds import_summary. The round-trip test chains write, read,
 * import and write again to show nothing is lost between a memory store and a folder store.
 * Helpers the import relies on (unique names, folder lookup) and preset_from_model are checked
 * directly.
 */
#include "frescoline/preset_library.hpp"

#include <gtest/gtest.h>

#include "bw-test-support/temp_folder.hpp"
#include "folder_listing_print.hpp"
#include "frescoline/folder_preset_store.hpp"
#include "frescoline/memory_preset_store.hpp"
#include "preset_test_specs.hpp"

namespace fl {
namespace {

using Names = std::vector<std::string>;

// Builds a minimal well-formed preset body (header, format, name and one value) so import tests
// can compare stored text exactly.
std::string preset_text(const std::string& name) {
    return "# frescoline preset\nformat = 1\nname = " + name + "\np0 = 0.5  # Amp Attack\n";
}

TEST(PresetLibrary, TellsALibraryFromOtherTexts) {
    // Blank lines and surrounding whitespace, including a trailing CR, are allowed around the
    // header, but it must be the first non-blank line: the last case puts it second and is
    // refused.
    EXPECT_TRUE(is_preset_library("\n\n  # frescoline preset library  \r\nlibrary = 1\n"));
    EXPECT_TRUE(is_preset_library("# frescoline preset library"));
    EXPECT_FALSE(is_preset_library("# frescoline preset\nname = x\n"));
    EXPECT_FALSE(is_preset_library(""));
    EXPECT_FALSE(is_preset_library(" \r\n\t\n"));
    EXPECT_FALSE(is_preset_library("library = 1\n# frescoline preset library\n"));
}

TEST(PresetLibrary, ReaderErrorsNameTheirLine) {
    const std::string head = "# frescoline preset library\n";
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"# frescoline preset\nname = x\n",
         "not a preset library (its first line isn't \"# frescoline preset library\")"},
        {"", "not a preset library (its first line isn't \"# frescoline preset library\")"},
        {head, "no `library = ...` line"},
        {head + "product = X\n[Pads/]\n", "no `library = ...` line"},
        {head + "library = 2\n",
         "line 2: preset library version \"2\" is not supported (this build reads version 1)"},
        {head + "\nlibrary =\n",
         "line 3: preset library version \"\" is not supported (this build reads version 1)"},
        {head + "library = -1\n",
         "line 2: preset library version \"-1\" is not supported (this build reads version 1)"},
        {head + "library = 1.0\n",
         "line 2: preset library version \"1.0\" is not supported (this build reads version 1)"},
        {head + "library = 4294967297\n",
         "line 2: preset library version \"4294967297\" is not supported (this build reads "
         "version 1)"},
        {head + "format = 1\n",
         "line 2: expected `library = 1` or a `[folder/name]` section, found \"format = 1\""},
        {head + "library = 1\r\n\r\n  just text  # note\r\n",
         "line 4: expected `library = 1` or a `[folder/name]` section, found \"just text\""},
        {head + "library = 1\n  [Tide]\n",
         "line 3: expected `library = 1` or a `[folder/name]` section, found \"[Tide]\""},
    };
    for (const Case& c : cases) {
        auto lib = read_library(c.text);
        ASSERT_FALSE(lib.ok()) << c.text;
        EXPECT_EQ(lib.error_message(), c.message) << c.text;
    }
}

TEST(PresetLibrary, ReadsFoldersKeysAndBodies) {
    // "+1" is accepted as version 1, and "01" appearing again after a folder section doesn't fail
    // the parse. Keys before the first section set product and version with "# note" stripped;
    // CRLF endings become LF and spaces after a section header are ignored.
    auto lib = read_library(
        "# frescoline preset library\r\n"
        "library = +1\r\n"
        "\r\n"
        "product = X  # note\r\n"
        "version = 0.1.7\r\n"
        "[Sketches/]\r\n"
        "library = 01\r\n"
        "[/]\r\n"
        "[]\r\n"
        "[Pads/Slow Tide]   \r\n"
        "\r\n"
        "name = Slow Tide\r\n"
        "   \r\n"
        "p0 = 1\r\n"
        "\r\n"
        "\r\n"
        "[a/b/c]\n"
        "name = c\n"
        "[Tide]\n"
        "[Empty]\n");
    ASSERT_TRUE(lib.ok()) << lib.error_message();
    EXPECT_EQ(lib->product, "X");
    EXPECT_EQ(lib->version, "0.1.7");
    // "[Sketches/]" and "[/]" each declare a folder, the latter with an empty name, while "[]"
    // yields neither a folder nor a preset.
    EXPECT_EQ(lib->folders, (Names{"Sketches", ""}));
    ASSERT_EQ(lib->presets.size(), 4u);
    EXPECT_EQ(lib->presets[0].ref, (PresetRef{"Slow Tide", "Pads"}));
    // Blank lines right after the section header and at the end of a body are dropped, but a
    // whitespace-only line between keys is kept as written.
    EXPECT_EQ(lib->presets[0].text, "name = Slow Tide\n   \np0 = 1\n");
    // A section splits at its first slash, so "[a/b/c]" becomes folder "a" and name "b/c"; reading
    // doesn't refuse that name, import does.
    EXPECT_EQ(lib->presets[1].ref, (PresetRef{"b/c", "a"}));
    EXPECT_EQ(lib->presets[1].text, "name = c\n");
    // A section with no slash lands in the root, and a body with no lines still comes back as
    // "\n".
    EXPECT_EQ(lib->presets[2].ref, (PresetRef{"Tide", std::nullopt}));
    EXPECT_EQ(lib->presets[2].text, "\n");
    EXPECT_EQ(lib->presets[3].ref, (PresetRef{"Empty", std::nullopt}));

    // A library holding only its two header lines parses to no folders, no presets and no product.
    auto bare = read_library("# frescoline preset library\nlibrary = 1\n");
    ASSERT_TRUE(bare.ok());
    EXPECT_TRUE(bare->folders.empty());
    EXPECT_TRUE(bare->presets.empty());
    EXPECT_FALSE(bare->product.has_value());
}

TEST(PresetLibrary, WritesTheDocumentedLayout) {
    MemoryPresetStore store;
    ASSERT_TRUE(store.create_folder("Sketches").ok());
    ASSERT_TRUE(
        store.save({"Slow Tide", "Pads"}, "# frescoline preset\nname = Slow Tide\n \n").ok());
    ASSERT_TRUE(store.save({"Gristle", std::nullopt}, "name = Gristle\n").ok());
    // Layout: the header, a blank line, product lines when given, then one section per preset
    // separated by blank lines, root presets before folders. A folder with no presets becomes a
    // bare "[Sketches/]" section, and the trailing whitespace-only line of the Pads text is
    // dropped. count counts presets only, so it stays 2.
    const LibraryText lib = write_library(store, ProductInfo{"Brindlewax", "0.1.7"});
    EXPECT_EQ(lib.count, 2u);
    EXPECT_EQ(lib.text,
              "# frescoline preset library\n"
              "library = 1\n"
              "\n"
              "product = Brindlewax\n"
              "version = 0.1.7\n"
              "\n"
              "[Gristle]\n"
              "name = Gristle\n"
              "\n"
              "[Pads/Slow Tide]\n"
              "# frescoline preset\n"
              "name = Slow Tide\n"
              "\n"
              "[Sketches/]\n");
    // With an empty store and no product info only the two header lines are written, with no blank
    // line after them.
    EXPECT_EQ(write_library(MemoryPresetStore{}, std::nullopt).text,
              "# frescoline preset library\nlibrary = 1\n");
}

TEST(PresetLibrary, WriteThenImportRoundTripsBetweenStores) {
    MemoryPresetStore source;
    ASSERT_TRUE(source.create_folder("Empty").ok());
    // The root preset is saved with two extra newlines, which the import below is expected to
    // store without.
    ASSERT_TRUE(source.save({"Root", std::nullopt}, preset_text("Root") + "\n\n").ok());
    ASSERT_TRUE(source.save({"Deep", "Pads"}, preset_text("Deep")).ok());
    ASSERT_TRUE(source.save({"Wide", "Pads"}, preset_text("Wide")).ok());

    testing::TempFolder temp;
    // The target is a folder-backed store inside a temp folder, so the round trip also crosses
    // from memory to disk.
    FolderPresetStore target(temp.path() / "Presets");
    auto lib = read_library(write_library(source, ProductInfo{"Brindlewax", "0.1.7"}).text);
    ASSERT_TRUE(lib.ok()) << lib.error_message();
    const ImportReport report = import_library(target, *lib, ProductInfo{"Brindlewax", "0.1.7"});
    EXPECT_TRUE(report.skipped.empty());
    EXPECT_EQ(report.imported, 3u);
    EXPECT_EQ(report.changed_names, 0u);
    // The empty folder survives as a folder section, so both listings match.
    EXPECT_EQ(target.list(), source.list());
    EXPECT_EQ(target.read({"Root", std::nullopt}), preset_text("Root"));
    EXPECT_EQ(target.read({"Wide", "Pads"}), preset_text("Wide"));
    // Writing the target back out matches the source exactly, so write, read and import together
    // lose nothing.
    EXPECT_EQ(write_library(target, std::nullopt).text, write_library(source, std::nullopt).text);
}

TEST(PresetLibrary, ImportRenamesClashesMergesFoldersAndSkipsBadEntries) {
    MemoryPresetStore store;
    ASSERT_TRUE(store.save({"lead", "Pads"}, preset_text("lead")).ok());
    ASSERT_TRUE(store.save({"Lead 2", "Pads"}, preset_text("Lead 2")).ok());
    // Names clash in different letter case: "pads" and "PADS" both match the existing Pads folder,
    // and both "Lead" sections meet "lead" and "Lead 2" already in it.
    const std::string lib_text =
        "# frescoline preset library\nlibrary = 1\n"
        "[pads/]\n[Uncategorised/]\n[New/]\n"
        "[PADS/Lead]\n" +
        preset_text("Lead") + "[PADS/Lead]\n" + preset_text("Lead again") + "[Sketches/ ]\n" +
        preset_text("x") + "[a/b/c]\n" + preset_text("c") +
        "[Broken]\nname = x\np1 = abc\n"
        "[Other]\nproduct = Else\nname = o\n"
        "[Old]\nversion = 0.2.0\nname = o\n"
        "[Caf\xc3\xa9]\nname = Caf\xc3\xa9\ncomment = caf\xe9\n"
        "[ Fine ]\n" +
        preset_text("Fine");
    auto lib = read_library(lib_text);
    ASSERT_TRUE(lib.ok()) << lib.error_message();
    const ImportReport report = import_library(store, *lib, ProductInfo{"Brindlewax", "0.1.7"});

    // Only the two Lead sections and " Fine " (trimmed to "Fine") import. Each Lead is renamed:
    // first to "Lead 3" because "Lead 2" is taken, then to "Lead 4".
    EXPECT_EQ(report.imported, 3u);
    EXPECT_EQ(report.changed_names, 2u);
    const Names skipped = {
        "folder \u201cUncategorised\u201d: \"Uncategorised\" is the root's name; choose another",
        "\u201cSketches/ \u201d: a preset needs a name",
        "\u201ca/b/c\u201d: \"b/c\" can't be a preset name (no / \\ : or leading dot)",
        "\u201cBroken\u201d: line 2: \"abc\" is not a number",
        "\u201cOther\u201d: it is a preset for Else, not Brindlewax",
        "\u201cOld\u201d: it was made by Brindlewax 0.2.0; this is 0.1.7, which reads 0.1.x",
        "\u201cCaf\u00e9\u201d: line 2: the text is not valid UTF-8",
    };
    EXPECT_EQ(report.skipped, skipped);
    // An existing folder keeps its own spelling ("Pads", not "pads" or "PADS"), and the library's
    // empty "New" folder is created.
    const std::vector<FolderListing> expected = {
        {{"Fine"}, std::nullopt},
        {{}, "New"},
        {{"lead", "Lead 2", "Lead 3", "Lead 4"}, "Pads"},
    };
    EXPECT_EQ(store.list(), expected);
    EXPECT_EQ(store.read({"Lead 3", "Pads"}), preset_text("Lead"));
    EXPECT_EQ(store.read({"Lead 4", "Pads"}), preset_text("Lead again"));
    // After the renamed and skipped counts, the summary quotes only the first skip, here the
    // folder one.
    EXPECT_EQ(import_summary(report),
              "Imported 3 presets (2 renamed, 7 skipped: folder \u201cUncategorised\u201d: "
              "\"Uncategorised\" is the root's name; choose another)");
}

TEST(PresetLibrary, ImportWithoutProductInfoTakesEveryParsingPreset) {
    MemoryPresetStore store;
    auto lib = read_library(
        "# frescoline preset library\nlibrary = 1\n[Other]\nproduct = Else\nname = o\n");
    ASSERT_TRUE(lib.ok());
    // With no product info the product check is not made, so a preset marked for another product
    // still imports.
    const ImportReport report = import_library(store, *lib, std::nullopt);
    EXPECT_EQ(report.imported, 1u);
    EXPECT_TRUE(store.exists({"Other", std::nullopt}));
}

TEST(PresetLibrary, SummaryCountsAndShowsTheFirstSkip) {
    struct Case {
        ImportReport report;
        const char* text;
    };
    // ImportReport initialises as {skipped, imported, changed_names}. "preset" is singular only
    // for 1, the bracket appears only when something was renamed or skipped (renamed listed
    // first), and only the first skip message is quoted.
    const Case cases[] = {
        {{{}, 1, 0}, "Imported 1 preset"},
        {{{}, 0, 0}, "Imported 0 presets"},
        {{{}, 12, 0}, "Imported 12 presets"},
        {{{}, 3, 1}, "Imported 3 presets (1 renamed)"},
        {{{"\u201cSketches/ \u201d: a preset needs a name"}, 4, 1},
         "Imported 4 presets (1 renamed, 1 skipped: \u201cSketches/ \u201d: a preset needs a "
         "name)"},
        {{{"first", "second", "third"}, 1, 0}, "Imported 1 preset (3 skipped: first)"},
    };
    for (const Case& c : cases) EXPECT_EQ(import_summary(c.report), c.text);
}

TEST(PresetLibrary, UniqueNamesAndFolderLookup) {
    // Existing names are passed in lower case and matched against the candidate ignoring case.
    // With 2 no name comes back because "slow tide 2" is taken; with 3 the result is "Slow Tide
    // 3".
    const Names lower = {"slow tide", "slow tide 2"};
    EXPECT_EQ(unique_preset_name(lower, "Slow Tide", 2), std::nullopt);
    EXPECT_EQ(unique_preset_name(lower, "Slow Tide", 3), "Slow Tide 3");

    MemoryPresetStore store;
    // Entry 0 stands for the root (nullopt folder); lookups return an index into this vector.
    std::vector<FolderEntry> entries = {{std::nullopt, {}}, {"Pads", {}}};
    EXPECT_EQ(*find_or_create_folder(store, entries, std::nullopt), 0u);
    // The name is trimmed and matched ignoring case, so " pADS " finds entry 1 without touching
    // the store.
    EXPECT_EQ(*find_or_create_folder(store, entries, " pADS "), 1u);
    // An unknown folder is appended as entry 2 and also created in the store; "Pads" lives only in
    // entries, so the store never lists it.
    EXPECT_EQ(*find_or_create_folder(store, entries, "Keys"), 2u);
    EXPECT_EQ(store.list().size(), 2u);  // the root and the new "Keys"
    // A bad name comes back as an error result instead of an index.
    EXPECT_EQ(find_or_create_folder(store, entries, ".x").error_message(),
              "\".x\" can't be a folder name (no / \\ : or leading dot)");
}

TEST(PresetLibrary, PresetFromModelPairsIdsWithValues) {
    const float values[] = {0.5f, 2.0f, 1.0f};
    // Each value is paired with the id of the spec at the same position; ids 0, 12 and 15 show ids
    // need not be consecutive. No metadata field is filled in.
    const Preset p = preset_from_model("Now", testing::TEST_SPECS, values);
    EXPECT_EQ(p.name, "Now");
    EXPECT_EQ(p.values, (std::vector<PresetValue>{{0, 0.5f}, {12, 2.0f}, {15, 1.0f}}));
    EXPECT_FALSE(p.product || p.version || p.category || p.author || p.comment);
}

}  // namespace
}  // namespace fl
