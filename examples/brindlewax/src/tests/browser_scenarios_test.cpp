// The preset browser in the instrument's editor, driven through the headless
// harness against a preset folder on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "brindlewax/editor_layout.hpp"
#include "brindlewax/factory_presets.hpp"
#include "bw-test-support/temp_folder.hpp"
#include "folder_files.hpp"
#include "frescoline/browser.hpp"
#include "frescoline/folder_preset_store.hpp"
#include "frescoline/memory_preset_store.hpp"
#include "frescoline/preset.hpp"
#include "frescoline/preset_bar.hpp"
#include "frescoline/preset_library.hpp"
#include "live_harness.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The expected tree after a rename or a move: the entry's contents are copied to the new key and
// the old key is removed.
Files moved(Files files, const std::string& from, const std::string& to) {
    files[to] = files.at(from);
    files.erase(from);
    return files;
}

// Records what the browser asks of the file dialogs; hands out queued outcomes.
struct StubPresetIo final : fl::PresetIo {
    // Each export the browser requests, in order, as a file name and contents.
    std::vector<std::pair<std::string, std::string>> exported;
    std::deque<fl::PresetIoOutcome> outcomes;
    void export_file(std::string_view name, std::string contents) override {
        exported.emplace_back(std::string(name), std::move(contents));
    }
    void import_file() override {}
    bool drop_items(std::span<const uint32_t>) override { return false; }
    bool share_offered() const override { return false; }
    std::optional<std::string> share(std::string_view) override { return "no"; }
    // Hands out one queued outcome per poll and nothing once the queue is empty, so a test
    // controls exactly which tick finishes an import.
    std::optional<fl::PresetIoOutcome> poll() override {
        if (outcomes.empty()) return std::nullopt;
        auto o = std::move(outcomes.front());
        outcomes.pop_front();
        return o;
    }
};

// Every prompt answers the queued text at its first poll.
struct StubPrompt final : fl::TextPrompt {
    std::vector<std::string> labels;
    std::optional<std::string> answer;
    struct Handle final : fl::PromptHandle {
        StubPrompt* owner;
        explicit Handle(StubPrompt* o) : owner(o) {}
        // Every poll returns the same answer, so the prompt completes at the first tick after it
        // opens.
        fl::PromptAnswer poll() override { return {false, owner->answer}; }
    };
    std::unique_ptr<fl::PromptHandle> open_prompt(std::string_view label,
                                                  std::string_view) override {
        // Records each label so tests can check which prompt the browser opened.
        labels.emplace_back(label);
        return std::make_unique<Handle>(this);
    }
};

// Two factory categories keep the folder list short: FACTORY, Bass, Pad,
// USER, Uncategorised, Empty, Pads, + New Folder.
std::span<const fl::FactoryPreset> small_factory() {
    // Static, so the returned span stays valid; the texts are borrowed from the first two factory
    // presets.
    static const fl::FactoryPreset table[] = {
        {"Bass", "Deep", factory_presets()[0].text},
        {"Pad", "Glass", factory_presets()[1].text},
    };
    return table;
}

// Indices into the folder list in its shown order, matching the list given above `small_factory`.
enum FolderRow : int { FACTORY_ROW, BASS, PAD, USER_ROW, ROOT, EMPTY, PADS, NEW_FOLDER };

// `temp` is declared before `dir`, and `dir` before `h`, so the folder exists before anything uses
// it.
struct Browsing : ::testing::Test {
    fl::testing::TempFolder temp{"bw-browser"};
    const fs::path dir = temp.path();
    LiveHarness h;
    std::shared_ptr<StubPresetIo> io = std::make_shared<StubPresetIo>();
    Files before;

    // Alpha in the root; Air, P00..P19 and Warm in Pads; nothing in Empty.
    explicit Browsing(int pads_extra = 0) {
        auto store = std::make_unique<fl::FolderPresetStore>(dir);
        const std::string text(factory_presets()[2].text);
        EXPECT_TRUE(store->save({"Alpha", std::nullopt}, text));
        EXPECT_TRUE(store->save({"Air", "Pads"}, text));
        EXPECT_TRUE(store->save({"Warm", "Pads"}, text));
        for (int i = 0; i < pads_extra; ++i)
            EXPECT_TRUE(store->save({fmt::format("P{:02}", i), "Pads"}, text));
        EXPECT_TRUE(store->create_folder("Empty"));
        h.editor().set_preset_store(std::move(store), small_factory());
        h.editor().set_preset_io(io);
        before = files();
    }

    Files files() const { return folder_contents(dir); }

