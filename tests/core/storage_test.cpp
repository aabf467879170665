// What the stores meet in the data directory and in browser storage beyond the
// ordinary: hostile files in a record's place, huge values, two copies of the
// game saving at once, a save killed half-way, and browser items that could not
// be read.
#include "core/storage.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "base/json_text.h"
#include "base/logging.h"
#include "base/utf8_path.h"
#include "core/achievement_manager.h"
#include "core/paths.h"
#include "core/settings_manager.h"
#include "platform/clock.h"
#include "platform/web_host.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace quillbrook {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

class StoredFiles : public ::testing::Test {
  protected:
    testing::TempDir dir;
    std::string path = dir.file("settings.json");
    logging::ScopedCapture cap;

    // Files in the folder besides the record itself.
    std::vector<std::string> others() const {
        return testing::names_in(dir.path(), "settings.json");
    }
};

bool starts_with(const std::string& s, const std::string& prefix) {
    return s.rfind(prefix, 0) == 0;
}

TEST_F(StoredFiles, OnlyARegularFileOfASaneSizeIsRead) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        const char* error;  // in the error line
        bool copied;        // the usual copy aside was possible
    };
    const std::string huge = "{" + std::string(2u << 20, ' ') + "}";
    const std::string nul = std::string("{}") + '\0' + "garbage";
    const Case cases[] = {
#ifndef _WIN32
        {"a pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "not a regular file", false},
        {"a link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
         "not a regular file", false},
#endif
        {"a directory", [](const std::string& p) { fs::create_directory(p); }, "Is a directory",
         false},
        {"2 MB", [&](const std::string& p) { write_file(p, huge); }, "larger than 1048576 bytes",
         true},
        {"garbage after a NUL byte", [&](const std::string& p) { write_file(p, nul); },
         "NUL byte at position 2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path);
        fs::remove(path + ".corrupt.bak");
        c.make(path);
        cap.clear();
        SettingsManager store(path);  // returns at once, whatever stands there
        EXPECT_EQ(store.settings, GameSettings{});
        ASSERT_EQ(cap.lines().size(), 2u);
        EXPECT_TRUE(starts_with(cap.lines()[0], "ERROR:root:读取设置文件失败: ")) << cap.lines()[0];
        EXPECT_NE(cap.lines()[0].find(c.error), std::string::npos) << cap.lines()[0];
        if (c.copied) {
            EXPECT_EQ(cap.lines()[1],
                      "WARNING:root:设置文件已损坏，已备份到 " + path + ".corrupt.bak");
            EXPECT_EQ(read_file(path + ".corrupt.bak"), read_file(path));
        } else {
            EXPECT_TRUE(starts_with(cap.lines()[1], "WARNING:root:备份损坏的设置文件失败："))
                << cap.lines()[1];
        }
    }
    // A record right at the bound is still read.
    fs::remove(path + ".corrupt.bak");
    write_file(path, "{\"music_volume\": 0.25" + std::string((1u << 20) - 22, ' ') + "}");
    ASSERT_EQ(fs::file_size(path), 1u << 20);
    cap.clear();
    SettingsManager store(path);
    EXPECT_EQ(store.settings.music_volume, 0.25);
    EXPECT_EQ(cap.lines(), std::vector<std::string>{"INFO:root:已加载设置：" + path});
}

// The data directory under a folder with a Chinese name (on Windows every
// name goes through the wide file calls): chosen, saved into, read back,
// replaced, and its damaged record copied aside.
TEST_F(StoredFiles, AFolderWithAChineseNameHoldsTheRecords) {
    const std::string local = dir.str() + testing::kDirSep + "玩家的文件";
    {
        testing::ScopedEnv env("LOCALAPPDATA", local.c_str());
        const ProgramPaths p = compute_program_paths();
        EXPECT_EQ(p.data_dir, local + testing::kDirSep + "Quillbrook");
        EXPECT_EQ(p.settings_path, p.data_dir + testing::kDirSep + "settings.json");
        SettingsManager store(p.settings_path);
        store.get_settings().a11y_speech_backend = "争渡";
        store.update_settings(store.get_settings());
        ASSERT_TRUE(store.flush());
        EXPECT_EQ(SettingsManager(p.settings_path).get_settings().a11y_speech_backend, "争渡");
        storage::save_atomically(p.settings_path, "{\"a11y_speech_backend\": \"NVDA\"}");
        EXPECT_EQ(storage::read_json_file(p.settings_path, false).at("a11y_speech_backend"),
                  "NVDA");
        storage::save_atomically(p.settings_path, "not json");
        const SettingsManager damaged(p.settings_path);
        EXPECT_EQ(read_file(path_from_utf8(p.settings_path + ".corrupt.bak")), "not json");
    }
}

TEST_F(StoredFiles, LoggedValuesAreCutToAFewHundredCharacters) {
    const std::string long_text(500000, 'x');
    write_file(path, R"({"screen_width": ")" + long_text + R"("})");
    SettingsManager bad_value(path);
    ASSERT_EQ(cap.lines().size(), 2u);
    const std::string& warning = cap.lines()[0];
    EXPECT_TRUE(starts_with(warning, "WARNING:root:设置项 screen_width 的值 'xxx"))
        << warning.substr(0, 80);
    EXPECT_NE(warning.find("xxx…（已截断，共 500002 字节） 无法解析，使用默认值 900"),
              std::string::npos);
    EXPECT_LT(warning.size(), 1000u);

    // A parse error quotes the token it stopped in.
    write_file(path, R"({"a": ")" + long_text + "\x01\"}");
    cap.clear();
    SettingsManager bad_file(path);
    ASSERT_FALSE(cap.lines().empty());
    EXPECT_TRUE(starts_with(cap.lines()[0], "ERROR:root:读取设置文件失败: "));
    EXPECT_NE(cap.lines()[0].find("已截断"), std::string::npos);
    EXPECT_LT(cap.lines()[0].size(), 1000u);
}

