// Every tool as a person runs it from a shell, one row a run: what it answers on each stream,
// its status, and what it leaves in the folder it ran in. Outputs land whole or not at all and
// never over an input, the command line is refused in one line that names the word, and the
// words a message quotes reach the terminal as text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bw-test-support/temp_folder.hpp"
#include "shown_text.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The files every run starts with, in the folder it runs in.
const std::map<std::string, std::string>& fixtures() {
    static const std::map<std::string, std::string> files = {
        {"s.ev", "move 1 1\n"},
        {"p.preset", "name = Kept\np0 = 0.5\n"},
        {"old.png", "the picture of an earlier run"},
        {"old.wav", "the sound of an earlier run"},
        {"afile", "not a folder"},
        {"bom.ev", "\xEF\xBB\xBFmove 1 1\n"},
        {"bom.preset", "\xEF\xBB\xBFname = Marked\n"},
        {"bin.ev", std::string("\x7f"
                               "ELF\x01\x1b[31m\0x\tz\n",
                               15)},
        {"long.ev", std::string(2'000'000, 'a') + "\n"},
        {"escape.ev", "notes \x1b[2J\n"},
    };
    return files;
}

// Links every run starts with beside the fixtures: each stays the link it is.
const std::map<std::string, std::string>& fixture_links() {
    static const std::map<std::string, std::string> links = {
        {"link.png", "old.png"},
        {"link.wav", "old.wav"},
        // The run's own standard output under a name of this folder.
        {"stdout", "/proc/self/fd/1"},
    };
    return links;
}

// A second name of old.wav's file.
constexpr const char* HARD_LINK = "hard.wav";

struct Row {
    const char* name;
    const char* tool;  // the binary
    std::vector<std::string> args;
    int status;
    // stderr: its first line after the tool's name, and how many lines it has.
    std::string err;
    size_t err_lines = 1;
    std::string out_starts = {};            // what stdout starts with
    std::vector<std::string> written = {};  // files the run leaves beside the fixtures
    std::optional<rlim_t> file_limit = {};  // bytes, as `ulimit -f` sets it
    // What files the run writes start with.
    std::vector<std::pair<std::string, std::string>> starts = {};
};

std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << r.name;
}

