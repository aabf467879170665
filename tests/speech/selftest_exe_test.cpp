// The speech self-test as a player runs it: the built program with
// "--selftest", its standard output a pipe (a console), the library folders
// named by A11Y_DLL_DIR and A11Y_ZDSR_DIR, a data directory of its own, and a
// private speech-dispatcher behind the system voice.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/fixture_libs.h"
#include "tests/support/speech_service.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace quillbrook {
namespace {

namespace fs = std::filesystem;
using testing::PrivateSpeechService;
using testing::ScopedEnv;
using Strings = std::vector<std::string>;
using testing::lines_of;

class SelfTestProgram : public ::testing::Test {
  protected:
    testing::TempDir tmp;
    fs::path libs = tmp.path() / "libs";
    fs::path zdsr = tmp.path() / "zdsr";
    fs::path local = tmp.path() / "local";
    fs::path data = tmp.path() / "local" / "Quillbrook";
    fs::path report = data / "selftest.log";
    fs::path speech_log = tmp.path() / "speech.log";
    fs::path call_log = tmp.path() / "calls.log";
    ScopedEnv dll_env{"A11Y_DLL_DIR", (tmp.path() / "libs").c_str()};
    ScopedEnv zdsr_env{"A11Y_ZDSR_DIR", (tmp.path() / "zdsr").c_str()};
    ScopedEnv local_env{"LOCALAPPDATA", (tmp.path() / "local").c_str()};
    ScopedEnv speech_env{"QB_FIXTURE_TOLK_SPEECH_LOG", (tmp.path() / "speech.log").c_str()};
    ScopedEnv calls_env{"QB_FIXTURE_CALL_LOG", (tmp.path() / "calls.log").c_str()};
    ScopedEnv reader_env{"QB_FIXTURE_TOLK_READER", "NVDA"};
    ScopedEnv running_env{"QB_FIXTURE_NVDA_RUNNING", "1"};

    void SetUp() override {
        fs::create_directories(libs);
        fs::create_directories(zdsr);
    }

    testing::ProgramRun run(std::vector<std::string> args) {
        args.insert(args.begin(), QB_GAME_EXE);
        return testing::run_program(args, tmp.path());
    }