// Processes of their own, killed half way (POSIX only).
#ifndef _WIN32
// Two records big enough that writing one takes many steps.
std::string record(char fill) {
    return json_text::dump_pretty(Json{{"v", std::string(200000, fill)}});
}

TEST_F(StoredFiles, TwoCopiesSavingAtOnceNeverShowAReaderAPartFile) {
    const std::string a = record('a'), b = record('b');
    storage::save_atomically(path, a);
    pid_t writers[2];
    for (int i = 0; i < 2; ++i) {
        writers[i] = fork();
        ASSERT_GE(writers[i], 0);
        if (writers[i] == 0) {
            try {
                for (int n = 0; n < 100; ++n) storage::save_atomically(path, i == 0 ? a : b);
            } catch (...) {
                _exit(1);
            }
            _exit(0);
        }
    }
    int reads = 0, torn = 0, running = 2;
    int status[2] = {-1, -1};
    while (running > 0) {
        const std::string seen = read_file(path);
        ++reads;
        if (seen != a && seen != b) ++torn;
        for (int i = 0; i < 2; ++i)
            if (status[i] == -1 && waitpid(writers[i], &status[i], WNOHANG) == writers[i])
                --running;
    }
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    for (int s : status) EXPECT_TRUE(WIFEXITED(s) && WEXITSTATUS(s) == 0);
    EXPECT_TRUE(others().empty()) << "every temporary file was renamed";
}

TEST_F(StoredFiles, SavesKilledHalfWayLeaveTheOldOrTheNewRecord) {
    const std::string a = record('a'), b = record('b');
    storage::save_atomically(path, a);
    for (int trial = 0; trial < 20; ++trial) {
        // Two copies of the game saving, both killed at some moment.
        testing::kill_two_writers_after(
            std::chrono::microseconds(500 + 997 * trial % 9000),
            [&](int i) { storage::save_atomically(path, i == 0 ? a : b); });
        const std::string seen = read_file(path);
        EXPECT_TRUE(seen == a || seen == b) << "trial " << trial << ": " << seen.size() << " bytes";
    }
}
#endif

