// Resident memory through a long endless game: the real controller at 900 by
// 700 under the dummy drivers, played with the mouse as fast as it goes (pairs
// removed first, then hand cards put down, then a new hand; a game that ends is
// followed by a new one), three frames drawn after every move. The argument is
// the minutes of play at a quick player's pace of a hundred moves a minute.
// Reports the resident memory after the first minute and at the end, the moves
// made and the text cache's entries and bytes at the end.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

#include "app/game_controller.h"
#include "app/media.h"
#include "bench/game_run.h"
#include "platform/random.h"
#include "tests/support/sdl_events.h"
#include "ui/render/text_cache.h"

namespace quillbrook {
namespace {

constexpr int kMovesPerMinute = 100;

// Resident memory in megabytes (VmRSS).
double resident_mb() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void frames(GameController& game, int n) {
    for (int i = 0; i < n; ++i) bench::frame(game);
}

void click(Point p) {
    bench::push(testing::mouse_down(p.x, p.y));
    bench::push(testing::mouse_up(p.x, p.y));
}

// One move as a player makes it with the mouse.
void move(GameController& game) {
    if (game.state != GameState::PLAYING) {
        game.start_game(GameMode::ENDLESS);
        return;
    }
    auto& rows = game.game_logic->rows_list;
    for (int i = 0; i < 9; ++i)
        for (int j = i + 1; j < 9; ++j) {
            const CardPtr& a = rows[i / 3][i % 3];
            const CardPtr& b = rows[j / 3][j % 3];
            if (!a || !b || (a->value != b->value && a->value + b->value != 10)) continue;
            click(a->rect.center());
            click(b->rect.center());
            return;
        }
    if (!game.hand_cards.empty()) {
        for (int i = 0; i < 9; ++i) {
            if (rows[i / 3][i % 3]) continue;
            const Point from = game.hand_cards.front()->rect.center();
            const Point to = game.game_ui->cell_rect(i / 3, i % 3).center();
            bench::push(testing::mouse_down(from.x, from.y));
            bench::push(testing::mouse_motion(to.x, to.y));
            bench::push(testing::mouse_up(to.x, to.y));
            return;
        }
    }
    click(game.game_ui->deck_rect().center());
}

void BM_EndlessPlay(benchmark::State& state) {
    const int minutes = static_cast<int>(state.range(0));
    double after_a_minute = 0, at_end = 0;
    for (auto _ : state) {
        bench::prepare_data("{\"music_enabled\": false}");
        media::init();
        default_rng().seed(11);
        {
            auto game = std::make_unique<GameController>(media::set_mode(900, 700, false));
            frames(*game, 30);
            for (int m = 0; m < minutes * kMovesPerMinute; ++m) {
                move(*game);
                frames(*game, 3);
                if (m + 1 == kMovesPerMinute) after_a_minute = resident_mb();
            }
            at_end = resident_mb();
            state.counters["games"] =
                static_cast<double>(game->achievement_manager.stats.endless_games_played);
            state.counters["best_turn"] =
                static_cast<double>(game->achievement_manager.stats.endless_turns);
        }
        media::shutdown();
    }
    state.counters["rss_mb_after_1_min"] = after_a_minute;
    state.counters["rss_mb_at_end"] = at_end;
    state.counters["text_cache_entries"] = static_cast<double>(text_cache().size());
    state.counters["text_cache_mb"] = static_cast<double>(text_cache().bytes()) / (1 << 20);
}
BENCHMARK(BM_EndlessPlay)->ArgName("minutes")->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace quillbrook

int main(int argc, char** argv) {
    return quillbrook::bench::run_benchmarks(argc, argv);
}
