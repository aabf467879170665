// Frame costs of the whole program under the dummy drivers: one frame (events,
// update, draw) of each screen at 900 by 700 and 1920 by 1080, with the glyphs
// rendered and heap allocations made per frame once the screen has run for a
// second; and start-up from nothing to the first presented frame. Each reports
// min and median over repetitions (--benchmark_repetitions=N).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/game_controller.h"
#include "app/media.h"
#include "bench/game_run.h"
#include "bench/min_statistic.h"
#include "platform/random.h"
#include "tests/support/count_allocations.h"
#include "ui/render/text_cache.h"

namespace quillbrook {
namespace {

// A data directory of the benchmark's own, with the window size stored.
void prepare_data(int w, int h) {
    bench::prepare_data("{\"screen_width\": " + std::to_string(w) + ", \"screen_height\": " +
                        std::to_string(h) + ", \"music_enabled\": false}");
}

void pump(GameController& game) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) game.handle_event(e);
    game.update();
    game.draw();
}

enum Screen { kMenu, kAbout, kAchievements, kSettings, kPlaying, kPlayingKey, kEnd };

void BM_Frame(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const auto screen = static_cast<Screen>(state.range(2));
    prepare_data(w, h);
    media::init();
    default_rng().seed(7);
    auto game = std::make_unique<GameController>(media::set_mode(w, h, false));
    switch (screen) {
        case kMenu:
            break;
        case kAbout:
            game->_set_state(GameState::ABOUT);
            break;
        case kAchievements:
            game->_set_state(GameState::ACHIEVEMENTS);
            break;
        case kSettings:
            game->_set_state(GameState::SETTINGS);
            break;
        case kPlaying:
        case kPlayingKey:
        case kEnd: {
            game->start_game(GameMode::NORMAL);
            auto& rows = game->game_logic->rows_list;
            for (int i = 0; i < 8; ++i) rows[i / 3][i % 3] = std::make_shared<Card>(1 + i);
            if (screen == kPlayingKey) game->game_logic->inspiration = 8;
            if (screen == kEnd) game->state = GameState::WIN;
            break;
        }
    }
    for (int i = 0; i < 60; ++i) pump(*game);  // a second of frames: flips done, caches warm
    const std::uint64_t glyphs = glyph_render_count();
    const long allocations = testing::g_allocations.load();
    for (auto _ : state) pump(*game);
    const double frames = static_cast<double>(state.iterations());
    state.counters["glyph_renders"] = static_cast<double>(glyph_render_count() - glyphs) / frames;
    state.counters["allocations"] =
        static_cast<double>(testing::g_allocations.load() - allocations) / frames;
    game.reset();
    media::shutdown();
}

void screens(benchmark::internal::Benchmark* b) {
    for (auto [w, h] : {std::pair{900, 700}, std::pair{1920, 1080}})
        for (int s = kMenu; s <= kEnd; ++s) b->Args({w, h, s});
    b->ArgNames({"w", "h", "screen"});
    b->ComputeStatistics("min", bench::minimum);
}
BENCHMARK(BM_Frame)->Apply(screens)->Unit(benchmark::kMicrosecond);

void BM_StartUpToFirstFrame(benchmark::State& state) {
    prepare_data(900, 700);
    for (auto _ : state) {
        media::init();
        {
            GameController game(media::set_mode(900, 700, false));
            pump(game);
            media::present();
            state.PauseTiming();  // what follows the first frame is not start-up
            game.audio_manager->after_first_frame();
            state.ResumeTiming();
        }
        media::shutdown();
    }
}
BENCHMARK(BM_StartUpToFirstFrame)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->ComputeStatistics("min", bench::minimum);

}  // namespace
}  // namespace quillbrook

int main(int argc, char** argv) {
    return quillbrook::bench::run_benchmarks(argc, argv);
}
