// Display modes on a real window system: Xvfb with a window manager, which,
// unlike the dummy video driver, finishes a mode change after the call that
// asked for it. Full screen chosen once used to make every later start fail.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "base/json_text.h"
#include "core/game_settings.h"
#include "tests/e2e/game_session.h"
#include "ui/screens/menu_ui.h"
#include "ui/screens/settings_ui.h"

namespace quillbrook::testing {
namespace {

namespace fs = std::filesystem;
using Size = XSession::Size;

constexpr Size kScreen{1280, 1024};

class Display : public EndToEndTest {
  protected:
    void SetUp() override { start_server(/*window_manager=*/true, "1280x1024x24"); }

    // The menu is drawn for a window of this size: its background reaches the
    // far corner and its last button sits where the layout for the size puts it.
    void expect_menu_laid_out_for(Size size) {
        game->mouse_to({2, 2});  // no button under the pointer
        EXPECT_TRUE(game->wait_pixel({size.w - 3, size.h - 3}, Colors::SKY_BLUE));
        const Rect exit = MenuUI(size.w, size.h).buttons.at("exit").rect;
        EXPECT_TRUE(game->wait_pixel({exit.x + 6, exit.y + exit.h / 2}, Colors::WHITE))
            << "the menu was rebuilt for " << size.w << " x " << size.h;
    }

    bool stored_fullscreen() {
        return json_text::parse(read_file(path("settings.json")))["fullscreen"].get<bool>();
    }
    // The running game writes its record on a thread of its own, a moment after
    // the change: wait for the value rather than read it once.
    bool stored_fullscreen_becomes(bool value) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (stored_fullscreen() != value) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Where the window-size button, the full-screen switch and Apply are once
    // the settings screen is open and its list scrolled to the end.
    struct SettingsSpots {
        Point resolution, fullscreen, apply;
    };
    // Opens the settings screen from the menu and scrolls its list to the end.
    // A control takes presses only once its row has been drawn, so each step
    // waits until the screen shows it (a slow build may lag a few frames).
    SettingsSpots open_settings_at_the_end(Size size) {
        game->mouse_to({2, 2});
        const Rect entry = MenuUI(size.w, size.h).buttons.at("settings").rect;
        EXPECT_TRUE(game->wait_pixel({entry.x + 6, entry.y + 6}, Colors::WHITE))
            << "the menu is up";
        game->click_at(entry.center());
        GameSettings record;
        SettingsUI ui(size.w, size.h, record);
        const Rect apply = ui.apply_btn.rect;
        EXPECT_TRUE(game->wait_pixel({apply.x + 6, apply.y + 6}, Colors::WHITE))
            << "the settings screen";
        game->mouse_to(ui.scroll_panel.rect.center());
        game->wheel(40);
        ui.scroll_panel.scroll_y = ui.scroll_panel.max_scroll;
        ui.scroll_panel.update_scrollbar();
        ui.layout_rows();
        // The window-size button is the only white button in the list.
        const Rect size_button = ui.resolution_btn.rect;
        EXPECT_TRUE(game->wait_pixel({size_button.x + 6, size_button.y + 5}, Colors::WHITE))
            << "the list scrolled to its end";
        return {size_button.center(), ui.fullscreen_switch.pill().center(), apply.center()};
    }
};

TEST_F(Display, AGameStartedWithFullScreenStoredOpensAndCloses) {
    fs::create_directories(data_dir());
    write_file(path("settings.json"), R"({"fullscreen": true})");
    ASSERT_NE(start_game().id(), 0u);
    EXPECT_TRUE(game->wait_size(kScreen));
    expect_menu_laid_out_for(kScreen);
    game->screenshot("fullscreen-menu.png");
    close_and_expect_success();
    EXPECT_EQ(log().find("游戏异常退出"), std::string::npos) << log();
}

TEST_F(Display, F11TwiceComesBackAndTheNextStartInFullScreenWorks) {
    ASSERT_NE(start_game().id(), 0u);
    EXPECT_TRUE(game->wait_size({900, 700}));
    expect_menu_laid_out_for({900, 700});
    game->key("F11");
    EXPECT_TRUE(game->wait_size(kScreen));
    expect_menu_laid_out_for(kScreen);
    game->key("F11");
    EXPECT_TRUE(game->wait_size({900, 700}));
    expect_menu_laid_out_for({900, 700});
    EXPECT_TRUE(stored_fullscreen_becomes(false));
    game->key("F11");  // closed in full screen, as the player did
    EXPECT_TRUE(game->wait_size(kScreen));
    close_and_expect_success();
    EXPECT_TRUE(stored_fullscreen());

    ASSERT_NE(start_game().id(), 0u) << "the start that used to fail";
    EXPECT_TRUE(game->wait_size(kScreen));
    expect_menu_laid_out_for(kScreen);
    close_and_expect_success();
    EXPECT_EQ(log().find("游戏异常退出"), std::string::npos) << log();
}

TEST_F(Display, ApplyTakesAWindowSizeAndFullScreen) {
    ASSERT_NE(start_game().id(), 0u);
    EXPECT_TRUE(game->wait_size({900, 700}));
    SettingsSpots at = open_settings_at_the_end({900, 700});
    game->click_at(at.resolution);  // 900 x 700 -> 1024 x 768
    game->click_at(at.apply);
    EXPECT_TRUE(game->wait_size({1024, 768}));
    EXPECT_TRUE(game->wait_pixel({1024 - 3, 768 - 3}, Colors::SKY_BLUE));
    game->key("Escape");
    expect_menu_laid_out_for({1024, 768});
    at = open_settings_at_the_end({1024, 768});
    game->click_at(at.fullscreen);
    game->click_at(at.apply);
    EXPECT_TRUE(game->wait_size(kScreen));
    game->key("Escape");
    expect_menu_laid_out_for(kScreen);
    close_and_expect_success();
    const Json stored = json_text::parse(read_file(path("settings.json")));
    EXPECT_EQ(stored["screen_width"], 1024);
    EXPECT_EQ(stored["screen_height"], 768);
    EXPECT_TRUE(stored["fullscreen"].get<bool>());

    ASSERT_NE(start_game().id(), 0u);
    EXPECT_TRUE(game->wait_size(kScreen));
    close_and_expect_success();
}

}  // namespace
}  // namespace quillbrook::testing
