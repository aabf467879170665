// From a key-down event handed to the game controller to the speech output's
// speak call, through the accessibility layer (global keys, the screen's
// handler, the focus ring, the narrator and the speech facade), on the main
// menu and the about screen at 900 by 700.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "a11y/a11y_controller.h"
#include "app/game_controller.h"
#include "app/media.h"
#include "core/paths.h"
#include "speech/outputs/output.h"

namespace quillbrook {
namespace {

namespace fs = std::filesystem;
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
        *spoken_at_ = Clock::now();
        return true;
    }
    void stop() override {}
    void shutdown() override { ok_ = false; }
    std::string describe() const override { return "可用"; }

  private:
    Clock::time_point* spoken_at_;
};

void prepare_data() {
    static const fs::path dir =
        fs::temp_directory_path() / ("qb-a11y-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ProgramPaths p{dir.string(), dir.string(), (dir / "settings.json").string(),
                   (dir / "achievements.json").string(), (dir / "game.log").string()};
    init_program_paths(p);
    std::ofstream(p.settings_path) << "{\"music_enabled\": false}";
}

SDL_Event key_event(SDL_Keycode key) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    return e;
}

enum Case { kMenuDown, kAboutDown, kAboutPageTurn, kHelp };

void BM_KeyToSpeak(benchmark::State& state) {
    const auto which = static_cast<Case>(state.range(0));
    prepare_data();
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
    if (which != kMenuDown && which != kHelp) game->_set_state(GameState::ABOUT);
    game->update();
    game->draw();
    // Down walks the list; Enter on the page text turns the page and rebuilds
    // the list. Each spoken text differs from the one before, so none is dropped
    // as a repeat.
    const SDL_Event event = key_event(which == kAboutPageTurn ? SDLK_RETURN
                                      : which == kHelp        ? SDLK_F1
                                                              : SDLK_DOWN);
    for (auto _ : state) {
        if (which == kHelp) {
            state.PauseTiming();
            game->a11y->say("别的", true, true);  // so that the help is not a repeat
            state.ResumeTiming();
        }
        spoken_at = {};
        const Clock::time_point begin = Clock::now();
        game->handle_event(event);
        if (spoken_at == Clock::time_point{}) {
            state.SkipWithError("nothing was spoken");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(spoken_at - begin).count());
    }
    game.reset();
    media::shutdown();
}
BENCHMARK(BM_KeyToSpeak)
    ->ArgName("case")
    ->Arg(kMenuDown)
    ->Arg(kAboutDown)
    ->Arg(kAboutPageTurn)
    ->Arg(kHelp)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillbrook

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
