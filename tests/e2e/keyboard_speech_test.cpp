// End to end: the built game used by keyboard alone in a real X window, its
// speech captured by the fixture Tolk library named by A11Y_DLL_DIR, which
// writes every text it is given, with its interrupt flag, to a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/game_session.h"
#include "tests/support/fixture_libs.h"

namespace quillbrook::testing {

// How gtest shows a spoken text.
inline std::ostream& operator<<(std::ostream& os, const SpokenText& s) {
    return os << (s.interrupt ? "said \"" : "queued \"") << s.text << '"';
}

namespace {

using namespace std::chrono_literals;

class KeyboardAndSpeech : public EndToEndTest {
  protected:
    void start() {
        start_game({"A11Y_DLL_DIR=" + fixture_dir("tolk").string(),
                    "QB_FIXTURE_TOLK_SPEECH_LOG=" + speech_log.string(),
                    "QB_FIXTURE_CALL_LOG=" + call_log.string()});
    }

    // Presses a key (none: the game's start) and expects exactly these texts
    // to be spoken next, in this order.
    void step(const std::string& key, const std::vector<SpokenText>& want) {
        if (!key.empty()) game->key(key);
        std::vector<SpokenText> all;
        for (auto end = std::chrono::steady_clock::now() + 15s;
             std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(20ms)) {
            all = read_speech_log(speech_log);
            if (all.size() >= heard + want.size()) break;
        }
        // Anything more that follows at once belongs to this step too.
        std::this_thread::sleep_for(200ms);
        all = read_speech_log(speech_log);
        const auto from = all.begin() + static_cast<std::ptrdiff_t>(std::min(heard, all.size()));
        EXPECT_EQ(std::vector<SpokenText>(from, all.end()), want)
            << "after " << (key.empty() ? std::string("the start") : key);
        heard = all.size();
    }
    static SpokenText said(std::string text) { return {true, std::move(text)}; }
    static SpokenText queued(std::string text) { return {false, std::move(text)}; }

    std::filesystem::path speech_log = data.path() / "spoken.log";
    std::filesystem::path call_log = data.path() / "calls.log";
    std::size_t heard = 0;
};

TEST_F(KeyboardAndSpeech, MenuTutorialAndAchievementsAreWalkedByKeysAndEveryStepSpoken) {
    start();
    ASSERT_NE(game->id(), 0u);
    step("", {said("主菜单。共6项。开始游戏，普通模式")});

    // The menu, both ways with wrap-around.
    step("Up", {said("退出游戏")});
    step("Down", {said("开始游戏，普通模式")});
    for (const char* item : {"无尽模式，挑战尽可能高的回合数", "成就", "设置", "关于与新手教程"})
        step("Down", {said(item)});
    game->screenshot("keyboard-menu-about.png");

    // The tutorial: its title, then the first page queued behind it; Enter on
    // the page text and on Next turns the page.
    step("Return",
         {said("关于与新手教程。"),
          queued("第1步，游戏目标。普通模式：打光桌面、手牌、牌堆里的牌。三处都空了才算胜利，只清桌"
                 "面不算。"
                 "无尽模式：牌堆会自动补牌，比谁撑的回合多。桌面占满又无牌可配时，这局结束。")});
    step("Return", {said("第2步，怎么出牌。开局：桌面 2 张，手牌 3 "
                         "张。点两张牌：数字相同、或相加等于 10，就能消除。"
                         "手牌：拖到桌面空位放下。点牌堆：弃掉现有手牌，重抽 3 "
                         "张。放置、消除、抽牌，各算 1 回合。")});
    step("Down", {said("上一步")});
    step("Down", {said("下一步")});
    step("Return",
         {said("第3步，KEY 能力。每消除一次，灵感加 1 点。灵感满 8 点，得到 KEY 能力。按 K "
               "键或点鼠标右键，"
               "进入 KEY 模式。进入后点任意一张牌，就能单独消除它。KEY 用掉后，灵感清零。")});
    game->screenshot("keyboard-tutorial-next.png");

    // Escape belongs to the game: back to the menu, on the entry used last.
    step("Escape", {said("主菜单。共6项。关于与新手教程")});

    // The achievements: title, summary, each entry, the statistics.
    step("Up", {said("设置")});
    step("Up", {said("成就")});
    step("Return", {said("成就界面。"), queued("成就总览。已解锁0个，共8个")});
    step("Down", {said("初次胜利，未解锁，赢下第一局普通模式（桌面、手牌、牌堆全清）。")});
    step("Down", {said("熟能生巧，未解锁，累计消除 10 次牌。")});
    step("End", {said("返回主菜单")});
    step("Up", {said("统计数据。累计消除0次，使用KEY 0次，无尽模式最高0回合，还没有通关记录")});
    step("F2", {said("成就。第10项，共11项。统计数据。累计消除0次，使用KEY "
                     "0次，无尽模式最高0回合，还没有通关记录")});
    step("Escape", {said("主菜单。共6项。成就")});

    close_and_expect_success();
    // The layer was shut down, and with it the screen-reader bridge.
    const std::vector<std::string> calls = read_lines(call_log);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Tolk.dll Tolk_Unload()"), calls.end());
}

}  // namespace
}  // namespace quillbrook::testing
