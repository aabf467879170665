/*
 * Checks how records travel from a logger to the root's sinks, and how the desktop log file is
 * chosen. A named logger writes through the root, each line reading level, name, message.
 * `ScopedCapture` collects those lines; the file tests instead replace the process-wide root setup
 * and must put it back before they end.
 */
#include "base/logging.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <stdexcept>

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
    // The parent directories do not exist, so the file cannot be opened, and the fallback shows as
    // the root level rising to WARNING.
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
    // /dev/null opens without error and would swallow the log, so the check has to look at the
    // link's target.
    std::filesystem::create_symlink("/dev/null", device);
    auto saved = root().sinks();
    const Level saved_level = root().level();
    for (const std::string& path : {fifo, device}) {
        // Resets the level, or the WARNING left by the first path would satisfy the check for the
        // second.
        configure(Level::DEBUG, nullptr);
        configure_desktop(path);  // a blocking open would never return here
        EXPECT_EQ(root().level(), Level::WARNING) << path;
    }
    configure(saved_level, saved.empty() ? nullptr : saved.front());
}
#endif

}  // namespace
}  // namespace quillbrook::logging
