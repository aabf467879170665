// The stores save on a writer thread of their own: what reaches the disk under
// a burst of changes, on a disk that is slow, refuses the rename for a while or
// never answers, and what a start finds left of saves that were killed.
#include "core/record_writer.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/json_text.h"
#include "base/logging.h"
#include "base/utf8_path.h"
#include "core/achievement_manager.h"
#include "core/settings_manager.h"
#include "core/storage.h"
#include "platform/process.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace quillbrook {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::write_file;

// A disk that holds every flush until it is opened.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int waiting = 0;

    void pass() {
        std::unique_lock<std::mutex> lock(m);
        ++waiting;
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
    }
    void wait_for_a_flush() {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return waiting > 0; });
    }
    void release() {
        const std::lock_guard<std::mutex> hold(m);
        open = true;
        cv.notify_all();
    }
};

class ScopedSaveHooks {
  public:
    explicit ScopedSaveHooks(storage::SaveHooks hooks) {
        storage::set_save_hooks(std::move(hooks));
    }
    ~ScopedSaveHooks() { storage::set_save_hooks({}); }
    ScopedSaveHooks(const ScopedSaveHooks&) = delete;
    ScopedSaveHooks& operator=(const ScopedSaveHooks&) = delete;
};

class StoreWriter : public ::testing::Test {
  protected:
    testing::TempDir dir;
    std::string path = dir.file("settings.json");
    logging::ScopedCapture cap;

    // The screen widths of the records written whole and renamed onto the
    // record, in order, as the hooks see them (the tries of one file once).
    std::mutex seen_lock;
    std::vector<int> renamed;
    std::string last_renamed;
    void note_rename(const std::string& tmp) {
        const int width = json_text::parse(read_file(tmp))["screen_width"].get<int>();
        const std::lock_guard<std::mutex> hold(seen_lock);
        if (tmp != last_renamed) renamed.push_back(width);
        last_renamed = tmp;
    }
    std::vector<int> renamed_widths() {
        const std::lock_guard<std::mutex> hold(seen_lock);
        return renamed;
    }
    int stored_width() { return json_text::parse(read_file(path))["screen_width"].get<int>(); }
    std::vector<std::string> others() const {
        return testing::names_in(dir.path(), "settings.json");
    }
};

TEST_F(StoreWriter, TheNewestTextWinsUnderABurstAndNothingOlderIsWrittenAfterIt) {
    SettingsManager store(path);
    {
        // The disk holds the first save while 200 more changes come.
        auto gate = std::make_shared<Gate>();
        ScopedSaveHooks hooks({[gate](const std::string&) { gate->pass(); },
                               [&](const std::string& tmp, const std::string&) {
                                   note_rename(tmp);
                                   return false;
                               }});
        store.get_settings().screen_width = 1000;
        store.save();
        gate->wait_for_a_flush();
        for (int w = 1001; w <= 1200; ++w) {
            store.get_settings().screen_width = w;
            store.save();
        }
        gate->release();
        ASSERT_TRUE(store.flush());
        EXPECT_EQ(renamed_widths(), (std::vector<int>{1000, 1200}))
            << "the waiting texts were replaced by the newest";
        EXPECT_EQ(stored_width(), 1200);
    }
    {
        // A slow disk under a burst: whatever is written comes in order.
        renamed.clear();
        ScopedSaveHooks hooks({[](const std::string&) { std::this_thread::sleep_for(1ms); },
                               [&](const std::string& tmp, const std::string&) {
                                   note_rename(tmp);
                                   return false;
                               }});
        for (int w = 1; w <= 500; ++w) {
            store.get_settings().screen_width = w;
            store.save();
            if (w % 50 == 0) std::this_thread::sleep_for(2ms);
        }
        ASSERT_TRUE(store.flush());
        const std::vector<int> widths = renamed_widths();
        ASSERT_FALSE(widths.empty());
        for (std::size_t i = 1; i < widths.size(); ++i)
            EXPECT_LT(widths[i - 1], widths[i]) << "at write " << i;
        EXPECT_EQ(widths.back(), 500);
        EXPECT_EQ(stored_width(), 500);
    }
    EXPECT_TRUE(cap.lines().empty());
    EXPECT_TRUE(others().empty()) << "every temporary file was renamed";
}

