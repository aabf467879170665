// The system voice against a speech service that misbehaves on purpose (the
// scripted stand-in of the test support): our ole32.dll's voice called
// through COM, the SAPI output over it and the speech facade over that. No
// case may crash, raise a signal or hang; each failure names its cause; and
// once the service works again, the next text is spoken.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/com.h"
#include "platform/dynlib.h"
#include "speech/default_outputs.h"
#include "speech/outputs/sapi_backend.h"
#include "speech/speech_backend.h"
#include "tests/support/scripted_speech_service.h"

namespace quillbrook {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedSpeechService;
using testing::SsipScript;
using Strings = std::vector<std::string>;

// Far beyond the voice's own bounds: a call still running then hangs.
constexpr auto kHang = 10s;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Runs `body` on a thread of its own, as the output's worker runs the voice,
// and fails the test (instead of hanging it) when it does not end in time.
template <class F>
void on_voice_thread(F body) {
    std::packaged_task<void()> task(body);
    std::future<void> done = task.get_future();
    std::thread thread(std::move(task));
    if (done.wait_for(kHang) != std::future_status::ready) {
        ADD_FAILURE() << "a call of the voice hangs";
        thread.detach();
        std::abort();  // the thread still uses this frame
    }
    thread.join();
    done.get();
}

// COM of our ole32.dll and the voice's methods, called directly.
class VoiceOverCom {
  public:
    VoiceOverCom()
        : ole32_(DynamicLibrary::load(sapi::kOle32)),
          init_(ole32_.function<com::CoInitializeExFn>("CoInitializeEx")),
          create_(ole32_.function<com::CoCreateInstanceFn>("CoCreateInstance")),
          uninit_(ole32_.function<com::CoUninitializeFn>("CoUninitialize")),
          reason_(reinterpret_cast<const char* (*)()>(ole32_.symbol("QbVoiceLastError"))) {}

    void begin() const { init_(nullptr, sapi::COINIT_APARTMENTTHREADED); }
    void end() const { uninit_(); }
    com::HRESULT create(void** voice) const {
        *voice = nullptr;
        return create_(&com::kClsidSpVoice, nullptr, sapi::CLSCTX_ALL, &com::kIidISpVoice, voice);
    }
    std::string reason() const { return reason_ != nullptr ? reason_() : "(no export)"; }
    static com::HRESULT speak(void* voice, const char16_t* text, std::uint32_t flags = 1) {
        return com::method<com::SpeakFn>(voice, com::slot::kSpeak)(voice, text, flags, nullptr);
    }
    static com::HRESULT set_rate(void* voice, std::int32_t rate) {
        return com::method<com::SetRateFn>(voice, com::slot::kSetRate)(voice, rate);
    }
    static void release(void* voice) {
        com::method<com::ReleaseFn>(voice, com::slot::kRelease)(voice);
    }

  private:
    DynamicLibrary ole32_;
    com::CoInitializeExFn init_;
    com::CoCreateInstanceFn create_;
    com::CoUninitializeFn uninit_;
    const char* (*reason_)();
};

// Every way the stand-in misbehaves, with the result and the words of the
// reason (parts of it) that a voice creation against it gives.
struct FaultCase {
    const char* name;
    SsipScript script;
    int commands;
    com::HRESULT result;
    std::string reason;  // parts of the reason text
    std::string more = {};
};
const FaultCase kFaults[] = {
    {"accepts and closes", SsipScript::close_at_once, 0, com::kConnectionAborted,
     "speech-dispatcher 断开了连接"},
    {"closes in the handshake", SsipScript::close_mid_handshake, 0, com::kConnectionAborted,
     "speech-dispatcher 断开了连接"},
    {"answers garbage", SsipScript::garbage, 0, com::kInvalidData,
     "speech-dispatcher 的回复不是 SSIP（", "）：\"HELLO FROM NOWHERE\""},
    {"answers half a line", SsipScript::truncated, 0, com::kConnectionAborted,
     "连接已关闭，回复只到 \"208 OK CLIE\""},
    {"never answers", SsipScript::never_answer, 0, com::kTimeout, "speech-dispatcher 没有应答"},
    {"closes after three replies", SsipScript::answer_then_close, 3, com::kConnectionAborted,
     "speech-dispatcher 断开了连接"},
    {"dies after two replies", SsipScript::answer_then_die, 2, com::kConnectionAborted,
     "speech-dispatcher 断开了连接"},
};

TEST(Ole32VoiceFaults, EachMisbehaviourFailsTheCreationWithItsCauseAndAWorkingServiceIsUsedAgain) {
    const VoiceOverCom com;
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.name);
        ScriptedSpeechService service(c.script, c.commands);
        on_voice_thread([&] {
            com.begin();
            void* voice = nullptr;
            EXPECT_EQ(com.create(&voice), c.result);
            EXPECT_EQ(voice, nullptr);
            const std::string reason = com.reason();
            EXPECT_TRUE(contains(reason, c.reason)) << reason;
            EXPECT_TRUE(contains(reason, c.more)) << reason;
            EXPECT_TRUE(contains(reason, service.address().substr(12))) << reason;

            // The service comes back: the next voice works and speaks.
            service.restart(SsipScript::answer);
            ASSERT_EQ(com.create(&voice), com::kOk) << com.reason();
            EXPECT_EQ(com.reason(), "");
            EXPECT_EQ(VoiceOverCom::speak(voice, u"回来了"), com::kOk) << com.reason();
            VoiceOverCom::release(voice);
            com.end();
        });
        EXPECT_EQ(service.texts(), Strings{"回来了"});
    }
}

