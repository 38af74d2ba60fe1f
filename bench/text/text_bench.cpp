// Cost of one line of editor text at zoom 2: size 11 drawn at 22 device
// pixels into a preset-bar sized strip, glyphs already cached as in every frame
// after the first. A second case measures the same line without drawing.
//
// The first_fallback cases measure what the first character the embedded
// font lacks costs a fresh process: each iteration runs this program again as
// a child that makes the UI thread's engines (one, or the widgets' and the
// displays' two), waits the given milliseconds as an editor does between
// opening and its first frame, and draws a preset name in Japanese with each.
// The iteration time is what the UI thread spent making the engines and
// drawing; rss_added_MiB is the child's resident memory after the draw less
// before the engines were made; worst_ms the slowest iteration's time.
//
// unload_during_warmup measures what closing a module costs the host's thread
// when its editor opened gap_ms before, over a font setup whose cache is not
// built yet (so that loading the fonts takes about a second): each iteration
// runs a child that opens the module, opens its "editor", waits, and times
// dlclose. The module is linked as the plug-in is, -z nodelete included, so
// dlclose leaves it mapped. warmup_ms is how long the loading took once, from
// the editor's opening to the first character a fallback font supplies.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frescoline-text/testing/uncached_font_setup.hpp"
#include "frescoline-text/text_engine.hpp"

extern char** environ;