    void open_browser() {
        h.click(h.centre(PROGRAM));
        ASSERT_EQ(h.live().overlay_count(), 1u);
    }
    // Geometry from a browser laid out like the open one; its lists don't scroll here.
    std::unique_ptr<fl::PresetBrowser> probe() { return fl::PresetBrowser::open(h.editor()); }
    fl::Position folder(int row) {
        const fl::Rect r = probe()->folder_row_rect(row);
        // 20 right and 9 down from the row's top-left, clear of the more-dots zone at the row's
        // right end.
        return {r.x + 20, r.y + 9};
    }
    fl::Position preset(int row) {
        const fl::Rect r = probe()->preset_row_rect(row);
        return {r.x + 20, r.y + 9};
    }
    fl::Position footer(std::string_view label) {
        const auto p = probe();
        const auto labels = p->footer_labels();
        const auto i = std::find(labels.begin(), labels.end(), label) - labels.begin();
        const fl::Rect r = p->footer_button_rect(i);
        return {r.x + 5, r.y + 5};
    }
    void type(std::string_view text) {
        // Each byte of the text goes through as one key press.
        for (char c : text) h.key(static_cast<unsigned char>(c));
    }
    // Chooses row `row` of a menu that opened at the pointer `at`.
    void choose(fl::Position at, int row) { h.click({at.x + 20, at.y + 3 + 9 + 18.0f * row}); }
    void show_folder(int row) { h.click(folder(row)); }
    // Renames the row under `at` through its menu; a refused name leaves the field open.
    void rename_row(fl::Position at, std::string_view name) {
        h.click(at, fl::MouseButton::right);
        choose(at, 0);
        type(name);
        h.key(fl::editor_key::ENTER);
    }
    // Opens the browser on Pads and starts dragging Air; answers where Air's row is.
    fl::Position drag_air() {
        // Pressing and then moving 10 to the right starts the drag without releasing, so the
        // caller decides where it ends.
        open_browser();
        show_folder(PADS);
        const fl::Position air = preset(0);
        h.press(air);
        h.move({air.x + 10, air.y});
        return air;
    }
    void save_png(const std::string& name) {
        const fs::path out = fs::path(BRINDLEWAX_OUT_DIR) / "browser";
        fs::create_directories(out);
        h.render();
        ASSERT_TRUE(h.write_png(out / name));
    }
    // The full frame of a message, into out/messages.
    void message_picture(const char* name) {
        const fs::path out = fs::path(BRINDLEWAX_OUT_DIR) / "messages";
        fs::create_directories(out);
        // A difference is printed but does not fail the test; the frame written afterwards is the
        // full redraw.
        if (const auto where = h.full_redraw_differs())
            std::printf("%s: the incremental frame differs at %s\n", name, where->c_str());
        EXPECT_TRUE(h.write_png(out / name));
    }
    // The open browser's notice line.
    std::string browser_notice() {
        // The browser is overlay 0; menus and questions stack above it.
        const auto browser = h.live().overlays()[0].borrow();
        return dynamic_cast<const fl::PresetBrowser&>(**browser).notice_text().value_or("");
    }
};

struct BrowsingManyPads : Browsing {
    BrowsingManyPads() : Browsing(20) {}
};

// "AI" narrows the list, and ARROW_DOWN moves the selection without loading. ENTER then loads Air
// from Pads. Once "X" makes the query match nothing, ENTER loads nothing, and Air stays loaded.
TEST_F(Browsing, OpensFromThePresetBarTypingRefiltersAndEnterLoads) {
    open_browser();
    type("AI");
    h.key(fl::editor_key::ARROW_DOWN);
    EXPECT_FALSE(h.editor().preset_name);  // moving the selection loads nothing
    save_png("query.png");
    h.key(fl::editor_key::ENTER);
    EXPECT_EQ(h.editor().preset_name, "Air");
    EXPECT_EQ(h.editor().place, fl::user_place("Pads"));
    type("R");  // "AIR" still matches; "AIRX" matches nothing
    type("X");
    h.key(fl::editor_key::ARROW_DOWN);
    h.key(fl::editor_key::ENTER);
    EXPECT_EQ(h.editor().preset_name, "Air");
    EXPECT_EQ(files(), before);
}

TEST_F(Browsing, RenamingInPlaceAndThroughThePrompt) {
    open_browser();
    show_folder(PADS);
    const fl::Position warm = preset(1);
    h.click(warm, fl::MouseButton::right);
    save_png("menu.png");
    // Row 0 of a preset's menu is Rename. Here it edits the row in place, because no prompt is set
    // yet.
    choose(warm, 0);
    type("Cool");
    h.key(fl::editor_key::ENTER);
    EXPECT_EQ(h.live().overlay_count(), 1u);
    EXPECT_EQ(files(), moved(before, "Pads/Warm.preset", "Pads/Cool.preset"));

    auto prompt = std::make_shared<StubPrompt>();
    prompt->answer = "Breeze";
    h.editor().set_prompt(prompt);
    const fl::Position air = preset(0);
    h.click(air, fl::MouseButton::right);
    choose(air, 0);
    // 40 ms means three ticks (1016, 1032, 1040), which are enough for the stub prompt to be
    // polled and answer.
    h.wait(40);
    EXPECT_EQ(prompt->labels, std::vector<std::string>{"Preset Name"});
    EXPECT_EQ(h.live().overlay_count(), 1u);
    Files expected = moved(before, "Pads/Warm.preset", "Pads/Cool.preset");
    EXPECT_EQ(files(), moved(expected, "Pads/Air.preset", "Pads/Breeze.preset"));
}

