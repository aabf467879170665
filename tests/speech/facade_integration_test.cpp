// The speech facade with the real outputs and the real library search, over the
// fixture libraries in a folder named by A11Y_DLL_DIR. Each case runs in a
// process of its own: a library once loaded answers every later load by name.
#include <gtest/gtest.h>

#include <filesystem>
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

    void install(const char* variant, const char* file) { install_fixture(variant, file, libs); }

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

TEST_F(FacadeWithFixtures, AnNvdaThatRefusesTextIsDropped) {
    install("nvda", "nvdaControllerClient64.dll");
    in_fresh_process([&] {
        SpeechBackend sb(options());
        ASSERT_TRUE(sb.init());
        EXPECT_EQ(sb.backend_name(), "NVDA");
        const ScopedEnv refuse("QB_FIXTURE_NVDA_SPEAK", "1");
        log.clear();
        EXPECT_FALSE(sb.speak("你好"));
        EXPECT_EQ(sb.last_error, "nvdaController_speakText 返回 1");
        EXPECT_EQ(log, Strings{"WARNING:语音后端 NVDA 朗读失败：nvdaController_speakText 返回 1"
                               "（10 秒后重试）"});
        EXPECT_TRUE(sb.pending_retry());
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

        // The reader stops: the text is refused, and the output stays the one in use.
        const ScopedEnv down("QB_FIXTURE_ZDSR_STATE", "2");
        const ScopedEnv refuse("QB_FIXTURE_ZDSR_SPEAK", "2");
        EXPECT_FALSE(sb.speak("再见"));
        EXPECT_EQ(sb.last_error, "Speak 返回 2：争渡没有运行，或未授权");
        EXPECT_EQ(sb.backend_name(), "争渡读屏");
        sb.shutdown();
    });
}

}  // namespace
}  // namespace quillbrook
