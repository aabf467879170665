// screenshots [folder]: draws every screen offscreen with the real fonts and
// writes PNG files at every offered window size that differs in layout (800 x
// 600, 900 x 700, 1024 x 768, 1920 x 1080) and at a wide full-screen desktop
// (2560 x 1080), for people to look at. Runs headless (the dummy video driver
// unless SDL_VIDEODRIVER is set).
#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/achievement_manager.h"
#include "core/game_settings.h"
#include "platform/clock.h"
#include "tools/png_writer.h"
#include "ui/render/draw.h"
#include "ui/render/text_cache.h"
#include "ui/screens/about_ui.h"
#include "ui/screens/achievements_ui.h"
#include "ui/screens/game_ui.h"
#include "ui/screens/menu_ui.h"
#include "ui/screens/settings_ui.h"
#include "ui/style/fonts.h"
#include "ui/widgets/achievement_notice.h"
#include "ui/widgets/pointer.h"

namespace qb = quillbrook;
namespace fs = std::filesystem;

namespace {

struct WindowDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};

class Shooter {
  public:
    Shooter(fs::path folder, const qb::FontTable& fonts)
        : folder_(std::move(folder)), fonts_(fonts) {}

    void shoot_size(int w, int h) {
        std::unique_ptr<SDL_Window, WindowDeleter> window(
            SDL_CreateWindow("Quillbrook screenshots", 0, 0, w, h, SDL_WINDOW_HIDDEN));
        if (!window) throw std::runtime_error(std::string("SDL_CreateWindow: ") + SDL_GetError());
        SDL_Surface* screen = SDL_GetWindowSurface(window.get());
        if (!screen)
            throw std::runtime_error(std::string("SDL_GetWindowSurface: ") + SDL_GetError());
        prefix_ = std::to_string(w) + "x" + std::to_string(h) + "-";
        qb::ScopedFakePointer pointer(qb::Point{0, 0});

        // Menu: the keyboard frame on "成就", the pointer over "设置"; then the
        // pop-up of a new achievement over it, in place.
        {
            qb::MenuUI menu(w, h);
            menu.selected_index = 2;
            pointer.pos = menu.buttons.at("settings").rect.center();
            menu.draw(screen, fonts_);
            save(screen, "menu");
            qb::AchievementNotice notice(w, h);
            notice.show("熟能生巧", "累计消除 10 次牌。");
            notice.update(0.5);
            notice.draw(screen, fonts_);
            save(screen, "menu-popup");
        }
        // Every tutorial page, the pointer over Next.
        {
            qb::AboutUI about(w, h);
            for (int page = 0; page < 5; ++page) {
                about.current_step = page;
                about.draw(screen, fonts_);
                pointer.pos = about.next_btn->rect.center();
                about.draw(screen, fonts_);
                save(screen, "about-" + std::to_string(page + 1));
            }
        }
        // Achievements with three unlocked and some statistics; the store's file
        // is never written.
        {
            qb::AchievementManager manager(
                (fs::temp_directory_path() / "quillbrook-screenshots-unwritten" / "a.json")
                    .string());
            for (const char* id : {"first_clear", "ten_eliminate", "key_used_20"})
                if (qb::Achievement* a = manager.find(id)) a->unlocked = true;
            manager.stats.total_eliminate = 37;
            manager.stats.key_used = 21;
            manager.stats.endless_turns = 44;
            manager.stats.fastest_clear = 18;
            pointer.pos = {0, 0};
            qb::AchievementsUI ui(w, h, manager);
            ui.draw(screen, fonts_);
            save(screen, "achievements");
        }
        // Settings at the top and scrolled to the end.
        {
            qb::GameSettings settings;
            settings.music_volume = 0.45;
            settings.auto_draw = true;
            qb::SettingsUI ui(w, h, settings);
            pointer.pos = {0, 0};
            ui.draw(screen, fonts_);
            save(screen, "settings-top");
            ui.scroll_panel.scroll_y = ui.scroll_panel.max_scroll;
            ui.scroll_panel.update_scrollbar();
            pointer.pos = ui.scroll_panel.rect.center();
            ui.draw(screen, fonts_);
            // Hover the window-size button, now placed at its true row.
            pointer.pos = ui.resolution_btn.rect.center();
            ui.draw(screen, fonts_);
            save(screen, "settings-end");
        }
        shoot_game(screen, w, h, pointer);
    }

