// The speech facade with the real outputs over the fixture ole32.dll, which the
// program links, whose voice is created but refuses every text: the system
// voice answers a speak at once and fails on its own thread, so the facade
// learns of the failure after the speak and must still act on it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "speech/speech_backend.h"
#include "tests/speech/sapi_fixture_client.h"
#include "tests/support/fixture_libs.h"
#include "tests/support/temp_dir.h"

namespace quillbrook {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using Strings = std::vector<std::string>;

constexpr std::int32_t kNotImplemented = static_cast<std::int32_t>(0x80004001u);

class FacadeOverARefusingVoice : public ::testing::Test {
  protected:
    testing::TempDir tmp;
    fs::path libs = tmp.path() / "libs";
    fs::path speech_file = tmp.path() / "speech.log";
    ScopedEnv dll_env{"A11Y_DLL_DIR", (tmp.path() / "libs").c_str()};
    ScopedEnv zdsr_env{"A11Y_ZDSR_DIR", (tmp.path() / "libs").c_str()};
    ScopedEnv speech_env{"QB_FIXTURE_TOLK_SPEECH_LOG", (tmp.path() / "speech.log").c_str()};
    ScopedEnv reader_env{"QB_FIXTURE_TOLK_READER", nullptr};
    Strings log;

    void SetUp() override {
        fs::create_directories(libs);
        qbfix_sapi_reset();
    }
    void TearDown() override { qbfix_sapi_release(); }

    SpeechBackendOptions options() {
        LogMembers members;
        members.info = [this](const std::string& m) { log.push_back("INFO:" + m); };
        members.warning = [this](const std::string& m) { log.push_back("WARNING:" + m); };
        return SpeechBackendOptions{.log = LogAdapter(std::move(members))};
    }

    // Looks as the game does, once a frame, until the facade has acted.
    static bool polled_until(SpeechBackend& sb, const std::function<bool()>& done) {
        for (int i = 0; i < 500; ++i) {
            sb.poll();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST_F(FacadeOverARefusingVoice, TheFacadeIsDownWithTheVoicesReasonAfterItsFirstFailedSpeak) {
    SpeechBackend sb(options());
    ASSERT_TRUE(sb.init());
    ASSERT_EQ(sb.backend_name(), "SAPI");
    EXPECT_NE(sb.diagnose().find("SAPI：可用（语速=0，音量=100）；"), std::string::npos);
    qbfix_sapi_set_result("Speak", kNotImplemented);
    log.clear();

    EXPECT_TRUE(sb.speak("你好")) << "the voice only queues the text";
    ASSERT_TRUE(polled_until(sb, [&] { return sb.pending_retry(); }));
    EXPECT_EQ(sb.backend_name(), "无");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0],
              "WARNING:语音后端 SAPI 朗读失败：ISpVoice::Speak 返回 0x80004001（10 秒后重试）");
    EXPECT_EQ(log[1], "WARNING:没有可用的语音后端。逐个结论：" + sb.last_error);
    const std::string reason = "SAPI：ISpVoice::Speak 返回 0x80004001；";
    EXPECT_EQ(sb.last_error.substr(sb.last_error.size() - reason.size()), reason);
    // F5 no longer calls the voice usable, though it still probes well.
    const std::string line = sb.diagnose();
    EXPECT_EQ(line.substr(line.size() - reason.size()), reason) << line;
    EXPECT_TRUE(sb.available_backends().empty());
    EXPECT_EQ(log.size(), 2u) << "one warning for the failure, one for the pass";
    sb.shutdown();
}

TEST_F(FacadeOverARefusingVoice, TheRefusedTextIsSpokenByTheOutputThatTakesOver) {
    testing::install_fixture("tolk", "Tolk.dll", libs);
    testing::in_fresh_process([&] {
        qbfix_sapi_reset();
        std::optional<ScopedEnv> tolk_down(std::in_place, "QB_FIXTURE_TOLK_LOADED", "0");
        SpeechBackend sb(options());
        ASSERT_TRUE(sb.init());
        ASSERT_EQ(sb.backend_name(), "SAPI");
        qbfix_sapi_set_result("Speak", kNotImplemented);
        tolk_down.reset();  // the screen reader has started meanwhile
        log.clear();

        EXPECT_TRUE(sb.speak("主菜单", false));
        ASSERT_TRUE(polled_until(sb, [&] { return sb.backend_name() == "Tolk"; }));
        EXPECT_EQ(log, (Strings{"WARNING:语音后端 SAPI 朗读失败：ISpVoice::Speak 返回 "
                                "0x80004001（10 秒后重试）",
                                "INFO:语音后端: Tolk"}));
        EXPECT_EQ(testing::read_speech_log(speech_file),
                  (std::vector<testing::SpokenText>{{false, "主菜单"}}));
        sb.shutdown();
        EXPECT_EQ(qbfix_sapi_wait_idle(10'000), 1);
    });
}

}  // namespace
}  // namespace quillbrook