TEST_F(Browsing, RenamingTheCurrentFolderMovesTheEditorsPlace) {
    open_browser();
    show_folder(PADS);
    h.click(preset(1));
    ASSERT_EQ(h.editor().preset_name, "Warm");
    const fl::Position pads = folder(PADS);
    h.click(pads, fl::MouseButton::right);
    choose(pads, 0);
    type("Strings");
    h.key(fl::editor_key::ENTER);
    EXPECT_EQ(h.editor().place, fl::user_place("Strings"));
    EXPECT_EQ(files().size(), before.size());
    EXPECT_TRUE(files().contains("Strings/Warm.preset"));
}

TEST_F(Browsing, DeletingAFolderAndAPresetAfterTheQuestion) {
    open_browser();
    show_folder(PADS);
    const fl::Position air = preset(0);
    h.click(air, fl::MouseButton::right);
    // Row 2 of a preset's menu opens the delete question as a second overlay; ENTER confirms it.
    choose(air, 2);
    ASSERT_EQ(h.live().overlay_count(), 2u);
    h.key(fl::editor_key::ENTER);  // Delete
    Files expected = before;
    expected.erase("Pads/Air.preset");
    EXPECT_EQ(files(), expected);

    const fl::Position pads = folder(PADS);
    h.click(pads, fl::MouseButton::right);
    // Row 1 of a folder's menu deletes the folder. Removing Pads takes Warm with it and leaves
    // only Alpha, because Empty contributes no files.
    choose(pads, 1);
    h.key(fl::editor_key::ENTER);
    EXPECT_EQ(files(), (Files{{"Alpha.preset", before.at("Alpha.preset")}}));
    EXPECT_EQ(h.live().overlay_count(), 1u);
}

TEST_F(Browsing, ExportsOnePresetAndAllUserPresetsThroughTheDialogs) {
    open_browser();
    const fl::Position exp = footer("Export");
    h.click(exp);
    ASSERT_EQ(h.live().overlay_count(), 2u);
    const fl::Rect menu = probe()->export_menu_rect();
    // The export menu's first row exports the current preset (Init) and its second row exports
    // every user preset. That gives a library of three: Alpha, Air and Warm.
    h.click({menu.x + 20, menu.y + 12});
    h.click(exp);
    h.click({menu.x + 20, menu.y + 30});
    ASSERT_EQ(io->exported.size(), 2u);
    EXPECT_EQ(io->exported[0].first, "Init.preset");
    EXPECT_EQ(io->exported[1].first, "User presets.presetbank");
    EXPECT_EQ(fl::read_library(io->exported[1].second)->presets.size(), 3u);
    EXPECT_EQ(files(), before);
}

TEST_F(Browsing, DroppingTheCurrentPresetOnAFolderMovesItAndTheEditorsPlace) {
    open_browser();
    show_folder(PADS);
    h.click(preset(0));
    ASSERT_EQ(h.editor().preset_name, "Air");
    const fl::Position from = preset(0);
    const fl::Position to = folder(EMPTY);
    h.press(from);
    h.move({from.x + 10, from.y});
    // The drop target is a folder row. Releasing there moves the loaded preset, and the editor's
    // place follows it.
    h.move(to);
    save_png("drag.png");
    h.release(to);
    EXPECT_EQ(files(), moved(before, "Pads/Air.preset", "Empty/Air.preset"));
    EXPECT_EQ(h.editor().place, fl::user_place("Empty"));
}

// A file outside the preset folder, as a person drops it from a file manager.
struct Dropping : Browsing {
    // A sibling of the preset folder, so dropped files are never listed by the store.
    fs::path outside = dir.string() + "-outside";
    Dropping() { fs::create_directories(outside); }
    ~Dropping() override { fs::remove_all(outside); }

    void drop_file(const std::string& name, const std::string& text) {
        std::ofstream(outside / name, std::ios::binary) << text;
        h.drop({(outside / name).string()}, h.centre(PROGRAM));
    }
    void save_as(std::string_view name) {
        h.click(h.centre(SAVE_AS));
        type(name);
        h.key(fl::editor_key::ENTER);
    }
    // Every preset the store lists reads back and parses.
    void expect_all_read_back() {
        const auto& store = **h.editor().store->borrow();
        for (const fl::FolderListing& listing : store.list())
            for (const std::string& name : listing.names) {
                const auto text = store.read({name, listing.folder});
                ASSERT_TRUE(text) << name;
                EXPECT_TRUE(fl::parse_preset(*text).ok()) << name;
            }
    }
};

TEST_F(Dropping, ADroppedPresetWithACommentThatIsNotUtf8NeverBecomesAnUnreadableSave) {
    // The bad byte sits on the appended last line, so the expected line number equals the text's
    // count of newlines.
    const std::string text = std::string(factory_presets()[4].text) + "comment = caf\xe9 au lait\n";
    drop_file("Latte.preset", text);
    const size_t line = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    EXPECT_EQ(h.editor().notice,
              fmt::format("Couldn't import: line {}: the text is not valid UTF-8", line));
    // Saving after the refused import writes the preset that is still loaded. The browser check
    // below proves that the saved file loads.
    save_as("Kept");
    EXPECT_EQ(h.editor().notice, "Saved \u201cKept\u201d");
    ASSERT_TRUE(files().contains("Kept.preset"));
    expect_all_read_back();
    open_browser();
    show_folder(ROOT);
    h.click(preset(0));
    ASSERT_EQ(h.editor().preset_name, "Alpha");
    h.click(preset(1));
    EXPECT_EQ(h.editor().preset_name, "Kept") << "the saved preset loads; it has not gone";
}

