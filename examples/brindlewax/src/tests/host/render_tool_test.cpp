// The render tool as a person runs it: it streams the WAV to a file or a pipe with
// memory that does not grow with the render's length, the same bytes at every block
// size, and refuses what the other tools refuse, in their words, before it renders.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bw-test-support/child.hpp"
#include "bw-test-support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

// A bound for a hang only, of a tool that was told to end or whose whole run takes well
// under a minute, under a sanitizer too.
constexpr auto HANG = std::chrono::seconds(300);

struct ToolResult {
    int status = -1;  // exit status; -1 for a signal
    std::string out;  // standard output, read through a pipe
    uint64_t out_bytes = 0;
    std::string err;
    long max_rss_kb = 0;
};

struct ToolSetting {
    std::optional<fs::path> cwd;
    std::optional<rlim_t> address_space;  // bytes
    bool keep_out = true;                 // else only counted
};

// Runs a tool with its standard output on a pipe that this process reads to the end.
ToolResult run(const std::vector<std::string>& args, const fs::path& err_file,
               const ToolSetting& in = {}) {
    std::vector<char*> argv = fl::testing::exec_words(args);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) std::abort();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int none = ::open("/dev/null", O_RDONLY);
        if (err < 0 || none < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err, 2) < 0 ||
            ::dup2(none, 0) < 0)
            ::_exit(126);
        if (in.cwd && ::chdir(in.cwd->c_str()) != 0) ::_exit(126);
        if (in.address_space) {
            const rlimit limit{*in.address_space, *in.address_space};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ToolResult r;
    // The longest run here, an hour's render at 192 kHz, takes a few minutes under a
    // sanitizer on a busy machine: this is only a bound for a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(20);
    char buf[1 << 16];
    while (fl::testing::readable_by(out[0], deadline)) {
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        r.out_bytes += static_cast<uint64_t>(n);
        if (in.keep_out) r.out.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    pid_t waited = 0;
    std::string where;
    while ((waited = ::wait4(pid, &status, WNOHANG, &usage)) == 0 ||
           (waited < 0 && errno == EINTR)) {
        if (std::chrono::steady_clock::now() > deadline) {
            where = fl::testing::kill_hung(pid);
            waited = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    r.status = waited == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = fl::testing::read_file(err_file);
    if (!where.empty()) r.err += "(killed: it did not end)\n" + where;
    r.max_rss_kb = usage.ru_maxrss;
    return r;
}

struct RenderTool : ::testing::Test {
    fl::testing::TempFolder temp;
    const fs::path& dir = temp.path();
    const std::string render = BW_RENDER_TOOL, snapshot = BW_SNAPSHOT_TOOL;
    const std::string module = BW_MODULE_PATH;

    std::string file(const std::string& name, const std::string& text) {
        fl::testing::write_file(dir / name, text);
        return (dir / name).string();
    }
    ToolResult tool(std::vector<std::string> args, const ToolSetting& in = {}) {
        return run(args, dir / "stderr.txt", in);
    }
    // The figures the tool prints, without the line that names the file and what is said
    // before it.
    static std::string figures(const std::string& report) {
        return report.substr(report.find('\n', report.find(" frames at ")) + 1);
    }
};

// The WAV to a pipe is the WAV to a file, byte for byte, at every block size, through the
// engine and through the module; its figures go to standard error, and they too match.
TEST_F(RenderTool, AWavToAPipeIsTheFileAtEveryBlockSize) {
    const std::string notes = "60:0:0.4,64:0.25:0.5:0.6,67:0.3:0.2";
    struct Case {
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {{"--factory", "Keys/Night Piano", "--notes", notes}},
        {{"--plugin", module, "--factory", "Bass/Rubber Floor", "--notes", notes, "--automate",
          "0:0.3:0.2"}},
        {{"--rate", "44100", "--seconds", "0.3", "--notes", notes}},
        {{"--seconds", "0"}},
    };
    for (const Case& c : cases) {
        std::optional<std::string> wav, report;
        for (const char* block : {"256", "1", "97", "4096"}) {
            std::vector<std::string> args{render, "--block", block};
            args.insert(args.end(), c.args.begin(), c.args.end());
            std::vector<std::string> to_file = args, to_pipe = args;
            const std::string path = (dir / "out.wav").string();
            to_file.insert(to_file.end(), {"--out", path});
            to_pipe.insert(to_pipe.end(), {"--out", "-"});
            const ToolResult f = tool(to_file);
            ASSERT_EQ(f.status, 0) << f.err;
            const ToolResult p = tool(to_pipe);
            ASSERT_EQ(p.status, 0) << p.err;
            const std::string bytes = fl::testing::read_file(path);
            ASSERT_GT(bytes.size(), 44u);
            EXPECT_TRUE(p.out == bytes)
                << c.args.back() << " block " << block << ": " << p.out.size() << " bytes piped, "
                << bytes.size() << " in the file";
            EXPECT_EQ(figures(p.err), figures(f.out));
            if (!wav) wav = bytes, report = figures(f.out);
            EXPECT_TRUE(bytes == *wav) << c.args.back() << " differs at block " << block;
            EXPECT_EQ(figures(f.out), *report) << "block " << block;
        }
    }
}

template <typename T>
T field(const std::string& bytes, size_t at) {
    T value{};
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// The first `n` bytes a tool writes to a pipe, its standard output or the FIFO named;
// then the pipe is closed and the tool killed.
std::string first_bytes(const std::vector<std::string>& args, size_t n,
                        const std::optional<fs::path>& fifo = {}) {
    int out[2];
    if (fifo) {
        // Open at both ends here, so that neither the tool's open nor this one waits.
        out[0] = ::open(fifo->c_str(), O_RDWR | O_CLOEXEC);
        out[1] = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (out[0] < 0 || out[1] < 0) std::abort();
    } else if (::pipe2(out, O_CLOEXEC) != 0) {
        std::abort();
    }
    std::vector<char*> argv = fl::testing::exec_words(args);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int none = ::open("/dev/null", O_RDWR);
        if (none < 0 || ::dup2(out[1], 1) < 0 || ::dup2(none, 2) < 0) ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string bytes(n, '\0');
    size_t got = 0;
    while (got < n) {
        // Only to catch a tool that holds its bytes back.
        pollfd ready{out[0], POLLIN, 0};
        if (::poll(&ready, 1, 60'000) <= 0) break;
        const ssize_t r = ::read(out[0], bytes.data() + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    ::close(out[0]);
    ::kill(pid, SIGKILL);
    if (!fl::testing::wait_or_kill(pid, std::chrono::steady_clock::now() + HANG))
        ADD_FAILURE() << "the tool did not end when killed";
    bytes.resize(got);
    return bytes;
}

// An hour at 192 kHz is past what a RIFF header's 32-bit sizes hold: streamed to a pipe
// it starts with an RF64 header that carries the render's true sizes, from the first
// byte, and libsndfile takes it for that many frames. A FIFO named as the file gets the
// same header as soon, not once the whole hour is gathered.
TEST_F(RenderTool, AnHourAt192kHzToAPipeIsAnRf64FileOfItsTrueLength) {
    const uint64_t frames = uint64_t{3600} * 192000, data = frames * 8;
    const std::vector<std::string> hour = {render,      "--rate", "192000",
                                           "--seconds", "3600",   "--out"};
    std::vector<std::string> to_pipe = hour, to_fifo = hour;
    to_pipe.push_back("-");
    const fs::path fifo = dir / "fifo.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    to_fifo.push_back(fifo.string());
    const std::string header = first_bytes(to_pipe, 94);
    EXPECT_EQ(first_bytes(to_fifo, 94, fifo), header);
    ASSERT_EQ(header.size(), 94u);
    EXPECT_EQ(header.substr(0, 4), "RF64");
    EXPECT_EQ(header.substr(8, 8), "WAVEds64");
    EXPECT_EQ(field<uint64_t>(header, 20), 86 + data) << "the file's size less 8";
    EXPECT_EQ(field<uint64_t>(header, 28), data);
    EXPECT_EQ(field<uint64_t>(header, 36), frames);
    // The fmt chunk of float samples with the extension size readers look for.
    EXPECT_EQ(header.substr(48, 4), "fmt ");
    EXPECT_EQ(field<uint32_t>(header, 52), 18u);
    EXPECT_EQ(field<uint16_t>(header, 56), 3u);
    EXPECT_EQ(field<uint16_t>(header, 72), 0u);
    EXPECT_EQ(header.substr(86, 4), "data");

    // The whole file, as a sparse one: the samples are silence to a reader.
    const fs::path wav = dir / "hour.wav";
    fl::testing::write_file(wav, header);
    fs::resize_file(wav, header.size() + data);
    SF_INFO info{};
    SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.frames, static_cast<sf_count_t>(frames));
    EXPECT_EQ(info.format, SF_FORMAT_RF64 | SF_FORMAT_FLOAT);
    sf_close(f);
}

// A WAV below 4 GiB is a RIFF file that libsndfile reads back whole, sample for sample,
// and sox without a warning.
TEST_F(RenderTool, AShortWavReadsBackWhole) {
    const fs::path wav = dir / "short.wav";
    const ToolResult r = tool({render, "--rate", "44100", "--seconds", "0.25", "--notes",
                               "60:0:0.2", "--out", wav.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = fl::testing::read_file(wav);
    ASSERT_EQ(bytes.size(), 58u + 11025 * 8);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(field<uint32_t>(bytes, 4), bytes.size() - 8);
    SF_INFO info{};
    SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.frames, 11025);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    std::vector<float> samples(11025 * 2 + 1);
    EXPECT_EQ(sf_readf_float(f, samples.data(), 11026), 11025);
    sf_close(f);
    samples.pop_back();
    EXPECT_EQ(std::memcmp(samples.data(), bytes.data() + 58, samples.size() * 4), 0);

    if (!fs::exists("/usr/bin/sox")) GTEST_SKIP() << "no sox";
    const ToolResult sox = tool({"/usr/bin/sox", wav.string(), "-n", "stat"});
    EXPECT_EQ(sox.status, 0);
    EXPECT_EQ(sox.err.find("WARN"), std::string::npos) << sox.err;
}

// Without --seconds a render lasts until its sound has ended: rendered again 30 s longer,
// it is the same up to its end and nothing after that end reaches -90 dBFS. A delay leaves
// silences between its echoes as long as its time, the longest 4 s; the quiet levels keep
// the tails short.
TEST_F(RenderTool, TheDefaultLengthHoldsAllOfTheSound) {
    const std::vector<std::string> quiet = {"--set", "56=0", "--set", "61=-60"};
    const auto delay = [&](const std::string& ms, const std::string& mix) {
        std::vector<std::string> args = {"--notes", "60:0:0.1", "--set", "48=1",
                                         "--set",   "50=0",     "--set", "49=" + ms,
                                         "--set",   "52=0.9",   "--set", "53=" + mix};
        args.insert(args.end(), quiet.begin(), quiet.end());
        return args;
    };
    const auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    struct Case {
        std::string name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        // The demo's phrases.
        {"Pad/Slow Tide",
         {"--factory", "Pad/Slow Tide", "--notes",
          "57:0:4:0.7,60:0:4:0.7,64:0:4:0.7,52:4:4:0.7,59:4:4:0.7,64:4:4:0.7"}},
        {"Keys/Night Piano",
         {"--factory", "Keys/Night Piano", "--notes",
          "60:0:0.4,64:0.5:0.4,67:1:0.4,72:1.5:1.5,48:0:2,55:1:1"}},
        {"Bass/Rubber Floor",
         {"--factory", "Bass/Rubber Floor", "--notes",
          "36:0:0.2:0.9,36:0.5:0.2:0.7,43:1:0.2:0.9,41:1.5:0.4:0.8,36:2:0.6:0.9"}},
        {"Lead/Copper Wire",
         {"--factory", "Lead/Copper Wire", "--notes",
          "72:0:0.3,74:0.3:0.3,76:0.6:0.6,79:1.2:1.2,76:2.4:0.8"}},
        {"Texture/Clockwork",
         {"--factory", "Texture/Clockwork", "--notes", "48:0:6:0.8,55:0:6:0.6"}},
        {"free delay 375 ms", delay("375", "0.5")},
        {"free delay 1.5 s", delay("1500", "0.5")},
        {"free delay 4 s", delay("4000", "0.5")},
        // 1/1. at the render's 120 bpm: 3 s.
        {"synced delay 1/1.", with(delay("375", "0.5"), {"--set", "50=1", "--set", "51=1"})},
        {"delay at Mix 1, no dry sound", delay("1500", "1")},
        {"reverb at its longest decay",
         {"--notes", "60:0:0.1", "--set", "57=1", "--set", "58=20", "--set", "60=1"}},
        {"delay and reverb",
         with(delay("1500", "0.5"), {"--set", "56=1", "--set", "58=5", "--set", "60=0.5"})},
        {"no effects", {"--notes", "60:0:0.5,64:0.25:1", "--set", "56=0"}},
    };
    const fs::path whole = dir / "whole.wav", longer = dir / "longer.wav";
    for (const Case& c : cases) {
        const ToolResult r = tool(with({render, "--out", whole.string()}, c.args));
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.err, "") << c.name;
        const std::string sound = fl::testing::read_file(whole);
        const size_t frames = (sound.size() - 58) / 8;
        const std::string seconds = fmt::format("{}", frames / 48000.0 + 30.0);
        ASSERT_EQ(
            tool(with({render, "--out", longer.string(), "--seconds", seconds}, c.args)).status, 0);
        const std::string more = fl::testing::read_file(longer);
        ASSERT_EQ(more.size(), sound.size() + 30 * 48000 * 8) << c.name;
        EXPECT_EQ(more.compare(58, sound.size() - 58, sound, 58), 0) << c.name;
        float after = 0;
        size_t loudest = 0;
        for (size_t i = 2 * frames; i < 2 * (frames + 30 * 48000); ++i) {
            const float x = std::fabs(field<float>(more, 58 + 4 * i));
            if (x > after) after = x, loudest = i / 2;
        }
        EXPECT_LT(after, 3.1623e-5f)
            << c.name << ": " << 20 * std::log10(after) << " dBFS at " << loudest / 48000.0
            << " s, past the end at " << frames / 48000.0 << " s";
        std::cout << fmt::format("{}: {:.2f} s\n", c.name, frames / 48000.0);
    }
}

// Without --seconds a render lasts until its sound has ended: the last 100 ms after the
// release are below -90 dBFS, and up to the old length of the last note's end plus 2 s it
// is the render of that exact length, sample for sample.
TEST_F(RenderTool, TheDefaultLengthLastsUntilTheSoundHasEnded) {
    const fs::path whole = dir / "whole.wav", cut = dir / "cut.wav";
    const std::vector<std::string> pad = {"--factory", "Pad/Slow Tide", "--notes", "57:0:1"};
    std::vector<std::string> args = {render, "--out", whole.string()};
    args.insert(args.end(), pad.begin(), pad.end());
    ASSERT_EQ(tool(args).status, 0);
    args = {render, "--out", cut.string(), "--seconds", "3"};
    args.insert(args.end(), pad.begin(), pad.end());
    ASSERT_EQ(tool(args).status, 0);
    const std::string sound = fl::testing::read_file(whole), old = fl::testing::read_file(cut);
    ASSERT_GT(sound.size(), old.size());
    EXPECT_EQ(sound.compare(58, old.size() - 58, old, 58), 0);
    const size_t frames = (sound.size() - 58) / 8, quiet = 4800;
    float last = 0, before = 0;
    for (size_t i = 0; i < 2 * frames; ++i) {
        float& peak = i >= 2 * (frames - quiet) ? last : before;
        peak = std::max(peak, std::fabs(field<float>(sound, 58 + 4 * i)));
    }
    EXPECT_LT(last, 3.17e-5f);
    EXPECT_GT(before, 1e-3f);
    std::cout << fmt::format("Pad/Slow Tide, 1 s: {:.2f} s rendered\n", frames / 48000.0);
}

// The names in a folder with what each file holds.
std::map<std::string, std::string> folder_contents(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder))
        files[e.path().filename().string()] =
            e.is_regular_file() ? fl::testing::read_file(e.path()) : "(not a file)";
    return files;
}

// Whether the process runs `program` and has a descriptor open on `path`.
bool has_open(pid_t pid, const fs::path& program, const fs::path& path) {
    std::error_code ec;
    if (fs::read_symlink(fmt::format("/proc/{}/exe", pid), ec) != program) return false;
    for (const auto& e : fs::directory_iterator(fmt::format("/proc/{}/fd", pid), ec)) {
        std::error_code link_ec;
        if (fs::read_symlink(e.path(), link_ec) == path) return true;
    }
    return false;
}

// Interrupted by a signal that ends a process, a tool removes its temporary files, says so
// and ends by that signal: a long render in the middle of its file, and the snapshot tool
// while it waits for its script.
TEST_F(RenderTool, AnInterruptedToolLeavesTheFolderAsItWas) {
    const fs::path run = dir / "run";
    fs::create_directory(run);
    fl::testing::write_file(run / "long.wav", "the sound of an earlier run");
    const fs::path fifo = run / "script";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto before = folder_contents(run);
    struct Case {
        std::vector<std::string> args;
        // The tool is in the middle of its work.
        std::function<bool(pid_t)> busy;
    };
    const Case cases[] = {
        {{render, "--rate", "192000", "--seconds", "3600", "--out", "long.wav"},
         // Its file, which may have no name until it is whole, past a MiB.
         [&](pid_t pid) {
             std::error_code ec;
             for (const auto& e : fs::directory_iterator(fmt::format("/proc/{}/fd", pid), ec)) {
                 std::error_code link_ec;
                 struct stat st {};
                 if (fs::read_symlink(e.path(), link_ec).parent_path() == run &&
                     ::stat(e.path().c_str(), &st) == 0 && st.st_size > (1 << 20))
                     return true;
             }
             return false;
         }},
        {{snapshot, "--out", "long.wav", "--events", "script"},
         [&](pid_t pid) { return has_open(pid, snapshot, fifo); }},
    };
    // The script's other end, so that the snapshot tool's open of it does not wait.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    for (const Case& c : cases)
        for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
            const fs::path err = dir / "stderr.txt";
            std::vector<char*> argv = fl::testing::exec_words(c.args);
            const pid_t pid = ::fork();
            if (pid == 0) {
                // As a shell starts a command in the foreground, whatever started this test.
                for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
                const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                const int none = ::open("/dev/null", O_RDWR);
                if (e < 0 || none < 0 || ::dup2(none, 0) < 0 || ::dup2(none, 1) < 0 ||
                    ::dup2(e, 2) < 0 || ::chdir(run.c_str()) != 0)
                    ::_exit(126);
                ::execv(argv[0], argv.data());
                ::_exit(127);
            }
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!c.busy(pid) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ::kill(pid, sig);
            const std::optional<int> waited =
                fl::testing::wait_or_kill(pid, std::chrono::steady_clock::now() + HANG);
            const int status = waited.value_or(0);
            const std::string tool = fs::path(c.args[0]).filename().string();
            EXPECT_TRUE(waited) << tool << " did not end after " << strsignal(sig);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig)
                << tool << " " << strsignal(sig) << ": status " << status;
            EXPECT_EQ(fl::testing::read_file(err), tool + ": interrupted\n") << strsignal(sig);
            EXPECT_EQ(folder_contents(run), before) << tool << " " << strsignal(sig);
        }
    ::close(writer);
}

// Resident memory does not grow with the render's length: it holds one block, not the render.
TEST_F(RenderTool, MemoryStaysFlatHoweverLongTheRender) {
    long rss_kb[2] = {};
    const char* seconds[2] = {"20", "200"};
    for (int i = 0; i < 2; ++i) {
        const ToolResult r = tool({render, "--rate", "192000", "--seconds", seconds[i], "--notes",
                                   "48:0:200,55:0:200:0.6", "--out", "-"},
                                  {.cwd = {}, .address_space = {}, .keep_out = false});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.out_bytes, 58 + std::stoull(seconds[i]) * 192000 * 8);
        rss_kb[i] = r.max_rss_kb;
    }
    std::cout << fmt::format("max resident: {} kB for 20 s, {} kB for 200 s at 192 kHz\n",
                             rss_kb[0], rss_kb[1]);
    // Holding the render whole would take 180 s x 192000 frames x 8 bytes more, 276 MB, at
    // the least.
    EXPECT_LT(rss_kb[1] - rss_kb[0], 8 * 1024);
}

#if !defined(__SANITIZE_ADDRESS__)
// Memory running out is a message and status 1, not an abort: under a bound on the address
// space that a small render fits in, a large one is refused.
TEST_F(RenderTool, RunningOutOfMemoryIsAMessage) {
    const rlim_t bound = rlim_t{28} << 20;
    const ToolResult small = tool({render, "--seconds", "0.01", "--out", "-"},
                                  {.cwd = {}, .address_space = bound, .keep_out = true});
    ASSERT_EQ(small.status, 0) << "the bound leaves no room to run: " << small.err;
    const ToolResult large =
        tool({render, "--rate", "768000", "--block", "1048576", "--seconds", "0.01", "--out", "-"},
             {.cwd = {}, .address_space = bound, .keep_out = true});
    EXPECT_EQ(large.status, 1);
    EXPECT_EQ(large.err, "brindlewax-render: not enough memory for this render\n");
}
#endif

// What the tool refuses, before it renders anything: the figures are never printed.
TEST_F(RenderTool, RefusesBeforeItRenders) {
    const std::string wav = (dir / "out.wav").string();
    struct Case {
        std::vector<std::string> args;
        std::string message;
        int status = 1;
    };
    const Case cases[] = {
        {{"--notes", "60:3600:3600"},
         "note \"60:3600:3600\" ends at 7200 s, past the 3600 s a render may last (see --help)",
         2},
        {{"--notes", "60:0:1,62:3599.5:0.75"},
         "note \"62:3599.5:0.75\" ends at 3600.25 s, past the 3600 s a render may last (see "
         "--help)",
         2},
        {{"--plugin", module, "--automate", "0:0:1,99999:0:1"},
         "no parameter has the id 99999 (see --help)",
         2},
        {{"--set", "99999=1"}, "no parameter has the id 99999 (see --help)", 2},
        {{"--rate", "4294967295"},
         "the sample rate 4294967295 Hz is above the highest supported rate of 768000 Hz (see "
         "--help)",
         2},
        {{"--plugin", module, "--rate", "768001"},
         "the sample rate 768001 Hz is above the highest supported rate of 768000 Hz (see "
         "--help)",
         2},
        {{"--plugin", "Brindlewax.clap"},
         "cannot load the module \"Brindlewax.clap\": cannot open shared object file: No such "
         "file or directory"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{render, "--out", wav};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // A bare module name is a file here, not one on the loader's path.
        const ToolResult r = tool(args, {.cwd = dir, .address_space = {}, .keep_out = true});
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "brindlewax-render: " + c.message);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(wav)) << c.args.back();
    }
}

// A bare module name is a file in the current folder, as the gui host takes it.
TEST_F(RenderTool, ABareModuleNameIsAFileInTheCurrentFolder) {
    const fs::path module_dir = fs::path(module).parent_path();
    const ToolResult r = tool({render, "--plugin", fs::path(module).filename().string(),
                               "--seconds", "0.1", "--out", (dir / "out.wav").string()},
                              {.cwd = module_dir, .address_space = {}, .keep_out = true});
    EXPECT_EQ(r.status, 0) << r.err;
}

// Presets the snapshot tool refuses are refused here in the same words, and an unknown
// factory name lists the names there are, as there.
TEST_F(RenderTool, RefusesThePresetsTheSnapshotToolRefuses) {
    const std::string values = "p0 = 0.5\n";
    const std::string cases[][2] = {
        {"--preset", file("other.preset", "name = Other\nproduct = Otherwax\n" + values)},
        {"--preset", file("newer.preset", "name = Newer\nproduct = brindlewax\nversion = 0.2.0\n")},
        {"--preset", file("older.preset", "name = Older\nversion = 0.0.9\n" + values)},
        {"--preset", file("odd.preset", "name = Odd\nversion = one\n" + values)},
        {"--factory", "nope"},
        {"--factory", "Keys/Nope"},
    };
    for (const auto& [option, value] : cases) {
        const ToolResult snap = tool({snapshot, "--out", (dir / "x.png").string(), option, value});
        const ToolResult r = tool({render, "--out", (dir / "x.wav").string(), option, value});
        // A factory name is a word of the command line; a preset file is read in the run.
        const int status = option == "--factory" ? 2 : 1;
        EXPECT_EQ(snap.status, status) << value;
        EXPECT_EQ(r.status, status) << value;
        const std::string said = snap.err.substr(snap.err.find(": ") + 2);
        EXPECT_NE(said, "");
        EXPECT_EQ(r.err, "brindlewax-render: " + said) << value;
        std::cout << r.err.substr(0, r.err.find('\n')) << "\n";
    }
}

}  // namespace

