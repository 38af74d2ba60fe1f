/*
 * Tests the pure functions that turn factory presets and user folder listings into browser rows.
 * Folder rows list each factory category once under a header, then the user folders and a closing
 * "+ New Folder" row. Preset labels gain their place only while searching. The filter matches
 * names in every place while a query is set, lower-casing with the full Unicode mapping. Folder
 * lookups and move-target labels are covered last. FACTORY and LISTING are the shared inputs for
 * most cases.
 */
#include "frescoline/browser_rows.hpp"

#include <gtest/gtest.h>

#include "frescoline-base/unicode.hpp"

namespace fl {
namespace {

using Strings = std::vector<std::string>;

// "Bass" appears twice here, so the folder rows prove that a category is listed only once, in
// first-seen order.
const FactoryPreset FACTORY[] = {
    {"Bass", "Deep", ""},
    {"Pad", "Glass Choir", ""},
    {"Bass", "Sub", ""},
};

// The listing with no folder name becomes the "Uncategorised" row. "Empty" has no presets but
// still gets a folder row.
const std::vector<FolderListing> LISTING = {
    {{"Alpha"}, std::nullopt},
    {{"Deep Space", "Warm"}, "Pads"},
    {{}, "Empty"},
};

// Collects each row's visible label, header rows and the three-space indent of entries included.
Strings labels(const std::vector<FolderRow>& rows) {
    Strings out;
    for (const FolderRow& r : rows) out.push_back(r.label());
    return out;
}

Strings names(const std::vector<PresetRow>& rows) {
    Strings out;
    for (const PresetRow& r : rows) out.push_back(r.name);
    return out;
}

// Expected indices: 0 FACTORY, 1 Bass, 2 Pad, 3 USER, 4 Uncategorised, 5 Pads, 6 Empty, 7 "+ New
// Folder".
TEST(BrowserRows, FolderRowsListCategoriesOnceThenUserFolders) {
    EXPECT_EQ(labels(folder_rows(LISTING, FACTORY)),
              (Strings{"FACTORY", "   Bass", "   Pad", "USER", "   Uncategorised", "   Pads",
                       "   Empty", "   + New Folder"}));
    // Without factory presets there is no factory header.
    EXPECT_EQ(labels(folder_rows({{{}, std::nullopt}}, {})),
              (Strings{"USER", "   Uncategorised", "   + New Folder"}));

    const auto rows = folder_rows(LISTING, FACTORY);
    EXPECT_EQ(rows[1], (FolderRow{FolderRow::Place{{PresetPlace::Factory{"Bass"}}}}));
    EXPECT_EQ(*rows[5].user_folder(), "Pads");
    // The uncategorised row is a user place but has no folder name, so user_folder() gives null.
    EXPECT_EQ(rows[4].user_folder(), nullptr);
    // Header rows carry no place.
    EXPECT_EQ(rows[0].place(), nullptr);
}

// While searching, the label is the name, a wide separator, then "Factory" or "User" and the
// category or folder.
TEST(BrowserRows, PresetLabelsCarryThePlaceWhileSearching) {
    const PresetRow factory{"Deep", {PresetPlace::Factory{"Bass"}}};
    const PresetRow folder{"Warm", {PresetPlace::Folder{"Pads"}}};
    const PresetRow root{"Alpha", {PresetPlace::Uncategorised{}}};
    EXPECT_EQ(preset_row_label(folder, false), "Warm");
    EXPECT_EQ(preset_row_label(factory, true), "Deep  ·  Factory · Bass");
    EXPECT_EQ(preset_row_label(folder, true), "Warm  ·  User · Pads");
    EXPECT_EQ(preset_row_label(root, true), "Alpha  ·  User · Uncategorised");
}

TEST(BrowserRows, SearchFindsNamesInEveryFolderIgnoringCase) {
    // Factory entries come first in FACTORY order, then the user listings in order, as the "s"
    // case shows.
    const auto all = collect_preset_entries(FACTORY, LISTING);
    const PresetPlace pads{PresetPlace::Folder{"Pads"}};
    const PresetPlace bass{PresetPlace::Factory{"Bass"}};

    struct Case {
        std::string query;
        PresetPlace selected;
        Strings shown;
    };
    // An empty query keeps only the selected place. A non-blank query is trimmed and matched
    // case-insensitively in every place: "  DEEP " finds Deep (Bass) and Deep Space
    // (uncategorised), though Pads is selected.
    const Case cases[] = {
        {"", pads, {"Deep Space", "Warm"}},
        {"", bass, {"Deep", "Sub"}},
        {"  DEEP ", pads, {"Deep", "Deep Space"}},
        {"s", bass, {"Glass Choir", "Sub", "Deep Space"}},
        {"   ", bass, {"Deep", "Sub"}},  // white space only filters by folder
        {"zzz", bass, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(filter_preset_rows(all, c.query, c.selected)), c.shown) << c.query;
}

TEST(BrowserRows, LowerCaseFollowsTheFullUnicodeMapping) {
    // Each pair is an input and its expected lower case. The last input holds an invalid byte,
    // which becomes U+FFFD.
    const std::pair<std::string, std::string> cases[] = {
        {"ÄRGER Öl", "ärger öl"},
        {"İstanbul", "i\u0307stanbul"},  // one character becomes two
        {"ΟΔΟΣ", "οδος"},                // final sigma
        {"ΟΔΟΣ.", "οδος."},
        {"ΣΑΣ ΣΑ", "σας σα"},
        {"Σ", "σ"},  // alone it is no word's end
        {"a\xffz", "a\uFFFDz"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(unicode::to_lower_full(in), out) << in;
    // The needle drops leading and trailing white space, the no-break space and the tab included,
    // before lower-casing.
    EXPECT_EQ(search_needle("\u00a0 ÉCHO\t"), "écho");
    EXPECT_TRUE(preset_matches_search({"Nachtmusik ÄTHER", {}}, search_needle("äther")));
}

TEST(BrowserRows, FolderListingsAndMoveTargets) {
    // Lookup compares folder names exactly: "pads" misses. An empty name finds nothing, even
    // though a listing without a folder exists.
    EXPECT_EQ(find_folder_listing(LISTING, "Pads"), &LISTING[1]);
    EXPECT_EQ(find_folder_listing(LISTING, "pads"), nullptr);
    EXPECT_EQ(find_folder_listing(LISTING, ""), nullptr);
    const std::optional<std::string> targets[] = {std::nullopt, "Pads"};
    // A target with no folder is shown as "Uncategorised".
    EXPECT_EQ(move_target_labels(targets), (Strings{"Uncategorised", "Pads"}));
}

}  // namespace
}  // namespace fl
