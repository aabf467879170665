// The speech facade with the real outputs and the real library search, over the
// fixture libraries in a folder named by A11Y_DLL_DIR. Each case runs in a
// process of its own: a library once loaded answers every later load by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/dynlib.h"
#include "speech/default_outputs.h"
#include "speech/speech_backend.h"
#include "tests/support/fixture_libs.h"
#include "tests/support/temp_dir.h"

namespace quillbrook {
namespace {

namespace fs = std::filesystem;
using testing::in_fresh_process;
using testing::install_fixture;
using testing::ScopedEnv;
using Strings = std::vector<std::string>;

class FacadeWithFixtures : public ::testing::Test {
  protected:
    testing::TempDir tmp;
    fs::path libs = tmp.path() / "libs";
    fs::path speech_file = tmp.path() / "speech.log";
    ScopedEnv pin{"A11Y_DLL_DIR", (tmp.path() / "libs").c_str()};
    ScopedEnv zdsr_pin{"A11Y_ZDSR_DIR", (tmp.path() / "libs").c_str()};
    ScopedEnv speech_env{"QB_FIXTURE_TOLK_SPEECH_LOG", (tmp.path() / "speech.log").c_str()};
    ScopedEnv calls_env{"QB_FIXTURE_CALL_LOG", nullptr};
    ScopedEnv reader_env{"QB_FIXTURE_TOLK_READER", "NVDA"};
    ScopedEnv running_env{"QB_FIXTURE_NVDA_RUNNING", nullptr};
    ScopedEnv nvda_speak_env{"QB_FIXTURE_NVDA_SPEAK", nullptr};
    ScopedEnv zdsr_state_env{"QB_FIXTURE_ZDSR_STATE", nullptr};
    Strings log;

    void SetUp() override {
        fs::create_directories(libs);
#ifndef _WIN32
        // The system voice is part of the real outputs; keep it out of reach
        // here with the ole32.dll whose COM cannot start, so the cases never
        // depend on the machine's speech service. Loaded once, it answers every
        // later load of ole32.dll by name.
        static const DynamicLibrary no_com = DynamicLibrary::load_path(
            (testing::fixture_dir("sapi-no-create") / "ole32.dll").string());
#endif
    }

    void install(const char* variant, const char* file) {
        install_fixture(variant, file, libs);
    }

    SpeechBackendOptions options() {
        LogMembers members;
        members.info = [this](const std::string& m) { log.push_back("INFO:" + m); };
        members.warning = [this](const std::string& m) { log.push_back("WARNING:" + m); };
        SpeechBackendOptions o{.log = LogAdapter(std::move(members))};
#ifdef _WIN32
        // There the system voice is the system's own: the facade is built
        // without it, so the cases never depend on the machine's voice.
        o.outputs = [](std::string_view key, const LogAdapter& log) {
            return key == "sapi" ? std::unique_ptr<SpeechOutput>() : make_default_output(key, log);
        };
#endif
        return o;
    }
};

TEST_F(FacadeWithFixtures, TolkIsChosenAndNamesItsReader) {
    install("tolk", "Tolk.dll");
    install("nvda", "nvdaControllerClient64.dll");
    in_fresh_process([&] {
        SpeechBackend sb(options());
        EXPECT_EQ(sb._dll_dirs, Strings{libs.string()});
        ASSERT_NE(sb._impls.find("tolk"), nullptr);
        ASSERT_NE(sb._impls.find("nvda"), nullptr);

        EXPECT_TRUE(sb.init());
        EXPECT_EQ(sb.backend_name(), "Tolk (NVDA)");
        EXPECT_EQ(log, Strings{"INFO:语音后端: Tolk"});
        EXPECT_TRUE(sb.speak("你好", false));
        EXPECT_EQ(testing::read_speech_log(speech_file),
                  (std::vector<testing::SpokenText>{{false, "你好"}}));

        EXPECT_EQ(sb.available_backends(), (Strings{"Tolk (NVDA)", "NVDA"}));
        const std::string line = sb.diagnose();
        EXPECT_EQ(line.rfind("Tolk：可用（读屏=NVDA，", 0), 0u) << line;
        EXPECT_NE(line.find("；NVDA：可用（" + (libs / "nvdaControllerClient64.dll").string()),
                  std::string::npos)
            << line;

        EXPECT_EQ(sb.cycle_backend(false), "语音后端：NVDA");
        EXPECT_EQ(sb.backend_name(), "NVDA");
        sb.shutdown();
        EXPECT_TRUE(sb._impls.empty());
        EXPECT_EQ(sb.backend_name(), "无");
    });
}

TEST_F(FacadeWithFixtures, AnEmptyFolderGivesEachOutputsReason) {
    in_fresh_process([&] {
        SpeechBackend sb(options());
        EXPECT_FALSE(sb.init());
        const std::string tolk_part = "Tolk：找不到 Tolk.dll（已查：" + libs.string() + "）；";
        EXPECT_EQ(sb.last_error.rfind(tolk_part + "NVDA：", 0), 0u) << sb.last_error;
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0], "WARNING:没有可用的语音后端。逐个结论：" + sb.last_error);
        EXPECT_EQ(sb.diagnose().rfind(tolk_part, 0), 0u);
        EXPECT_FALSE(sb.speak("没人听"));
    });
}

