// Every notice, error and question the editor shows, filled with a long name
// and with a long path, laid out at zoom 1 in the box that shows it.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "brindlewax/editor_layout.hpp"
#include "frescoline/browser.hpp"
#include "frescoline/confirm_dialog.hpp"
#include "frescoline/memory_preset_store.hpp"
#include "frescoline/preset_bar.hpp"
#include "frescoline/save_preset_as.hpp"
#include "live_harness.hpp"

namespace bw {
namespace {

// Offers Share, so the browser's notice line is as narrow as it gets.
struct SharingPresetIo final : fl::PresetIo {
    void export_file(std::string_view, std::string) override {}
    void import_file() override {}
    bool drop_items(std::span<const uint32_t>) override { return false; }
    // With Share offered, the browser footer gets its seventh label and its notice line is
    // narrowest; every other member does nothing.
    bool share_offered() const override { return true; }
    std::optional<std::string> share(std::string_view) override { return std::nullopt; }
    std::optional<fl::PresetIoOutcome> poll() override { return std::nullopt; }
};

// Wider than any of the boxes, so fitting has to shorten it.
const std::string NAME = "A Folder Name That Is Much Wider Than Any Box It Is Shown In Here";
// Builds a path of exactly 300 characters: the folder part is padded to at least 273 characters,
// cut to 273, and the 27-character file name is appended.
std::string long_path() {
    std::string p = "/home/someone/Music";
    while (p.size() < 300 - 27) p += "/sounds-from-friends";
    p.resize(300 - 27);
    return p + "/Very Long File Name.preset";
}
const std::string PATH = long_path();

// Which fillers a template is tried with: NONE runs once with nothing put in, BOTH runs twice,
// once with the name and once with the path.
enum Fill : uint8_t { NONE, NAME_ONLY, PATH_ONLY, BOTH };

// One message shape, with "{}" marking where the name or path goes.
struct Template {
    const char* text;  // "{}" stands for the name or the path
    Fill fill;
};

// Notices of the editor's preset actions: the preset bar shows them, the
// browser's notice line mirrors them.
const Template EDITOR_NOTICES[] = {
    {"No presets yet", NONE},
    {"\u201c{}\u201d has gone", BOTH},
    {"\u201c{}\u201d: line 1: expected `key = value`, found \"not a preset\"", BOTH},
    {"Couldn't import: a folder called \"{}\" already exists", BOTH},
    {"Couldn't import: {}: Permission denied", PATH_ONLY},
    {"Couldn't import: {}: No such file or directory", PATH_ONLY},
    {"Couldn't import: this editor keeps no user presets", NONE},
    {"Imported \u201c{}\u201d", BOTH},
    {"Saved \u201c{}\u201d", BOTH},
    {"no presets", NONE},
    {"Exported \u201c{}\u201d", BOTH},
};
// The browser's own notices: its commands and the store's messages.
const Template BROWSER_NOTICES[] = {
    {"No user presets to export", NONE},
    {"Deleted \u201c{}\u201d", BOTH},
    {"Link copied", NONE},
    {"a folder called \"{}\" already exists", BOTH},
    {"a preset called \"Pads/{}\" already exists", NAME_ONLY},
    {"no preset \"{}\"", BOTH},
    {"no folder \"{}\"", NAME_ONLY},
    {"\"{}\" is not a folder", NAME_ONLY},
    {"\"{}\" can't be a folder name (no / \\ : or leading dot)", BOTH},
    {"\"{}\" is the root's name; choose another", NAME_ONLY},
    {"{}: Permission denied", PATH_ONLY},
    {"Couldn't export: {}: No space left on device", PATH_ONLY},
};
// The Save As dialog's error line: the name rule and the store.
const Template SAVE_AS_ERRORS[] = {
    {"a preset needs a name", NONE},
    {"\"{}\" can't be a preset name (no / \\ : or leading dot)", BOTH},
    {"a folder called \"{}\" already exists", BOTH},
    {"{}: Permission denied", PATH_ONLY},
    {"no presets", NONE},
};
// The confirm dialog's questions, each tried with the long name and the long path.
const Template QUESTIONS[] = {
    {"Replace \u201c{}\u201d?", BOTH},
    {"Delete \u201c{}\u201d?", BOTH},
    {"Delete \u201c{}\u201d and its preset?", BOTH},
    {"Delete \u201c{}\u201d and its 3 presets?", BOTH},
};

// Width of a text with the widgets' text engine, using the same arguments the line checks compare
// against box edges.
float measure(std::string_view text) {
    const fl::TextEngine& e = fl::ui_text_engine(fl::TextUser::Widgets);
    return fl::TextEngine::measure(e.cache(), *e.face(), text, 11, 1);
}

// Replaces only the first "{}"; a text without one comes back unchanged.
std::string filled(std::string_view text, std::string_view with) {
    std::string out(text);
    if (const size_t at = out.find("{}"); at != std::string::npos) out.replace(at, 2, with);
    return out;
}

// A place that shows messages: its bounds, a function that lays a text out as placed lines, and up
// to two template lists, where an empty span adds nothing.
struct Box {
    const char* name;
    fl::Rect widget;  // the lines' boxes lie inside it
    std::function<std::vector<fl::PlacedLine>(std::string_view)> lines;
    std::span<const Template> templates[2];
};

TEST(MessagesInTheirBoxes, KeepTheirFirstAndLastWordsAndShortenOnlyTheNameWhenTheyMust) {
    LiveHarness h;
    // A store and the sharing I/O are set before the browser opens, so its footer is built with
    // Export, Import and Share.
    h.editor().set_preset_store(std::make_unique<fl::MemoryPresetStore>(), {});
    h.editor().set_preset_io(std::make_shared<SharingPresetIo>());
    const fl::TextEngine& engine = fl::ui_text_engine(fl::TextUser::Widgets);
    const auto browser = fl::PresetBrowser::open(h.editor());
    ASSERT_NE(browser, nullptr);
    ASSERT_EQ(browser->footer_labels().size(), 7u);  // Export, Import and Share present

    fl::PresetBar bar(engine);
    const fl::Rect bar_rect = h.rect(PROGRAM);
    // The bar's text runs between two end zones of width g, one at each side.
    const float g = fl::preset_bar_end_zone(bar_rect.width);
    const fl::Rect save_as{0, 0, fl::SavePresetAsDialog::WIDTH, fl::SavePresetAsDialog::HEIGHT};
    const fl::Rect confirm{0, 0, fl::ConfirmDialog::WIDTH, fl::ConfirmDialog::HEIGHT};
    const Box boxes[] = {
        {"preset bar",
         bar_rect,
         [&](std::string_view text) {
             // The bar reads the editor's notice when it updates, so the text is put there first.
             h.editor().notice = std::string(text);
             bar.update(h.editor());
             const fl::Rect text_box{bar_rect.x + g, bar_rect.y, bar_rect.width - 2 * g,
                                     bar_rect.height};
             // The bar gives a single line that starts 2 units into its text box.
             return std::vector<fl::PlacedLine>{
                 {bar.fitted_label(bar_rect, 1), bar_rect.x + g + 2, text_box}};
         },
         {EDITOR_NOTICES, {}}},
        {"browser notice",
         browser->notice_rect(),
         [&](std::string_view text) { return browser->notice_lines(text, 1); },
         {EDITOR_NOTICES, BROWSER_NOTICES}},
        {"save as error",
         save_as,
         [&](std::string_view text) {
             return fl::SavePresetAsDialog::error_lines(engine, text, save_as, 1);
         },
         {SAVE_AS_ERRORS, {}}},
        {"question",
         confirm,
         [&](std::string_view text) {
             return fl::ConfirmDialog::message_lines(engine, text, confirm, 1);
         },
         {QUESTIONS, {}}},
    };
    // Counters for texts drawn unchanged and texts whose name was shortened; texts cut at the end
    // are gathered for printing.
    int shortened = 0, whole = 0;
    std::vector<std::string> cut_at_end;
    for (const Box& box : boxes) {
        // An empty second list adds no templates.
        for (const auto templates : box.templates) {
            for (const Template& t : templates) {
                for (const std::string* with : {&NAME, &PATH}) {
                    // NONE texts have no hole, so they run once only; NAME_ONLY skips the path and
                    // PATH_ONLY skips the name.
                    if (t.fill == NONE && with == &PATH) continue;
                    if ((t.fill == NAME_ONLY && with == &PATH) ||
                        (t.fill == PATH_ONLY && with == &NAME))
                        continue;
                    const std::string text = filled(t.text, *with);
                    const std::string what = std::string(box.name) + ": " + text;
                    const auto lines = box.lines(text);
                    ASSERT_FALSE(lines.empty()) << what;
                    std::string joined;
                    for (const fl::PlacedLine& l : lines) {
                        const fl::Rect& b = l.box;
                        // Each line must start inside its box, end within it by measured width,
                        // and have a box inside the widget.
                        EXPECT_GE(l.x, b.x) << what;
                        EXPECT_LE(l.x + measure(l.text), b.x + b.width) << what << " / " << l.text;
                        EXPECT_TRUE(b.x >= box.widget.x && b.y >= box.widget.y &&
                                    b.x + b.width <= box.widget.x + box.widget.width &&
                                    b.y + b.height <= box.widget.y + box.widget.height)
                            << what;
                        // Lines are joined with single spaces so a wrapped text can be compared
                        // with the sentence it came from.
                        joined += (joined.empty() ? "" : " ") + l.text;
                    }
                    // The sentence keeps its start and its end; only the name may change.
                    const std::string_view tv = t.text;
                    const size_t hole = tv.find("{}");
                    const std::string_view head = tv.substr(0, hole);
                    const std::string_view tail =
                        hole == std::string_view::npos ? "" : tv.substr(hole + 2);
                    // Total width available across all lines, each counted from where its text
                    // starts to the right edge of its box.
                    float room = 0;
                    for (const fl::PlacedLine& l : lines) room += l.box.x + l.box.width - l.x;
                    // If the text is too wide even with the name reduced to a bare ellipsis, it
                    // cannot fit with only the name shortened, and the end is cut.
                    if (measure(filled(t.text, "\u2026")) > room) {
                        // Too long even with the name shortened to nothing (the parser's
                        // message in the one-line bar): its end is cut, visibly.
                        EXPECT_TRUE(joined.ends_with("\u2026")) << what << "\n drawn: " << joined;
                        EXPECT_EQ(std::string_view(box.name), "preset bar") << what;
                        // With no hole, the start to keep is the first word.
                        const std::string_view start =
                            hole == std::string_view::npos ? tv.substr(0, tv.find(' ')) : head;
                        EXPECT_TRUE(joined.starts_with(start)) << what << "\n drawn: " << joined;
                        // What it is about stays: the name's start, or a path's file name's end.
                        if (hole != std::string_view::npos) {
                            // "eset" is the end of the path's file name and "A Fo" the start of
                            // the long name; either shows what the message is about.
                            const std::string_view kept = with == &PATH ? "eset" : "A Fo";
                            EXPECT_NE(joined.find(kept), std::string::npos)
                                << what << "\n drawn: " << joined;
                        }
                        cut_at_end.push_back(what + "\n  drawn: " + joined);
                        // The name checks below assume the end survived, so cut texts skip them.
                        continue;
                    }
                    EXPECT_TRUE(joined.starts_with(head)) << what << "\n drawn: " << joined;
                    EXPECT_TRUE(joined.ends_with(tail)) << what << "\n drawn: " << joined;
                    // Drawn exactly as written, with nothing shortened.
                    if (joined == text) {
                        ++whole;
                        continue;
                    }
                    ++shortened;
                    // A shortened text that changed must have had a name in it, and what was drawn
                    // must be long enough to hold the head and the tail.
                    ASSERT_NE(hole, std::string_view::npos) << what << "\n drawn: " << joined;
                    ASSERT_GE(joined.size(), head.size() + tail.size()) << what;
                    // The part between the fixed head and tail is the drawn name.
                    const std::string name =
                        joined.substr(head.size(), joined.size() - head.size() - tail.size());
                    EXPECT_NE(name.find("\u2026"), std::string::npos) << what << " / " << name;
                    // Only when it must: the whole sentence is wider than the widest line.
                    float widest = 0;
                    for (const fl::PlacedLine& l : lines)
                        widest = std::max(widest, l.box.x + l.box.width - l.x);
                    // The name was shortened only if the whole text is wider than the widest line,
                    // and not merely because wrapping was possible.
                    EXPECT_GT(measure(text), widest) << what;
                    // The kept part is the name's start; a path keeps its file name.
                    const std::string kept = name.substr(0, name.find("\u2026"));
                    EXPECT_TRUE(with->starts_with(kept)) << what << " / " << name;
                    // A path shortened to more than 40 characters keeps its file name at the end,
                    // for example "/home/someone/Mu…/Very Long File Name.preset".
                    if (with == &PATH && name.size() > 40) {
                        EXPECT_TRUE(name.ends_with("/Very Long File Name.preset")) << name;
                    }
                }
            }
        }
    }
    // Both outcomes must occur often enough that the checks above are not passing by default.
    EXPECT_GT(whole, 10);
    EXPECT_GT(shortened, 20);
    // Only in the one-line preset bar, for texts too long with any name.
    for (const std::string& cut : cut_at_end) std::printf("cut at the end: %s\n", cut.c_str());
    std::printf("%d whole, %d shortened in the name, %zu cut at the end\n", whole, shortened,
                cut_at_end.size());
}

// Short texts stay whole on the one line they always had, where they always were.
TEST(MessagesInTheirBoxes, AShortTextKeepsItsOneLine) {
    const fl::TextEngine& engine = fl::ui_text_engine(fl::TextUser::Widgets);
    const fl::Rect save_as{10, 20, 280, 130};
    const auto error = fl::SavePresetAsDialog::error_lines(engine, "no presets", save_as, 1);
    ASSERT_EQ(error.size(), 1u);
    // The error line sits above the dialog's bottom edge: 20 + 130 − 10 − 22 = 118.
    EXPECT_EQ(error[0].box.y, save_as.y + 130 - 10 - 22);
    // The line's box is 280 − 174 = 106 wide.
    EXPECT_EQ(error[0].box.width, 280 - 174);
    const fl::Rect confirm{10, 20, 260, 74};
    const auto question =
        fl::ConfirmDialog::message_lines(engine, "Delete \u201cPads\u201d?", confirm, 1);
    ASSERT_EQ(question.size(), 1u);
    // The question starts 10 below the dialog's top, at 30, on one unbroken line.
    EXPECT_EQ(question[0].box.y, confirm.y + 10);
    EXPECT_EQ(question[0].text, "Delete \u201cPads\u201d?");
}

}  // namespace
}  // namespace bw
