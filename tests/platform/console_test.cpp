// The console layer: which standard outputs count as a console, text streams
// and files, and the interrupt as a flag.
#include "platform/console.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/fixture_libs.h"
#include "tests/support/temp_dir.h"

namespace quillbrook {
namespace {

namespace fs = std::filesystem;

// Pipes and terminals as the standard output (POSIX; on Windows the console
// is the parent's, reached by the self-test program's own test).
#ifndef _WIN32
// Runs `body` in a child process whose standard output is `fd`.
void with_stdout(int fd, const std::function<void()>& body) {
    testing::in_fresh_process([&] {
        // Done in the child, so the test runner's own standard output stays where it was.
        ASSERT_NE(dup2(fd, STDOUT_FILENO), -1);
        body();
    });
}

TEST(Console, APipeOrATerminalIsTheConsoleAndAFileIsNot) {
    testing::TempDir tmp;
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    with_stdout(pipe_fds[1], [] {
        const auto console = console::attach_parent_console();
        ASSERT_NE(console, nullptr);
        console->write("报告\n");
        console->flush();
    });
    // Once no write end is open, a read from an empty pipe returns 0 instead of blocking, so a
    // child that wrote nothing shows up as a failed comparison.
    close(pipe_fds[1]);
    // The expected text is 7 bytes in UTF-8: two characters of three bytes each and the newline.
    char buffer[64] = {};
    EXPECT_EQ(std::string(buffer, read(pipe_fds[0], buffer, sizeof buffer)), "报告\n");
    close(pipe_fds[0]);

    // O_NOCTTY keeps the new terminal from becoming this process's controlling one. The other side
    // can be opened only after grantpt and unlockpt.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    with_stdout(terminal, [] { EXPECT_NE(console::attach_parent_console(), nullptr); });
    close(terminal);
    close(master);

    const int file = open(tmp.file("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    with_stdout(file, [] { EXPECT_EQ(console::attach_parent_console(), nullptr); });
    close(file);
}

TEST(Console, AReaderThatWentAwayIsAWriteErrorNotTheEnd) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    // Closed before the child starts, so that it cannot inherit a read end that would keep the
    // pipe alive.
    close(pipe_fds[0]);
    with_stdout(pipe_fds[1], [] {
        const auto console = console::attach_parent_console();
        ASSERT_NE(console, nullptr);
        // Writing to a pipe without a reader raises SIGPIPE, which ends a process by default; here
        // the failure has to arrive as an exception. Both calls are inside because a buffered
        // write may fail only at the flush.
        EXPECT_THROW(
            {
                console->write("nobody reads this\n");
                console->flush();
            },
            std::runtime_error);
    });
    close(pipe_fds[1]);
}

#endif

TEST(Console, TextFilesAreReplacedAndWrittenAsUtf8) {
    testing::TempDir tmp;
    const std::string path = tmp.file("report.log");
    // Longer than the new text, so that writing over it without truncating would leave a tail and
    // fail the comparison.
    testing::write_file(path, "an old report that is longer than the new one\n");
    {
        auto file = console::create_text_file(path);
        file->write("第一行\n");
        file->write("second\n");
        file->close();
        // Closing is final for writes but may be repeated.
        EXPECT_THROW(file->write("after close\n"), std::runtime_error);
        EXPECT_NO_THROW(file->close());
    }
    // Each line ends as the platform's text files do.
#ifdef _WIN32
    EXPECT_EQ(testing::read_file(path), "第一行\r\nsecond\r\n");
#else
    EXPECT_EQ(testing::read_file(path), "第一行\nsecond\n");
#endif

    // A directory under the wanted name makes the open fail whatever the user's rights, which
    // permission bits would not do for root.
    fs::create_directories(tmp.path() / "taken.log");
    // Caught by hand rather than with EXPECT_THROW, because the message must name the path and the
    // system's reason.
    try {
        console::create_text_file(tmp.file("taken.log"));
        ADD_FAILURE() << "a directory cannot be opened as a text file";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(tmp.file("taken.log")), std::string::npos) << what;
#ifdef _WIN32
        EXPECT_NE(what.find("Permission denied"), std::string::npos) << what;
#else
        EXPECT_NE(what.find("Is a directory"), std::string::npos) << what;
#endif
    }
}

// The type the language lets a signal handler write to.
volatile std::sig_atomic_t g_previous_handler_ran = 0;
extern "C" void previous_handler(int) {
    g_previous_handler_ran = 1;
}

TEST(Console, TheInterruptIsAFlagWhileWatched) {
    // A handler of the test's own shows both that the watch keeps signals from it and that it is
    // put back afterwards. With the default handling, the raise after the watch would end the test
    // program.
    const auto before = std::signal(SIGINT, previous_handler);
    {
        const console::InterruptWatch watch;
        EXPECT_FALSE(console::InterruptWatch::raised());
        EXPECT_NO_THROW(console::InterruptWatch::check());
        // raise() returns only after the handler has run, so the flag can be checked at once.
        std::raise(SIGINT);
        EXPECT_TRUE(console::InterruptWatch::raised());
        EXPECT_THROW(console::InterruptWatch::check(), console::Interrupted);
        EXPECT_EQ(g_previous_handler_ran, 0);
    }
    // The handling from before the watch is back.
    std::raise(SIGINT);
    EXPECT_EQ(g_previous_handler_ran, 1);
    {
        // raised() is static, so the flag lives outside any one watch, and the interrupt seen by
        // the first must not show in this one.
        const console::InterruptWatch fresh;
        EXPECT_FALSE(console::InterruptWatch::raised()) << "each watch starts unraised";
    }
    std::signal(SIGINT, before);
}

#ifndef _WIN32  // death by a signal
// The first interrupt only sets the flag and the second has to kill. If both were swallowed, the
// child would reach exit(0), which does not count as death by SIGINT.
TEST(Console, ASecondInterruptEndsTheProcess) {
    EXPECT_EXIT(
        {
            const console::InterruptWatch watch;
            std::raise(SIGINT);
            std::raise(SIGINT);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGINT), "");
}
#endif

}  // namespace
}  // namespace quillbrook