namespace render_presets {

namespace fs = std::filesystem;

struct Finished {
    int status = -1;
    std::string out, err;
};

// Runs a shell script in a user and mount namespace of its own, where it may mount.
Finished in_namespace(const std::string& script, const fs::path& dir) {
    const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int none = ::open("/dev/null", O_RDONLY);
        if (o < 0 || e < 0 || none < 0 || ::dup2(none, 0) < 0 || ::dup2(o, 1) < 0 ||
            ::dup2(e, 2) < 0)
            ::_exit(126);
        ::execl("/usr/bin/unshare", "unshare", "-rm", "/bin/sh", "-c", script.c_str(), nullptr);
        ::_exit(127);
    }
    const std::optional<int> status =
        fl::testing::wait_or_kill(pid, std::chrono::steady_clock::now() + HANG);
    if (!status)
        return {-1, fl::testing::read_file(out),
                fl::testing::read_file(err) + "(killed: it did not end; where it was, above)"};
    return {WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, fl::testing::read_file(out),
            fl::testing::read_file(err)};
}

// Every factory preset's file ends once its sound has: its last 50 ms are below -60 dBFS,
// unless its row says the limit cut it.
TEST(RenderPresets, EveryPresetEndsOnceItsSoundHas) {
    fl::testing::TempFolder temp;
    const fs::path out = temp.path() / "out";
    const ToolResult r = run({BW_RENDER_PRESETS_TOOL, out.string()}, temp.path() / "err.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    size_t wavs = 0, cut = 0;
    for (const auto& e : fs::directory_iterator(out)) {
        if (e.path().extension() != ".wav") continue;
        ++wavs;
        const std::string bytes = fl::testing::read_file(e.path());
        const size_t samples = (bytes.size() - 58) / 4;
        float last = 0;
        for (size_t i = samples - 2 * 2400; i < samples; ++i)
            last = std::max(last, std::fabs(field<float>(bytes, 58 + 4 * i)));
        // The row names the preset as "Category/Name".
        std::string stem = e.path().stem().string().substr(3);
        stem.replace(stem.find(" - "), 3, "/");
        const size_t row = r.out.find("\n" + stem + " ");
        ASSERT_NE(row, std::string::npos) << stem;
        const std::string line = r.out.substr(row + 1, r.out.find('\n', row + 1) - row - 1);
        const bool flagged = line.find("<- still sounding") != std::string::npos;
        cut += flagged;
        EXPECT_TRUE(last < 1e-3f || flagged)
            << stem << " ends at " << 20 * std::log10(last) << " dBFS: " << line;
    }
    EXPECT_EQ(wavs, 34u);
    std::cout << cut << " cut by the limit\n";
}

// What cannot be written is said in one line, with the system's reason, and leaves nothing
// behind: a WAV not written gets no spectrogram and no row.
TEST(RenderPresets, AFailureIsOneLineWithTheSystemsReason) {
    fl::testing::TempFolder temp;
    const std::string dir = temp.path().string(), tool = BW_RENDER_PRESETS_TOOL;
    const std::string wav = "03 Bass - Knuckle.wav", png = "03 Bass - Knuckle.png";
    struct Case {
        std::string name;
        std::string mount;  // options of a tmpfs at DIR/m; empty: none
        std::string run;    // what runs there, given the folder
        int status;
        std::string err;                 // DIR stands for the folder
        std::vector<std::string> files;  // what the folder holds after
        size_t rows;                     // measurement lines
    };
    const Case cases[] = {
        {"a read-only folder",
         "ro",
         tool + " DIR/m/new Bass/Knuckle",
         1,
         "render-presets: cannot make the folder \"DIR/m/new\": Read-only file system\n",
         {},
         0},
        {"a full disk",
         "size=64k",
         tool + " DIR/m Bass/Knuckle",
         1,
         "render-presets: cannot write \"DIR/m/" + wav + "\": No space left on device\n",
         {},
         0},
        // Room for the WAV, not for its picture.
        {"no room for the picture",
         "size=1400k",
         tool + " DIR/m Bass/Knuckle",
         1,
         "render-presets: cannot write \"DIR/m/" + png + "\": No space left on device\n",
         {wav},
         1},
        {"no sox",
         "size=4m",
         "PATH=/nowhere " + tool + " DIR/m Bass/Knuckle",
         0,
         "render-presets: no spectrograms: sox is not on the PATH\n",
         {wav},
         1},
        {"sox", "size=4m", tool + " DIR/m Bass/Knuckle", 0, "", {png, wav}, 1},
    };
    const auto with_dir = [&](std::string text) {
        for (size_t at; (at = text.find("DIR")) != std::string::npos;) text.replace(at, 3, dir);
        return text;
    };
    for (const Case& c : cases) {
        if (c.name == "sox" && !fs::exists("/usr/bin/sox")) continue;
        const std::string script =
            with_dir("mkdir -p DIR/m && mount -t tmpfs -o " + c.mount + " none DIR/m && " + c.run +
                     "; s=$?; echo ==; ls -A DIR/m; exit $s");
        const Finished r = in_namespace(script, temp.path());
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_EQ(r.err, with_dir(c.err)) << c.name;
        // The header and a line for each row, then the listing.
        const size_t listing = r.out.find("==\n");
        ASSERT_NE(listing, std::string::npos) << c.name << ": " << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.begin() + listing, '\n'),
                  static_cast<long>(c.rows + (c.mount == "ro" ? 0 : 1)))
            << c.name << ": " << r.out;
        std::string files;
        for (const std::string& f : c.files) files += f + "\n";
        EXPECT_EQ(r.out.substr(listing + 3), files) << c.name;
    }
}

