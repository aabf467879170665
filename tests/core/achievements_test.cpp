#include <gtest/gtest.h>

#include <filesystem>

#include "base/json_text.h"
#include "base/logging.h"
#include "core/achievement_manager.h"
#include "core/paths.h"
#include "platform/clock.h"
#include "platform/web_host.h"
#include "tests/support/temp_dir.h"

namespace quillbrook {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Compared byte for byte with the first file written, so indentation, key order and the missing
// final newline all matter.
const char* kDefaultFile = R"({
    "achievements": {
        "first_clear": {
            "unlocked": false
        },
        "ten_eliminate": {
            "unlocked": false
        },
        "fifty_turns_endless": {
            "unlocked": false
        },
        "key_used_20": {
            "unlocked": false
        },
        "thirty_turns_endless": {
            "unlocked": false
        },
        "hundred_eliminate": {
            "unlocked": false
        },
        "perfect_clear": {
            "unlocked": false
        },
        "flawless_win": {
            "unlocked": false
        }
    },
    "stats": {
        "total_eliminate": 0,
        "key_used": 0,
        "endless_turns": 0,
        "total_games_played": 0,
        "normal_games_won": 0,
        "endless_games_played": 0,
        "fastest_clear": 999
    }
})";

class Achievements : public ::testing::Test {
protected:
    testing::TempDir dir;
    // Members are built in declaration order, so `dir` has to stay above this line.
    std::string path = dir.file("achievements.json");
    // Already in place when a test body creates its manager, so messages from loading are captured
    // too.
    logging::ScopedCapture cap;

    // Counts saves by watching the file change: each save rewrites it whole.
    std::vector<std::string> queue(AchievementManager& m) {
        // Takes ids oldest first until the null that marks an empty queue. This empties the queue,
        // so a second call returns only what was unlocked since.
        std::vector<std::string> ids;
        while (const Achievement* a = m.pop_new_unlock()) ids.push_back(a->id);
        return ids;
    }
};

TEST_F(Achievements, FirstRunWritesTheDefaultFile) {
    AchievementManager m(path);
    EXPECT_EQ(read_file(path), kDefaultFile);
    EXPECT_EQ(m.get_total_count(), 8);
    EXPECT_EQ(m.get_unlocked_count(), 0);
    EXPECT_EQ(m.achievements[2].id, "fifty_turns_endless");
    EXPECT_EQ(m.achievements[6].desc, "普通模式一局内不使用KEY通关。");
    EXPECT_TRUE(cap.lines().empty());
}

TEST_F(Achievements, TheTenthPairUnlocksOnceAndTheEleventhNothing) {
    AchievementManager m(path);
    for (int i = 0; i < 9; ++i) m.add_eliminate();
    EXPECT_FALSE(m.has_new_unlocks());
    m.add_eliminate();
    EXPECT_EQ(cap.lines(), std::vector<std::string>{"INFO:root:成就解锁: 熟能生巧"});
    m.add_eliminate();
    EXPECT_EQ(cap.lines().size(), 1u);
    EXPECT_EQ(queue(m), std::vector<std::string>{"ten_eliminate"});
    EXPECT_EQ(m.pop_new_unlock(), nullptr);
    ASSERT_TRUE(m.flush());
    const Json saved = Json::parse(read_file(path));
    EXPECT_EQ(saved["stats"]["total_eliminate"], 11);
    EXPECT_EQ(saved["achievements"]["ten_eliminate"]["unlocked"], true);
}

TEST_F(Achievements, EndlessTurnsOnlyRiseAndUnlockInTestOrder) {
    AchievementManager m(path);
    m.add_endless_turn(20);
    // With the file gone, any save would create it again, which makes a needless write visible.
    fs::remove(path);
    m.add_endless_turn(20);
    EXPECT_FALSE(fs::exists(path)) << "an equal turn writes nothing";
    m.add_endless_turn(50);
    // A jump from 20 to 50 passes both thresholds in one call. They are queued lowest first,
    // although the achievement list has fifty before thirty.
    EXPECT_EQ(queue(m), (std::vector<std::string>{"thirty_turns_endless", "fifty_turns_endless"}));
    EXPECT_EQ(m.stats.endless_turns, 50);
    // The counter keeps the highest turn reached, so a later, shorter game cannot lower it.
    m.add_endless_turn(31);
    EXPECT_EQ(m.stats.endless_turns, 50);
}

TEST_F(Achievements, SettledGamesAndFastestClear) {
    AchievementManager m(path);
    m.add_game_played(GameMode::NORMAL, true, 40);
    EXPECT_EQ(m.stats.fastest_clear, 40);
    m.add_game_played(GameMode::NORMAL, true, 40);
    EXPECT_EQ(m.stats.fastest_clear, 40);
    m.add_game_played(GameMode::NORMAL, true, 39);
    EXPECT_EQ(m.stats.fastest_clear, 39);
    // The loss with 10 and the endless game with 5 are both below the record of 39 but leave it
    // alone: only a won normal game may lower it. Both still count as games played.
    m.add_game_played(GameMode::NORMAL, false, 10);
    m.add_game_played(GameMode::ENDLESS, true, 5);
    EXPECT_EQ(m.stats.total_games_played, 5);
    EXPECT_EQ(m.stats.normal_games_won, 3);
    EXPECT_EQ(m.stats.endless_games_played, 1);
    EXPECT_EQ(m.stats.fastest_clear, 39);
    EXPECT_FALSE(m.has_new_unlocks()) << "settling runs no threshold test";
}

