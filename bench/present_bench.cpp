// The cost of showing a changed frame in a real window: the window surface as
// the program sets it up (media::init sets SDL's framebuffer acceleration hint
// off; an SDL_FRAMEBUFFER_ACCELERATION environment variable overrides it, so
// SDL_FRAMEBUFFER_ACCELERATION=1 measures the OpenGL-backed surface), at 900 by
// 700 and 1920 by 1080. Needs an X display (for example Xvfb).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "app/media.h"
#include "bench/min_statistic.h"
#include "ui/render/draw.h"

namespace quillbrook {
namespace {

void window_sizes(benchmark::internal::Benchmark* b) {
    b->Args({900, 700})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
    b->ComputeStatistics("min", bench::minimum);
}

// Every frame differs from the one before (two colours in turn), so each presents whole.
void BM_PresentChangedFrame(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    media::init();
    SDL_Surface* surface = media::set_mode(w, h, false);
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fill(surface, (i++ % 2) ? Rgb{135, 206, 235} : Rgb{30, 60, 90});
        state.ResumeTiming();
        if (!media::present()) state.SkipWithError("an unchanged frame");
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    state.SetLabel(driver ? driver : "?");
    media::shutdown();
}
BENCHMARK(BM_PresentChangedFrame)->Apply(window_sizes);

// An unchanged frame: compared with the last one shown, not presented.
void BM_PresentUnchangedFrame(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    media::init();
    SDL_Surface* surface = media::set_mode(w, h, false);
    fill(surface, Rgb{135, 206, 235});
    media::present();
    for (auto _ : state)
        if (media::present()) state.SkipWithError("an unchanged frame was presented");
    media::shutdown();
}
BENCHMARK(BM_PresentUnchangedFrame)->Apply(window_sizes);

}  // namespace
}  // namespace quillbrook

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (std::getenv("DISPLAY") == nullptr && std::getenv("SDL_VIDEODRIVER") == nullptr) {
        std::fprintf(stderr, "bench_present: needs an X display (DISPLAY), e.g. under Xvfb\n");
        return 1;
    }
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