TEST(Ole32VoiceFaults, AServiceThatDiesFailsOneCallAndTheNextCallConnectsAgain) {
    // The voice's set-up takes six replies (name, priority, language, module,
    // rate, volume), one changed rate one, a text two.
    ScriptedSpeechService service(SsipScript::answer_then_die, 6 + 1 + 2);
    const VoiceOverCom com;
    on_voice_thread([&] {
        com.begin();
        void* voice = nullptr;
        ASSERT_EQ(com.create(&voice), com::kOk) << com.reason();
        EXPECT_EQ(VoiceOverCom::set_rate(voice, 2), com::kOk);
        EXPECT_EQ(VoiceOverCom::speak(voice, u"第一句"), com::kOk);

        // The service dies on the next text: that call fails.
        EXPECT_EQ(VoiceOverCom::speak(voice, u"第二句"), com::kConnectionAborted);
        EXPECT_TRUE(contains(com.reason(), "speech-dispatcher 断开了连接")) << com.reason();
        // Nobody listens now, and the service cannot be started (SPEECHD_CMD fails).
        EXPECT_EQ(VoiceOverCom::speak(voice, u"第三句"), com::kConnectionRefused);
        EXPECT_TRUE(contains(com.reason(), "speech-dispatcher 没有启动")) << com.reason();
        // A purge with no connection has nothing to cancel.
        EXPECT_EQ(VoiceOverCom::speak(voice, nullptr, 3), com::kOk);

        // It runs again: the next text is spoken on a new connection, at the
        // rate the voice was given.
        service.restart(SsipScript::answer);
        EXPECT_EQ(VoiceOverCom::speak(voice, u"第四句", 3), com::kOk) << com.reason();
        VoiceOverCom::release(voice);
        com.end();
    });
    EXPECT_EQ(service.texts(), (Strings{"第一句", "第四句"}));
    EXPECT_EQ(service.connections(), 2);
    const Strings commands = service.commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "SET SELF RATE 20"), 2);
}

TEST(Ole32VoiceFaults, ATextIsSentAsOneDataBlockWhateverItsLinesHold) {
    ScriptedSpeechService service(SsipScript::answer);
    const VoiceOverCom com;
    on_voice_thread([&] {
        com.begin();
        void* voice = nullptr;
        ASSERT_EQ(com.create(&voice), com::kOk) << com.reason();
        EXPECT_EQ(VoiceOverCom::speak(voice, u"第一行\n.\n..两个点\r\n最后"), com::kOk);
        VoiceOverCom::release(voice);
        com.end();
    });
    EXPECT_EQ(service.texts(), Strings{"第一行\n.\n..两个点\n最后"});
}

// A game started without a standard output: the voice's socket must not take
// that descriptor, or whatever the program writes there would reach the
// service as commands. The child reports by its status: 0 spoken with
// descriptor 1 still closed, 1 no voice, 2 the socket took it, 3 not spoken.
TEST(Ole32VoiceFaults, TheServicesSocketNeverTakesAClosedStandardStream) {
    ScriptedSpeechService service(SsipScript::answer);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(STDOUT_FILENO);
        const VoiceOverCom com;
        com.begin();
        void* voice = nullptr;
        if (com.create(&voice) != com::kOk) _exit(1);
        if (::fcntl(STDOUT_FILENO, F_GETFD) != -1) _exit(2);
        _exit(VoiceOverCom::speak(voice, u"没有标准输出") == com::kOk ? 0 : 3);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(service.texts(), Strings{"没有标准输出"});
}