TEST_F(Dropping, AFileThatIsNotThereKeepsItsNameInTheNotice) {
    const std::string gone = (outside / "Gone.preset").string();
    h.drop({gone}, h.centre(PROGRAM));
    EXPECT_EQ(h.editor().notice, "Couldn't import: " + gone + ": No such file or directory");
    // A preset bar built apart from the editor, used only to see how the notice is fitted into the
    // PROGRAM rectangle at scale 1.
    fl::PresetBar bar(fl::ui_text_engine(fl::TextUser::Widgets));
    bar.update(h.editor());
    const std::string shown = bar.fitted_label(h.rect(PROGRAM), 1);
    // The fitted label shortens the path's start with an ellipsis, keeps "Gone.preset" and the
    // start of the reason, and cuts the tail.
    EXPECT_TRUE(shown.starts_with("Couldn't import: \u2026/Gone.preset: No")) << shown;
    EXPECT_TRUE(shown.ends_with("\u2026")) << shown;
    message_picture("preset_bar_dropped_file_not_there.png");
    EXPECT_EQ(files(), before);
}

TEST_F(Dropping, ALibrarySectionThatIsNotUtf8IsSkippedAndCountedNotStored) {
    const std::string good(factory_presets()[5].text);
    // Two sections. "Café" has a valid UTF-8 name but a bad comment byte, so it is skipped; "Fine"
    // is stored.
    drop_file("Mine.presetbank", "# frescoline preset library\nlibrary = 1\n\n[Caf\xc3\xa9]\n" +
                                     good + "comment = caf\xe9\n\n[Fine]\n" + good);
    // The line is counted within the section body: the preset's lines and then the comment, so the
    // comment is line N + 1.
    const size_t line = static_cast<size_t>(std::count(good.begin(), good.end(), '\n')) + 1;
    EXPECT_EQ(
        h.editor().notice,
        fmt::format("Imported 1 preset (1 skipped: \u201cCaf\u00e9\u201d: line {}: the text is "
                    "not valid UTF-8)",
                    line));
    Files expected = before;
    expected["Fine.preset"] = good;
    EXPECT_EQ(files(), expected);
    expect_all_read_back();
}

TEST_F(BrowsingManyPads, TheThumbDragScrollsAndMovesNothing) {
    open_browser();
    show_folder(PADS);
    const fl::Rect list = probe()->preset_list_rect();
    // Pressing 6 in from the list's right edge grabs the scroll thumb rather than a row. Releasing
    // it over a folder must not move anything.
    const fl::Position thumb{list.x + list.width - 6, list.y + 10};
    h.press(thumb);
    h.move({thumb.x, thumb.y + 80});
    h.move(folder(EMPTY));
    h.release(folder(EMPTY));
    EXPECT_EQ(files(), before);
    // The list scrolled: its first row is no longer Air.
    h.click(preset(0));
    EXPECT_NE(h.editor().preset_name, "Air");
}

TEST_F(Browsing, AnImportFinishingMidDragStillMovesTheDraggedPreset) {
    fl::MemoryPresetStore other;
    ASSERT_TRUE(other.save({"Aaa", "Pads"}, std::string(factory_presets()[3].text)));
    const std::string library = fl::write_library(other, std::nullopt).text;

    drag_air();
    // The import completes on the next tick, while Air is still being dragged; the drag must
    // survive the list changing under it.
    io->outcomes.push_back(fl::PresetFileRead{"lib.presetbank", {library.begin(), library.end()}});
    h.tick();
    h.move(folder(EMPTY));
    h.release(folder(EMPTY));
    Files expected = moved(before, "Pads/Air.preset", "Empty/Air.preset");
    ASSERT_TRUE(files().contains("Pads/Aaa.preset"));
    expected["Pads/Aaa.preset"] = files().at("Pads/Aaa.preset");
    EXPECT_EQ(files(), expected);
}

TEST_F(Browsing, AMissedReleaseLetsTheNextClickOnAFolderOnlyShowIt) {
    drag_air();
    // Losing focus ends the drag, so the later release and click over Empty only show that folder.
    h.input(fl::input_event::FocusLost{});
    h.move(folder(EMPTY));
    h.click(folder(EMPTY));  // the release went elsewhere
    EXPECT_EQ(files(), before);
    EXPECT_EQ(h.live().overlay_count(), 1u);
}

TEST_F(Browsing, FocusLostMidDragCancelsIt) {
    drag_air();
    h.input(fl::input_event::FocusLost{});
    h.move(folder(EMPTY));
    h.release(folder(EMPTY));  // the button came up while another window had the focus
    EXPECT_EQ(files(), before);
}