// The browser stores are built without a path: the program's paths point into
// a scratch directory.
class BrowserItems : public ::testing::Test {
  protected:
    void SetUp() override {
        init_program_paths({dir.str(), dir.str(), dir.file("settings.json"),
                            dir.file("achievements.json"), dir.file("game.log")});
    }
    testing::TempDir dir;
    web::ScopedBrowserBuild browser;
    logging::ScopedCapture cap;

    std::map<std::string, std::string>& items() { return browser.storage->items; }

    // Before any save over an item that could not be read, the item is kept
    // aside; while that fails it is not overwritten and the game runs on the
    // record in memory. Both stores, both ways an item may go unread.
    template <class Store>
    void check(const std::string& key, const std::string& save_error,
               const std::function<void(Store&)>& change,
               const std::function<bool(const Json&)>& changed) {
        const std::string aside = key + ".corrupt.bak";
        {
            SCOPED_TRACE(key + ": unreadable while the storage is full");
            items() = {{key, "{damaged"}};
            browser.storage->fail_set = true;
            cap.clear();
            Store store;
            change(store);
            EXPECT_EQ(items(), (std::map<std::string, std::string>{{key, "{damaged"}}));
            ASSERT_EQ(cap.lines().size(), 2u)
                << "the load's replacement and the change each say why";
            for (const auto& line : cap.lines()) {
                EXPECT_TRUE(starts_with(line, save_error)) << line;
                EXPECT_NE(line.find("could not be kept as " + aside), std::string::npos) << line;
            }
            browser.storage->fail_set = false;  // room again: the next save keeps it aside first
            change(store);
            EXPECT_EQ(items()[aside], "{damaged");
            EXPECT_TRUE(changed(json_text::parse(items()[key])));
        }
        {
            SCOPED_TRACE(key + ": the storage could not be reached at load");
            items() = {{key, "{\"stored\": true}"}};
            browser.storage->fail_get = true;
            cap.clear();
            Store store;
            change(store);
            EXPECT_EQ(items()[key], "{\"stored\": true}");
            EXPECT_EQ(items().count(aside), 0u);
            browser.storage->fail_get = false;
            change(store);
            EXPECT_EQ(items()[aside], "{\"stored\": true}");
            EXPECT_TRUE(changed(json_text::parse(items()[key])));
        }
    }
};

TEST_F(BrowserItems, AnUnreadItemIsKeptAsideBeforeAnySaveReplacesIt) {
    check<SettingsManager>(
        SettingsManager::kStorageKey, "ERROR:root:保存设置失败: ",
        [](SettingsManager& s) {
            s.get_settings().music_volume = 0.2;
            s.save();
        },
        [](const Json& j) { return j["music_volume"] == 0.2; });
    check<AchievementManager>(
        AchievementManager::kStorageKey,
        "ERROR:root:保存成就文件失败: ", [](AchievementManager& m) { m.add_key_used(); },
        [](const Json& j) { return j["stats"]["key_used"].get<int>() >= 1; });
}

// A second damaged item keeps the first one's copy: once ".corrupt.bak" is
// taken, the copy takes the name with the Unix seconds, as damaged files do; the
// copy is the item's text exactly, and the item then holds the defaults.
TEST_F(BrowserItems, ASecondDamagedItemKeepsTheFirstCopy) {
    clock::ScopedFakeWallClock wall(1800000000.0);
    const auto load = [](const std::string& key) {
        if (key == SettingsManager::kStorageKey) {
            SettingsManager store;
        } else {
            AchievementManager store;
        }
    };
    for (const std::string key : {SettingsManager::kStorageKey, AchievementManager::kStorageKey}) {
        SCOPED_TRACE(key);
        items() = {{key, "{first"}};
        load(key);
        EXPECT_EQ(items()[key + ".corrupt.bak"], "{first");
        EXPECT_NO_THROW(json_text::parse(items()[key])) << "the defaults replaced it";
        items()[key] = std::string("second\0 \xed\xa0\x80", 11);
        load(key);
        EXPECT_EQ(items()[key + ".corrupt.bak"], "{first");
        EXPECT_EQ(items()[key + ".1800000000.bak"], std::string("second\0 \xed\xa0\x80", 11));
        EXPECT_EQ(items().size(), 3u);
    }
}

}  // namespace
}  // namespace quillbrook
