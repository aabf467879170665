#include "app/entry.h"

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "app/media.h"
#include "audio/audio_manager.h"
#include "base/exit_request.h"
#include "base/logging.h"
#include "base/message.h"
#include "base/utf8_path.h"
#include "core/paths.h"
#include "core/settings_manager.h"
#include "platform/process.h"
#include "platform/web_host.h"

namespace quillbrook {
namespace {

void create_asset_dirs() {
    namespace fs = std::filesystem;
    const fs::path assets = path_from_utf8(program_paths().app_dir) / "assets";
    try {
        fs::create_directories(assets / "music");
        fs::create_directories(assets / "sounds");
    } catch (const std::exception& e) {
        logging::root().warning(fmt("创建资源目录失败（不影响运行）：%s", e.what()));
    }
}

// In the browser the host opens the audio, in the format the synthesised
// effects are made for; the sound manager only uses it. A browser without
// audio runs the game silently.
void open_browser_audio() {
    try {
        open_mixer();
    } catch (const std::exception&) {
    }
}

// Steps shared by both mains: media, the window from a short-lived store, the
// caption and the controller.
std::unique_ptr<GameController> open_game(const MainOptions& options, bool allow_fullscreen) {
    media::init();
    if (web::is_browser_build()) open_browser_audio();
    SDL_Surface* surface;
    {
        SettingsManager startup_store;
        const GameSettings& s = startup_store.get_settings();
        surface = allow_fullscreen && s.fullscreen
                      ? media::set_desktop_fullscreen()
                      : media::set_mode(s.screen_width, s.screen_height, false);
    }
    media::set_caption("Quillbrook");
    return std::make_unique<GameController>(surface, options.parts);
}

// Whether the window system may have lost or resized what the window showed.
bool window_needs_whole_frame(const SDL_Event& e) {
    if (e.type != SDL_WINDOWEVENT) return false;
    switch (e.window.event) {
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED:
            return true;
        default:
            return false;
    }
}

// Which frames of the main loop are drawn. A frame is shown only when its
// picture changed, so what an idle screen still costs is drawing the whole
// window and comparing it, from memory, 60 times a second. Once the picture has
// stood still for half a second with no input, only every sixth frame is
// drawn; any input draws the frame it arrives in, and a picture that changed
// brings back every frame. A change no input caused (a timer, the speech
// status) is thus shown at most five frames (83 ms) late; events are still
// handled and the game still updated every frame.
class FramePacer {
  public:
    bool should_draw(bool had_input) {
        if (had_input || still_frames_ < kStillFrames) return true;
        return ++skipped_ % kIdleStride == 0;
    }
    void drawn(bool changed) {
        if (changed) {
            still_frames_ = 0;
            skipped_ = 0;
        } else if (still_frames_ < kStillFrames) {
            ++still_frames_;
        }
    }

  private:
    static constexpr int kStillFrames = 30;
    static constexpr int kIdleStride = 6;
    int still_frames_ = 0;
    int skipped_ = 0;
};

void run_frame(GameController& game, bool& running, FramePacer& pacer) {
    SDL_Event event;
    bool had_input = false;
    while (SDL_PollEvent(&event)) {
        had_input = true;
        if (event.type == SDL_QUIT) running = false;
        if (window_needs_whole_frame(event)) media::invalidate_presented();
        game.handle_event(event);
    }
    game.update();
    if (!pacer.should_draw(had_input)) return;
    game.draw();
    ++game.frames_drawn;
    pacer.drawn(media::present());
    if (!game.first_frame_shown) {
        game.first_frame_shown = true;
        game.audio_manager->after_first_frame();
    }
}

}  // namespace

void start_up(const char* argv0) {
    process::ignore_broken_pipes();
    init_program_paths(compute_program_paths(argv0));
#ifdef __ANDROID__
    logging::configure(logging::Level::WARNING, std::make_shared<logging::StreamSink>(stderr));
#else
    if (web::is_browser_build())
        logging::configure_browser();
    else
        logging::configure_desktop(program_paths().log_path);
#endif
}

void desktop_main(const MainOptions& options) {
    create_asset_dirs();
    auto game = open_game(options, /*allow_fullscreen=*/true);
    media::FrameClock clock;
    FramePacer pacer;
    bool running = true;
    while (running) {
        run_frame(*game, running, pacer);
        clock.tick(60);
        if (options.after_frame) options.after_frame(*game);
    }
    try {
        if (game->a11y) {
            game->a11y->shutdown();
            game->a11y = nullptr;
        }
    } catch (const std::exception&) {
    }
    game.reset();
    media::shutdown();
}

void async_main(const MainOptions& options) {
    auto game = open_game(options, /*allow_fullscreen=*/!web::is_browser_build());
    // The clock's wait is the frame's one hand-back to the host.
    media::FrameClock clock(web::yield_to_host);
    FramePacer pacer;
    bool running = true;
    while (running) {
        run_frame(*game, running, pacer);
        clock.tick(60);
        if (options.after_frame) options.after_frame(*game);
    }
    game.reset();
    media::shutdown();
}

void main(const MainOptions& options) {
    async_main(options);
}

std::optional<SelfTestRequest> selftest_request(int argc, const char* const* argv) {
    bool selftest = false;
    bool quiet = false;
    for (int i = 1; i < argc && argv != nullptr; ++i) {
        if (argv[i] == nullptr) continue;
        const std::string_view word = argv[i];
        selftest = selftest || word == "--selftest";
        quiet = quiet || word == "--quiet";
    }
    if (!selftest) return std::nullopt;
    return SelfTestRequest{quiet};
}

int run_entry_guard(int argc, char** argv, const MainOptions& options) {
    // Tested first, so the self-test runs in the browser build too; it opens
    // no window and starts no media library.
    if (const auto request = selftest_request(argc, argv)) {
        SelfTestOptions selftest = options.selftest;
        selftest.data_dir = program_paths().data_dir;
        return _a11y_selftest_main(request->quiet, selftest);
    }
    if (web::is_browser_build()) {
        std::fputs("Quillbrook - Web版\n", stdout);
        return 0;
    }
    try {
        desktop_main(options);
        media::shutdown();
        return 0;
    } catch (const ExitRequest& request) {
        media::shutdown();
        return request.status;
    } catch (const std::exception& e) {
        logging::root().log_error(logging::Level::ERROR, "游戏异常退出", std::current_exception());
        media::shutdown();
        std::fprintf(stderr, "%s: %s\n", logging::type_name(e).c_str(), e.what());
        return 1;
    }
}

}  // namespace quillbrook
