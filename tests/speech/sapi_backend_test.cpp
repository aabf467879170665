// The SAPI voice output against the fixture ole32.dll, which the program
// links: the output finds it in the process by its bare name, as it finds the
// system's ole32.dll. Every call the fixture records must come from the worker
// thread "sapi-voice".
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "speech/outputs/sapi_backend.h"
#include "tests/speech/sapi_fixture_client.h"

namespace quillbrook {
namespace {

using testing::SapiFixtureTest;
using testing::worker_calls;
using testing::worker_calls_of;
using Calls = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

constexpr int kHeldWait = 5'000;  // ms; how long a test waits for the worker to reach a hold

// Returns once the worker has served everything queued before: a rate request
// waits for its answer and leaves last_error as it is (a probe would empty it).
void served(SapiBackend& output) {
    // Setting the rate to the value it has changes nothing but still adds a SetRate line to the
    // record, so callers look at Speak lines only. A failed ASSERT leaves just this function; the
    // test itself goes on.
    ASSERT_TRUE(output.set_rate(output.rate()));
}

// The line the fixture records for creating the voice. Pointers are written as ptr, since their
// values differ from run to run.
const std::string kCreate =
    "CoCreateInstance(96749377-3391-11D2-9EE3-00C04F797396, NULL, 23, "
    "6C44DF74-72B9-4992-A1EC-EF996E0422D4, ptr)";

TEST(SapiGuid, ParsesTheVoiceIdentifiers) {
    const GUID clsid = _guid(sapi::CLSID_SpVoice);
    EXPECT_EQ(clsid.Data1, 0x96749377u);
    EXPECT_EQ(clsid.Data2, 0x3391u);
    EXPECT_EQ(clsid.Data3, 0x11D2u);
    // The first three groups are numbers, but the last two are taken as eight single bytes in the
    // order written: 9EE3 gives 9E, E3.
    const std::uint8_t data4[8] = {0x9E, 0xE3, 0x00, 0xC0, 0x4F, 0x79, 0x73, 0x96};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(clsid.Data4[i], data4[i]) << "byte " << i;
    EXPECT_TRUE(com::same_guid(_guid(sapi::IID_ISpVoice), com::kIidISpVoice));
    EXPECT_TRUE(com::same_guid(_guid("6C44DF74-72B9-4992-A1EC-EF996E0422D4"), com::kIidISpVoice));
}

TEST(SapiGuid, RefusesOtherTexts) {
    // In turn: empty, one digit short, one digit too many, a wrong separator, a digit that is not
    // hexadecimal, and braces. The braced text has the right length of 36 characters, so it must
    // fail on its characters.
    for (const char* text :
         {"", "96749377-3391-11d2-9ee3-00c04f79739", "96749377-3391-11d2-9ee3-00c04f7973960",
          "96749377x3391-11d2-9ee3-00c04f797396", "9674937g-3391-11d2-9ee3-00c04f797396",
          "{96749377-3391-11d2-9ee3-00c04f7973}"}) {
        EXPECT_THROW(_guid(text), std::invalid_argument) << text;
    }
}

TEST_F(SapiFixtureTest, SpeakBeforeAnyProbeQueuesNothing) {
    EXPECT_EQ(sapi.describe(), "不可用");
    EXPECT_FALSE(sapi.speak("你好", false));
    EXPECT_EQ(sapi.last_error(), "SAPI 未初始化");
    EXPECT_FALSE(sapi.set_rate(3));
    EXPECT_FALSE(sapi.set_volume(50));
    // Starts the worker and creates the voice, so a request kept from before could now reach it;
    // the refused ones must not show up.
    ASSERT_TRUE(sapi.probe().ok);
    EXPECT_TRUE(worker_calls_of("Speak").empty());
    EXPECT_TRUE(worker_calls_of("SetRate").empty());
    EXPECT_TRUE(worker_calls_of("SetVolume").empty());
}

TEST_F(SapiFixtureTest, FirstProbeCreatesTheVoiceOnTheWorker) {
    const ProbeResult first = sapi.probe();
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(first.why, "");
    EXPECT_TRUE(sapi.ok());
    EXPECT_EQ(sapi.last_error(), "");
    EXPECT_EQ(sapi.info(), "语速=0，音量=100");
    EXPECT_EQ(sapi.describe(), "可用（语速=0，音量=100）");
    // Rate and volume are read once, right after creation; rate(), volume() and info() start from
    // these two reads.
    EXPECT_EQ(worker_calls(),
              (Calls{"CoInitializeEx(NULL, 2)", kCreate, "GetRate(ptr)", "GetVolume(ptr)"}));

    // A second probe answers from the voice it has: no COM call at all.
    const ProbeResult second = sapi.probe({"/ignored"});
    EXPECT_TRUE(second.ok);
    EXPECT_EQ(second.why, "");
    EXPECT_EQ(worker_calls().size(), 4u);
    EXPECT_EQ(qbfix_sapi_voices_created(), 1);
}

TEST_F(SapiFixtureTest, ReadsTheVoicesRateAndVolume) {
    qbfix_sapi_set_voice_values(-4, 35);
    ASSERT_TRUE(sapi.probe().ok);
    EXPECT_EQ(sapi.rate(), -4);
    EXPECT_EQ(sapi.volume(), 35);
    EXPECT_EQ(sapi.describe(), "可用（语速=-4，音量=35）");
}

TEST_F(SapiFixtureTest, AFailedReadAtCreationStillGivesAVoice) {
    qbfix_sapi_set_voice_values(2, 60);
    qbfix_sapi_set_result("GetVolume", static_cast<std::int32_t>(0x80004005));
    ASSERT_TRUE(sapi.probe().ok);
    EXPECT_EQ(sapi.rate(), 2);
    // The fixture's voice has 60, but the read failed, so the output keeps its default of 100
    // while info carries the error code instead of a number.
    EXPECT_EQ(sapi.volume(), 100);
    EXPECT_EQ(sapi.info(), "语速=2，音量=读取失败 0x80004005");
    sapi.shutdown();

    qbfix_sapi_reset();
    // A new output is needed for the second half, because info is composed once, at creation.
    SapiBackend other{LogAdapter{}};
    qbfix_sapi_set_result("GetRate", static_cast<std::int32_t>(0x8000FFFF));
    ASSERT_TRUE(other.probe().ok);
    EXPECT_EQ(other.info(), "语速=读取失败 0x8000FFFF，音量=100");
    other.shutdown();
}

TEST_F(SapiFixtureTest, FailedCreationsKeepOkAndGiveTheResult) {
    struct Case {
        const char* what;
        std::int32_t result;
        bool no_voice;
        const char* expected;
    };
    // Only a result of exactly 0 together with a voice counts as created. COM's usual test would
    // take 1 for a success too, since it is not negative; here it is a failure.
    const Case cases[] = {
        {"negative result", static_cast<std::int32_t>(0x80040154), false,
         "CoCreateInstance(SpVoice) 返回 0x80040154"},
        {"0 without a voice", 0, true, "CoCreateInstance(SpVoice) 返回 0x00000000"},
        {"1 counts as failure", 1, false, "CoCreateInstance(SpVoice) 返回 0x00000001"},
    };
    for (const Case& c : cases) {
        qbfix_sapi_reset();
        SapiBackend output{LogAdapter{}};
        qbfix_sapi_set_result("CoCreateInstance", c.result);
        qbfix_sapi_set_no_voice(c.no_voice ? 1 : 0);
        const ProbeResult result = output.probe();
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_EQ(result.why, c.expected) << c.what;
        EXPECT_FALSE(output.ok()) << c.what;
        EXPECT_EQ(output.describe(), c.expected) << c.what;
        EXPECT_FALSE(output.speak("x", false)) << c.what;
        EXPECT_FALSE(output.set_rate(1)) << c.what;
        output.shutdown();
    }
    EXPECT_EQ(qbfix_sapi_voices_created(), 0);
}

TEST_F(SapiFixtureTest, ErrorsWhileCreatingTheVoice) {
    // An error the creation does not know escapes to the worker's own guard: the
    // probe is answered at once and finds no voice and no recorded reason.
    qbfix_sapi_set_raise("CoCreateInstance", 2);
    const auto start = Clock::now();
    EXPECT_EQ(sapi.probe().why, "SAPI 初始化失败");
    // Shorter than the full wait, so the probe was answered and did not just time out.
    EXPECT_LT(Clock::now() - start, sapi::kProbeWait);
    EXPECT_EQ(sapi.last_error(), "SAPI 初始化失败");

    // Mode 1 throws a std::runtime_error, which the creation turns into a reason with type and
    // message; mode 2 above throws something it does not catch.
    qbfix_sapi_set_raise("CoCreateInstance", 1);
    EXPECT_EQ(sapi.probe().why, "SAPI 初始化异常: std::runtime_error: CoCreateInstance raised");
    EXPECT_FALSE(sapi.ok());

    // The worker goes on: the next probe creates the voice.
    qbfix_sapi_set_raise("CoCreateInstance", 0);
    EXPECT_TRUE(sapi.probe().ok);
    EXPECT_TRUE(sapi.ok());
}

TEST_F(SapiFixtureTest, SpeakAndStopFlags) {
    ASSERT_TRUE(sapi.probe().ok);
    EXPECT_TRUE(sapi.speak("你好，世界。", false));
    served(sapi);  // else the interrupting speak below would drop it from the queue
    EXPECT_TRUE(sapi.speak("KEY READY!", true));
    sapi.stop();
    ASSERT_TRUE(sapi.probe().ok);  // served after everything queued before it
    // A plain speak arrives with 1 and an interrupting one with 3. Stop has no call of its own: it
    // is a Speak of NULL, also with 3.
    EXPECT_EQ(worker_calls_of("Speak"),
              (Calls{"Speak(\"你好，世界。\", 1, NULL)", "Speak(\"KEY READY!\", 3, NULL)",
                     "Speak(NULL, 3, NULL)"}));
}

TEST_F(SapiFixtureTest, AnInterruptingSpeakDropsTheQueuedSpeaks) {
    ASSERT_TRUE(sapi.probe().ok);
    qbfix_sapi_hold("Speak");
    ASSERT_TRUE(sapi.speak("第一句", false));
    // Needed before queueing more: had the worker not yet taken the first sentence, the
    // interrupting speak would drop it as well.
    ASSERT_EQ(qbfix_sapi_wait_held(kHeldWait), 1);
    // The worker is inside the voice; these wait in the queue.
    EXPECT_TRUE(sapi.speak("甲", false));
    EXPECT_TRUE(sapi.speak("乙", false));
    EXPECT_TRUE(sapi.speak("丙", false));
    // Queued between the speaks, yet it survives: the interrupting speak removes waiting speaks
    // only, so NULL still comes before the interrupting text.
    sapi.stop();
    EXPECT_TRUE(sapi.speak("打断", true));
    qbfix_sapi_release();
    ASSERT_TRUE(sapi.probe().ok);
    EXPECT_EQ(worker_calls_of("Speak"), (Calls{"Speak(\"第一句\", 1, NULL)", "Speak(NULL, 3, NULL)",
                                               "Speak(\"打断\", 3, NULL)"}));
}

TEST_F(SapiFixtureTest, StopKeepsTheQueuedSpeaksAndPurgesAfterThem) {
    ASSERT_TRUE(sapi.probe().ok);
    qbfix_sapi_hold("Speak");
    ASSERT_TRUE(sapi.speak("第一句", false));
    ASSERT_EQ(qbfix_sapi_wait_held(kHeldWait), 1);
    EXPECT_TRUE(sapi.speak("甲", false));
    EXPECT_TRUE(sapi.speak("乙", false));
    sapi.stop();
    qbfix_sapi_release();
    ASSERT_TRUE(sapi.probe().ok);
    // Stop takes its turn in the queue: 甲 and 乙 are handed to the voice first, and only then the
    // purging NULL.
    EXPECT_EQ(worker_calls_of("Speak"),
              (Calls{"Speak(\"第一句\", 1, NULL)", "Speak(\"甲\", 1, NULL)",
                     "Speak(\"乙\", 1, NULL)", "Speak(NULL, 3, NULL)"}));
}

TEST_F(SapiFixtureTest, AStopBeforeAnyWorkerIsDroppedByTheFirstStart) {
    sapi.stop();
    ASSERT_TRUE(sapi.probe().ok);
    // Served after whatever the first probe left in the queue, so a surviving stop would be on
    // record by now.
    ASSERT_TRUE(sapi.probe().ok);
    EXPECT_TRUE(worker_calls_of("Speak").empty());
}

TEST_F(SapiFixtureTest, ASlowCreationTimesOutAndALaterProbeFindsTheVoice) {
    qbfix_sapi_hold("CoCreateInstance");
    // The worker hangs inside the creation, so this returns only when the probe's wait runs out.
    const ProbeResult slow = sapi.probe();
    EXPECT_FALSE(slow.ok);
    EXPECT_EQ(slow.why, "SAPI 初始化超时");
    EXPECT_EQ(sapi.last_error(), "SAPI 初始化超时");
    EXPECT_FALSE(sapi.ok());
    EXPECT_EQ(sapi.describe(), "SAPI 初始化超时");

    qbfix_sapi_release();  // the creation finishes; its probe is served late
    const ProbeResult later = sapi.probe();
    EXPECT_TRUE(later.ok);
    EXPECT_EQ(sapi.last_error(), "");
    // The late creation was neither thrown away nor repeated: the second probe found its voice.
    EXPECT_EQ(qbfix_sapi_voices_created(), 1);
    EXPECT_EQ(worker_calls_of("CoCreateInstance").size(), 1u);
}

TEST_F(SapiFixtureTest, RateAndVolume) {
    ASSERT_TRUE(sapi.probe().ok);
    EXPECT_TRUE(sapi.set_rate(3));
    EXPECT_EQ(sapi.rate(), 3);
    EXPECT_EQ(sapi.info(), "语速=0，音量=100");  // composed once, at creation
    EXPECT_TRUE(sapi.set_volume(55));
    EXPECT_EQ(sapi.volume(), 55);
    EXPECT_EQ(worker_calls_of("SetRate"), (Calls{"SetRate(3)"}));
    EXPECT_EQ(worker_calls_of("SetVolume"), (Calls{"SetVolume(55)"}));

    qbfix_sapi_set_result("SetVolume", static_cast<std::int32_t>(0x80070057));
    EXPECT_FALSE(sapi.set_volume(120));
    // The stored value changes only when the voice accepts the new one, so 55 stays.
    EXPECT_EQ(sapi.volume(), 55);
    EXPECT_EQ(sapi.last_error(), "ISpVoice::SetVolume 返回 0x80070057");

    qbfix_sapi_set_result("SetRate", static_cast<std::int32_t>(0x80004005));
    EXPECT_FALSE(sapi.set_rate(-11));
    EXPECT_EQ(sapi.rate(), 3);
    EXPECT_EQ(sapi.last_error(), "ISpVoice::SetRate 返回 0x80004005");

    // The failing result set above is still in force, but a call that throws returns none, so the
    // exception is what gets reported.
    qbfix_sapi_set_raise("SetRate", 1);
    EXPECT_FALSE(sapi.set_rate(1));
    EXPECT_EQ(sapi.last_error(), "ISpVoice::SetRate 异常: std::runtime_error: SetRate raised");
    qbfix_sapi_set_raise("SetVolume", 1);
    EXPECT_FALSE(sapi.set_volume(1));
    EXPECT_EQ(sapi.last_error(), "ISpVoice::SetVolume 异常: std::runtime_error: SetVolume raised");
    EXPECT_TRUE(sapi.ok());  // adjustments never take the output down
}

TEST_F(SapiFixtureTest, ARateChangeThatTimesOutIsStillMade) {
    ASSERT_TRUE(sapi.probe().ok);
    qbfix_sapi_hold("SetRate");
    // False here means only that no answer came in time. The request is not withdrawn: no error is
    // recorded, the old rate stands for now, and after the release the worker sets 5.
    EXPECT_FALSE(sapi.set_rate(5));
    EXPECT_EQ(sapi.rate(), 0);
    EXPECT_EQ(sapi.last_error(), "");
    qbfix_sapi_release();
    ASSERT_TRUE(sapi.probe().ok);
    EXPECT_EQ(sapi.rate(), 5);
}

TEST_F(SapiFixtureTest, SpeakFailuresShowOnlyInLastError) {
    ASSERT_TRUE(sapi.probe().ok);
    qbfix_sapi_set_result("Speak", static_cast<std::int32_t>(0x80004005));
    // True means queued, not spoken: the voice refuses later, on the worker, where speak can no
    // longer report it.
    EXPECT_TRUE(sapi.speak("丢失", false));
    served(sapi);
    EXPECT_EQ(sapi.last_error(), "ISpVoice::Speak 返回 0x80004005");
    EXPECT_TRUE(sapi.ok());

    // A text that is not UTF-8 never reaches the voice.
    qbfix_sapi_set_result("Speak", 0);
    EXPECT_TRUE(sapi.speak("坏\xff", false));
    // The explicit length keeps the NUL and the b; from the literal alone the string would end
    // after a.
    EXPECT_TRUE(sapi.speak(std::string("a\0b", 3), false));
    // Stop succeeds after the two bad texts, and last_error still holds their error below: a
    // successful call does not clear it.
    sapi.stop();
    served(sapi);
    EXPECT_EQ(sapi.last_error().rfind("ISpVoice::Speak 异常: quillbrook::text::EncodingError: ", 0),
              0u)
        << sapi.last_error();
    EXPECT_EQ(worker_calls_of("Speak"),
              (Calls{"Speak(\"丢失\", 1, NULL)", "Speak(NULL, 3, NULL)"}));
    EXPECT_TRUE(sapi.ok());
}

TEST_F(SapiFixtureTest, AServingErrorReleasesItsCallerAtOnce) {
    ASSERT_TRUE(sapi.probe().ok);
    qbfix_sapi_set_raise("SetVolume", 2);  // an error no handler knows
    const auto start = Clock::now();
    EXPECT_FALSE(sapi.set_volume(40));
    EXPECT_LT(Clock::now() - start, sapi::kAdjustWait);
    // What was thrown is no standard exception, so there is no message to add; its type name is
    // all the text has.
    EXPECT_EQ(sapi.last_error(), "SAPI worker 异常: (anonymous namespace)::NotAStandardError");
    EXPECT_EQ(sapi.volume(), 100);

    // The worker goes on with the next request.
    qbfix_sapi_set_raise("SetVolume", 0);
    EXPECT_TRUE(sapi.set_volume(40));
    EXPECT_EQ(sapi.volume(), 40);
    EXPECT_TRUE(sapi.speak("继续", false));
    ASSERT_TRUE(sapi.probe().ok);
    EXPECT_EQ(worker_calls_of("Speak"), (Calls{"Speak(\"继续\", 1, NULL)"}));
}

TEST_F(SapiFixtureTest, ShutdownServesTheQueueThenReleasesTheVoice) {
    ASSERT_TRUE(sapi.probe().ok);
    // The delay keeps speaks waiting when shutdown is called; without it the queue might already
    // be empty and the test would prove nothing.
    qbfix_sapi_set_delay("Speak", 20);
    for (const char* text : {"一", "二", "三", "四", "五"}) EXPECT_TRUE(sapi.speak(text, false));
    sapi.shutdown();
    EXPECT_FALSE(sapi.ok());
    EXPECT_EQ(qbfix_sapi_voices_alive(), 0);
    const Calls calls = worker_calls();
    // Guards the iterator arithmetic below: end() - 7 is undefined on a shorter list.
    ASSERT_GE(calls.size(), 7u);
    // The order of ending: every queued speak first, then the voice, then COM, which must stay
    // initialised on the thread until its last object is released.
    EXPECT_EQ(Calls(calls.end() - 7, calls.end()),
              (Calls{"Speak(\"一\", 1, NULL)", "Speak(\"二\", 1, NULL)", "Speak(\"三\", 1, NULL)",
                     "Speak(\"四\", 1, NULL)", "Speak(\"五\", 1, NULL)", "Release()",
                     "CoUninitialize()"}));
    EXPECT_FALSE(sapi.speak("之后", false));
    EXPECT_EQ(sapi.last_error(), "SAPI 未初始化");
    EXPECT_FALSE(sapi.set_rate(1));
    EXPECT_EQ(sapi.describe(), "SAPI 未初始化");

    sapi.shutdown();  // the worker has ended: nothing to wait for
    EXPECT_FALSE(sapi.ok());
}

TEST_F(SapiFixtureTest, ShutdownWithoutAWorker) {
    sapi.shutdown();
    sapi.shutdown();
    EXPECT_FALSE(sapi.ok());
    // Shutdown without a worker records no reason, so the general text stays, unlike in the test
    // above, where a refused speak has recorded one.
    EXPECT_EQ(sapi.describe(), "不可用");
    EXPECT_TRUE(testing::fixture_calls().empty());
}

TEST_F(SapiFixtureTest, ShutdownLetsAHangingVoiceGo) {
    ASSERT_TRUE(sapi.probe().ok);
    qbfix_sapi_hold("Speak");
    ASSERT_TRUE(sapi.speak("卡住", false));
    ASSERT_EQ(qbfix_sapi_wait_held(kHeldWait), 1);
    // Waits for the worker only for a limited time, since the worker cannot finish while Speak is
    // held.
    sapi.shutdown();
    EXPECT_EQ(qbfix_sapi_is_held(), 1);  // it returned while the voice still hangs
    EXPECT_FALSE(sapi.ok());
    EXPECT_FALSE(sapi.speak("不行", false));

    // The voice comes back: the worker releases it and ends.
    qbfix_sapi_release();
    ASSERT_EQ(qbfix_sapi_wait_idle(10'000), 1);
    EXPECT_EQ(qbfix_sapi_voices_alive(), 0);
}

TEST_F(SapiFixtureTest, AProbeAfterShutdownStartsANewWorkerAndVoice) {
    ASSERT_TRUE(sapi.probe().ok);
    ASSERT_TRUE(sapi.set_rate(4));
    sapi.shutdown();
    // The old worker must be gone first, so that the stop below really finds none to serve it.
    ASSERT_EQ(qbfix_sapi_wait_idle(10'000), 1);
    sapi.stop();  // queued with no worker: dropped by the next start

    qbfix_sapi_set_voice_values(-2, 70);
    const ProbeResult again = sapi.probe();
    EXPECT_TRUE(again.ok);
    EXPECT_TRUE(sapi.ok());
    EXPECT_EQ(sapi.info(), "语速=-2，音量=70");
    // The rate of 4 belonged to the old voice; the new one is read afresh.
    EXPECT_EQ(sapi.rate(), -2);
    EXPECT_EQ(qbfix_sapi_voices_created(), 2);
    EXPECT_EQ(worker_calls_of("CoInitializeEx").size(), 2u);
    EXPECT_TRUE(worker_calls_of("Speak").empty());
    EXPECT_TRUE(sapi.speak("回来了", false));
    ASSERT_TRUE(sapi.probe().ok);
    EXPECT_EQ(worker_calls_of("Speak"), (Calls{"Speak(\"回来了\", 1, NULL)"}));
}

TEST_F(SapiFixtureTest, ARefusedComStartIsNotUndone) {
    // CoInitializeEx refuses; the worker goes on, and the voice creation then
    // finds COM not initialised on its thread.
    qbfix_sapi_set_result("CoInitializeEx", static_cast<std::int32_t>(0x80010106));
    EXPECT_EQ(sapi.probe().why, "CoCreateInstance(SpVoice) 返回 0x800401F0");
    sapi.shutdown();
    const Calls calls = testing::fixture_calls();
    // Exactly two calls: no CoUninitialize follows, because COM wants one only for each
    // CoInitializeEx that succeeded.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "CoInitializeEx(NULL, 2) @sapi-voice");
    EXPECT_EQ(calls[1], kCreate + " @sapi-voice refused");
}

TEST_F(SapiFixtureTest, AComStartThatRaisesReleasesTheProbeAtOnce) {
    qbfix_sapi_set_raise("CoInitializeEx", 1);
    const auto start = Clock::now();
    const ProbeResult result = sapi.probe();
    // The worker fails before it can create a voice, yet the waiting probe gets the reason and
    // need not sit out its wait.
    EXPECT_LT(Clock::now() - start, sapi::kProbeWait);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.why, "ole32/COM 初始化失败: std::runtime_error: CoInitializeEx raised");
    EXPECT_EQ(sapi.describe(), result.why);

    // Every later probe starts a new worker, which may now succeed.
    qbfix_sapi_set_raise("CoInitializeEx", 0);
    EXPECT_TRUE(sapi.probe().ok);
}

TEST_F(SapiFixtureTest, TheWorkerOutlivesItsOutputSafely) {
    auto output = std::make_unique<SapiBackend>(LogAdapter{});
    ASSERT_TRUE(output->probe().ok);
    qbfix_sapi_hold("Speak");
    ASSERT_TRUE(output->speak("还在说", false));
    ASSERT_TRUE(output->speak("后面的", false));
    ASSERT_EQ(qbfix_sapi_wait_held(kHeldWait), 1);
    output.reset();  // returns at once; the worker owns its state jointly

    qbfix_sapi_release();
    ASSERT_EQ(qbfix_sapi_wait_idle(10'000), 1);
    EXPECT_EQ(qbfix_sapi_voices_alive(), 0);
    const Calls calls = worker_calls();
    ASSERT_GE(calls.size(), 4u);
    // The second text was only queued when the output went away; the worker still speaks it, then
    // releases the voice and leaves COM.
    EXPECT_EQ(Calls(calls.end() - 4, calls.end()),
              (Calls{"Speak(\"还在说\", 1, NULL)", "Speak(\"后面的\", 1, NULL)", "Release()",
                     "CoUninitialize()"}));
}

}  // namespace
}  // namespace quillbrook