TEST_F(Browsing, APressInTheGapReleasedOverARowLoadsNothing) {
    const fl::Position air = drag_air();
    h.move(folder(PADS));
    // Dropping a preset on its own folder leaves the files as they were.
    h.release(folder(PADS));  // its own folder: nothing moves
    const fl::Rect folders = probe()->folder_list_rect();
    // A press 2 to the right of the folder list, at Air's height, lands in the gap between the
    // lists. Releasing over Air must not load it.
    h.press({folders.x + folders.width + 2, air.y});
    h.release(air);
    EXPECT_EQ(h.editor().preset_name, std::nullopt);
    EXPECT_EQ(files(), before);
}

TEST_F(Browsing, FortyFoldersAreAllReachableFromMoveTo) {
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE((*h.editor().store->borrow_mut())->create_folder(fmt::format("F{:02}", i)));
    before = files();
    open_browser();
    show_folder(ROOT);  // near the top: the folder list is not scrolled
    const fl::Position alpha_row = preset(0);
    h.click(alpha_row, fl::MouseButton::right);
    choose(alpha_row, 1);
    ASSERT_EQ(h.live().overlay_count(), 2u);
    // END selects the last entry of the Move To list, Pads, because "Pads" sorts after every
    // F-name; ENTER moves Alpha there.
    h.key(fl::editor_key::END);
    h.key(fl::editor_key::ENTER);
    EXPECT_EQ(files(), moved(before, "Alpha.preset", "Pads/Alpha.preset"));
}

// Twenty more folders than the folder list shows at once, so that it scrolls.
struct BrowsingManyFolders : Browsing {
    // Enough extra folders to make the folder list scroll; `before` is taken again to include
    // them.
    BrowsingManyFolders() {
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE((*h.editor().store->borrow_mut())->create_folder(fmt::format("F{:02}", i)));
        before = files();
    }

    // A row of the open browser's lists as the frame shows it: wholly inside its
    // rows area and under no other overlay.
    struct ShownRow {
        std::string label;
        fl::Rect rect;
        fl::Rect area;
        bool has_more_menu;  // a user folder or a user preset
    };
    std::vector<ShownRow> shown_rows() {
        const auto overlays = h.live().overlays();
        std::vector<fl::Rect> above;
        for (size_t i = 1; i < overlays.size(); ++i)
            above.push_back((*overlays[i].borrow())->rect());
        const auto cell = overlays[0].borrow();
        const auto& b = dynamic_cast<const fl::PresetBrowser&>(**cell);
        std::vector<ShownRow> rows;
        // Keeps only rows wholly inside their rows area and not overlapping any overlay above the
        // browser. It strips the leading blanks that indent folder labels, so "   Pads" becomes
        // "Pads".
        auto add = [&](const fl::Rect& area, const fl::Rect& r, std::string_view label, bool more) {
            const auto overlaps = [&](const fl::Rect& o) {
                return o.x < r.x + r.width && r.x < o.x + o.width && o.y < r.y + r.height &&
                       r.y < o.y + o.height;
            };
            if (r.y < area.y || r.y + r.height > area.y + area.height ||
                std::any_of(above.begin(), above.end(), overlaps))
                return;
            rows.push_back(
                {std::string(label.substr(label.find_first_not_of(' '))), r, area, more});
        };
        for (size_t i = 0; i < b.shown_folders().size(); ++i)
            add(b.folder_rows_area(), b.folder_row_rect(i), b.shown_folders()[i].label(),
                b.shown_folders()[i].user_folder() != nullptr);
        for (size_t i = 0; i < b.shown_presets().size(); ++i)
            add(b.preset_rows_area(), b.preset_row_rect(i), b.shown_presets()[i].name,
                !b.shown_presets()[i].place.get_if<fl::PresetPlace::Factory>());
        return rows;
    }
    // The rows whose more dots the frame shows: more than one colour where they go.
    Names dotted() {
        h.render();
        const fl::OwnedPixmap& frame = h.frame();
        Names out;
        for (const ShownRow& row : shown_rows()) {
            const int right = static_cast<int>(row.area.x + row.area.width);
            std::set<uint32_t> colours;
            for (int y = static_cast<int>(row.rect.y); y < static_cast<int>(row.rect.y) + 18; ++y)
                for (int x = right - 30; x < right - 8; ++x) {
                    uint32_t pixel = 0;
                    std::memcpy(&pixel, &frame.bytes()[(size_t(y) * frame.width() + x) * 4], 4);
                    colours.insert(pixel);
                }
            if (colours.size() > 1) out.push_back(row.label);
        }
        return out;
    }
    // The row under the pointer when it is one that shows dots when hovered.
    Names pointed_at() {
        // Dereferences the pointer position, which assumes a move has already set it.
        const auto [x, y] = *h.editor().pointer;
        Names out;
        for (const ShownRow& row : shown_rows())
            if (row.has_more_menu && row.rect.contains(x, y)) out.push_back(row.label);
        return out;
    }
    // A point on the shown row of that label, clear of its more zone.
    fl::Position on_row(std::string_view label) {
        for (const ShownRow& row : shown_rows())
            if (row.label == label) return {row.rect.x + 20, row.rect.y + 9};
        ADD_FAILURE() << "no row " << label << " shows";
        return {};
    }
    // As a person does it: the pointer goes there first.
    void point_and_click(fl::Position p, fl::MouseButton button = fl::MouseButton::left) {
        h.move(p);
        h.click(p, button);
    }
};

