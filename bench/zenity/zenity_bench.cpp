// The time ZenityProcess's destructor takes to end an open dialog: at once for a
// zenity that ends on SIGTERM, the grace and a SIGKILL for one that ignores it.
// The tests only hold it to ten times that.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bw-test-support/temp_folder.hpp"
#include "frescoline-host-native/zenity_process.hpp"

namespace {

namespace fs = std::filesystem;

// A stand-in for zenity in a folder of its own: it says it is ready in a file, then waits.
class StandIn {
public:
    explicit StandIn(bool ignores_term) : program_(dir_.path() / "zenity") {
        std::ofstream(program_) << "#!/bin/sh\n"
                                << (ignores_term ? "trap '' TERM\n" : "") << ": > '"
                                << ready().string() << "'\nexec sleep 600\n";
        ::chmod(program_.c_str(), 0755);
    }
    fs::path ready() const { return dir_.path() / "ready"; }
    fl::ZenityLaunch launch() const { return {program_.string(), ""}; }

private:
    fl::testing::TempFolder dir_{"bw-zenity-bench"};
    fs::path program_;
};

void drop(benchmark::State& state, bool ignores_term) {
    const StandIn stand_in(ignores_term);
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(stand_in.ready());
        auto process = fl::ZenityProcess::start(stand_in.launch(), {"--entry"});
        if (!process) {
            state.SkipWithError(process.error_message().c_str());
            return;
        }
        while (!fs::exists(stand_in.ready()))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state.ResumeTiming();
        process.value().reset();
    }
}

void BM_DropDialogEndingOnTerm(benchmark::State& state) {
    drop(state, false);
}
BENCHMARK(BM_DropDialogEndingOnTerm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_DropDialogIgnoringTerm(benchmark::State& state) {
    drop(state, true);
}
BENCHMARK(BM_DropDialogIgnoringTerm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
