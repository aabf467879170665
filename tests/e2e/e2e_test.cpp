// End to end: the built game in an X window under Xvfb, driven by xdotool the
// way a player's mouse drives it; pixels are read back from the X server.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "base/json_text.h"
#include "core/game_settings.h"
#include "tests/e2e/game_session.h"
#include "ui/screens/game_ui.h"
#include "ui/screens/menu_ui.h"

namespace quillbrook::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using EndToEnd = EndToEndTest;

TEST_F(EndToEnd, AGameIsStartedAndACardDraggedOntoTheTable) {
    GameWindow& w = start_game();
    ASSERT_NE(w.id(), 0u);
    GameSettings settings;
    const MenuUI menu(900, 700);
    const GameUI play(900, 700, settings);
    // The menu: sky-blue background.
    ASSERT_TRUE(w.wait_pixel({5, 5}, Colors::SKY_BLUE));
    w.screenshot("menu.png");
    w.click_at(menu.buttons.at("start").rect.center());
    // The game: the top-left table cell is white.
    const Rect cell = play.cell_rect(1, 1);
    ASSERT_TRUE(w.wait_pixel({cell.x + 3, cell.y + 45}, Colors::WHITE)) << "no game screen";
    std::this_thread::sleep_for(600ms);  // the opening hand's flip
    w.drag(play.hand_slot_rect(0).center(), cell.center());
    // A card lies in the cell: its black outline 2 pixels inside the cell's edge.
    EXPECT_TRUE(w.wait_pixel({cell.x + 3, cell.y + 45}, Colors::BLACK)) << "the card did not stay";
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(w.pixel({cell.x + 3, cell.y + 45}), Colors::BLACK);
    w.screenshot("card_on_table.png");
    close_and_expect_success();

    EXPECT_EQ(read_file(path("settings.json")), json_text::dump_pretty(GameSettings{}.to_dict()));
    EXPECT_TRUE(fs::exists(path("achievements.json")));
    EXPECT_NE(log().find("INFO:root:已加载设置：" + path("settings.json")), std::string::npos)
        << log();
}

TEST_F(EndToEnd, ADamagedSettingsFileIsReportedAndCopiedAsideTwiceAtStart) {
    fs::create_directories(data_dir());
    write_file(path("settings.json"), "{\"music_volume\": ");
    ASSERT_NE(start_game().id(), 0u);
    ASSERT_TRUE(game->wait_pixel({5, 5}, Colors::SKY_BLUE));
    close_and_expect_success();
    const std::string text = log();
    std::size_t errors = 0;
    for (std::size_t at = text.find("ERROR:root:读取设置文件失败: "); at != std::string::npos;
         at = text.find("ERROR:root:读取设置文件失败: ", at + 1))
        ++errors;
    EXPECT_EQ(errors, 2u) << text;
    EXPECT_EQ(read_file(path("settings.json.corrupt.bak")), "{\"music_volume\": ");
    std::size_t stamped = 0;
    for (const auto& e : fs::directory_iterator(data_dir()))
        if (e.path().filename().string().rfind("settings.json.", 0) == 0 &&
            e.path().filename().string() != "settings.json.corrupt.bak" && e.path().extension() == ".bak")
            ++stamped;
    EXPECT_EQ(stamped, 1u) << "the second load takes the time-stamped name";
}

}  // namespace
}  // namespace quillbrook::testing
