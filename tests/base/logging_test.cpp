#include "base/logging.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/open_file.h"
#include "tests/support/fixture_libs.h"
#include "tests/support/temp_dir.h"

namespace quillbrook::logging {
namespace {

TEST(Logging, LineFormatAndNamedLoggersReachTheRootSink) {
    ScopedCapture cap;
    root().info("已加载设置：/x");
    get_logger("a11y").warning("朗读失败（已忽略）：e");
    ASSERT_EQ(cap.lines().size(), 2u);
    EXPECT_EQ(cap.lines()[0], "INFO:root:已加载设置：/x");
    EXPECT_EQ(cap.lines()[1], "WARNING:a11y:朗读失败（已忽略）：e");
}

TEST(Logging, ThresholdsFollowTheRootUnlessALoggerHasItsOwn) {
    ScopedCapture cap;
    root().set_level(Level::WARNING);
    root().info("dropped");
    get_logger("a11y").info("dropped too");
    // With its own level set, this logger passes a DEBUG record although the root stands at
    // WARNING, so the root's threshold is not applied a second time. NOTSET returns it to
    // following the root.
    Logger& selftest = get_logger("speech.selftest");
    selftest.set_level(Level::DEBUG);
    selftest.debug("kept");
    selftest.set_level(Level::NOTSET);
    EXPECT_EQ(cap.lines(), std::vector<std::string>{"DEBUG:speech.selftest:kept"});
}

TEST(Logging, AttachedErrorFollowsOnTheNextLine) {
    ScopedCapture cap;
    try {
        throw std::runtime_error("boom");
    } catch (...) {
        root().log_error(Level::ERROR, "游戏异常退出", std::current_exception());
    }
    // The message and its error form one record with a line break inside, not two records.
    ASSERT_EQ(cap.lines().size(), 1u);
    EXPECT_EQ(cap.lines()[0], "ERROR:root:游戏异常退出\nstd::runtime_error: boom");
}

TEST(Logging, DesktopFileAppendsAndFallsBackToStandardError) {
    testing::TempDir dir;
    const std::string path = dir.file("game.log");
    testing::write_file(path, "OLD\n");
    auto saved = root().sinks();
    const Level saved_level = root().level();
    configure_desktop(path);
    root().debug("d");
    root().info("中文");
    configure_desktop(dir.file("missing/dir/game.log"));
    EXPECT_EQ(root().level(), Level::WARNING);
    configure(saved_level, saved.empty() ? nullptr : saved.front());
    EXPECT_EQ(testing::read_file(path), "OLD\nDEBUG:root:d\nINFO:root:中文\n");
}

#ifndef _WIN32  // a named pipe and a link to a device in the log's place
TEST(Logging, ALogThatIsNoRegularFileFallsBackAtOnce) {
    testing::TempDir dir;
    const std::string fifo = dir.file("game.log");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string device = dir.file("device.log");
    std::filesystem::create_symlink("/dev/null", device);
    auto saved = root().sinks();
    const Level saved_level = root().level();
    for (const std::string& path : {fifo, device}) {
        configure(Level::DEBUG, nullptr);
        configure_desktop(path);  // a blocking open would never return here
        EXPECT_EQ(root().level(), Level::WARNING) << path;
    }
    configure(saved_level, saved.empty() ? nullptr : saved.front());
}

// Started with its standard streams closed, the program's files never take
// their numbers (what is written to a closed stream is dropped, not written
// into the log), and none of them is handed to a program started later.
TEST(OpenFile, NeverOnAStandardStreamAndClosedOnExec) {
    testing::TempDir dir;
    const std::string log = dir.file("game.log");
    testing::in_fresh_process([&] {
        const int saved = ::dup(2);
        ::close(0);
        ::close(1);
        ::close(2);
        configure_desktop(log);
        std::FILE* report = files::open_stream(dir.file("selftest.log"), "wb");
        std::FILE* appended = files::open_stream(dir.file("more.log"), "ab");
        const int raw = files::open_fd(dir.file("record.json"), O_WRONLY | O_CREAT, 0600);
        const std::optional<std::string> start = files::read_start(log, 4);
        std::vector<bool> standard_closed;
        for (int fd = 0; fd <= 2; ++fd) standard_closed.push_back(::fcntl(fd, F_GETFD) == -1);
        std::vector<int> opened{report ? ::fileno(report) : -1, appended ? ::fileno(appended) : -1,
                                raw};
        root().warning("记录");
        std::fputs("dropped\n", stdout);  // fails: the stream is closed
        std::fflush(stdout);
        ::dup2(saved, 2);

        EXPECT_EQ(standard_closed, (std::vector<bool>{true, true, true}));
        for (const int fd : opened) {
            EXPECT_GT(fd, 2);
            EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << fd;
        }
        // The log itself: every descriptor in use that names it.
        int log_fds = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            if (std::filesystem::read_symlink(entry.path(), ec) != log) continue;
            const int fd = std::stoi(entry.path().filename().string());
            ++log_fds;
            EXPECT_GT(fd, 2);
            EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        }
        EXPECT_EQ(log_fds, 1);
        EXPECT_EQ(testing::read_file(log), "WARNING:root:记录\n");
        EXPECT_EQ(start, std::string());
        EXPECT_EQ(files::read_start(log, 7), std::string("WARNING"));
        EXPECT_EQ(files::read_start(dir.file("missing"), 1), std::nullopt);
    });
}
#endif

}  // namespace
}  // namespace quillbrook::logging