TEST_F(BrowsingManyFolders, HoverFollowsThePointerWhenACommandChangesTheRowsUnderIt) {
    open_browser();
    const fl::Rect list = probe()->folder_list_rect();
    const fl::Position in_list{list.x + 30, list.y + 40};
    // A large upward wheel value scrolls the folder list to its end.
    h.wheel(in_list, -40);  // to the bottom: ..., F19, Pads, + New Folder
    point_and_click(on_row("+ New Folder"));
    ASSERT_EQ(h.live().overlay_count(), 2u) << "the new folder's name field";
    // The list scrolled to the new folder: "+ New Folder" is still under the pointer.
    EXPECT_EQ(pointed_at(), Names{});
    EXPECT_EQ(dotted(), Names{});
    type("Organs");
    h.key(fl::editor_key::ENTER);
    ASSERT_EQ(h.live().overlay_count(), 1u);
    EXPECT_EQ(dotted(), pointed_at());
    h.move(on_row("Pads"));
    EXPECT_EQ(dotted(), Names{"Pads"});

    // Rename through the menu; the pointer rests where it chose "Rename".
    const fl::Position pads = on_row("Pads");
    h.click(pads, fl::MouseButton::right);
    // `+12` is row 0 of the menu, Rename; the pointer stays on the spot where the menu row was.
    point_and_click({pads.x + 20, pads.y + 12});
    type("Alto");
    h.key(fl::editor_key::ENTER);
    ASSERT_TRUE(files().contains("Alto/Air.preset"));
    EXPECT_EQ(dotted(), pointed_at());

    // Delete a folder from the middle; the pointer rests on the question's button.
    const fl::Position f10 = on_row("F10");
    h.move(f10);
    EXPECT_EQ(dotted(), Names{"F10"});
    h.click(f10, fl::MouseButton::right);
    // `+30` is row 1 of the folder menu, Delete, which opens the question.
    point_and_click({f10.x + 20, f10.y + 30});
    ASSERT_EQ(h.live().overlay_count(), 2u) << "the question";
    const fl::Rect question = (*h.live().overlays().back().borrow())->rect();
    // A point near the question's bottom-right corner, where its confirming button lies.
    point_and_click({question.x + question.width - 40, question.y + question.height - 20});
    ASSERT_EQ(h.live().overlay_count(), 1u);
    ASSERT_FALSE(fs::exists(dir / "F10"));
    EXPECT_EQ(dotted(), pointed_at());

    // An import that finishes while the pointer rests: the list scrolls back to the
    // selected folder under it.
    h.wheel(in_list, 40);
    h.move(on_row("Empty"));
    EXPECT_EQ(dotted(), Names{"Empty"});
    fl::MemoryPresetStore other;
    ASSERT_TRUE(other.save({"Reed", "Organs"}, std::string(factory_presets()[3].text)));
    const std::string library = fl::write_library(other, std::nullopt).text;
    io->outcomes.push_back(fl::PresetFileRead{"lib.presetbank", {library.begin(), library.end()}});
    h.tick();
    ASSERT_TRUE(files().contains("Organs/Reed.preset"));
    const Names after_import = pointed_at();
    EXPECT_NE(after_import, Names{"Empty"}) << "the rows moved under the pointer";
    EXPECT_EQ(dotted(), after_import);
    // Hover and scrolling changes must leave no stale pixels in the incremental frame.
    EXPECT_EQ(h.full_redraw_differs(), std::nullopt);
}

// Every entry of a folder, directories included, with the bytes of each file.
Files folder_tree(const fs::path& root) {
    Files files = folder_contents(root);
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_directory()) files[fs::relative(e.path(), root).string() + "/"] = "";
    return files;
}

// User presets only, in the root: good and unreadable ones at both ends and two in a row.
struct Stepping : ::testing::Test {
    fl::testing::TempFolder temp{"bw-stepping"};
    const fs::path dir = temp.path();
    LiveHarness h;
    Files before;

    Stepping() {
        auto store = std::make_unique<fl::FolderPresetStore>(dir);
        const std::string good(factory_presets()[2].text);
        for (const char* name : {"Bb", "Ee"}) EXPECT_TRUE(store->save({name, std::nullopt}, good));
        // In name order the presets are Aa, Bb, Cc, Dd, Ee, Zz. The unreadable ones sit at both
        // ends and as the pair Cc and Dd.
        for (const char* name : {"Aa", "Cc", "Dd", "Zz"})
            EXPECT_TRUE(store->save({name, std::nullopt}, "not a preset\n"));
        h.editor().set_preset_store(std::move(store), {});
        before = folder_tree(dir);
    }