struct Finished {
    int status = -1;  // -1: ended by a signal or killed
    std::string out, err;
};

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs the tool in `cwd` with no display and no input, under a file size limit if given.
Finished run_in(const fs::path& cwd, const fs::path& logs, const std::vector<std::string>& args,
                std::optional<rlim_t> file_limit) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env = {"DISPLAY="};
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("DISPLAY=")) env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string out = (logs / "stdout").string(), err = (logs / "stderr").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int i = ::open("/dev/null", O_RDONLY);
        if (o < 0 || e < 0 || i < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::dup2(i, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        if (file_limit) {
            const rlimit limit{*file_limit, *file_limit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    Finished run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            run.err = "(killed: it did not end)";
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = read_all(out);
    run.err = read_all(err);
    return run;
}

class ToolRow : public ::testing::TestWithParam<Row> {
protected:
    fl::testing::TempFolder temp{"bw-tool-row"};
    const fs::path base = temp.path();
    ToolRow() {
        fs::create_directory(base / "run");
        for (const auto& [name, bytes] : fixtures())
            std::ofstream(base / "run" / name, std::ios::binary) << bytes;
        for (const auto& [name, to] : fixture_links()) fs::create_symlink(to, base / "run" / name);
        fs::create_hard_link(base / "run" / "old.wav", base / "run" / HARD_LINK);
    }
};

TEST_P(ToolRow, AnswersAndLeavesOnlyWhatItShould) {
    const Row& row = GetParam();
    std::vector<std::string> args = {row.tool};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const Finished r = run_in(base / "run", base, args, row.file_limit);

    EXPECT_EQ(r.status, row.status) << r.err;
    const std::string tool = fs::path(args[0]).filename().string();
    const std::string first = r.err.substr(0, r.err.find('\n'));
    // A run that succeeds reports without the tool's name; a refusal starts with it.
    EXPECT_EQ(first, row.status == 0 ? row.err : tool + ": " + row.err);
    EXPECT_EQ(static_cast<size_t>(std::count(r.err.begin(), r.err.end(), '\n')), row.err_lines)
        << r.err.substr(0, 2000);
    EXPECT_EQ(r.out.substr(0, row.out_starts.size()), row.out_starts);

    // The fixtures as they were, the files written, and nothing else: no temporary file.
    std::vector<std::string> left, expected(row.written);
    for (const auto& e : fs::recursive_directory_iterator(base / "run"))
        left.push_back(e.path().lexically_relative(base / "run").string());
    for (const auto& [name, bytes] : fixtures()) {
        expected.push_back(name);
        const bool rewritten =
            std::find(row.written.begin(), row.written.end(), name) != row.written.end();
        if (!rewritten) {
            EXPECT_EQ(read_all(base / "run" / name), bytes) << name << " changed";
        }
    }
    for (const auto& [name, to] : fixture_links()) {
        expected.push_back(name);
        const fs::path link = base / "run" / name;
        EXPECT_TRUE(fs::is_symlink(link) && fs::read_symlink(link) == to) << name << " changed";
    }
    expected.push_back(HARD_LINK);
    EXPECT_EQ(read_all(base / "run" / HARD_LINK), fixtures().at("old.wav"));
    for (const auto& [name, start] : row.starts)
        EXPECT_EQ(read_all(base / "run" / name).substr(0, start.size()), start) << name;
    std::sort(left.begin(), left.end());
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(left, expected);
}

const std::string NOTES = "60:0:0.5";
const std::string LONG_WORD = std::string(29, 'a') + "\xE2\x80\xA6" + std::string(30, 'a');
const std::string LONG_NOTE = std::string(29, '1') + "\xE2\x80\xA6" + std::string(30, '1');
const std::string SEE_HELP = " (see --help)";

const Row ROWS[] = {
    // Outputs: whole or not at all, never over an input, their folder checked first.
    {"SnapshotFullDiskKeepsTheOldPicture",
     BW_SNAPSHOT_TOOL,
     {"--out", "old.png"},
     1,
     "cannot write \"old.png\": File too large",
     1,
     {},
     {},
     40000},
    {"RenderFullDiskKeepsTheOldSound",
     BW_RENDER_TOOL,
     {"--out", "old.wav", "--notes", NOTES},
     1,
     "cannot write \"old.wav\": File too large",
     1,
     {},
     {},
     40000},
    {"SnapshotOutIsTheScript",
     BW_SNAPSHOT_TOOL,
     {"--events", "s.ev", "--out", "s.ev"},
     1,
     "--out \"s.ev\" is the file that --events reads"},
    {"SnapshotOutIsThePreset",
     BW_SNAPSHOT_TOOL,
     {"--preset", "p.preset", "--out", "p.preset"},
     1,
     "--out \"p.preset\" is the file that --preset reads"},
    {"RenderOutIsThePreset",
     BW_RENDER_TOOL,
     {"--preset", "p.preset", "--out", "p.preset"},
     1,
     "--out \"p.preset\" is the file that --preset reads"},
    {"RenderSavedStateIsThePreset",
     BW_RENDER_TOOL,
     {"--plugin", "--preset", "p.preset", "--out", "x.wav", "--save-state", "p.preset"},
     1,
     "--save-state \"p.preset\" is the file that --preset reads"},
    {"GuiHostScreenshotIsTheScript",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--events", "s.ev", "--screenshot", "s.ev"},
     1,
     "--screenshot \"s.ev\" is the file that --events reads"},
    {"SnapshotMissingFolderBeforeTheScript",
     BW_SNAPSHOT_TOOL,
     {"--events", "s.ev", "--out", "nodir/x.png"},
     1,
     "cannot write \"nodir/x.png\": the folder \"nodir\" does not exist"},
    {"RenderMissingFolderBeforeTheRender",
     BW_RENDER_TOOL,
     {"--out", "nodir/x.wav", "--notes", NOTES},
     1,
     "cannot write \"nodir/x.wav\": the folder \"nodir\" does not exist"},
    {"RenderMissingStateFolderBeforeTheWav",
     BW_RENDER_TOOL,
     {"--plugin", "--out", "x.wav", "--notes", NOTES, "--save-state", "nodir/x"},
     1,
     "cannot write \"nodir/x\": the folder \"nodir\" does not exist"},
    {"GuiHostMissingFolderBeforeTheWindow",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--screenshot", "nodir/x.png"},
     1,
     "cannot write \"nodir/x.png\": the folder \"nodir\" does not exist"},
    // Two outputs of one run on one file, by any of its names.
    {"RenderOutputsOnOneFile",
     BW_RENDER_TOOL,
     {"--plugin", "--out", "s.state", "--save-state", "s.state", "--notes", NOTES},
     1,
     "--save-state \"s.state\" is the file that --out writes"},
    {"RenderOutputsOnALinkToOneFile",
     BW_RENDER_TOOL,
     {"--plugin", "--out", "old.wav", "--save-state", "link.wav", "--notes", NOTES},
     1,
     "--save-state \"link.wav\" is the file that --out writes"},
    {"RenderOutputsOnTwoNamesOfOneFile",
     BW_RENDER_TOOL,
     {"--plugin", "--out", "old.wav", "--save-state", HARD_LINK, "--notes", NOTES},
     1,
     "--save-state \"hard.wav\" is the file that --out writes"},
    {"ArtworkSourceIsOneOfItsPictures",
     BW_ARTWORK_TOOL,
     {".", "faceplate@1x.png"},
     1,
     "EMBEDDING_SOURCE \"faceplate@1x.png\" is the file that PNG_FOLDER writes"},
    // A link is written through: it stays a link, and its file is the new one.
    {"SnapshotWritesThroughALink",
     BW_SNAPSHOT_TOOL,
     {"--out", "link.png"},
     0,
     "",
     0,
     {},
     {"old.png"},
     {},
     {{"old.png", "\x89PNG"}}},
    {"RenderWritesThroughALink",
     BW_RENDER_TOOL,
     {"--out", "link.wav", "--seconds", "0.1"},
     0,
     "",
     0,
     "link.wav: 4800 frames at 48000 Hz, block 256",
     {"old.wav"},
     {},
     {{"old.wav", "RIFF"}}},
    {"PainterSheetWritesThroughALink",
     BW_PAINTER_SHEET_TOOL,
     {"link.png"},
     0,
     "",
     0,
     "link.png",
     {"old.png"},
     {},
     {{"old.png", "\x89PNG"}}},
    // Standard output by another name is written as it streams, never renamed over, and the
    // report goes to standard error.
    {"SnapshotToItsStandardOutputByAnotherName",
     BW_SNAPSHOT_TOOL,
     {"--out", "stdout"},
     0,
     "",
     0,
     "\x89PNG\r\n"},
    {"RenderToItsStandardOutputByAnotherName",
     BW_RENDER_TOOL,
     {"--out", "stdout", "--seconds", "0.1"},
     0,
     "stdout: 4800 frames at 48000 Hz, block 256",
     3,
     "RIFF"},
    {"TextSampleToItsStandardOutputByAnotherName",
     BW_TEXT_SAMPLE_TOOL,
     {"stdout"},
     0,
     "stdout",
     1,
     "\x89PNG\r\n"},
    {"SnapshotDashIsStandardOutput", BW_SNAPSHOT_TOOL, {"--out", "-"}, 0, "", 0, "\x89PNG\r\n"},
    {"RenderDashIsStandardOutputWithTheReportOnStandardError",
     BW_RENDER_TOOL,
     {"--out", "-", "--notes", NOTES, "--seconds", "1"},
     0,
     "-: 48000 frames at 48000 Hz, block 256",
     3,
     "RIFF"},
    // The command line: one line naming the word.
    {"SnapshotUnknownOption",
     BW_SNAPSHOT_TOOL,
     {"--bogus"},
     2,
     "unknown option --bogus" + SEE_HELP},
    {"RenderUnknownOption",
     BW_RENDER_TOOL,
     {"--version"},
     2,
     "unknown option --version" + SEE_HELP},
    {"GuiHostUnknownOption",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--bogus"},
     2,
     "unknown option --bogus" + SEE_HELP},
    {"SnapshotStrayWord",
     BW_SNAPSHOT_TOOL,
     {"--out", "x.png", "stray"},
     2,
     "unexpected word \"stray\"" + SEE_HELP},
    {"RenderStrayWord", BW_RENDER_TOOL, {"stray"}, 2, "unexpected word \"stray\"" + SEE_HELP},
    {"SnapshotMissingValueSaysWhatItNeeds",
     BW_SNAPSHOT_TOOL,
     {"--out", "x.png", "--zoom"},
     2,
     "--zoom needs a value: 0.75, 1, 1.25, 1.5 or 2" + SEE_HELP},
    {"GuiHostMissingValueSaysWhatItNeeds",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--drive"},
     2,
     "--drive needs a value: both, timers, fds or neither" + SEE_HELP},
    {"SnapshotEmptyOut",
     BW_SNAPSHOT_TOOL,
     {"--out", ""},
     2,
     "--out \"\" is not a file name" + SEE_HELP},
    {"RenderEmptyOut", BW_RENDER_TOOL, {"--out="}, 2, "--out \"\" is not a file name" + SEE_HELP},
    {"SnapshotBlankZoom",
     BW_SNAPSHOT_TOOL,
     {"--out", "x.png", "--zoom", " "},
     2,
     "--zoom \" \" is not one of the editor's zooms: 0.75, 1, 1.25, 1.5 or 2" + SEE_HELP},
    {"GuiHostWithoutItsModule",
     BW_GUI_HOST_TOOL,
     {"--zoom", "2"},
     2,
     "the MODULE to open is missing" + SEE_HELP},
    {"ArtworkWithoutItsFolder", BW_ARTWORK_TOOL, {}, 2, "PNG_FOLDER is missing" + SEE_HELP},
    {"RenderPresetsWithoutItsFolder",
     BW_RENDER_PRESETS_TOOL,
     {},
     2,
     "OUT_FOLDER is missing" + SEE_HELP},
    {"RenderPresetAndFactory",
     BW_RENDER_TOOL,
     {"--out", "x.wav", "--preset", "p.preset", "--factory", "Pad/Slow Tide"},
     2,
     "--preset and --factory exclude each other" + SEE_HELP},
    {"RenderReadsStandardInputTwice",
     BW_RENDER_TOOL,
     {"--plugin", "--out", "x.wav", "--preset", "-", "--load-state", "-"},
     2,
     "--preset and --load-state both read standard input" + SEE_HELP},
    {"SnapshotReadsStandardInputTwice",
     BW_SNAPSHOT_TOOL,
     {"--out", "x.png", "--preset", "-", "--events", "-"},
     2,
     "--preset and --events both read standard input" + SEE_HELP},
    // render-presets names a preset as the other tools do, and refuses one there is not.
    {"RenderPresetsByCategoryAndName",
     BW_RENDER_PRESETS_TOOL,
     {"out", "Pad/Amber Glass"},
     0,
     "",
     0,
     "preset ",
     {"out", "out/20 Pad - Amber Glass.wav", "out/20 Pad - Amber Glass.png"},
     {},
     {{"out/20 Pad - Amber Glass.wav", "RIFF"}}},
    {"RenderPresetsUnknownName",
     BW_RENDER_PRESETS_TOOL,
     {"out", "Nope"},
     2,
     "no factory preset \"Nope\"; there are",
     7},
    {"SnapshotNameEqualsValue", BW_SNAPSHOT_TOOL, {"--out=x.png"}, 0, "", 0, {}, {"x.png"}},
    {"TextSampleHelp", BW_TEXT_SAMPLE_TOOL, {"--help"}, 0, "", 0, "usage: text-sample"},
    {"PainterSheetHelp", BW_PAINTER_SHEET_TOOL, {"--help"}, 0, "", 0, "usage: painter-sheet"},
    {"SpriteSheetHelp", BW_SPRITE_SHEET_TOOL, {"--help"}, 0, "", 0, "usage: sprite-sheet"},
    {"RenderPresetsHelp", BW_RENDER_PRESETS_TOOL, {"--help"}, 0, "", 0, "usage: render-presets"},
    {"ParamsHelp", BW_PARAMS_TOOL, {"--help"}, 0, "", 0, "usage: brindlewax-params"},
    {"PatchHelp", BW_PATCH_TOOL, {"--help"}, 0, "", 0, "usage: brindlewax-patch"},
    {"ArtworkHelp", BW_ARTWORK_TOOL, {"--help"}, 0, "", 0, "usage: brindlewax-artwork"},
    {"LifecycleHostHelp",
     BW_LIFECYCLE_HOST_TOOL,
     {"--help"},
     0,
     "",
     0,
     "usage: brindlewax-lifecycle-host"},
    {"LifecycleHostUnknownOption",
     BW_LIFECYCLE_HOST_TOOL,
     {"--bogus"},
     2,
     "unknown option --bogus" + SEE_HELP},
    {"ParamsStrayWord", BW_PARAMS_TOOL, {"x"}, 2, "unexpected word \"x\"" + SEE_HELP},
    {"PainterSheetUnknownOption",
     BW_PAINTER_SHEET_TOOL,
     {"--bogus"},
     2,
     "unknown option --bogus" + SEE_HELP},
    // Quoted input: a byte-order mark is no word, control bytes and long words are shown safely.
    {"SnapshotScriptWithAByteOrderMark",
     BW_SNAPSHOT_TOOL,
     {"--out", "x.png", "--events", "bom.ev"},
     0,
     "",
     0,
     {},
     {"x.png"}},
    {"GuiHostScriptWithAByteOrderMark",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--events", "bom.ev"},
     1,
     "cannot open the X display: DISPLAY is not set"},
    {"SnapshotPresetWithAByteOrderMark",
     BW_SNAPSHOT_TOOL,
     {"--out", "x.png", "--preset", "bom.preset"},
     1,
     "\"bom.preset\" starts with a byte-order mark"},
    {"RenderPresetWithAByteOrderMark",
     BW_RENDER_TOOL,
     {"--out", "x.wav", "--preset", "bom.preset"},
     1,
     "\"bom.preset\" starts with a byte-order mark"},
    {"SnapshotBinaryScript",
     BW_SNAPSHOT_TOOL,
     {"--out", "x.png", "--events", "bin.ev"},
     1,
     "\"bin.ev\" line 1: unknown event \"\\x7fELF\\x01\\x1b[31m\\0x\""},
    {"SnapshotLongLine",
     BW_SNAPSHOT_TOOL,
     {"--out", "x.png", "--events", "long.ev"},
     1,
     "\"long.ev\" line 1: unknown event \"" + LONG_WORD + "\""},
    {"GuiHostControlBytesInAScript",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--events", "escape.ev"},
     1,
     "\"escape.ev\" line 1: \"\\x1b[2J\" is not a MIDI key: 0 to 127"},
    {"RenderLongNotesWord",
     BW_RENDER_TOOL,
     {"--out", "x.wav", "--notes", std::string(100'000, '1')},
     2,
     "note \"" + LONG_NOTE + "\" is not KEY:START:LENGTH[:VELOCITY]" + SEE_HELP},
    {"RenderControlBytesInAFactoryName",
     BW_RENDER_TOOL,
     {"--out", "x.wav", "--factory", "Pad/\x1b]0;owned\x07"},
     1,
     // The names there are follow, a line for each category.
     "no factory preset \"Pad/\\x1b]0;owned\\x07\"; there are",
     7},
    // The gui host reads its preset as the snapshot tool does, before any window opens.
    {"GuiHostUnknownFactoryBeforeTheWindow",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--factory", "Pad/\x1b]0;owned\x07"},
     1,
     "no factory preset \"Pad/\\x1b]0;owned\\x07\"; there are",
     7},
    {"GuiHostScreenshotIsThePreset",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--preset", "p.preset", "--screenshot", "p.preset"},
     1,
     "--screenshot \"p.preset\" is the file that --preset reads"},
    {"GuiHostPresetAndFactory",
     BW_GUI_HOST_TOOL,
     {BW_MODULE_PATH, "--preset", "p.preset", "--factory", "Pad/Amber Glass"},
     2,
     "--preset and --factory exclude each other (see --help)"},
    // A preset folder that cannot be one is refused before the frame is drawn.
    {"SnapshotStoreIsAFile",
     BW_SNAPSHOT_TOOL,
     {"--out", "x.png", "--store", "afile"},
     1,
     "--store \"afile\" is not a folder"},
    {"SnapshotStoreIsMissing",
     BW_SNAPSHOT_TOOL,
     {"--out", "x.png", "--store", "missing"},
     1,
     "--store \"missing\": no such folder"},
};

// What a terminal shows of a quoted word: text stays text, anything else is spelled out.
TEST(ShownText, KeepsTextAndSpellsOutTheRest) {
    const std::pair<std::string, std::string> cases[] = {
        {"Caf\xC3\xA9 \xE4\xB8\xAD", "Caf\xC3\xA9 \xE4\xB8\xAD"},
        {std::string("a\0b\n\t\r\x1b", 7), "a\\0b\\n\\t\\r\\x1b"},
        // Bytes that are no UTF-8, C1 controls, a byte-order mark and a direction override.
        {"\xFF\xC3", "\\xff\\xc3"},
        {"\xC2\x9B"
         "1m",
         "\\xc2\\x9b1m"},
        {"\xEF\xBB\xBFmove", "\\xef\\xbb\\xbfmove"},
        {"a\xE2\x80\xAE"
         "b",
         "a\\xe2\\x80\\xaeb"},
        // The middle of a long word goes; each escape counts as one character.
        {std::string(61, 'x'), std::string(29, 'x') + "\xE2\x80\xA6" + std::string(30, 'x')},
        {std::string(60, '\x01'),
         [] {
             std::string s;
             for (int i = 0; i < 60; ++i) s += "\\x01";
             return s;
         }()},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(bw::shown(text), shown) << text;
    EXPECT_EQ(bw::quoted("a\nb"), "\"a\\nb\"");
}

INSTANTIATE_TEST_SUITE_P(EveryTool, ToolRow, ::testing::ValuesIn(ROWS),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