TEST_F(StoreWriter, BothStoresFinishTheirWritesWhenTheyEnd) {
    {
        ScopedSaveHooks slow({[](const std::string&) { std::this_thread::sleep_for(20ms); }, {}});
        SettingsManager settings(path);
        AchievementManager achievements(dir.file("achievements.json"));
        for (int w = 1; w <= 30; ++w) {
            settings.get_settings().screen_width = w;
            settings.save();
            achievements.add_key_used();
        }
    }
    EXPECT_EQ(stored_width(), 30);
    EXPECT_EQ(json_text::parse(read_file(dir.file("achievements.json")))["stats"]["key_used"], 30);
    for (const auto& line : cap.lines())
        EXPECT_EQ(line.rfind("ERROR", 0), std::string::npos) << line;
}

TEST_F(StoreWriter, ADiskThatNeverAnswersHoldsTheEndOnlyForAFewSeconds) {
    write_file(path, "{\"screen_width\": 900}");
    auto gate = std::make_shared<Gate>();
    {
        ScopedSaveHooks stuck({[gate](const std::string&) { gate->pass(); }, {}});
        SettingsManager store(path);
        store.get_settings().screen_width = 1234;
        store.save();
        gate->wait_for_a_flush();
        cap.clear();
    }  // ends after its bound, with the save still held
    EXPECT_EQ(cap.lines(),
              std::vector<std::string>{"ERROR:root:保存未在 3 秒内写完，不再等待: " + path});
    EXPECT_NE(stored_width(), 1234);
    // The disk answers at last: the thread that was let go ends its save, and
    // logs nothing more.
    gate->release();
    for (int i = 0; i < 500 && stored_width() != 1234; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(stored_width(), 1234);
    EXPECT_EQ(cap.lines().size(), 1u);
}

TEST_F(StoreWriter, ARefusedReplaceIsTriedAgainForAboutASecondThenLogged) {
    SettingsManager store(path);
    const std::string before = read_file(path);
    std::mutex m;
    int refusals = 0, refuse_first = 0;
    ScopedSaveHooks hooks({{}, [&](const std::string& tmp, const std::string&) {
                               note_rename(tmp);
                               const std::lock_guard<std::mutex> hold(m);
                               return ++refusals <= refuse_first;
                           }});
    const int tries = 1 + static_cast<int>(std::size(storage::RecordWriter::kRetryWaits));

    // Held all along: every try is refused, then the failure is logged.
    refuse_first = 1000;
    store.get_settings().screen_width = 1001;
    store.save();
    ASSERT_TRUE(store.flush());
    EXPECT_EQ(refusals, tries);
    ASSERT_EQ(cap.lines().size(), 1u);
    EXPECT_EQ(cap.lines()[0].rfind("ERROR:root:保存设置失败: cannot replace '" + path + "'", 0), 0u)
        << cap.lines()[0];
    EXPECT_EQ(read_file(path), before);
    EXPECT_TRUE(others().empty()) << "the temporary file went";

    // Let go after two refusals: saved, nothing logged.
    cap.clear();
    refusals = 0;
    refuse_first = 2;
    store.get_settings().screen_width = 1002;
    store.save();
    ASSERT_TRUE(store.flush());
    EXPECT_EQ(refusals, 3);
    EXPECT_EQ(stored_width(), 1002);
    EXPECT_TRUE(cap.lines().empty());

    // A newer change while the rename is refused: the older one is dropped,
    // the newer saved, and nothing is logged of the older.
    renamed.clear();
    last_renamed.clear();
    refusals = 0;
    refuse_first = 2;
    store.get_settings().screen_width = 1003;
    store.save();
    for (int i = 0; i < 500; ++i) {
        {
            const std::lock_guard<std::mutex> hold(m);
            if (refusals >= 1) break;
        }
        std::this_thread::sleep_for(1ms);
    }
    store.get_settings().screen_width = 1004;
    store.save();
    ASSERT_TRUE(store.flush());
    EXPECT_EQ(renamed_widths(), (std::vector<int>{1003, 1004}));
    EXPECT_EQ(stored_width(), 1004);
    EXPECT_TRUE(cap.lines().empty());
    EXPECT_TRUE(others().empty());
}

#ifdef _WIN32
// Another program holds the record open without sharing it for deletion, as a
// virus scanner or a sync tool does: the rename is refused while it does.
TEST_F(StoreWriter, ARecordAnotherProgramHoldsIsReplacedOnceItLetsGo) {
    SettingsManager store(path);
    const auto hold = [&] {
        const HANDLE h = CreateFileW(path_from_utf8(path).wstring().c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        return h;
    };
    // Let go after 300 ms: saved, nothing logged.
    HANDLE h = hold();
    store.get_settings().screen_width = 1001;
    store.save();
    std::this_thread::sleep_for(300ms);
    CloseHandle(h);
    ASSERT_TRUE(store.flush());
    EXPECT_EQ(stored_width(), 1001);
    EXPECT_TRUE(cap.lines().empty());
    // Held for good: logged after the last try.
    h = hold();
    store.get_settings().screen_width = 1002;
    store.save();
    ASSERT_TRUE(store.flush());
    CloseHandle(h);
    ASSERT_EQ(cap.lines().size(), 1u);
    EXPECT_EQ(cap.lines()[0].rfind("ERROR:root:保存设置失败: cannot replace", 0), 0u)
        << cap.lines()[0];
    EXPECT_EQ(stored_width(), 1001);
}
#endif

TEST_F(StoreWriter, TheFirstSaveOfAStartIsOnTheDiskBeforeTheStoreIsBuilt) {
    int flushes = 0;
    ScopedSaveHooks counting({[&](const std::string&) { ++flushes; }, {}});
    SettingsManager store(path);
    EXPECT_GE(flushes, 1);
    EXPECT_EQ(read_file(path), json_text::dump_pretty(GameSettings{}.to_dict()));
}

// The name of a temporary file a save of `record` made in process `pid`.
std::string leftover(const std::string& record, unsigned long pid, int n) {
    return record + ".tmp." + std::to_string(pid) + "." + std::to_string(n);
}

TEST_F(StoreWriter, LeftoversOfProcessesThatEndedAreRemovedAtStart) {
    // No process has this number: Linux counts to 2^22 at most, Windows in
    // fours.
    const unsigned long gone = 4194305;
    std::vector<unsigned long> ended{gone}, running{process::current_id()};
#ifndef _WIN32
    const pid_t done = fork();
    ASSERT_GE(done, 0);
    if (done == 0) _exit(0);
    waitpid(done, nullptr, 0);
    ended.push_back(static_cast<unsigned long>(done));
    const pid_t alive = fork();
    ASSERT_GE(alive, 0);
    if (alive == 0) {
        pause();
        _exit(0);
    }
    running.push_back(static_cast<unsigned long>(alive));
#endif
    const std::string achievements = dir.file("achievements.json");
    std::vector<std::string> removed, kept;
    for (const unsigned long pid : ended) {
        removed.push_back(leftover(path, pid, 3));
        removed.push_back(leftover(achievements, pid, 1));
    }
    for (const unsigned long pid : running) kept.push_back(leftover(path, pid, 7));
    const std::string other = dir.file("other.json");
    kept.insert(kept.end(), {path + ".tmp.12x.1", path + ".tmp." + std::to_string(gone) + ".",
                             path + ".tmp." + std::to_string(gone), path + ".tmp..1",
                             path + ".corrupt.bak", leftover(other, gone, 1), other});
    for (const auto& f : removed) write_file(f, "{\"screen_width\": 1");
    for (const auto& f : kept) write_file(f, "{}");
    const std::string folder = leftover(path, gone, 9);  // not a file of ours
    fs::create_directory(folder);
    write_file(path, "{\"screen_width\": 1024}");

    {
        const SettingsManager settings(path);
        const AchievementManager stats(achievements);
        EXPECT_EQ(settings.settings.screen_width, 1024);
    }
    for (const auto& f : removed) EXPECT_FALSE(fs::exists(f)) << f;
    for (const auto& f : kept) EXPECT_TRUE(fs::exists(f)) << f;
    EXPECT_TRUE(fs::is_directory(folder));
#ifndef _WIN32
    kill(alive, SIGKILL);
    waitpid(alive, nullptr, 0);
#endif
}

#ifndef _WIN32
// Copies of the game killed in a burst of changes, as a player's session may
// end at any moment: the record is whole each time, and the next start
// leaves no temporary file behind.
TEST_F(StoreWriter, ABurstKilledHalfWayLeavesAWholeRecordAndTheNextStartNoLeftover) {
    SettingsManager(path).flush();
    for (int trial = 0; trial < 20; ++trial) {
        testing::kill_two_writers_after(
            std::chrono::microseconds(2000 + 997 * trial % 9000), [&](int i) {
                SettingsManager store(path);
                for (int w = 0;; w = (w + 1) % 1000) {
                    store.get_settings().screen_width = 1000 + w;
                    store.get_settings().a11y_speech_backend = std::string(20000, 'a' + i);
                    store.save();
                }
            });
        const Json stored = storage::read_json_file(path, false);
        EXPECT_EQ(stored.size(), GameSettings{}.to_dict().size()) << "trial " << trial;
    }
    cap.clear();
    const SettingsManager next(path);
    EXPECT_EQ(cap.lines(), std::vector<std::string>{"INFO:root:已加载设置：" + path});
    EXPECT_TRUE(others().empty());
}
#endif

}  // namespace
}  // namespace quillbrook