    static bool has(const Strings& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

TEST_F(SelfTestProgram, WithEmptyLibraryFoldersTheQuietReportRunsToItsEnd) {
    // No screen reader, and a speech service that cannot be reached.
    const PrivateSpeechService service(PrivateSpeechService::Kind::unreachable);
    const testing::ProgramRun r = run({"--selftest", "--quiet"});
    EXPECT_EQ(r.status, 0);
    const std::string unreachable =
        "CoCreateInstance(SpVoice) 返回 0x800704C9：无法连接 speech-dispatcher（unix_socket:" +
        service.socket_path().string() + "：Not a directory）";
    const Strings lines = lines_of(r.output);
    ASSERT_GE(lines.size(), 10u) << r.output;
    EXPECT_EQ(lines[0], "=== Quillbrook · 语音后端自检 ===");
    EXPECT_EQ(lines[2], "platform     : linux");
    EXPECT_EQ(lines[3], "DLL 搜索目录 : " + libs.string());
    EXPECT_TRUE(has(lines, "[Tolk] ok=False reader=None braille=False dll=-"));
    EXPECT_TRUE(has(lines, "       原因: 找不到 Tolk.dll（已查：" + libs.string() + "）"));
    EXPECT_TRUE(has(lines, "[NVDA] ok=False dll=-"));
    EXPECT_TRUE(has(lines, "[争渡] ok=False state=-1 dll=-"));
    EXPECT_TRUE(has(lines, "[SAPI] ok=False -"));
    EXPECT_TRUE(has(lines, "       原因: " + unreachable)) << r.output;
    EXPECT_TRUE(has(lines, "init()              -> False"));
    EXPECT_TRUE(has(lines, "available_backends  -> []"));
    EXPECT_TRUE(has(lines, "speak(500 字)       -> 跳过（当前无后端）"));
    EXPECT_TRUE(has(lines, "tolk   不可用：找不到 Tolk.dll（已查：" + libs.string() + "）"));
    EXPECT_TRUE(has(lines, "sapi   不可用：" + unreachable));
    EXPECT_TRUE(has(lines,
                    "cycle_backend(announce=False) -> "
                    "'语音后端：自动（Tolk、NVDA、争渡、SAPI 都不可用）'"));
    EXPECT_TRUE(has(lines, "--- 各后端静默调用（--quiet：用空格代替真实文本，只看返回值）---"));
    EXPECT_EQ(lines[lines.size() - 2], "shutdown() 完成");
    EXPECT_EQ(lines.back(), "自检报告已写入: " + report.string());

    // The same report on disk, the closing line included, and the facade's
    // warnings in the game log as well.
    EXPECT_EQ(testing::read_file(report), r.output);
    const std::string game_log = testing::read_file(data / "game.log");
    EXPECT_NE(game_log.find("WARNING:speech.selftest:没有可用的语音后端。逐个结论：Tolk："),
              std::string::npos)
        << game_log;
    EXPECT_FALSE(fs::exists(speech_log)) << "nothing was loaded, so nothing spoke";
}

TEST_F(SelfTestProgram, WithTheFixtureLibrariesEveryCallShowsItsResult) {
    testing::install_fixture("tolk", "Tolk.dll", libs);
    testing::install_fixture("nvda", "nvdaControllerClient64.dll", libs);
    testing::install_fixture("zdsr", "ZDSRAPI_x64.dll", zdsr);
    // The system voice through our own COM library, to a service that keeps
    // every text it is given.
    const PrivateSpeechService service(PrivateSpeechService::Kind::capture);
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "normal");
        fs::remove(speech_log);
        fs::remove(call_log);
        const std::string sample = quiet ? " " : "语音后端自检，测试朗读。";
        const testing::ProgramRun r =
            run(quiet ? Strings{"--quiet", "--selftest"} : Strings{"--selftest"});
        EXPECT_EQ(r.status, 0);
        const Strings lines = lines_of(r.output);
        const std::string tolk_dll = (libs / "Tolk.dll").string();
        const std::string nvda_dll = (libs / "nvdaControllerClient64.dll").string();
        EXPECT_TRUE(has(lines, "[Tolk] ok=True reader='NVDA' braille=False dll=" + tolk_dll))
            << r.output;
        EXPECT_TRUE(has(lines, "       Tolk_Output('" + sample + "') -> True"));
        EXPECT_TRUE(has(lines, "[NVDA] ok=False dll=" + nvda_dll));
        EXPECT_TRUE(has(lines, "       nvdaController_testIfRunning() -> 1"));
        EXPECT_TRUE(has(lines, "       nvdaController_speakText('" + sample + "') -> 0"));
        EXPECT_TRUE(has(lines, "       原因: NVDA 未运行（testIfRunning 返回 1）"));
        EXPECT_TRUE(
            has(lines, "[争渡] ok=True state=4 dll=" + (zdsr / "ZDSRAPI_x64.dll").string()));
        EXPECT_TRUE(has(lines, "       InitTTS(0, NULL, false) -> 0"));
        EXPECT_TRUE(has(lines, "       GetSpeakState()         -> 4  (空闲（可用）)"));
        EXPECT_TRUE(has(lines, "       Speak('" + sample + "', True)         -> 0"));
        // The service's own defaults are the voice's start.
        EXPECT_TRUE(has(lines, "[SAPI] ok=True 语速=-3，音量=70"));
        const std::regex queued("       speak\\('" + sample +
                                "'\\) 入队返回 [0-9]+\\.[0-9]{3} ms；ISpVoice 语速=-3 音量=70");
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) { return std::regex_match(l, queued); }),
                  1);
        EXPECT_TRUE(has(lines, "init()              -> True"));
        EXPECT_TRUE(has(lines, "backend_name        -> 'Tolk (NVDA)'"));
        EXPECT_TRUE(has(lines, "available_backends  -> ['Tolk (NVDA)', '争渡读屏', 'SAPI']"));
        EXPECT_TRUE(
            has(lines, "cycle_backend(announce=False) -> '语音后端：争渡读屏（已跳过 NVDA）'"));
        EXPECT_TRUE(has(lines, "set_backend('自动')            -> True"));
        EXPECT_EQ(has(lines, "tolk   speak(' ') -> True"), quiet);
        EXPECT_EQ(testing::read_file(report), r.output);

        // What the screen reader was handed: the sample, the paragraph, and in
        // the quiet run the silent call.
        const auto spoken = testing::read_speech_log(speech_log);
        ASSERT_EQ(spoken.size(), quiet ? 3u : 2u);
        EXPECT_EQ(spoken[0], (testing::SpokenText{true, sample}));
        EXPECT_EQ(spoken[1].text.rfind("这是一段用于测试阻塞行为的中文文本", 0), 0u);
        // The client library's exports were called directly, in this order.
        Strings nvda_calls;
        for (const std::string& call : testing::read_lines(call_log))
            if (call.rfind("nvdaControllerClient64.dll nvdaController_", 0) == 0 &&
                nvda_calls.size() < 3)
                nvda_calls.push_back(call.substr(call.find(' ') + 1));
        EXPECT_EQ(nvda_calls,
                  (Strings{"nvdaController_testIfRunning()", "nvdaController_testIfRunning()",
                           "nvdaController_speakText(\"" + sample + "\")"}))
            << "the probe's own test, then the report's own calls";
    }
}

