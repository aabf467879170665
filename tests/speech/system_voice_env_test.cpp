// The system voice in odd environments, as a player meets them: the speak tool
// and the game's self-test run with HOME empty or relative, a relative runtime
// folder, an address that names no known method, and a service that never
// answers. Each ends with its status and the reason; none ends by a signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scripted_speech_service.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace quillbrook {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::ScriptedSpeechService;
using testing::SsipScript;

struct OddEnvironment {
    const char* name;
    std::optional<std::string> home;  // nothing: a HOME of the test's own
    std::optional<std::string> runtime;
    std::optional<std::string> address;
    bool hung_service = false;  // SPEECHD_ADDRESS names a service that never answers
    std::string why;            // the voice's reason
};

class OddEnvironments : public ::testing::Test {
  protected:
    testing::TempDir tmp;
    ScopedEnv dll_env{"A11Y_DLL_DIR", (tmp.path() / "libs").c_str()};
    ScopedEnv zdsr_env{"A11Y_ZDSR_DIR", (tmp.path() / "libs").c_str()};
    ScopedEnv local_env{"LOCALAPPDATA", (tmp.path() / "local").c_str()};
    ScopedEnv cache_env{"XDG_CACHE_HOME", nullptr};

    void SetUp() override { fs::create_directories(tmp.path() / "libs"); }

    // Runs `args` (after the program) in the environment of `c`, its standard
    // error joined to its output.
    testing::ProgramRun run(const OddEnvironment& c, const std::string& program,
                            const std::string& args) {
        std::optional<ScriptedSpeechService> hung;
        if (c.hung_service) hung.emplace(SsipScript::never_answer);
        const ScopedEnv home("HOME", c.home ? c.home->c_str() : tmp.path().c_str());
        const ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime ? c.runtime->c_str() : nullptr);
        std::optional<ScopedEnv> address;
        if (!hung) address.emplace("SPEECHD_ADDRESS", c.address ? c.address->c_str() : nullptr);
        return testing::run_program({"/bin/sh", "-c", "exec \"$0\" " + args + " 2>&1", program},
                                    tmp.path());
    }
};

const OddEnvironment kCases[] = {
    {"HOME empty", "", {}, {}, false, "0x8007000A：HOME 为空，找不到 speech-dispatcher 的套接字"},
    {"HOME relative",
     "rel/home",
     {},
     {},
     false,
     "0x8007000A：HOME 不是绝对路径（rel/home），找不到 speech-dispatcher 的套接字"},
    {"runtime folder relative",
     {},
     "run",
     {},
     false,
     "0x8007000A：XDG_RUNTIME_DIR 不是绝对路径（run），找不到 speech-dispatcher 的套接字"},
    {"unknown method",
     {},
     {},
     "dbus:session",
     false,
     "0x8007000A：SPEECHD_ADDRESS 的通信方式认不出来：dbus:session"},
    {"a service that never answers",
     {},
     {},
     {},
     true,
     "0x800705B4：speech-dispatcher 没有应答（unix_socket:"},
};

TEST_F(OddEnvironments, TheSpeakToolExitsWithOneAndTheReason) {
    for (const OddEnvironment& c : kCases) {
        SCOPED_TRACE(c.name);
        const testing::ProgramRun r = run(c, QB_SPEAK_TOOL, "你好");
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_EQ(r.output.rfind("speak: CoCreateInstance(SpVoice) 返回 " + c.why, 0), 0u)
            << r.output;
    }
}

TEST_F(OddEnvironments, TheSelfTestRunsToItsEndAndGivesTheReason) {
    for (const OddEnvironment& c : kCases) {
        SCOPED_TRACE(c.name);
        const testing::ProgramRun r = run(c, QB_GAME_EXE, "--selftest --quiet");
        EXPECT_EQ(r.status, 0) << r.output;
        const std::vector<std::string> lines = testing::lines_of(r.output);
        const std::string reason = "       原因: CoCreateInstance(SpVoice) 返回 " + c.why;
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.rfind(reason, 0) == 0;
        })) << r.output;
        EXPECT_EQ(lines.empty() ? "" : lines[lines.size() - 2], "shutdown() 完成") << r.output;
    }
}

}  // namespace
}  // namespace quillbrook
