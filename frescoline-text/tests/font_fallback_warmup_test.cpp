// The system fallback's warm-up thread against what hosts do: fork at any
// moment after an editor opened, while it still loads fonts, and exit with an
// editor open. Each case runs in a process of its own (the system fallback is
// one per process) over a setup whose font cache is not built yet, so that
// loading it takes about a second.
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bw-test-support/child.hpp"
#include "frescoline-text/font_fallback.hpp"
#include "frescoline-text/testing/uncached_font_setup.hpp"
#include "frescoline-text/testing/warmup_hook.hpp"
#include "frescoline-text/text_engine.hpp"

namespace {
bool forked_child = false;

// Armed, the next call of random_r parks its thread until the forker's fork
// has begun and then either returned or been held. fontconfig calls it holding
// its cache lock, as it places a cache it adds in its list of them.
std::atomic<bool> park_armed{false};
std::atomic<bool> parked{false};
std::atomic<bool> park_over{false};
std::atomic<pid_t> forker_tid{0};
std::atomic<bool> fork_begun_while_parked{false};
std::atomic<pid_t> forked_while_parked{0};

// A hang's bound only: the forker polls every millisecond.
constexpr auto PARK_LIMIT = std::chrono::seconds(60);

// Registered after the fallback's handlers, so its prepare runs first and sees
// the fork begin before the fallback can hold it.
void note_fork_begun() {
    if (gettid() == forker_tid && parked && !park_over) fork_begun_while_parked = true;
}

// Sleeping: a thread that has begun to fork and sleeps is held by a lock.
bool sleeping(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    const std::string line{std::istreambuf_iterator<char>(stat), {}};
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}
}  // namespace

// A forked child leaves what the parent's warm-up had half loaded behind, by
// design: the leak check is the parent's.
extern "C" int __lsan_is_turned_off() {
    return forked_child;
}

extern "C" int random_r(struct random_data* __restrict data, int32_t* __restrict result) noexcept {
    using Real = int (*)(struct random_data*, int32_t*);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "random_r"));
    if (park_armed.exchange(false)) {
        parked = true;
        const auto until = std::chrono::steady_clock::now() + PARK_LIMIT;
        // Until the fork went through the lock held here, or is seen waiting.
        while (forked_while_parked == 0 && !(fork_begun_while_parked && sleeping(forker_tid)) &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        park_over = true;
    }
    return real(data, result);
}

namespace fl {
namespace {

using Clock = std::chrono::steady_clock;

enum class Child { Exits, DrawsJapanese };

// The child's side. Failures leave with _exit, so that only the path under
// test runs the process's exit handlers.
[[noreturn]] void run_child(Child what) {
    forked_child = true;
    if (what == Child::DrawsJapanese) {
        const TextEngine engine = TextEngine::create(embedded_font(), 0);
        const CachedGlyph& g =
            TextEngine::glyph(*engine.cache().borrow_mut(), *engine.face(), U'\u65E5', 22);
        if (g.slot == 0 || g.height < 4) _exit(3);
    }
    std::exit(0);
}

// A child ends within a second; a bound for a hang only, whatever the load.
constexpr auto CHILD_LIMIT = std::chrono::seconds(120);
// A whole case, its warm-up and a child's bound.
constexpr unsigned CASE_LIMIT_S = 300;

// Nonzero when a child did not end well within CHILD_LIMIT; says which on stderr.
int wait_for_children(const std::vector<pid_t>& children) {
    const auto deadline = Clock::now() + CHILD_LIMIT;
    int failed = 0;
    for (const pid_t pid : children) {
        const auto status = fl::testing::wait_or_kill(pid, deadline);
        if (!status) {
            std::fprintf(stderr, "child %d never ended\n", int(pid));
            ++failed;
        } else if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
            std::fprintf(stderr, "child %d ended with status %d\n", int(pid), *status);
            ++failed;
        }
    }
    return failed;
}

// Forks children at random moments until the warm-up is done, at most `most`. Exit status 0 when
// every child ended well within CHILD_LIMIT; otherwise says which did not on stderr.
int fork_during_warmup(Child what, size_t most, int min_gap_ms, int max_gap_ms) {
    const UncachedFontSetup setup;
    const auto start = Clock::now();
    // An editor opening on this thread starts the warm-up.
    FontFallback* fallback = ui_text_engine(TextUser::Widgets).face()->fallback();
    std::atomic<bool> warm{false};
    // As the first character the embedded font lacks: it waits for the
    // warm-up, and so tells when it is done.
    std::thread first_draw([&] {
        fallback->find(U'\u65E5');
        warm = true;
    });
    std::mt19937 random(7);
    std::uniform_int_distribution<int> gap(min_gap_ms, max_gap_ms);
    std::vector<pid_t> children;
    int during = 0;
    while (!warm && children.size() < most) {
        std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
        const bool warming = !warm;
        std::fflush(nullptr);  // else each child writes what the parent has buffered
        const pid_t pid = fork();
        if (pid == 0) run_child(what);
        if (pid < 0) return 10;
        children.push_back(pid);
        during += warming;
    }
    first_draw.join();
    const double warmup_s = std::chrono::duration<double>(Clock::now() - start).count();
    std::fprintf(stderr, "warm-up %.3f s, %d of %zu forks during it\n", warmup_s, during,
                 children.size());

    const int failed = wait_for_children(children);
    // Forks after the warm-up prove nothing; a warm-up too quick to fork
    // into would pass whatever the fallback does.
    if (during == 0) {
        std::fprintf(stderr, "no fork during the warm-up\n");
        return 11;
    }
    return failed == 0 ? 0 : 1;
}

pid_t forked_before_ordering = 0;

// The hook: a fork on the warm-up's own thread, the setup loaded and its
// ordering about to start.
void fork_before_ordering() {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) run_child(Child::DrawsJapanese);
    forked_before_ordering = pid;
}