// The report's name is taken by a folder, or leads to a disk that takes
// nothing (the file opens, but no line reaches it): the console still gets the
// report, and the closing line says why the file did not, never naming it.
TEST_F(SelfTestProgram, AReportThatCannotBeWrittenStillReachesTheConsole) {
    const PrivateSpeechService service(PrivateSpeechService::Kind::unreachable);
    struct Case {
        const char* what;
        std::function<void()> take_the_name;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"a folder", [&] { fs::create_directories(report); }, "Is a directory"},
        {"a full disk", [&] { fs::create_symlink("/dev/full", report); },
         "flush: No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(data);
        fs::create_directories(data);
        c.take_the_name();
        const testing::ProgramRun r = run({"--selftest"});
        EXPECT_EQ(r.status, 0);
        const Strings lines = lines_of(r.output);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], "=== Quillbrook · 语音后端自检 ===");
        EXPECT_EQ(lines[lines.size() - 2], "shutdown() 完成");
        EXPECT_EQ(lines.back(), "自检报告未能写入: " + report.string() + ": " + c.reason);
        EXPECT_FALSE(has(lines, "自检报告已写入: " + report.string()));
    }
    EXPECT_TRUE(fs::is_symlink(report));
}

// Started with its standard output closed (and then with all three standard
// streams closed), the program opens its log and the report elsewhere: the
// report reaches selftest.log whole, the records reach game.log, and what would
// have gone to the closed stream is dropped instead of landing in the log.
TEST_F(SelfTestProgram, WithTheStandardStreamsClosedEveryFileGetsWhatIsItsOwn) {
    const PrivateSpeechService service(PrivateSpeechService::Kind::unreachable);
    const fs::path game_log = data / "game.log";
    for (const char* closing : {">&-", "<&- >&- 2>&-"}) {
        SCOPED_TRACE(closing);
        fs::remove_all(data);
        const testing::ProgramRun r = testing::run_program(
            {"/bin/sh", "-c", std::string("exec \"$0\" --selftest ") + closing, QB_GAME_EXE},
            tmp.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, "");
        const Strings report_lines = lines_of(testing::read_file(report));
        ASSERT_GE(report_lines.size(), 10u);
        EXPECT_EQ(report_lines[0], "=== Quillbrook · 语音后端自检 ===");
        EXPECT_TRUE(has(report_lines, "init()              -> False"));
        EXPECT_EQ(report_lines[report_lines.size() - 2], "shutdown() 完成");
        EXPECT_EQ(report_lines.back(), "自检报告已写入: " + report.string());
        const std::string log = testing::read_file(game_log);
        EXPECT_NE(log.find("没有可用的语音后端。逐个结论："), std::string::npos) << log;
        EXPECT_EQ(log.find("=== Quillbrook"), std::string::npos) << log;
        EXPECT_EQ(log.find("init()"), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace quillbrook
