#include <gtest/gtest.h>

#include <filesystem>

#include "base/json_text.h"
#include "base/logging.h"
#include "core/paths.h"
#include "core/settings_manager.h"
#include "platform/clock.h"
#include "platform/web_host.h"
#include "tests/support/temp_dir.h"

namespace quillbrook {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Taken from a default-constructed record, so the comparisons below follow along when a default
// changes.
const std::string kDefaultFile = json_text::dump_pretty(GameSettings{}.to_dict());

class SettingsStore : public ::testing::Test {
protected:
    // Must stay above path, whose initialiser calls dir.file(): members are built in declaration
    // order.
    testing::TempDir dir;
    std::string path = dir.file("settings.json");
    // Capturing starts before the test body, so lines logged by a manager's constructor are seen.
    logging::ScopedCapture cap;
};

TEST_F(SettingsStore, FirstRunWritesDefaultsSilentlyAndTheSecondLoadReadsThem) {
    SettingsManager first(path);
    EXPECT_EQ(first.settings, GameSettings{});
    EXPECT_EQ(read_file(path), kDefaultFile);
    EXPECT_TRUE(cap.lines().empty());
    SettingsManager second(path);
    // One line in all: the first manager logged nothing, and the second found the file the first
    // had written.
    EXPECT_EQ(cap.lines(), std::vector<std::string>{"INFO:root:已加载设置：" + path});
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST_F(SettingsStore, ReadsAFileWithASignatureAndKeepsUnicode) {
    write_file(path, "\xEF\xBB\xBF{\"a11y_speech_backend\": \"争渡读屏\", \"screen_width\": 1280}");
    SettingsManager store(path);
    EXPECT_EQ(store.settings.a11y_speech_backend, "争渡读屏");
    EXPECT_EQ(store.settings.screen_width, 1280);
    store.save();
    ASSERT_TRUE(store.flush());
    const std::string saved = read_file(path);
    EXPECT_NE(saved.find("\"a11y_speech_backend\": \"争渡读屏\""), std::string::npos);
    EXPECT_EQ(saved.substr(0, 2), "{\n");
    EXPECT_NE(saved.back(), '\n');
}

TEST_F(SettingsStore, DamagedFilesAreCopiedAsideAndLeftInPlace) {
    clock::ScopedFakeWallClock wall(1700000000.75);
    const std::string damaged[] = {"", "{\"music_volume\": 0.5", "\xff\xfe{}", "{\"a\": \"\xc3\"}",
                                   std::string(100000, '[')};
    for (const auto& content : damaged) {
        fs::remove(path + ".corrupt.bak");
        write_file(path, content);
        cap.clear();
        SettingsManager store(path);
        EXPECT_EQ(store.settings, GameSettings{});
        ASSERT_EQ(cap.lines().size(), 2u);
        EXPECT_EQ(cap.lines()[0].rfind("ERROR:root:读取设置文件失败: ", 0), 0u) << cap.lines()[0];
        EXPECT_EQ(cap.lines()[1], "WARNING:root:设置文件已损坏，已备份到 " + path + ".corrupt.bak");
        EXPECT_EQ(read_file(path + ".corrupt.bak"), content);
        EXPECT_EQ(read_file(path), content) << "the damaged file stays until the next save";
    }
    // Loading again while that copy exists takes the time-stamped name.
    cap.clear();
    SettingsManager again(path);
    const std::string stamped = path + ".1700000000.bak";
    EXPECT_EQ(cap.lines().back(), "WARNING:root:设置文件已损坏，已备份到 " + stamped);
    EXPECT_TRUE(fs::exists(stamped));
    again.save();
    ASSERT_TRUE(again.flush());
    EXPECT_EQ(read_file(path), kDefaultFile);
}

TEST_F(SettingsStore, ANonObjectDocumentIsNotDamaged) {
    // Valid JSON of the wrong kind: it parses, so the load falls back to defaults without an error
    // or a copy.
    write_file(path, "[1, 2]");
    SettingsManager store(path);
    EXPECT_EQ(store.settings, GameSettings{});
    EXPECT_EQ(cap.lines(), std::vector<std::string>{"INFO:root:已加载设置：" + path});
    EXPECT_FALSE(fs::exists(path + ".corrupt.bak"));
}

TEST_F(SettingsStore, AFailedBackupIsAWarningAndLoadingGoesOn) {
    write_file(path, "oops");
    // Directories occupy both names the backup can take; the fixed clock below makes the second
    // one predictable.
    fs::create_directory(path + ".corrupt.bak");
    fs::create_directory(path + ".1700000000.bak");
    clock::ScopedFakeWallClock wall(1700000000.0);
    SettingsManager store(path);
    ASSERT_EQ(cap.lines().size(), 2u);
    EXPECT_EQ(cap.lines()[1].rfind("WARNING:root:备份损坏的设置文件失败：", 0), 0u) << cap.lines()[1];
    EXPECT_EQ(store.settings, GameSettings{});
}

TEST_F(SettingsStore, AFailedSaveLogsAndKeepsTheOldFile) {
    // A record whose name leaves no room for a temporary name beside it: the
    // record itself is readable and writable, every save fails.
    const std::string path = dir.file(std::string(245, 's') + ".json");
    const std::string before = R"({"music_volume": 0.25})";
    write_file(path, before);
    SettingsManager store(path);
    EXPECT_EQ(store.get_settings().music_volume, 0.25);
    cap.clear();
    store.get_settings().music_volume = 0.5;
    store.save();
    ASSERT_TRUE(store.flush());
    ASSERT_EQ(cap.lines().size(), 1u);
    EXPECT_EQ(cap.lines()[0].rfind("ERROR:root:保存设置失败: ", 0), 0u) << cap.lines()[0];
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(store.get_settings().music_volume, 0.5) << "memory keeps the change for the next try";
    EXPECT_EQ(&store.get_settings(), &store.settings);
}

// The browser stores are built without a path; the program's paths then point
// into a scratch directory, never the real data directory.
class SettingsStoreBrowser : public ::testing::Test {
protected:
    // Runs after the members are built, so dir already exists although it is declared further
    // down.
    void SetUp() override {
        init_program_paths({dir.str(), dir.str(), dir.file("settings.json"), dir.file("achievements.json"),
                            dir.file("game.log")});
    }
    testing::TempDir dir;
};

TEST_F(SettingsStoreBrowser, NoItemGivesDefaultsAndWritesNothing) {
    web::ScopedBrowserBuild browser;
    SettingsManager store;
    EXPECT_TRUE(store.is_web);
    EXPECT_EQ(store.settings, GameSettings{});
    // Unlike the file store, a first run here does not write the defaults out.
    EXPECT_EQ(browser.storage->set_count, 0);
}

TEST_F(SettingsStoreBrowser, ItemLoadsAndSavesOnOneLineWithEscapes) {
    web::ScopedBrowserBuild browser;
    browser.storage->items["quillbrook_settings"] = R"({"music_volume": 0.3, "fullscreen": true})";
    SettingsManager store;
    EXPECT_EQ(store.settings.music_volume, 0.3);
    EXPECT_TRUE(store.settings.fullscreen);
    store.save();
    const std::string item = browser.storage->items["quillbrook_settings"];
    EXPECT_EQ(item.find('\n'), std::string::npos);
    // The 42 characters cover the loaded 0.3 and the default 0.8 that fills in for the absent key.
    EXPECT_EQ(item.substr(0, 42), R"({"music_volume": 0.3, "sound_volume": 0.8,)");
    EXPECT_NE(item.find(R"("a11y_speech_backend": "\u81ea\u52a8")"), std::string::npos);
}

TEST_F(SettingsStoreBrowser, AnUnreadableItemIsKeptAsideThenReplaced) {
    web::ScopedBrowserBuild browser;
    browser.storage->items["quillbrook_settings"] = "{not json";
    SettingsManager store;
    EXPECT_EQ(store.settings, GameSettings{});
    // The copy and the replacement both happen during the load; no save() is called here.
    EXPECT_EQ(browser.storage->items["quillbrook_settings.corrupt.bak"], "{not json");
    EXPECT_EQ(browser.storage->items["quillbrook_settings"], json_text::dump_line(GameSettings{}.to_dict()));
}

TEST_F(SettingsStoreBrowser, UnreachableStorageOverwritesNothing) {
    web::ScopedBrowserBuild browser;
    browser.storage->items["quillbrook_settings"] = R"({"music_volume": 0.3})";
    // A failed read does not tell whether an item exists, so the load must not write defaults over
    // it.
    browser.storage->fail_get = true;
    SettingsManager store;
    EXPECT_EQ(store.settings, GameSettings{});
    EXPECT_EQ(browser.storage->set_count, 0);
    browser.storage->fail_set = true;
    // Created after the load, so only the line from save() is counted.
    logging::ScopedCapture cap;
    store.save();
    ASSERT_EQ(cap.lines().size(), 1u);
    EXPECT_EQ(cap.lines()[0].rfind("ERROR:root:保存设置失败: ", 0), 0u);
    EXPECT_EQ(browser.storage->items["quillbrook_settings"], R"({"music_volume": 0.3})");
}

}  // namespace
}  // namespace quillbrook