TEST_F(Achievements, UnlockingTwiceOrUnknownChangesNothing) {
    AchievementManager m(path);
    EXPECT_TRUE(m.unlock_first_clear());
    EXPECT_TRUE(m.unlock_perfect_clear());
    // Drops the two unlock messages so that the check below sees only what the refused calls log.
    cap.clear();
    EXPECT_FALSE(m.unlock_first_clear());
    EXPECT_FALSE(m.unlock("no_such_id"));
    EXPECT_TRUE(cap.lines().empty());
    const Achievement* first = m.pop_new_unlock();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, m.find("first_clear")) << "the entry itself, not a copy";
    EXPECT_EQ(m.pop_new_unlock()->name, "完美通关");
    EXPECT_EQ(m.pop_new_unlock(), nullptr);
    EXPECT_EQ(m.get_unlocked_count(), 2);
}

TEST_F(Achievements, LoadMergesKnownEntriesAndDropsTheRest) {
    write_file(path, R"({"extra": 1, "achievements": {"ten_eliminate": {"unlocked": true, "name": "x"},
        "mystery": {"unlocked": true}, "first_clear": {}}, "stats": {"total_eliminate": 150, "bogus": 3}})");
    AchievementManager m(path);
    EXPECT_TRUE(m.find("ten_eliminate")->unlocked);
    EXPECT_EQ(m.find("ten_eliminate")->name, "熟能生巧");
    EXPECT_FALSE(m.find("hundred_eliminate")->unlocked) << "no threshold test at load";
    EXPECT_FALSE(m.has_new_unlocks());
    EXPECT_TRUE(cap.lines().empty());
    m.add_eliminate();
    EXPECT_EQ(queue(m), std::vector<std::string>{"hundred_eliminate"});
    ASSERT_TRUE(m.flush());
    const std::string saved = read_file(path);
    EXPECT_EQ(saved.find("mystery"), std::string::npos);
    EXPECT_EQ(saved.find("bogus"), std::string::npos);
    EXPECT_EQ(saved.find("extra"), std::string::npos);
}

TEST_F(Achievements, StoredStatisticsUnlockBothRemovalsInOrder) {
    write_file(path, R"({"stats": {"total_eliminate": 150}})");
    AchievementManager m(path);
    // 151 has long passed 10 and 100, so the thresholds must be tested as "at least"; an equality
    // test would never unlock these two.
    m.add_eliminate();
    EXPECT_EQ(queue(m), (std::vector<std::string>{"ten_eliminate", "hundred_eliminate"}));
}

TEST_F(Achievements, UnreadableFilesAreCopiedAsideAndKeepWhatMergedBefore) {
    clock::ScopedFakeWallClock wall(1700000123.9);
    struct Case {
        std::string content;
        bool ten_unlocked;  // merged before the failure
    };
    const Case cases[] = {
        {"not json", false},
        {"\xEF\xBB\xBF{}", false},
        {R"({"achievements": {"ten_eliminate": {"unlocked": true}, "first_clear": 5}})", true},
        {R"({"achievements": {"ten_eliminate": {"unlocked": true}}, "stats": [1]})", true},
        {R"({"achievements": [1]})", false},
        {R"([1, 2])", false},
        // Everything after a NUL byte is read too.
        {std::string(R"({"achievements": {"ten_eliminate": {"unlocked": true}}})") + '\0' +
             "garbage",
         false},
    };
    for (const auto& c : cases) {
        fs::remove(path + ".corrupt.bak");
        write_file(path, c.content);
        cap.clear();
        AchievementManager m(path);
        ASSERT_EQ(cap.lines().size(), 2u) << c.content;
        EXPECT_EQ(cap.lines()[0].rfind("ERROR:root:读取成就文件失败: ", 0), 0u) << cap.lines()[0];
        EXPECT_EQ(cap.lines()[1], "WARNING:root:成就文件已损坏，已备份到 " + path + ".corrupt.bak");
        EXPECT_EQ(read_file(path + ".corrupt.bak"), c.content);
        EXPECT_EQ(read_file(path), c.content);
        EXPECT_EQ(m.find("ten_eliminate")->unlocked, c.ten_unlocked) << c.content;
    }
    AchievementManager again(path);
    EXPECT_TRUE(fs::exists(path + ".1700000123.bak"));
    again.add_key_used();
    ASSERT_TRUE(again.flush());
    EXPECT_EQ(Json::parse(read_file(path))["stats"]["key_used"], 1);
}