// What the output logs, by level.
struct LogLines {
    Strings info;
    Strings warning;
    LogAdapter adapter() {
        LogMembers members;
        members.info = [this](const std::string& m) { info.push_back(m); };
        members.warning = [this](const std::string& m) { warning.push_back(m); };
        return LogAdapter(std::move(members));
    }
};

// Waits until `done` holds (the worker has served the speaks it shows).
template <class F>
void wait_until(F done) {
    const auto deadline = std::chrono::steady_clock::now() + kHang;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(done());
}

TEST(SapiOverFaultyService, ANeverAnsweringServiceFailsTheProbeAtOnceWithItsReason) {
    ScriptedSpeechService service(SsipScript::never_answer);
    SapiBackend sapi{LogAdapter{}};
    const ProbeResult probe = sapi.probe();
    EXPECT_FALSE(probe.ok);
    EXPECT_EQ(probe.why, "CoCreateInstance(SpVoice) 返回 0x800705B4：speech-dispatcher 没有应答（" +
                             service.address() + "：250 毫秒内没有回复 SET SELF CLIENT_NAME）");
    EXPECT_EQ(sapi.describe(), probe.why);
    sapi.shutdown();
}

// The voice's set-up takes six replies, a text two.
constexpr int kSetUpAndOneText = 6 + 2;

TEST(SapiOverFaultyService, AServiceThatEndsAndStartsAgainCostsNoTextAndIsLoggedOnce) {
    // The connection is closed on the second text; a new one is answered, as
    // a service started anew on demand answers.
    ScriptedSpeechService service(SsipScript::answer_then_close, kSetUpAndOneText);
    LogLines log;
    SapiBackend sapi{log.adapter()};
    ASSERT_TRUE(sapi.probe().ok);
    for (const char* text : {"第一句", "第二句", "第三句"}) EXPECT_TRUE(sapi.speak(text, false));
    EXPECT_TRUE(sapi.set_volume(90));
    sapi.shutdown();

    EXPECT_EQ(service.texts(), (Strings{"第一句", "第二句", "第三句"}));
    EXPECT_EQ(service.connections(), 2);
    EXPECT_EQ(sapi.last_error(), "");
    EXPECT_FALSE(sapi.take_failed_speak());
    ASSERT_EQ(log.warning.size(), 1u) << ::testing::PrintToString(log.warning);
    EXPECT_TRUE(contains(log.warning[0],
                         "SAPI 语音的连接断开，重新连接：ISpVoice::Speak 返回 "
                         "0x800704D4：speech-dispatcher 断开了连接（" +
                             service.address()))
        << log.warning[0];
    EXPECT_EQ(log.info, Strings{"SAPI 语音已重新连接"});
}

TEST(SapiOverFaultyService, AServiceThatCannotStartAgainFailsTheTextUntilItIsBack) {
    ScriptedSpeechService service(SsipScript::answer);
    LogLines log;
    SapiBackend sapi{log.adapter()};
    ASSERT_TRUE(sapi.probe().ok);
    EXPECT_TRUE(sapi.speak("开始", false));
    wait_until([&] { return service.texts().size() == 1; });

    service.kill();
    // The connection is lost and nothing can be started in its place: the
    // text fails, and its failure waits for the facade to take it.
    EXPECT_TRUE(sapi.speak("丢了", true));
    wait_until([&] { return contains(sapi.last_error(), "没有启动"); });
    EXPECT_TRUE(
        contains(sapi.last_error(), "ISpVoice::Speak 返回 0x800704C9：speech-dispatcher 没有启动"))
        << sapi.last_error();
    const std::optional<FailedSpeak> failed = sapi.take_failed_speak();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->text, "丢了");
    EXPECT_TRUE(failed->interrupt);

    service.restart(SsipScript::answer);
    EXPECT_TRUE(sapi.speak("又听见了", true));
    sapi.shutdown();

    EXPECT_EQ(service.texts(), (Strings{"开始", "又听见了"}));
    ASSERT_EQ(log.warning.size(), 1u) << ::testing::PrintToString(log.warning);
    EXPECT_TRUE(
        contains(log.warning[0], "SAPI 语音的连接断开，重新连接：ISpVoice::Speak 返回 0x800704D4"))
        << log.warning[0];
    EXPECT_EQ(log.info, Strings{"SAPI 语音已重新连接"});
}