    // One press on an arrow of the preset bar: what the bar shows, then its name later.
    std::pair<std::string, std::string> step(bool next) {
        const fl::Rect bar = h.rect(PROGRAM);
        // The arrows are 4 in from each end of the PROGRAM rectangle, at its vertical middle.
        h.click({next ? bar.x + bar.width - 4 : bar.x + 4, bar.y + bar.height / 2});
        std::string shown = h.editor().notice.value_or("");
        // 1600 ms outlasts the notice. After that, `preset_name` reports what is loaded, and
        // "Init" stands in when nothing is.
        h.wait(1600);  // the notice expires; the bar names the loaded preset again
        EXPECT_EQ(h.editor().notice, std::nullopt);
        return {shown, h.editor().preset_name.value_or("Init")};
    }
};

TEST_F(Stepping, AnUnreadablePresetCostsOneNoticeInEitherDirection) {
    auto broken = [](std::string_view name) {
        return fmt::format("\u201c{}\u201d: line 1: expected `key = value`, found \"not a preset\"",
                           name);
    };
    struct Step {
        bool next;
        std::string shown, name;
    };
    // The sequence starts at Init. Forward steps give: Aa (notice) → Bb → Cc, Dd (one notice each,
    // Bb stays) → Ee → Zz → wraps to Aa → Bb. Backward steps from Bb give: Aa → Zz → Ee → Dd. The
    // last forward step starts from Ee, the loaded preset, so it reaches Zz.
    const Step steps[] = {
        {true, broken("Aa"), "Init"}, {true, "", "Bb"},  {true, broken("Cc"), "Bb"},
        {true, broken("Dd"), "Bb"},   {true, "", "Ee"},  {true, broken("Zz"), "Ee"},
        {true, broken("Aa"), "Ee"},   {true, "", "Bb"},  {false, broken("Aa"), "Bb"},
        {false, broken("Zz"), "Bb"},  {false, "", "Ee"}, {false, broken("Dd"), "Ee"},
        {true, broken("Zz"), "Ee"},  // the other direction starts from the loaded preset
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const auto [shown, name] = step(steps[i].next);
        EXPECT_EQ(shown, steps[i].shown) << "step " << i;
        EXPECT_EQ(name, steps[i].name) << "step " << i;
    }
    EXPECT_EQ(folder_tree(dir), before);
}

TEST_F(Browsing, FolderNamesThatDifferOnlyInCaseAreRefusedButOldOnesStayListed) {
    const Files tree = folder_tree(dir);
    open_browser();
    // A rename onto another folder's name in other letters is refused; the field stays open.
    rename_row(folder(EMPTY), "pADS");
    {
        const auto browser = h.live().overlays()[0].borrow();
        EXPECT_EQ(dynamic_cast<const fl::PresetBrowser&>(**browser).notice_text(),
                  "a folder called \"pADS\" already exists");
    }
    h.key(fl::editor_key::ESCAPE);
    EXPECT_FALSE((*h.editor().store->borrow_mut())->create_folder("PADS"));
    EXPECT_EQ(folder_tree(dir), tree);

    // Folders that already clash on disk are listed as they are.
    fs::create_directory(dir / "pads");
    std::ofstream(dir / "pads" / "Soft.preset") << factory_presets()[2].text;
    h.key(fl::editor_key::ESCAPE);
    open_browser();
    std::vector<std::string> labels;
    const auto shown = probe();
    for (const auto& row : shown->shown_folders()) labels.push_back(row.label());
    EXPECT_NE(std::ranges::find(labels, "   Pads"), labels.end());
    EXPECT_NE(std::ranges::find(labels, "   pads"), labels.end());

    // Save As proposes the folder spelled like the flavour, else the first in list order.
    for (const auto& [flavour, saved] : {std::pair{"pads", "pads/New Preset.preset"},
                                         std::pair{"PADS", "Pads/New Preset.preset"}}) {
        const Files was = folder_tree(dir);
        h.editor().flavour_name = flavour;
        h.editor().place.reset();
        h.editor().preset_name.reset();
        h.click(footer("Save As\u2026"));
        ASSERT_EQ(h.live().overlay_count(), 2u);
        const fl::Rect d = (*h.live().overlays().back().borrow())->rect();
        // The dialog's confirming button, near its bottom-right corner.
        h.click({d.x + d.width - 10 - 36, d.y + d.height - 10 - 11});
        ASSERT_EQ(h.live().overlay_count(), 1u) << flavour;
        Files expected = was;
        expected[saved] = folder_tree(dir).at(saved);
        EXPECT_EQ(folder_tree(dir), expected) << flavour;
    }
}