int fork_as_the_warmup_turns_to_ordering() {
    const UncachedFontSetup setup;
    testing::set_warmup_hook(fork_before_ordering);
    // Waits for the warm-up, and so for the fork.
    ui_text_engine(TextUser::Widgets).face()->fallback()->find(U'\u65E5');
    if (forked_before_ordering <= 0) return 10;
    return wait_for_children({forked_before_ordering}) == 0 ? 0 : 1;
}

// The ordering hook: fontconfig adds a cache for a folder of the setup's, and
// holds its cache lock as the other thread forks.
void park_in_fontconfig_while_ordering() {
    const auto folder = std::filesystem::path(getenv("FONTCONFIG_FILE")).parent_path() / "own";
    std::filesystem::create_directory(folder);
    FcConfig* own = FcConfigCreate();
    park_armed = true;
    FcConfigAppFontAddDir(own, reinterpret_cast<const FcChar8*>(folder.c_str()));
    park_armed = false;
    FcConfigDestroy(own);
}

// Another thread forks while the warm-up orders the fonts holding
// fontconfig's lock; the child draws a name that needs the system's fonts.
int fork_while_the_warmup_orders() {
    const UncachedFontSetup setup;
    testing::set_ordering_hook(park_in_fontconfig_while_ordering);
    pthread_atfork(note_fork_begun, nullptr, nullptr);
    FontFallback* fallback = ui_text_engine(TextUser::Widgets).face()->fallback();
    std::thread forker([] {
        forker_tid = gettid();
        const auto until = Clock::now() + CHILD_LIMIT;
        while (!parked && Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!parked) return;
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) run_child(Child::DrawsJapanese);
        forked_while_parked = pid;
    });
    // Waits for the warm-up.
    fallback->find(U'\u65E5');
    forker.join();
    if (!parked) {
        std::fprintf(stderr, "fontconfig added its cache without a lock to park in\n");
        return 12;
    }
    if (forked_while_parked <= 0) return 10;
    const int failed = wait_for_children({forked_while_parked});
    if (!fork_begun_while_parked) {
        std::fprintf(stderr, "the fork did not come while the warm-up was parked\n");
        return 13;
    }
    return failed == 0 ? 0 : 1;
}

class FontFallbackWarmup : public ::testing::Test {
protected:
    // Each case in a process of its own that starts afresh.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// AddressSanitizer's allocator keeps its locks across fork: a child whose
// parent's warm-up was allocating hangs in malloc, whatever the fallback does.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_FORKS_UNDER_ASAN() GTEST_SKIP() << "the sanitizer's allocator is not fork-safe"
#else
#define SKIP_FORKS_UNDER_ASAN() (void)0
#endif

TEST_F(FontFallbackWarmup, AChildForkedDuringTheWarmupExits) {
    SKIP_FORKS_UNDER_ASAN();
    EXPECT_EXIT(std::exit(fork_during_warmup(Child::Exits, 24, 5, 60)),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(FontFallbackWarmup, AChildForkedDuringTheWarmupDrawsFallbackText) {
    SKIP_FORKS_UNDER_ASAN();
    EXPECT_EXIT(std::exit(fork_during_warmup(Child::DrawsJapanese, 4, 20, 250)),
                ::testing::ExitedWithCode(0), "");
}

// The case in a process of its own; a fork that never returns fails it rather
// than hanging it.
void expect_exits_well(int (*run)()) {
    EXPECT_EXIT(
        {
            alarm(CASE_LIMIT_S);
            std::exit(run());
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(FontFallbackWarmup, AChildForkedAsTheWarmupTurnsToOrderingDrawsFallbackText) {
    SKIP_FORKS_UNDER_ASAN();
    expect_exits_well(fork_as_the_warmup_turns_to_ordering);
}

TEST_F(FontFallbackWarmup, AChildForkedWhileTheWarmupOrdersDrawsFallbackText) {
    SKIP_FORKS_UNDER_ASAN();
    expect_exits_well(fork_while_the_warmup_orders);
}

long threads_now() {
    return long(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                              std::filesystem::directory_iterator{}));
}

long threads_before = 0;

// Runs after the fallback's own exit handlers: the warm-up must be gone by
// then, before the code it runs is.
void count_threads_at_exit() {
#if defined(__SANITIZE_THREAD__)
    // Its runtime starts a thread of its own, and reports a thread left
    // unjoined itself.
    threads_before = threads_now();
#endif
    std::fprintf(stderr, "%s\n",
                 threads_now() == threads_before ? "no thread left" : "threads left");
}

TEST_F(FontFallbackWarmup, ExitWithAnEditorOpenWaitsForTheWarmup) {
    EXPECT_EXIT(
        {
            static const UncachedFontSetup setup;
            threads_before = threads_now();
            std::atexit(count_threads_at_exit);
            // An editor left open: its engine, and so the fallback, is never let go.
            new TextEngine(TextEngine::create(embedded_font(), 0));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "no thread left");
}

}  // namespace
}  // namespace fl