namespace {

constexpr const char* LINE = "Warm Pad 07 - Filter cutoff 1.25 kHz, resonance 42 %";
constexpr const char* JAPANESE_NAME = "\u6696\u304B\u3044\u30D1\u30C3\u30C9 07";
constexpr const char* CHILD_FLAG = "--first-fallback-child";
constexpr const char* UNLOAD_CHILD_FLAG = "--unload-child";

void draw_line(benchmark::State& state) {
    const fl::TextEngine engine = fl::TextEngine::create(fl::embedded_font(), 0);
    fl::OwnedPixmap pixmap = *fl::OwnedPixmap::create(1200, 48);
    fl::Pixmap view = pixmap.view();
    const fl::TextStyle style{*engine.face(), 0.93f, 0.93f, 0.93f, 1.0f, 11.0f};
    const fl::Transform zoom = fl::Transform::from_scale(2.0f);
    const fl::Rect clip{0, 0, 600, 24};
    for (auto _ : state) {
        float end = fl::TextEngine::draw_text(engine.cache(), view, LINE, 8, 16, style, zoom, clip);
        benchmark::DoNotOptimize(end);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(draw_line);

void measure_line(benchmark::State& state) {
    const fl::TextEngine engine = fl::TextEngine::create(fl::embedded_font(), 0);
    for (auto _ : state) {
        float width = fl::TextEngine::measure(engine.cache(), *engine.face(), LINE, 11.0f, 2.0f);
        benchmark::DoNotOptimize(width);
    }
}
BENCHMARK(measure_line);

double resident_mib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The child's side: prints the UI thread's seconds and the memory it added.
int first_fallback_child(int engines, int gap_ms) {
    using Clock = std::chrono::steady_clock;
    fl::OwnedPixmap pixmap = *fl::OwnedPixmap::create(400, 32);
    fl::Pixmap view = pixmap.view();
    const double before = resident_mib();
    const auto t0 = Clock::now();
    const fl::TextEngine* made[2] = {&fl::ui_text_engine(fl::TextUser::Widgets), nullptr};
    if (engines == 2) made[1] = &fl::ui_text_engine(fl::TextUser::Displays);
    const auto t1 = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
    const auto t2 = Clock::now();
    bool inked = false;
    for (const fl::TextEngine* engine : made) {
        if (!engine) continue;
        const fl::TextStyle style{*engine->face(), 1, 1, 1, 1, 11};
        fl::TextEngine::draw(engine->cache(), view, JAPANESE_NAME, 4, 20, style,
                             fl::Transform::identity());
    }
    const auto t3 = Clock::now();
    for (const uint8_t b : pixmap.bytes()) inked |= b != 0;
    const double ui = std::chrono::duration<double>((t1 - t0) + (t3 - t2)).count();
    std::printf("%.9f %.6f %d\n", ui, resident_mib() - before, inked ? 1 : 0);
    return 0;
}

// Runs this program again with `args` and gives what it printed; none when it
// could not start or failed.
std::optional<std::string> run_child(std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    args.insert(args.begin(), "/proc/self/exe");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    close(out[0]);
    int status = 0;
    if (spawned == 0) waitpid(pid, &status, 0);
    if (spawned != 0 || status != 0) return std::nullopt;
    return text;
}

void first_fallback(benchmark::State& state) {
    const std::string engines = std::to_string(state.range(0));
    const std::string gap = std::to_string(state.range(1));
    double rss_sum = 0, worst = 0;
    for (auto _ : state) {
        const auto text = run_child({CHILD_FLAG, engines, gap});
        double ui = 0, rss = 0;
        int inked = 0;
        if (!text || std::sscanf(text->c_str(), "%lf %lf %d", &ui, &rss, &inked) != 3 || !inked) {
            state.SkipWithError("the child drew nothing");
            return;
        }
        state.SetIterationTime(ui);
        rss_sum += rss;
        worst = std::max(worst, ui);
    }
    state.counters["rss_added_MiB"] = rss_sum / double(state.iterations());
    state.counters["worst_ms"] = worst * 1e3;
}
BENCHMARK(first_fallback)
    ->ArgNames({"engines", "gap_ms"})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({1, 16})
    ->Args({2, 16})
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

struct Module {
    void* handle = nullptr;
    void (*open_editor)() = nullptr;
    void (*first_fallback)() = nullptr;

    Module() {
        handle = dlopen(BW_TEXT_BENCH_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        open_editor = reinterpret_cast<void (*)()>(dlsym(handle, "bw_bench_open_editor"));
        first_fallback = reinterpret_cast<void (*)()>(dlsym(handle, "bw_bench_first_fallback"));
    }
    void close() {
        if (handle) dlclose(handle);
        handle = nullptr;
    }
    ~Module() { close(); }
};

// The child's side: prints the seconds dlclose took gap_ms after the editor
// opened, or with a negative gap the seconds from the editor's opening to the
// first character a fallback font supplies. With -z nodelete the module stays
// mapped; the warm-up goes on.
int unload_child(int gap_ms) {
    using Clock = std::chrono::steady_clock;
    const fl::UncachedFontSetup setup;
    Module module;
    if (!module.open_editor || !module.first_fallback) return 1;
    const auto t0 = Clock::now();
    module.open_editor();
    if (gap_ms < 0) {
        module.first_fallback();
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
    }
    const auto t1 = Clock::now();
    if (gap_ms >= 0) module.close();
    const auto t2 = Clock::now();
    std::printf("%.9f\n", std::chrono::duration<double>(gap_ms < 0 ? t1 - t0 : t2 - t1).count());
    // The warm-up writes into the font setup's folder until it is done.
    Module again;
    if (again.first_fallback) again.first_fallback();
    return 0;
}

// Seconds a child took, or none when it failed.
std::optional<double> child_seconds(int gap_ms) {
    const auto text = run_child({UNLOAD_CHILD_FLAG, std::to_string(gap_ms)});
    double s = 0;
    if (!text || std::sscanf(text->c_str(), "%lf", &s) != 1) return std::nullopt;
    return s;
}

void unload_during_warmup(benchmark::State& state) {
    const int gap = int(state.range(0));
    double worst = 0;
    const auto warmup = child_seconds(-1);
    if (!warmup) {
        state.SkipWithError("the module won't load");
        return;
    }
    state.counters["warmup_ms"] = *warmup * 1e3;
    // Each opening is the first of its process, as a host's first scan is.
    for (auto _ : state) {
        const auto s = child_seconds(gap);
        if (!s) {
            state.SkipWithError("the child could not open and close the module");
            return;
        }
        state.SetIterationTime(*s);
        worst = std::max(worst, *s);
    }
    state.counters["worst_ms"] = worst * 1e3;
}
BENCHMARK(unload_during_warmup)
    ->ArgName("gap_ms")
    ->Arg(0)
    ->Arg(400)
    ->Arg(800)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], CHILD_FLAG) == 0) {
        return first_fallback_child(std::atoi(argv[2]), std::atoi(argv[3]));
    }
    if (argc == 3 && std::strcmp(argv[1], UNLOAD_CHILD_FLAG) == 0) {
        return unload_child(std::atoi(argv[2]));
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
