// End to end: the built game used by keyboard alone in a real X window, its
// speech captured by the fixture Tolk library.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json_text.h"
#include "base/message.h"
#include "core/game_settings.h"
#include "tests/e2e/spoken_game.h"

namespace quillbrook::testing {

namespace {

using namespace std::chrono_literals;
using KeyboardAndSpeech = SpokenGame;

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

// The values of a hand as "手牌 3 张：4、6、9。当前..." speaks them.
std::vector<int> hand_values(const std::string& spoken) {
    const std::size_t from = spoken.find("：");
    const std::size_t to = spoken.find("。", from);
    std::vector<int> values;
    if (from == std::string::npos || to == std::string::npos) return values;
    for (const char ch : spoken.substr(from, to - from))
        if (ch >= '1' && ch <= '9') values.push_back(ch - '0');
    return values;
}

TEST_F(KeyboardAndSpeech, AGameIsPlayedAndASettingChangedByKeysAlone) {
    start();
    ASSERT_NE(game->id(), 0u);
    step("", {said("主菜单。共6项。开始游戏，普通模式")});
    step(
        "Return",
        {said("桌面已清空，牌堆还剩51张、手上3张；全部打完才算胜利。"),
         said("开始普通模式。用 Tab 在桌面、手牌、牌堆之间切换，方向键移动，回车确认。按 I "
              "可随时朗读整个局面，按 F1 听键位说明。"),
         queued(
             "桌面三行三列。第1行：空、空、空。第2行：空、空、空。第3行：空、空、空。光标在第1行第1"
             "列。第2回合，普通模式。灵感0，共8。牌堆剩余51张，手牌3张。")});
    // The hand, as the player hears it.
    std::vector<SpokenText> said_now = spoken_after("j", 1);
    ASSERT_EQ(said_now.size(), 1u);
    std::vector<int> hand = hand_values(said_now[0].text);
    ASSERT_EQ(hand.size(), 3u) << said_now[0].text;
    EXPECT_EQ(said_now[0], said(fmt("手牌 3 张：%d、%d、%d。当前第1张，数字%d。回车拿起。", hand[0],
                                    hand[1], hand[2], hand[0])));
    game->screenshot("keyboard-game-start.png");

    // Cards go onto the table from the top left, three from each hand, until
    // two of them pair (six always hold a pair: four sums of ten and the fives).
    std::vector<int> table;  // cells 1 to 6, row by row
    int turn = 2;
    int pile = 51;
    const auto pair_on_table = [&]() -> std::optional<std::pair<int, int>> {
        for (std::size_t i = 0; i < table.size(); ++i)
            for (std::size_t j = i + 1; j < table.size(); ++j)
                if (table[i] == table[j] || table[i] + table[j] == 10)
                    return std::pair{static_cast<int>(i), static_cast<int>(j)};
        return std::nullopt;
    };
    const auto cell = [](int i) { return fmt("第%d行第%d列", i / 3 + 1, i % 3 + 1); };
    while (!pair_on_table()) {
        ASSERT_LT(table.size(), 6u);
        if (hand.empty()) {
            said_now = spoken_after("d", 1);
            ASSERT_EQ(said_now.size(), 1u);
            hand = hand_values(said_now[0].text);
            ASSERT_EQ(hand.size(), 3u) << said_now[0].text;
            EXPECT_EQ(said_now[0],
                      said(fmt("抽到 3 张牌。手牌 3 张：%d、%d、%d。当前第1张，数字%d。回车拿起。",
                               hand[0], hand[1], hand[2], hand[0])));
            pile -= 3;
            ++turn;
        }
        std::string values;
        for (std::size_t i = 0; i < hand.size(); ++i)
            values += (i ? "、" : "") + std::to_string(hand[i]);
        step("Tab", {said(fmt("手牌。手牌 %d 张：%s。当前第1张，数字%d。回车拿起。",
                              static_cast<int>(hand.size()), values, hand[0]))});
        step("Return", {said(fmt("拿起数字%d。用方向键选择桌面位置，回车放下。", hand[0]))});
        const int at = static_cast<int>(table.size());
        step(std::to_string(at + 1),
             {said(cell(at) + "，空位"),
              said(fmt("放下数字%d。%s，数字%d", hand[0], cell(at), hand[0])),
              queued(fmt("灵感0/8，桌面剩%d张", at + 1))});
        table.push_back(hand[0]);
        hand.erase(hand.begin());
        ++turn;
    }
    // The whole table, read back.
    std::string rows;
    for (int r = 0; r < 3; ++r) {
        std::string cells;
        for (int c = 0; c < 3; ++c) {
            const std::size_t i = static_cast<std::size_t>(r * 3 + c);
            cells +=
                (c ? "、" : "") + (i < table.size() ? std::to_string(table[i]) : std::string("空"));
        }
        rows += fmt("第%d行：%s。", r + 1, cells);
    }
    step("i",
         {said(fmt(
             "桌面三行三列。%s光标在%s。第%d回合，普通模式。灵感0，共8。牌堆剩余%d张，手牌%d张。",
             rows, cell(static_cast<int>(table.size()) - 1), turn, pile,
             static_cast<int>(hand.size())))});
    game->screenshot("keyboard-game-placed.png");

    // The pair, by the digits of its cells.
    const auto [a, b] = *pair_on_table();
    step(std::to_string(a + 1), {said(fmt("%s，数字%d", cell(a), table[a])),
                                 said(fmt("选中数字%d。请选择另一张能配对的牌。", table[a]))});
    const int left = static_cast<int>(table.size()) - 2;
    std::vector<SpokenText> after_pair{said(fmt("%s，数字%d", cell(b), table[b])),
                                       said("配对成功。灵感1，共8。")};
    // A table cleared with cards still to play: the game says it goes on,
    // after the result.
    if (left == 0)
        after_pair.push_back(queued(fmt("桌面已清空，牌堆还剩%d张、手上%d张；全部打完才算胜利。",
                                        pile, static_cast<int>(hand.size()))));
    after_pair.push_back(queued(fmt("灵感1/8，桌面剩%d张", left)));
    step(std::to_string(b + 1), after_pair);
    step("h", {said(fmt("桌面。%s，空位", cell(b)))});

    // Back to the menu, and to the settings: the music a step louder.
    step("Escape", {said("返回主菜单。"), said("主菜单。共6项。开始游戏，普通模式")});
    step("Down", {said("无尽模式，挑战尽可能高的回合数")});
    step("Down", {said("成就")});
    step("Down", {said("设置")});
    step("Return", {said("设置界面。用上下键选择项目，左右键调整数值。"), queued("音频设置")});
    step("Down", {said("音乐音量，百分之70")});
    step("Right", {said("音乐音量，百分之75")});
    step("Page_Down", {said("特效设置"), said("第 2 组，共 5 组。特效设置")});
    game->screenshot("keyboard-settings.png");
    close_and_expect_success();
    const GameSettings saved =
        GameSettings::from_dict(json_text::parse(read_file(path("settings.json"))));
    EXPECT_DOUBLE_EQ(saved.music_volume, 0.75);
}

// The pair that empties the table: its result is heard first, and the note
// that the table is clear queues behind it instead of cutting it off.
TEST_F(KeyboardAndSpeech, APairThatEmptiesTheTableIsHeardBeforeTheNoteAboutTheTable) {
    start();
    ASSERT_NE(game->id(), 0u);
    step("", {said("主菜单。共6项。开始游戏，普通模式")});
    ASSERT_EQ(spoken_after("Return", 3).size(), 3u);
    std::vector<SpokenText> now = spoken_after("j", 1);
    ASSERT_EQ(now.size(), 1u);
    std::vector<int> hand = hand_values(now[0].text);
    ASSERT_EQ(hand.size(), 3u) << now[0].text;
    int pile = 51;
    int cursor = 0;
    const auto pairs = [](int a, int b) { return a == b || a + b == 10; };
    // Tab to the hand, Right to the card, pick it up, put it down on cell 1 or 2.
    const auto place = [&](std::size_t index, int cell) {
        now = spoken_after("Tab", 1);
        ASSERT_EQ(now.size(), 1u);
        EXPECT_EQ(now[0].text.rfind("手牌。", 0), 0u) << now[0].text;
        while (cursor != static_cast<int>(index)) {
            cursor = (cursor + 1) % static_cast<int>(hand.size());
            step("Right", {said(fmt("第%d张，数字%d。", cursor + 1,
                                    hand[static_cast<std::size_t>(cursor)]))});
        }
        step("Return", {said(fmt("拿起数字%d。用方向键选择桌面位置，回车放下。", hand[index]))});
        step(std::to_string(cell),
             {said(fmt("第1行第%d列，空位", cell)),
              said(fmt("放下数字%d。第1行第%d列，数字%d", hand[index], cell, hand[index])),
              queued(fmt("灵感0/8，桌面剩%d张", cell))});
        hand.erase(hand.begin() + static_cast<std::ptrdiff_t>(index));
        cursor = std::max(0, std::min(cursor, static_cast<int>(hand.size()) - 1));
    };
    // Two cards that pair, and nothing else, on the table: both from the hand,
    // or a first card (not a 5, if the hand has another: more cards pair with
    // it) and its partner from a later hand.
    std::size_t first_at = 0;
    std::optional<std::size_t> partner;
    for (std::size_t i = 0; i < hand.size() && !partner; ++i)
        for (std::size_t j = i + 1; j < hand.size() && !partner; ++j)
            if (pairs(hand[i], hand[j])) first_at = i, partner = j - 1;
    if (!partner)
        while (first_at + 1 < hand.size() && hand[first_at] == 5) ++first_at;
    const int first = hand[first_at];
    place(first_at, 1);
    while (!partner) {
        const auto match =
            std::find_if(hand.begin(), hand.end(), [&](int v) { return pairs(first, v); });
        if (match != hand.end()) {
            partner = static_cast<std::size_t>(match - hand.begin());
            break;
        }
        ASSERT_GE(pile, 3) << "no card in the pile pairs with " << first;
        now = spoken_after("d", 1);
        ASSERT_EQ(now.size(), 1u);
        hand = hand_values(now[0].text);
        ASSERT_EQ(hand.size(), 3u) << now[0].text;
        pile -= 3;
        cursor = 0;
    }
    const int second = hand[*partner];
    place(*partner, 2);
    game->screenshot("keyboard-pair-to-clear.png");

    step("1", {said(fmt("第1行第1列，数字%d", first)),
               said(fmt("选中数字%d。请选择另一张能配对的牌。", first))});
    step("2", {said(fmt("第1行第2列，数字%d", second)), said("配对成功。灵感1，共8。"),
               queued(fmt("桌面已清空，牌堆还剩%d张、手上%d张；全部打完才算胜利。", pile,
                          static_cast<int>(hand.size()))),
               queued("灵感1/8，桌面剩0张")});
    close_and_expect_success();
}

// The screen reader's bridge loads and probes well, but refuses every text:
// the game's first words reach the system voice instead, through a speech
// service of the test's own that keeps every text it is given.
TEST_F(EndToEndTest, ARefusingScreenReaderHandsTheMenuToTheSystemVoice) {
    const SpeechHome voice(SpeechServiceKind::capture);
    std::vector<std::string> env = voice.env();
    env.push_back("A11Y_DLL_DIR=" + fixture_dir("tolk").string());
    env.push_back("QB_FIXTURE_TOLK_OUTPUT=0");
    start_game(env);
    ASSERT_NE(game->id(), 0u);
    const std::filesystem::path captured = voice.path() / "captured.txt";
    std::vector<std::string> lines;
    for (auto end = std::chrono::steady_clock::now() + kDeliveryWait;
         lines.empty() && std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(50ms))
        lines = read_lines(captured);
    ASSERT_FALSE(lines.empty()) << log();
    // The service passes the full-width comma on as an ASCII one.
    EXPECT_EQ(lines[0].substr(0, lines[0].find('|')), "主菜单。共6项。开始游戏,普通模式");
    close_and_expect_success();
    const std::string game_log = log();
    EXPECT_NE(game_log.find("语音后端 Tolk 朗读失败：Tolk_Output 返回 False（10 秒后重试）"),
              std::string::npos)
        << game_log;
    EXPECT_NE(game_log.find("语音后端: SAPI"), std::string::npos) << game_log;
}

}  // namespace
}  // namespace quillbrook::testing
