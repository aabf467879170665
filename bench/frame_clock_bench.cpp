// The frame clock's long-run rate: frames a second over 10 s of real time, each
// frame doing a little work as a light screen does. Run with
// --benchmark_repetitions=N for the median over several runs.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <chrono>

#include "app/media.h"
#include "bench/min_statistic.h"

namespace quillbrook {
namespace {

void BM_FrameClockRate(benchmark::State& state) {
    SDL_Init(SDL_INIT_TIMER);
    for (auto _ : state) {
        media::FrameClock clock;
        clock.tick(60);  // the first call starts the count
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::seconds(10);
        long frames = 0;
        auto now = start;
        while (now < end) {
            // About a millisecond of work, as a light frame takes.
            const auto busy = std::chrono::steady_clock::now() + std::chrono::microseconds(1000);
            while (std::chrono::steady_clock::now() < busy) {
            }
            clock.tick(60);
            ++frames;
            now = std::chrono::steady_clock::now();
        }
        const double seconds = std::chrono::duration<double>(now - start).count();
        state.SetIterationTime(seconds);
        state.counters["fps"] = frames / seconds;
    }
}
BENCHMARK(BM_FrameClockRate)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->ComputeStatistics("min", bench::minimum);

}  // namespace
}  // namespace quillbrook

BENCHMARK_MAIN();