// Each screen-reader library made to refuse the text through its own control:
// one warning with its reason, and the same text, interrupt flag kept, reaches
// the next output that works (its library's own record shows it).
TEST_F(FacadeWithFixtures, AnOutputThatRefusesTextHandsItToTheNextOneThatWorks) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> libraries;  // variant, file
        const char* before;   // a control in force while the first output is chosen
        const char* refusal;  // the control that makes the chosen output refuse
        const char* value;
        std::string first;     // backend_name before
        std::string warning;   // the failed output and its reason
        std::string taken_by;  // backend_name after
        std::string received;  // the call log line, or "speech" for Tolk's speech log
    };
    const std::vector<Case> cases = {
        {"Tolk's output answers false",
         {{"tolk", "Tolk.dll"}, {"nvda", "nvdaControllerClient64.dll"}},
         nullptr,
         "QB_FIXTURE_TOLK_OUTPUT",
         "0",
         "Tolk (NVDA)",
         "语音后端 Tolk 朗读失败：Tolk_Output 返回 False（10 秒后重试）",
         "NVDA",
         "nvdaControllerClient64.dll nvdaController_speakText(\"你好\")"},
        {"NVDA's speak answers an error",
         {{"nvda", "nvdaControllerClient64.dll"}, {"zdsr", "ZDSRAPI_x64.dll"}},
         nullptr,
         "QB_FIXTURE_NVDA_SPEAK",
         "5",
         "NVDA",
         "语音后端 NVDA 朗读失败：nvdaController_speakText 返回 5（10 秒后重试）",
         "争渡读屏",
         "ZDSRAPI_x64.dll Speak(\"你好\", 0)"},
        // Tolk, down at the start, works when the next output is looked for:
        // the search starts from the top of the order, as a retry's does.
        {"ZDSR's Speak answers non-zero",
         {{"zdsr", "ZDSRAPI_x64.dll"}, {"tolk", "Tolk.dll"}},
         "QB_FIXTURE_TOLK_LOADED",
         "QB_FIXTURE_ZDSR_SPEAK",
         "2",
         "争渡读屏",
         "语音后端 争渡读屏 朗读失败：Speak 返回 2：争渡没有运行，或未授权（10 秒后重试）",
         "Tolk (NVDA)",
         "speech"},
    };
    const fs::path calls = tmp.path() / "calls.log";
    const ScopedEnv log_calls("QB_FIXTURE_CALL_LOG", calls.c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(libs);
        fs::create_directories(libs);
        fs::remove(calls);
        fs::remove(speech_file);
        for (const auto& [variant, file] : c.libraries) install(variant, file);
        in_fresh_process([&] {
            std::optional<ScopedEnv> before;
            if (c.before) before.emplace(c.before, "0");
            SpeechBackend sb(options());
            ASSERT_TRUE(sb.init());
            EXPECT_EQ(sb.backend_name(), c.first);
            before.reset();
            const ScopedEnv refuse(c.refusal, c.value);
            log.clear();

            EXPECT_TRUE(sb.speak("你好", false));
            EXPECT_EQ(sb.backend_name(), c.taken_by);
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(log.front(), "WARNING:" + c.warning);
            EXPECT_EQ(
                std::count_if(log.begin(), log.end(),
                              [](const std::string& l) { return l.rfind("WARNING:", 0) == 0; }),
                1);
            if (c.received == "speech") {
                EXPECT_EQ(testing::read_speech_log(speech_file),
                          (std::vector<testing::SpokenText>{{false, "你好"}}));
            } else {
                EXPECT_EQ(testing::read_lines(calls).back(), c.received);
            }
            // F5 names the output that failed, with its reason.
            const std::string reason = c.warning.substr(c.warning.find("：") + 3);
            EXPECT_NE(sb.diagnose().find(reason.substr(0, reason.find("（10 秒后重试）"))),
                      std::string::npos)
                << sb.diagnose();
            sb.shutdown();
        });
    }
}

