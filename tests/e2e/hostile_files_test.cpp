// Hostile and odd things in the data directory, each met by the real program at
// start-up: it opens its window, stays usable and closes with status 0.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "base/json_text.h"
#include "tests/e2e/game_session.h"
#include "ui/screens/menu_ui.h"

namespace quillbrook::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One row of the table below. The test calls `plant` for every row without checking it, so it must
// be set; `play` and `check` are skipped when null. An empty `logged` asks nothing of the log.
struct Hostile {
    const char* name;
    // Puts the thing into the data directory before the start.
    std::function<void(const fs::path& dir)> plant;
    // Texts the log must hold afterwards.
    std::vector<std::string> logged;
    // Run while the game is up (nothing when null).
    std::function<void(GameWindow&)> play = nullptr;
    // Further checks after the game ended.
    std::function<void(const fs::path& dir, const std::string& log)> check = nullptr;
};

// A plain open of a pipe with no peer blocks, so a program that simply opened the file would hang
// before showing its window. ASSERT_EQ leaves only this helper: after a failed mkfifo the test
// goes on, already marked as failed.
void fifo(const fs::path& p) {
    ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
}

// The button's place comes from a menu laid out here for 900 x 700, so the click only lands if the
// game runs at that size. A row that uses this must not store another one.
void open_settings_screen(GameWindow& w) {
    w.click_at(MenuUI(900, 700).buttons.at("settings").rect.center());
    std::this_thread::sleep_for(500ms);  // a few frames of the settings screen
    EXPECT_TRUE(w.wait_pixel({5, 5}, Colors::SKY_BLUE));
}

const Hostile kCases[] = {
    {"StoredVolumesFarOutOfRange",
     [](const fs::path& d) {
         write_file(
             d / "settings.json",
             R"({"music_volume": 1e7, "sound_volume": -5e9, "key_effect_intensity": 1e300})");
     },
     {},
     open_settings_screen,
     [](const fs::path& d, const std::string&) {
         // The controls showed them clamped; the record keeps what was stored.
         const Json stored = json_text::parse(read_file(d / "settings.json"));
         EXPECT_EQ(stored["music_volume"], 1e7);
         EXPECT_EQ(stored["sound_volume"], -5e9);
         EXPECT_EQ(stored["key_effect_intensity"], 1e300);
     }},
    {"APipeForTheSettings",
     [](const fs::path& d) { fifo(d / "settings.json"); },
     {"ERROR:root:读取设置文件失败: cannot read '", "not a regular file",
      "WARNING:root:备份损坏的设置文件失败："}},
    {"APipeForTheAchievements",
     [](const fs::path& d) { fifo(d / "achievements.json"); },
     {"ERROR:root:读取成就文件失败: cannot read '", "not a regular file"}},
    {"APipeForTheLog",
     [](const fs::path& d) { fifo(d / "game.log"); },
     {},
     nullptr,
     [](const fs::path& d, const std::string&) {
         // The pipe must not have been replaced by an ordinary log file.
         EXPECT_FALSE(fs::is_regular_file(d / "game.log"));
     }},
    {"TheSettingsLinkedToDevZero",
     [](const fs::path& d) { fs::create_symlink("/dev/zero", d / "settings.json"); },
     {"ERROR:root:读取设置文件失败: cannot read '", "not a regular file"}},
    {"GarbageAfterANulByte",
     [](const fs::path& d) {
         // The NUL is appended as a char, because a literal with a NUL inside would be cut there
         // on conversion. "{}" fills positions 0 and 1, which puts the NUL at position 2, as the
         // expected log text says.
         write_file(d / "settings.json", std::string("{}") + '\0' + "garbage");
     },
     {"ERROR:root:读取设置文件失败: NUL byte at position 2",
      "WARNING:root:设置文件已损坏，已备份到 "},
     nullptr,
     [](const fs::path& d, const std::string&) {
         // The backup must hold the bytes behind the NUL too, not just the part a C string would
         // show.
         EXPECT_EQ(read_file(d / "settings.json.corrupt.bak"),
                   std::string("{}") + '\0' + "garbage");
     }},
    {"ARecordOfTwoMegabytes",
     [](const fs::path& d) {
         // 2u << 20 is 2097152 spaces, with the braces 2097154 bytes, above the limit of 1048576.
         // The text is valid JSON, so its size is the only ground for refusing it.
         write_file(d / "achievements.json", "{" + std::string(2u << 20, ' ') + "}");
     },
     {"ERROR:root:读取成就文件失败: cannot read '", "larger than 1048576 bytes"},
     nullptr,
     [](const fs::path& d, const std::string&) {
         EXPECT_TRUE(fs::exists(d / "achievements.json.corrupt.bak"));
     }},
    {"AHugeBadValue",
     [](const fs::path& d) {
         // The whole file is 900021 bytes, under the 1048576 limit, so it is read and the value
         // itself gets judged. 900000 nines, the x and the two quotes make the 900003 bytes named
         // in the log.
         write_file(d / "settings.json",
                    R"({"screen_width": ")" + std::string(900000, '9') + "x\"}");
     },
     {"WARNING:root:设置项 screen_width 的值 '999",
      "（已截断，共 900003 字节） 无法解析，使用默认值 900"},
     nullptr,
     [](const fs::path&, const std::string& log) {
         EXPECT_LT(log.size(), 8000u) << "both loads logged the value cut";
     }},
    {"AWindowOf16384By16384",
     [](const fs::path& d) {
         write_file(d / "settings.json", R"({"screen_width": 16384, "screen_height": 16384})");
     },
     {"WARNING:root:窗口尺寸 16384 x 16384 无效，改用 900 x 700"},
     [](GameWindow& w) {
         EXPECT_TRUE(w.wait_size({900, 700}));
     }},
};

// EndToEndTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class HostileFiles : public EndToEndTest, public ::testing::WithParamInterface<Hostile> {};

// The directory is made by hand because the planting comes before the game's first start. The log
// is read after the game has ended, so it also covers what was written while closing.
TEST_P(HostileFiles, TheGameStartsAndClosesNormally) {
    const Hostile& c = GetParam();
    fs::create_directories(data_dir());
    c.plant(data_dir());
    ASSERT_NE(start_game().id(), 0u);
    ASSERT_TRUE(game->wait_pixel({5, 5}, Colors::SKY_BLUE)) << "the menu";
    // Clicks need a menu that is already drawn, hence the pixel wait before this.
    if (c.play) c.play(*game);
    close_and_expect_success();
    const std::string text = log();
    // Each fragment is searched for on its own, so their order is not checked and a row can leave
    // out the varying middle of a message, such as a path.
    for (const auto& fragment : c.logged)
        EXPECT_NE(text.find(fragment), std::string::npos) << fragment << "\n" << text;
    if (c.check) c.check(data_dir(), text);
}

// The row's name becomes the end of the test's name, so names must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(AtStartUp, HostileFiles, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Hostile>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quillbrook::testing