TEST(SapiOverFaultyService, AReProbeAfterTheServiceEndedKeepsNoDeadConnection) {
    ScriptedSpeechService service(SsipScript::answer);
    SapiBackend sapi{LogAdapter{}};
    ASSERT_TRUE(sapi.probe().ok);
    service.kill();
    EXPECT_TRUE(sapi.speak("没人听", false));
    wait_until([&] { return !sapi.last_error().empty(); });
    service.restart(SsipScript::answer);

    // The voice stays; its next call connects to the service that is back.
    EXPECT_TRUE(sapi.probe().ok);
    EXPECT_TRUE(sapi.set_volume(90));
    EXPECT_TRUE(sapi.speak("有人听了", false));
    sapi.shutdown();
    EXPECT_EQ(service.texts(), Strings{"有人听了"});
    EXPECT_EQ(service.connections(), 2);
}

// The facade with the system voice alone, so no case depends on a screen
// reader, on the clock `now` (seconds) when one is given.
SpeechBackendOptions system_voice_only(double* now, LogAdapter log = {}) {
    SpeechBackendOptions options;
    options.log = std::move(log);
    if (now != nullptr) options.clock = [now] { return *now; };
    options.outputs = [](std::string_view key, const LogAdapter& out) {
        return key == "sapi" ? make_default_output(key, out) : std::unique_ptr<SpeechOutput>();
    };
    return options;
}

TEST(FacadeOverFaultyService,
     AServiceThatNeverAnswersLeavesTheFacadeDownWithTheReasonAndItsReturnIsUsed) {
    ScriptedSpeechService service(SsipScript::never_answer);
    double now = 0;
    SpeechBackend facade(system_voice_only(&now));
    EXPECT_FALSE(facade.init());
    EXPECT_TRUE(
        contains(facade.last_error,
                 "SAPI：CoCreateInstance(SpVoice) 返回 0x800705B4：speech-dispatcher 没有应答"))
        << facade.last_error;
    EXPECT_TRUE(contains(facade.diagnose(), "speech-dispatcher 没有应答")) << facade.diagnose();

    service.restart(SsipScript::answer);
    now += SpeechBackend::RETRY_INTERVAL;
    EXPECT_TRUE(facade.speak("能说话了"));
    facade.shutdown();
    EXPECT_EQ(service.texts(), Strings{"能说话了"});
}

TEST(FacadeOverFaultyService, AServiceThatEndsAndStartsAgainKeepsTheSystemVoiceInUse) {
    ScriptedSpeechService service(SsipScript::answer_then_close, kSetUpAndOneText);
    LogLines log;
    SpeechBackend facade(system_voice_only(nullptr, log.adapter()));
    ASSERT_TRUE(facade.init());
    EXPECT_TRUE(facade.speak("一"));
    wait_until([&] { return service.texts().size() == 1; });
    EXPECT_TRUE(facade.speak("二"));
    wait_until([&] { return service.texts().size() == 2; });
    facade.poll();
    EXPECT_TRUE(facade.speak("三"));
    EXPECT_EQ(facade.backend_name(), "SAPI");
    facade.shutdown();
    EXPECT_EQ(service.texts(), (Strings{"一", "二", "三"}));
    // The output's own warning, and none of the facade's: it never dropped the voice.
    EXPECT_EQ(log.warning.size(), 1u) << ::testing::PrintToString(log.warning);
}

TEST(FacadeOverFaultyService,
     EachMisbehaviourLeavesTheSystemVoiceDownWithItsCauseUntilTheServiceIsBack) {
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.name);
        ScriptedSpeechService service(c.script, c.commands);
        double now = 0;
        SpeechBackend facade(system_voice_only(&now));
        EXPECT_FALSE(facade.init());
        EXPECT_TRUE(contains(facade.last_error, "SAPI：CoCreateInstance(SpVoice) 返回 "))
            << facade.last_error;
        EXPECT_TRUE(contains(facade.last_error, c.reason)) << facade.last_error;
        EXPECT_FALSE(facade.speak("没人听"));

        service.restart(SsipScript::answer);
        now += SpeechBackend::RETRY_INTERVAL;
        EXPECT_TRUE(facade.speak("回来了"));
        facade.shutdown();
        EXPECT_EQ(service.texts(), Strings{"回来了"});
    }
}

}  // namespace
}  // namespace quillbrook
