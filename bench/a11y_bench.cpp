// From a key-down event handed to the game controller to the speech output's
// first speak call, through the accessibility layer (global keys, the screen's
// handler, the focus ring or the board navigator, the narrator and the speech
// facade), at 900 by 700: on the main menu and the about screen, in a game (a
// card put down, a pair removed) and on the settings screen (a slider step,
// which also writes the settings file). The counter "handled" is the whole
// handling of the key, what follows the speech included (the end-of-game
// check, the queued summary).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "a11y/a11y_controller.h"
#include "app/game_controller.h"
#include "app/media.h"
#include "bench/game_run.h"
#include "speech/outputs/output.h"

namespace quillbrook {
namespace {

using Clock = std::chrono::steady_clock;

// Notes when it was asked to speak, and nothing else.
class TimingOutput : public SpeechOutput {
  public:
    explicit TimingOutput(LogAdapter log, Clock::time_point* spoken_at)
        : SpeechOutput(std::move(log)), spoken_at_(spoken_at) {}
    ProbeResult probe(const std::vector<std::string>&) override {
        ok_ = true;
        return {true, ""};
    }
    bool speak(const std::string&, bool) override {
        if (*spoken_at_ == Clock::time_point{}) *spoken_at_ = Clock::now();
        return true;
    }
    void stop() override {}
    void shutdown() override { ok_ = false; }
    std::string describe() const override { return "可用"; }

  private:
    Clock::time_point* spoken_at_;
};

SDL_Event key_event(SDL_Keycode key) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    return e;
}

enum Case { kMenuDown, kAboutDown, kAboutPageTurn, kHelp, kPlaceCard, kRemovePair, kSliderStep };

// A game in play whose table always offers a pair and whose pile is not
// empty, so that no key of the benchmark ends it.
void deal(GameController& game) {
    game.start_game(GameMode::NORMAL);
    game.a11y->on_state_changed();
    GameLogic& g = *game.game_logic;
    for (auto& row : g.rows_list) row.fill(nullptr);
    for (int c = 0; c < 3; ++c) g.rows_list[2][c] = std::make_shared<Card>(c + 1);
    g.rows_list[1][0] = std::make_shared<Card>(9);
}

// Sets up the next key of a game case: a carried card over an empty cell, or
// a selected card and its partner under the cursor.
void next_move(GameController& game, A11yController& a, Case which) {
    GameLogic& g = *game.game_logic;
    a.zone = "board";
    a.board_cursor = {0, 1};
    if (which == kPlaceCard) {
        g.rows_list[0][1] = nullptr;
        game.hand_cards = {std::make_shared<Card>(7), std::make_shared<Card>(4)};
        a.carrying_hand = 0;
    } else {
        g.rows_list[0][0] = std::make_shared<Card>(6);
        g.rows_list[0][1] = std::make_shared<Card>(4);
        g.rows_list[0][0]->is_dragging = true;
        a.board_selected = CellPos{0, 0};
        a.board_selected_card = g.rows_list[0][0];
        g.inspiration = 0;
    }
}

void BM_KeyToSpeak(benchmark::State& state) {
    const auto which = static_cast<Case>(state.range(0));
    bench::prepare_data("{\"music_enabled\": false}");
    media::init();
    Clock::time_point spoken_at{};
    ControllerParts parts;
    parts.a11y = [&spoken_at](GameController& c) {
        return std::make_unique<A11yController>(
            c, [&spoken_at](std::string_view key, const LogAdapter& log) {
                return key == "tolk" ? std::make_unique<TimingOutput>(log, &spoken_at) : nullptr;
            });
    };
    auto game = std::make_unique<GameController>(media::set_mode(900, 700, false), parts);
    auto& a11y = static_cast<A11yController&>(*game->a11y);
    const bool in_game = which == kPlaceCard || which == kRemovePair;
    if (which == kAboutDown || which == kAboutPageTurn) game->_set_state(GameState::ABOUT);
    if (which == kSliderStep) {
        game->_set_state(GameState::SETTINGS);
        a11y.focus->index = 1;  // "音乐音量"
    }
    if (in_game) deal(*game);
    game->update();
    game->draw();
    // Down walks the list; Enter on the page text turns the page and rebuilds
    // the list; Enter on the table puts the carried card down or completes the
    // pair; Right steps the music volume and saves it.
    const SDL_Event event = key_event(which == kAboutPageTurn || in_game ? SDLK_RETURN
                                      : which == kHelp                   ? SDLK_F1
                                      : which == kSliderStep             ? SDLK_RIGHT
                                                                         : SDLK_DOWN);
    double handled = 0;
    for (auto _ : state) {
        if (which == kHelp || in_game || which == kSliderStep) {
            state.PauseTiming();
            // So that the result is not dropped as a repeat of the last one.
            game->a11y->say("别的", true, true);
            if (in_game) next_move(*game, a11y, which);
            if (which == kSliderStep) game->settings_ui->music_slider.value = 0.5;
            state.ResumeTiming();
        }
        spoken_at = {};
        const Clock::time_point begin = Clock::now();
        game->handle_event(event);
        const Clock::time_point end = Clock::now();
        if (spoken_at == Clock::time_point{}) {
            state.SkipWithError("nothing was spoken");
            break;
        }
        handled += std::chrono::duration<double, std::micro>(end - begin).count();
        state.SetIterationTime(std::chrono::duration<double>(spoken_at - begin).count());
    }
    state.counters["handled_us"] = benchmark::Counter(handled, benchmark::Counter::kAvgIterations);
    if (in_game && game->state != GameState::PLAYING) state.SkipWithError("the game ended");
    game.reset();
    media::shutdown();
}
BENCHMARK(BM_KeyToSpeak)
    ->ArgName("case")
    ->Arg(kMenuDown)
    ->Arg(kAboutDown)
    ->Arg(kAboutPageTurn)
    ->Arg(kHelp)
    ->Arg(kPlaceCard)
    ->Arg(kRemovePair)
    ->Arg(kSliderStep)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillbrook

int main(int argc, char** argv) {
    return quillbrook::bench::run_benchmarks(argc, argv);
}
