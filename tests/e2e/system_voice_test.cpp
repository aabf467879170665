// End to end: the built game with no screen reader, speaking through the
// system voice to a speech-dispatcher of its own that keeps every text. The
// service is killed in the middle of the menu, as a crash or the desktop ends
// it: the game lives on, speaks again as soon as the service has started
// anew, closes normally, and its log says what happened.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/game_session.h"
#include "tests/support/fixture_libs.h"

namespace quillbrook::testing {
namespace {

using namespace std::chrono_literals;

class SystemVoice : public EndToEndTest {
  protected:
    std::vector<std::string> captured() const {
        return read_lines(game->speech().path() / "captured.txt");
    }
    // The captured lines once there are more than `count`, or those there are
    // when `timeout` has passed.
    std::vector<std::string> captured_beyond(std::size_t count,
                                             std::chrono::milliseconds timeout) const {
        std::vector<std::string> lines;
        for (const auto end = std::chrono::steady_clock::now() + timeout;
             std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(50ms)) {
            lines = captured();
            if (lines.size() > count) break;
        }
        return lines;
    }
    static std::size_t lines_with(const std::string& log, const std::string& a,
                                  const std::string& b) {
        std::size_t n = 0;
        for (const std::string& line : lines_of(log)) {
            if (line.find(a) != std::string::npos && line.find(b) != std::string::npos) ++n;
        }
        return n;
    }
};

TEST_F(SystemVoice, TheGameSpeaksAgainAfterItsSpeechServiceWasKilled) {
    const TempDir no_libraries;
    start_game({"A11Y_DLL_DIR=" + no_libraries.str(), "A11Y_ZDSR_DIR=" + no_libraries.str()}, {},
               SpeechServiceKind::capture);
    ASSERT_NE(game->id(), 0u);
    std::vector<std::string> lines = captured_beyond(0, 20s);
    ASSERT_FALSE(lines.empty()) << log();
    EXPECT_EQ(lines[0].rfind("主菜单", 0), 0u) << lines[0];

    const long pid = game->speech().pid();
    ASSERT_GT(pid, 1);
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    for (const auto end = std::chrono::steady_clock::now() + 5s;
         ::kill(static_cast<pid_t>(pid), 0) == 0 && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(20ms);
    }

    // The next text connects again, which starts the service anew; at the
    // latest a text after it is heard.
    const std::size_t before = lines.size();
    for (int press = 0; press < 8 && lines.size() <= before; ++press) {
        game->key("Down");
        lines = captured_beyond(before, 1500ms);
    }
    ASSERT_GT(lines.size(), before) << log();
    EXPECT_NE(game->speech().pid(), pid) << "a new service speaks";

    close_and_expect_success();
    const std::string game_log = log();
    EXPECT_EQ(lines_with(game_log, "WARNING", "SAPI 语音的连接断开，重新连接"), 1u) << game_log;
    EXPECT_EQ(lines_with(game_log, "INFO", "SAPI 语音已重新连接"), 1u) << game_log;
    // The voice never counted as failed: the facade kept it.
    EXPECT_EQ(lines_with(game_log, "WARNING", "语音后端 SAPI 朗读失败"), 0u) << game_log;
}

}  // namespace
}  // namespace quillbrook::testing