TEST_F(Achievements, AValueOfTheWrongKindCostsOnlyItself) {
    const std::string stored = R"({"achievements": {"first_clear": {"unlocked": 1},
        "ten_eliminate": {"unlocked": true}, "key_used_20": {"unlocked": "yes"},
        "flawless_win": {"unlocked": true}},
        "stats": {"total_eliminate": 12, "key_used": 1.5, "endless_turns": "many", "fastest_clear": 40}})";
    write_file(path, stored);
    AchievementManager m(path);
    EXPECT_EQ(
        cap.lines(),
        (std::vector<std::string>{
            "WARNING:root:成就数据 first_clear.unlocked 的值 1 无法解析，使用默认值 False",
            "WARNING:root:成就数据 key_used_20.unlocked 的值 'yes' 无法解析，使用默认值 False",
            "WARNING:root:成就数据 key_used 的值 1.5 无法解析，使用默认值 0",
            "WARNING:root:成就数据 endless_turns 的值 'many' 无法解析，使用默认值 0",
        }));
    EXPECT_FALSE(fs::exists(path + ".corrupt.bak")) << "the file is not damaged";
    EXPECT_EQ(read_file(path), stored) << "nothing is written at load";
    // The next change keeps everything else that was read.
    m.add_eliminate();
    ASSERT_TRUE(m.flush());
    const Json saved = Json::parse(read_file(path));
    EXPECT_EQ(saved["stats"]["total_eliminate"], 13);
    EXPECT_EQ(saved["stats"]["fastest_clear"], 40);
    EXPECT_EQ(saved["stats"]["key_used"], 0);
    EXPECT_EQ(saved["achievements"]["ten_eliminate"]["unlocked"], true);
    EXPECT_EQ(saved["achievements"]["flawless_win"]["unlocked"], true);
    EXPECT_EQ(saved["achievements"]["first_clear"]["unlocked"], false);
}

TEST_F(Achievements, CountersNearTheLimitDoNotOverflow) {
    // This is the largest signed 64-bit value. One more would be undefined behaviour in C++, so
    // the counter has to stop there.
    write_file(path, R"({"stats": {"total_eliminate": 9223372036854775807}})");
    AchievementManager m(path);
    m.add_eliminate();
    EXPECT_EQ(m.stats.total_eliminate, INT64_MAX);
}

TEST_F(Achievements, AFailedSaveLogsAndKeepsTheFile) {
    // No room for a temporary name beside the record: every save fails.
    const std::string path = dir.file(std::string(245, 'a') + ".json");
    write_file(path, kDefaultFile);
    AchievementManager m(path);
    m.add_key_used();
    ASSERT_TRUE(m.flush());
    ASSERT_EQ(cap.lines().size(), 1u);
    EXPECT_EQ(cap.lines()[0].rfind("ERROR:root:保存成就文件失败: ", 0), 0u);
    EXPECT_EQ(read_file(path), kDefaultFile);
    EXPECT_EQ(m.stats.key_used, 1);
}

TEST(AchievementsBrowser, StorageBranches) {
    testing::TempDir dir;
    init_program_paths({dir.str(), dir.str(), dir.file("settings.json"), dir.file("achievements.json"),
                        dir.file("game.log")});
    // Selects the browser branch from here on, so it has to come before the managers, which are
    // built without a path.
    web::ScopedBrowserBuild browser;
    {
        AchievementManager m;
        EXPECT_TRUE(m.is_web);
        EXPECT_EQ(browser.storage->set_count, 0) << "nothing stored until the first change";
        m.add_eliminate();
        const std::string item = browser.storage->items["quillbrook_achievements"];
        // The item uses the single-line JSON form, in contrast to the indented desktop file.
        EXPECT_EQ(item.substr(0, 52), R"({"achievements": {"first_clear": {"unlocked": false})");
        EXPECT_NE(item.find(R"("total_eliminate": 1,)"), std::string::npos);
        EXPECT_EQ(item.find('\n'), std::string::npos);
        // A second manager reads the item back, which shows that the change was stored at once and
        // not when the first one is destroyed.
        AchievementManager reloaded;
        EXPECT_EQ(reloaded.stats.total_eliminate, 1);
    }
    browser.storage->items["quillbrook_achievements"] = "garbage";
    {
        AchievementManager m;
        EXPECT_EQ(browser.storage->items["quillbrook_achievements.corrupt.bak"], "garbage");
        // Unlike the desktop, the browser branch writes a default record during loading, once the
        // damaged text has its copy.
        EXPECT_EQ(Json::parse(browser.storage->items["quillbrook_achievements"])["stats"]["fastest_clear"], 999);
    }
    // The block above replaced the item with defaults, so the damaged text is put back before
    // storage is made to refuse writes.
    browser.storage->items["quillbrook_achievements"] = "garbage";
    browser.storage->fail_set = true;
    {
        AchievementManager m;
        EXPECT_EQ(browser.storage->items["quillbrook_achievements"], "garbage")
            << "without a copy the item is not overwritten";
    }
}

}  // namespace
}  // namespace quillbrook