// A listed preset that won't load says why, as the tools' --preset does; only one whose file
// has gone since the listing has gone.
TEST_F(Browsing, AUserPresetThatWontLoadSaysWhy) {
    const std::string text(factory_presets()[2].text);
    const auto lines = std::count(text.begin(), text.end(), '\n');
    std::ofstream(dir / "Bad.preset", std::ios::binary) << text << "comment = caf\xe9\n";
    std::ofstream(dir / "Gone.preset", std::ios::binary) << text;
    // Three bytes prefixed to an otherwise valid preset, which the loader reports as a byte-order
    // mark.
    std::ofstream(dir / "Marked.preset", std::ios::binary) << "\xEF\xBB\xBF" << text;
    for (const char* name : {"Pipe.preset", "Shelf.preset"})
        std::ofstream(dir / name, std::ios::binary) << text;
    open_browser();
    // After removal, Pipe is recreated as a FIFO and Shelf as a directory. The list still shows
    // them at indices 4 and 5, with Bad at 1, Gone at 2 and Marked at 3.
    show_folder(ROOT);  // Alpha, Bad, Gone, Marked, Pipe, Shelf
    fs::remove(dir / "Gone.preset");
    // Since the listing, files that are there but cannot be read: they have not gone.
    for (const char* name : {"Pipe.preset", "Shelf.preset"}) fs::remove(dir / name);
    ASSERT_EQ(::mkfifo((dir / "Pipe.preset").c_str(), 0644), 0);
    fs::create_directory(dir / "Shelf.preset");
    const Files expected = files();
    h.click(preset(1));
    EXPECT_EQ(browser_notice(),
              fmt::format("\u201cBad\u201d: line {}: the text is not valid UTF-8", lines + 1));
    message_picture("notice_not_utf8.png");
    h.click(preset(3));
    EXPECT_EQ(browser_notice(), "\u201cMarked\u201d: the text starts with a byte-order mark");
    message_picture("notice_byte_order_mark.png");
    h.click(preset(2));
    EXPECT_EQ(browser_notice(), "\u201cGone\u201d has gone");
    h.click(preset(4));
    EXPECT_EQ(browser_notice(), "\u201cPipe\u201d: not a regular file");
    h.click(preset(5));
    EXPECT_EQ(browser_notice(), "\u201cShelf\u201d: not a regular file");
    EXPECT_EQ(h.editor().preset_name, std::nullopt);
    EXPECT_EQ(files(), expected);
}

// The messages that used to be cut where their meaning is, drawn again.
TEST_F(Browsing, LongMessagesKeepTheirPoint) {
    const std::string text(factory_presets()[2].text);
    auto save = [&](const char* name, const std::string& folder) {
        EXPECT_TRUE((*h.editor().store->borrow_mut())->save({name, folder}, text));
    };
    save("Cool", "Pads");
    save("A Preset Name Long Enough To Run On Under The More Dots Of Its Row", "Pads");
    std::ofstream(dir / "Broken.preset") << "not a preset\n";
    Files expected = files();
    open_browser();
    show_folder(PADS);              // A Preset Name..., Air, Cool, Warm
    // Renaming Warm (row 3) to the name of Cool, which already exists, is refused; ESCAPE then
    // closes the field so the notice shows on its own.
    rename_row(preset(3), "Cool");  // Warm
    h.key(fl::editor_key::ESCAPE);
    EXPECT_EQ(browser_notice(), "a preset called \"Pads/Cool\" already exists");
    message_picture("notice_preset_exists.png");

    // A slash is not allowed in a folder name.
    rename_row(folder(EMPTY), "a/b");
    h.key(fl::editor_key::ESCAPE);
    EXPECT_EQ(browser_notice(), "\"a/b\" can't be a folder name (no / \\ : or leading dot)");
    message_picture("notice_folder_name.png");

    show_folder(ROOT);  // Alpha, Broken
    h.click(preset(1));
    EXPECT_TRUE(browser_notice().starts_with("\u201cBroken\u201d: line 1: expected `key = value`"));
    message_picture("notice_parse_error.png");

    show_folder(PADS);
    h.move(preset(0));
    message_picture("row_under_the_dots.png");

    h.click(footer("Save As\u2026"));
    type("a/b");
    const fl::Rect d = (*h.live().overlays().back().borrow())->rect();
    // Saving with the name "a/b" is refused, which leaves the dialog open for the picture.
    h.click({d.x + d.width - 10 - 36, d.y + d.height - 10 - 11});
    message_picture("save_as_name_rule.png");
    h.key(fl::editor_key::ESCAPE);
    h.key(fl::editor_key::ESCAPE);

    const std::string folder_name = "A Folder Name That Is Much Wider Than The Question";
    for (const char* name : {"One", "Two", "Three"}) {
        save(name, folder_name);
        expected[folder_name + "/" + name + ".preset"] = text;
    }
    open_browser();
    // The wide folder's name starts with "A", so it sorts before Empty and takes Empty's row
    // index.
    const fl::Position wide = folder(EMPTY);  // sorted before Empty
    h.click(wide, fl::MouseButton::right);
    choose(wide, 1);
    ASSERT_EQ(h.live().overlay_count(), 2u);
    message_picture("delete_folder_question.png");
    h.key(fl::editor_key::ESCAPE);
    h.key(fl::editor_key::ESCAPE);

    // The notice is set directly, to see how the preset bar fits a long exported path.
    h.editor().notice =
        "Exported \u201c/home/someone/Music/sounds-from-friends/sounds-from-friends/"
        "sounds-from-friends/Very Long File Name.preset\u201d";
    message_picture("preset_bar_exported_path.png");
    EXPECT_EQ(files(), expected);  // nothing failed half-way
}

}  // namespace
}  // namespace bw
