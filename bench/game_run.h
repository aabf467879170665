#pragma once
// What the benchmarks that run the whole game share: a data directory of the
// run's own, the main loop's frame, and a main under SDL's dummy drivers that
// removes that directory at the end.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/game_controller.h"
#include "app/media.h"
#include "core/paths.h"

namespace quillbrook::bench {

inline const std::filesystem::path& data_dir() {
    static const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qb-bench-run-" + std::to_string(::getpid()));
    return dir;
}

// An empty data directory with the program's paths in it and `settings` as
// the stored settings.
inline void prepare_data(const std::string& settings) {
    namespace fs = std::filesystem;
    const fs::path& dir = data_dir();
    fs::remove_all(dir);
    fs::create_directories(dir);
    ProgramPaths p{dir.string(), dir.string(), (dir / "settings.json").string(),
                   (dir / "achievements.json").string(), (dir / "game.log").string()};
    init_program_paths(p);
    std::ofstream(p.settings_path) << settings;
}

// One frame as the main loop runs it, up to the frame clock's wait.
inline void frame(GameController& game) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) game.handle_event(e);
    game.update();
    game.draw();
    media::present();
}

inline void push(SDL_Event e) {
    SDL_PushEvent(&e);
}

inline int run_benchmarks(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(data_dir());
    return 0;
}

}  // namespace quillbrook::bench