  private:
    void shoot_game(SDL_Surface* screen, int w, int h, qb::ScopedFakePointer& pointer) {
        qb::clock::ScopedFakeWallClock wall;
        qb::GameSettings settings;
        qb::GameUI ui(w, h, settings);
        qb::TableRows rows{};
        const int table[3][3] = {{3, 7, 0}, {5, 0, 9}, {0, 1, 4}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                if (table[r][c]) rows[r][c] = std::make_shared<qb::Card>(table[r][c]);
        std::vector<qb::CardPtr> hand{std::make_shared<qb::Card>(2), std::make_shared<qb::Card>(8),
                                      std::make_shared<qb::Card>(6)};
        ui.selected_hand_index = 1;
        const qb::Font* card_font = qb::find_font(fonts_, "card");
        pointer.pos = {0, 0};

        auto frame = [&](int inspiration, qb::GameMode mode = qb::GameMode::NORMAL) {
            qb::fill(screen, qb::Colors::SKY_BLUE);
            ui.draw_grid(screen, rows, card_font);
            ui.draw_hand(screen, hand, card_font);
            ui.draw_deck(screen, 23, fonts_);
            ui.draw_info(screen, 14, inspiration, mode, fonts_);
            ui.draw_explosions(screen);
        };

        frame(5);                        // lays the cards out
        rows[0][0]->is_dragging = true;  // then the mouse selects one, which lifts it
        // A burst where the centre cell's pair just left, a little into its life.
        ui.explosions.emplace_back(ui.cell_rect(1, 1).center());
        wall.now += 0.12;
        ui.update_animations();
        frame(5);
        save(screen, "game");

        // A fresh hand mid-flip: one card still showing its narrowing back, one
        // its face fading in.
        hand[0]->start_flip();
        hand[0]->flip_progress = 0.25;
        hand[2]->start_flip();
        hand[2]->flip_progress = 0.7;
        frame(5);
        save(screen, "game-flip");
        hand[0]->is_flipping = hand[2]->is_flipping = false;

        // The endless mode's information line.
        frame(5, qb::GameMode::ENDLESS);
        save(screen, "game-endless");

        // The KEY overlay near the top of its pulse.
        ui.explosions.clear();
        for (int i = 0; i < 14; ++i) {
            wall.now += 1.0 / 60;
            ui.update_animations();
            frame(8);
            ui.draw_key_effect(screen, true);
        }
        save(screen, "game-key");
    }

    void save(SDL_Surface* screen, const std::string& name) {
        const fs::path path = folder_ / (prefix_ + name + ".png");
        qb::write_png(screen, path.string());
        std::cout << path.string() << "\n";
    }

    fs::path folder_;
    const qb::FontTable& fonts_;
    std::string prefix_;
};

int run(const fs::path& folder) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::cerr << "SDL_Init: " << SDL_GetError() << "\n";
        return 1;
    }
    if (TTF_Init() != 0) {
        std::cerr << "TTF_Init: " << TTF_GetError() << "\n";
        SDL_Quit();
        return 1;
    }
    int status = 0;
    try {
        fs::create_directories(folder);
        qb::FontTable fonts = qb::load_fonts();
        Shooter shooter(folder, fonts);
        for (const auto& [w, h] : {std::pair{800, 600}, std::pair{900, 700}, std::pair{1024, 768},
                                   std::pair{1920, 1080}, std::pair{2560, 1080}})
            shooter.shoot_size(w, h);
        qb::text_cache().clear();
    } catch (const std::exception& e) {
        std::cerr << "screenshots: " << e.what() << "\n";
        status = 1;
    }
    qb::shutdown_fonts();
    SDL_Quit();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 ||
        (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help"))) {
        std::cout << "usage: screenshots [folder]   (default ./screenshots)\n";
        return argc > 2 ? 2 : 0;
    }
    return run(argc == 2 ? fs::path(argv[1]) : fs::path("screenshots"));
}
