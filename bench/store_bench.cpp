// A volume slider dragged for two seconds on the settings screen, through the
// real controller and the main loop's steps (events, update, draw, present,
// the frame clock at 60), with the mouse moving once every sixtieth of a second
// as a hand does, whether the game keeps up or not. Every change saves
// settings.json; each flush to the disk is delayed as a slow disk (a network
// home folder, an SD card) delays it: the argument, in milliseconds. Reports
// the frames per second while the drag lasts, the time from the last motion
// until the record it made is on the disk (ms_to_disk: the wait for the frame
// that takes the motion included) and from the end of that frame
// (ms_change_to_disk), min and median over repetitions (--benchmark_repetitions=N).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "app/game_controller.h"
#include "app/media.h"
#include "base/json_text.h"
#include "bench/game_run.h"
#include "bench/min_statistic.h"
#include "core/paths.h"
#include "core/storage.h"
#include "platform/random.h"
#include "tests/support/sdl_events.h"
#include "ui/screens/settings_ui.h"

namespace quillbrook {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kDrag = 2s;
constexpr auto kMotionEvery = std::chrono::microseconds(1000000 / 60);

double stored_music_volume() {
    std::ifstream in(program_paths().settings_path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return json_text::parse(text)["music_volume"].get<double>();
}

void BM_SliderDrag(benchmark::State& state) {
    const auto flush_delay = std::chrono::milliseconds(state.range(0));
    double fps = 0, to_disk_ms = 0, change_to_disk_ms = 0;
    for (auto _ : state) {
        bench::prepare_data("{\"music_enabled\": false}");
        media::init();
        default_rng().seed(7);
        {
            auto game = std::make_unique<GameController>(media::set_mode(900, 700, false));
            media::FrameClock clock;
            game->_set_state(GameState::SETTINGS);
            for (int i = 0; i < 30; ++i) {  // laid out, caches warm
                bench::frame(*game);
                clock.tick(60);
            }
            const Slider& slider = game->settings_ui->music_slider;
            const Rect track = slider.slider_rect;
            const Point knob = slider.knob_center();
            storage::set_save_hooks(
                {[flush_delay](const std::string&) { std::this_thread::sleep_for(flush_delay); },
                 {}});
            bench::push(testing::mouse_down(knob.x, knob.y));
            // The hand moves on its own time: every motion due by now is queued
            // before each frame, and the frame handles all that wait.
            const Clock::time_point start = Clock::now();
            const int motions = static_cast<int>(kDrag / kMotionEvery);
            int sent = 0, frames = 0;
            // The last motion, and the end of the frame that handled it.
            Clock::time_point last_motion{}, last_change{};
            int x = knob.x;
            for (;;) {
                for (; sent < motions && Clock::now() >= start + sent * kMotionEvery; ++sent) {
                    // Back and forth along the track, a few pixels a step.
                    const int span = track.w - 8;
                    const int step = (sent * 7) % (2 * span);
                    x = track.x + 4 + (step < span ? step : 2 * span - step);
                    bench::push(testing::mouse_motion(x, track.y + track.h / 2));
                    last_motion = start + sent * kMotionEvery;
                }
                const bool last = sent == motions;
                bench::frame(*game);
                ++frames;
                if (last) break;
                clock.tick(60);
            }
            last_change = Clock::now();
            const double shown = slider.value;
            game->settings_manager.flush();
            const Clock::time_point on_disk = Clock::now();
            storage::set_save_hooks({});
            bench::push(testing::mouse_up(x, track.y + track.h / 2));
            bench::frame(*game);
            if (stored_music_volume() != shown)
                state.SkipWithError("the newest value is not stored");
            fps = frames / std::chrono::duration<double>(last_change - start).count();
            to_disk_ms = std::chrono::duration<double, std::milli>(on_disk - last_motion).count();
            change_to_disk_ms =
                std::chrono::duration<double, std::milli>(on_disk - last_change).count();
        }
        media::shutdown();
    }
    state.counters["fps"] = fps;
    state.counters["ms_to_disk"] = to_disk_ms;
    state.counters["ms_change_to_disk"] = change_to_disk_ms;
}
BENCHMARK(BM_SliderDrag)
    ->ArgName("flush_delay_ms")
    ->Arg(0)
    ->Arg(2)
    ->Arg(10)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", bench::minimum);

}  // namespace
}  // namespace quillbrook

int main(int argc, char** argv) {
    return quillbrook::bench::run_benchmarks(argc, argv);
}