// The NVDA client that answers every text with an error, with nothing else
// there: the output is passed over and the facade is down with the reason,
// until the retry brings NVDA back, and it is passed over again.
TEST_F(FacadeWithFixtures, AnNvdaThatRefusesEveryTextLeavesTheFacadeDownWithItsReason) {
    install("nvda", "nvdaControllerClient64.dll");
    in_fresh_process([&] {
        double now = 100.0;
        SpeechBackendOptions o = options();
        o.clock = [&] { return now; };
        SpeechBackend sb(std::move(o));
        ASSERT_TRUE(sb.init());
        const ScopedEnv refuse("QB_FIXTURE_NVDA_SPEAK", "5");
        log.clear();
        EXPECT_FALSE(sb.speak("你好"));
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0],
                  "WARNING:语音后端 NVDA 朗读失败：nvdaController_speakText 返回 5（10 秒后重试）");
        EXPECT_EQ(log[1], "WARNING:没有可用的语音后端。逐个结论：" + sb.last_error);
        EXPECT_NE(sb.last_error.find("；NVDA：nvdaController_speakText 返回 5；"),
                  std::string::npos);
        EXPECT_TRUE(sb.pending_retry());
        EXPECT_EQ(sb.backend_name(), "无");
        EXPECT_NE(sb.diagnose().find("；NVDA：nvdaController_speakText 返回 5；"),
                  std::string::npos);

        log.clear();
        now += 9.9;
        EXPECT_FALSE(sb.speak("还是没人"));
        EXPECT_TRUE(log.empty());
        now += 0.1;
        EXPECT_FALSE(sb.speak("再试"));
        EXPECT_EQ(log.front(), "INFO:语音后端: NVDA");
        EXPECT_EQ(log[1],
                  "WARNING:语音后端 NVDA 朗读失败：nvdaController_speakText 返回 5（10 秒后重试）");
        sb.shutdown();
    });
}

TEST_F(FacadeWithFixtures, ZdsrSpeaksWhenNeitherTolkNorNvdaIsThere) {
    install("zdsr", "ZDSRAPI_x64.dll");
    const fs::path calls = tmp.path() / "calls.log";
    const ScopedEnv log_calls("QB_FIXTURE_CALL_LOG", calls.c_str());
    in_fresh_process([&] {
        SpeechBackend sb(options());
        ASSERT_TRUE(sb.init());
        EXPECT_EQ(sb.backend_name(), "争渡读屏");
        EXPECT_EQ(log, (Strings{"INFO:争渡 ZDSRAPI 已加载: " + (libs / "ZDSRAPI_x64.dll").string(),
                                "INFO:语音后端: 争渡读屏"}));
        EXPECT_TRUE(sb.speak("你好", true));
        EXPECT_EQ(testing::read_lines(calls).back(), "ZDSRAPI_x64.dll Speak(\"你好\", 1)");
        const std::string line = sb.diagnose();
        EXPECT_NE(line.find("；争渡：可用（" + libs.string() + "，空闲（可用））；"),
                  std::string::npos)
            << line;

        // The reader stops: the text is refused, and with nothing else there
        // the facade is down, with ZDSR's reason in its verdicts.
        const ScopedEnv down("QB_FIXTURE_ZDSR_STATE", "2");
        const ScopedEnv refuse("QB_FIXTURE_ZDSR_SPEAK", "2");
        EXPECT_FALSE(sb.speak("再见"));
        EXPECT_NE(sb.last_error.find("；争渡：Speak 返回 2：争渡没有运行，或未授权；"),
                  std::string::npos)
            << sb.last_error;
        EXPECT_EQ(sb.backend_name(), "无");
        sb.shutdown();
    });
}

}  // namespace
}  // namespace quillbrook