// Interrupted while it works, render-presets leaves whole files only: no temporary file, no
// half picture, no half WAV. Once with sox, once with a sox that stops halfway through its
// picture until the signal comes.
TEST(RenderPresets, AnInterruptLeavesOnlyWholeFiles) {
    fl::testing::TempFolder bin;
    const fs::path halfway = bin.path() / "sox", started = bin.path() / "started";
    fl::testing::write_file(halfway,
                            "#!/bin/sh\n"
                            "while [ $# -gt 1 ]; do [ \"$1\" = -o ] && out=$2; shift; done\n"
                            "[ \"$out\" = - ] || exec > \"$out\"\n"
                            "printf '\\211PNG\\r\\n'\n"
                            ": > " +
                                started.string() +
                                "\n"
                                "exec sleep 60\n");
    fs::permissions(halfway, fs::perms::owner_all);
    struct Case {
        const char* name;
        std::string path;  // the PATH the tool finds sox on
    };
    const Case cases[] = {{"sox", ::getenv("PATH")},
                          {"half a picture", bin.path().string() + ":" + ::getenv("PATH")}};
    for (const Case& c : cases)
        for (const int sig : {SIGINT, SIGTERM}) {
            if (c.path == ::getenv("PATH") && !fs::exists("/usr/bin/sox")) continue;
            fs::remove(started);
            fl::testing::TempFolder temp;
            const fs::path out = temp.path() / "out", err = temp.path() / "err.txt";
            const pid_t pid = ::fork();
            if (pid == 0) {
                for (const int s : {SIGINT, SIGTERM}) ::signal(s, SIG_DFL);
                // A group of its own, as a shell starts a job: the signal reaches sox too.
                ::setpgid(0, 0);
                ::setenv("PATH", c.path.c_str(), 1);
                const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                const int none = ::open("/dev/null", O_RDWR);
                if (e < 0 || none < 0 || ::dup2(none, 0) < 0 || ::dup2(none, 1) < 0 ||
                    ::dup2(e, 2) < 0)
                    ::_exit(126);
                ::execl(BW_RENDER_PRESETS_TOOL, "render-presets", out.c_str(), nullptr);
                ::_exit(127);
            }
            // In the middle of its work: a picture made and more to come, or sox halfway.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            const auto busy = [&] {
                if (fs::exists(started)) return true;
                size_t n = 0;
                std::error_code ec;
                for (const auto& e : fs::directory_iterator(out, ec))
                    n += e.path().extension() == ".png";
                return n >= 2;
            };
            while (!busy() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ::kill(-pid, sig);
            const std::optional<int> waited =
                fl::testing::wait_or_kill(pid, std::chrono::steady_clock::now() + HANG);
            const int status = waited.value_or(0);
            ::kill(-pid, SIGKILL);  // nothing of the group is left running
            EXPECT_TRUE(waited) << c.name << " did not end after " << strsignal(sig);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig)
                << c.name << " " << strsignal(sig);
            EXPECT_EQ(fl::testing::read_file(err), "render-presets: interrupted\n") << c.name;
            size_t files = 0;
            for (const auto& e : fs::directory_iterator(out)) {
                ++files;
                const std::string name = e.path().filename().string();
                EXPECT_FALSE(name.starts_with(".")) << c.name << ": " << name;
                const std::string bytes = fl::testing::read_file(e.path());
                if (e.path().extension() == ".png")
                    EXPECT_TRUE(bytes.ends_with(std::string("IEND\xae\x42\x60\x82", 8)))
                        << c.name << ": " << name << " is half a picture";
                else
                    EXPECT_EQ(bytes.size(), 8 + field<uint32_t>(bytes, 4))
                        << c.name << ": " << name;
            }
            EXPECT_GT(files, 0u) << c.name;
        }
}

}  // namespace render_presets
