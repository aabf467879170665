// A save must survive a power loss soon after it: the temporary file is flushed
// to the disk before it is renamed onto the record, and the folder after the
// rename. A power loss cannot be staged in a test, so this program stands
// between the stores and the C library's fsync and rename and records what
// reaches the disk in which order. Its own program: it replaces those two
// functions for every caller in the process.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/achievement_manager.h"
#include "core/settings_manager.h"
#include "tests/support/temp_dir.h"

namespace {

// Written by the stores' writer threads too.
std::mutex journal_lock;
std::vector<std::string>& journal() {
    static std::vector<std::string> entries;
    return entries;
}
void note(std::string entry) {
    const std::lock_guard<std::mutex> hold(journal_lock);
    journal().push_back(std::move(entry));
}

std::string path_of(int fd) {
    char buf[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    return n < 0 ? std::string("?") : std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

extern "C" int fsync(int fd) {
    static auto* real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    struct stat st {};
    fstat(fd, &st);
    // Appended: GCC 12 warns falsely (-Wrestrict) on a literal + a temporary.
    std::string entry = "fsync ";
    entry += path_of(fd);
    if (S_ISREG(st.st_mode)) entry.append(" ").append(std::to_string(st.st_size));
    note(std::move(entry));
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) {
    static auto* real =
        reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
    note(std::string("rename ") + from + " " + to);
    return real(from, to);
}

namespace quillbrook {
namespace {

namespace fs = std::filesystem;

TEST(DurableSave, BothStoresFlushTheFileBeforeTheRenameAndTheFolderAfter) {
    testing::TempDir dir;
    // The journal names real paths; the scratch folder may sit behind a link.
    const std::string folder = fs::canonical(dir.path()).string();
    for (const std::string name : {"settings.json", "achievements.json"}) {
        SCOPED_TRACE(name);
        const std::string path = folder + "/" + name;
        journal().clear();
        if (name == "settings.json") {
            SettingsManager store(path);
        } else {
            AchievementManager store(path);
        }
        const auto size = fs::file_size(path);
        ASSERT_EQ(journal().size(), 3u);
        // fsync <tmp> <full size>, rename <tmp> <record>, fsync <folder>
        const std::string& flush = journal()[0];
        const std::string tmp = flush.substr(6, flush.rfind(' ') - 6);
        EXPECT_EQ(tmp.rfind(path + ".tmp.", 0), 0u) << flush;
        EXPECT_EQ(flush, "fsync " + tmp + " " + std::to_string(size)) << "flushed whole";
        EXPECT_EQ(journal()[1], "rename " + tmp + " " + path);
        EXPECT_EQ(journal()[2], "fsync " + folder);
    }
}

// A burst of changes through the writer thread: every record is flushed whole
// before its rename, and the folder is flushed after the last rename (a record
// that a newer one followed at once may leave the folder's flush to it).
TEST(DurableSave, ABurstOfSavesEndsWithTheFolderFlushedAfterTheLastRename) {
    testing::TempDir dir;
    const std::string folder = fs::canonical(dir.path()).string();
    const std::string path = folder + "/settings.json";
    SettingsManager store(path);
    journal().clear();
    for (int w = 1; w <= 200; ++w) {
        store.get_settings().screen_width = w;
        store.save();
    }
    ASSERT_TRUE(store.flush());
    const std::lock_guard<std::mutex> hold(journal_lock);
    const std::vector<std::string>& j = journal();
    ASSERT_GE(j.size(), 3u);
    int renames = 0;
    for (std::size_t i = 0; i < j.size(); ++i) {
        if (j[i].rfind("rename ", 0) != 0) continue;
        ++renames;
        const std::string tmp = j[i].substr(7, j[i].find(' ', 7) - 7);
        ASSERT_GT(i, 0u);
        EXPECT_EQ(j[i - 1].rfind("fsync " + tmp + " ", 0), 0u) << j[i - 1];
        EXPECT_EQ(j[i], "rename " + tmp + " " + path);
    }
    EXPECT_GE(renames, 1);
    EXPECT_EQ(j[j.size() - 2].rfind("rename ", 0), 0u) << j[j.size() - 2];
    EXPECT_EQ(j.back(), "fsync " + folder);
}

}  // namespace
}  // namespace quillbrook
