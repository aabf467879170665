// The speech facade's selection pass, retry, speaking, stopping, shutting down,
// naming, and rate and volume, over recording fake outputs on a fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/logging.h"
#include "speech/speech_backend.h"
#include "tests/speech/facade_peer.h"
#include "tests/speech/fake_outputs.h"
#include "tests/support/temp_dir.h"

namespace quillbrook {
namespace {

using testing::SpeechRig;
using Strings = std::vector<std::string>;
using Peer = SpeechBackendTestPeer;

// Drives a speech facade through its whole life with a SpeechRig, which holds the fake outputs,
// the clock value, the log lines and a journal of calls. A case builds the facade, names the
// working outputs, calls the facade and then reads who was probed and what was handed over.
// Selection asks tolk, nvda, zdsr and sapi in that order and keeps the first that works; a failed
// pass or a dropped output starts a ten-second wait, which cases cross by moving the clock.
// Clearing the rig between steps separates the records of the set-up from those of the call under
// test.
TEST(SpeechFacade, ConstructionProbesNothingAndTheFirstSpeakSelects) {
    SpeechRig rig;
    SpeechBackend& sb = rig.build();
    rig.works({"nvda", "sapi"});

    Strings keys;
    for (const auto& [key, output] : sb._impls) keys.push_back(key);
    EXPECT_EQ(keys, (Strings{"tolk", "nvda", "zdsr", "sapi"}));
    // True before any pass was made: it says that no output is active, not that one has failed.
    EXPECT_TRUE(sb.pending_retry());
    EXPECT_EQ(sb.backend_name(), "无");
    EXPECT_EQ(rig.probes(), 0);

    EXPECT_TRUE(sb.speak("你好"));  // no init() first
    // NVDA answers, so the pass ends there, and SAPI is not asked although it would work.
    EXPECT_EQ(rig.probed(), (Strings{"tolk", "nvda"}));
    // Called without a second argument, speak() hands the output true for interrupt.
    EXPECT_EQ(rig["nvda"].spoken, (std::vector<std::pair<std::string, bool>>{{"你好", true}}));
    EXPECT_EQ(rig["nvda"].last_dirs, sb._dll_dirs);
    EXPECT_FALSE(sb.pending_retry());
    EXPECT_EQ(sb.backend_name(), "NVDA");
    EXPECT_EQ(rig.log, (Strings{"INFO:语音后端: NVDA"}));
    EXPECT_EQ(sb.last_error, "");
}

TEST(SpeechFacade, TheSearchListComesFromTheDirectoriesGivenAndReachesEveryProbe) {
    // A pin from the environment would replace both directories given below.
    const testing::ScopedEnv unpinned("A11Y_DLL_DIR", nullptr);
    testing::TempDir tmp;
    const std::string one = tmp.file("one"), two = tmp.file("two");
    std::filesystem::create_directories(one);
    std::filesystem::create_directories(two);
    SpeechRig rig;
    SpeechBackend& sb = rig.build({.dll_dir = one, .dll_dirs = {two, tmp.file("missing")}});
    // Positions are compared because the list also holds folders that depend on where the test
    // program lies. A folder that is not listed gives the list's size.
    const auto at = [&](const std::string& dir) {
        return std::find(sb._dll_dirs.begin(), sb._dll_dirs.end(), dir) - sb._dll_dirs.begin();
    };
    EXPECT_LT(at(one), at(two));
    EXPECT_LT(at(two), static_cast<long>(sb._dll_dirs.size()));
    EXPECT_EQ(at(tmp.file("missing")), static_cast<long>(sb._dll_dirs.size()));
    // No output was made to work, so the pass goes through the whole order and each output
    // receives the list.
    sb.init();
    for (const auto& [key, out] : rig.outputs) EXPECT_EQ(out->last_dirs, sb._dll_dirs) << key;
}

TEST(SpeechFacade, TheFirstWorkingOutputWinsAndLaterOnesAreNotProbed) {
    SpeechRig rig;
    SpeechBackend& sb = rig.build();
    rig.works({"tolk", "nvda"});
    EXPECT_TRUE(sb.init());
    EXPECT_EQ(rig.probed(), (Strings{"tolk"}));
    EXPECT_EQ(rig.log, (Strings{"INFO:语音后端: Tolk"}));

    // A second init() answers from the pass already made.
    EXPECT_TRUE(sb.init());
    EXPECT_EQ(rig.probes(), 1);
}

TEST(SpeechFacade, VerdictsWhenAllFourFail) {
    SpeechRig rig;
    rig.unbuildable = {"sapi"};
    SpeechBackend& sb = rig.build();
    // An output that could not be built has no entry here, yet it keeps its place in the verdicts,
    // as 后端未注册.
    EXPECT_EQ(sb._impls.size(), 3u);
    EXPECT_EQ(sb._impls.find("sapi"), nullptr);
    rig["tolk"].probe_why = "Tolk 不可用: 找不到 Tolk.dll";
    rig["nvda"].probe_why = "";  // an empty reason reads as 不可用
    rig["zdsr"].probe_throws = true;

    EXPECT_FALSE(sb.init());
    const std::string verdicts =
        "Tolk：Tolk 不可用: 找不到 Tolk.dll；NVDA：不可用；"
        "争渡：std::runtime_error: probe boom: std::runtime_error；SAPI：后端未注册；";
    EXPECT_EQ(sb.last_error, verdicts);
    EXPECT_EQ(rig.log, (Strings{"WARNING:没有可用的语音后端。逐个结论：" + verdicts}));
    EXPECT_TRUE(sb.pending_retry());

    // A second init() after a failed pass probes nothing.
    rig.clear();
    EXPECT_FALSE(sb.init());
    EXPECT_EQ(rig.probed(), Strings{});
    EXPECT_EQ(rig.log, Strings{});
}

TEST(SpeechFacade, LogLinesAreRecordsOfTheLoggerGiven) {
    logging::ScopedCapture capture;
    SpeechRig rig;
    SpeechBackend& sb = rig.build({.log = LogAdapter(logging::get_logger("a11y"))});
    rig.works({});
    EXPECT_FALSE(sb.init());
    rig.works({"sapi"});
    // Moving by exactly the interval is enough, since the retry is due at the boundary itself.
    // ready() then runs the pass and finds SAPI.
    rig.now += SpeechBackend::RETRY_INTERVAL;
    EXPECT_TRUE(sb.ready());
    EXPECT_EQ(capture.lines(),
              (Strings{"WARNING:a11y:没有可用的语音后端。逐个结论：Tolk：没有找到；NVDA：没有找到；"
                       "争渡：没有找到；SAPI：没有找到；",
                       "INFO:a11y:语音后端: SAPI"}));
}

// After a failed pass, a new one starts only once the clock has reached ten
// seconds after the end of that pass, however long its probes took.
TEST(SpeechFacade, RetryTimingAtTheEdgesOfTheTenSeconds) {
    struct Step {
        double at;  // seconds after the first pass began
        bool via_speak;
        // Whether this step is expected to run a pass of its own.
        bool passes;
    };
    struct Case {
        const char* what;
        double pass_seconds;  // how far each pass moves the clock
        std::vector<Step> steps;
    };
    // With instant passes the waits end at 10 and at 20, because the failed pass at 10 starts a
    // new one. With 3 s passes the first ends at 3, so the next is due at 13; that one ends at 16,
    // which puts the third at 26.
    const std::vector<Case> cases = {
        {"instant passes",
         0.0,
         {{9.999, false, false},
          {9.999, true, false},
          {10.0, false, true},
          {15.0, true, false},
          {19.999, false, false},
          {20.0, true, true}}},
        {"a pass that waits 3 s for SAPI",
         3.0,
         {{12.999, false, false}, {13.0, true, true}, {25.999, false, false}, {26.0, false, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SpeechRig rig;
        SpeechBackend& sb = rig.build();
        rig.works({});
        // SAPI is asked last, so moving the clock inside its probe makes the pass end later than
        // it began.
        rig.sapi().on_probe = [&] { rig.now += c.pass_seconds; };
        const double start = rig.now;
        EXPECT_FALSE(sb.init());
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.at);
            // Set from the start and not added to the current value, since an earlier pass may
            // have moved the clock.
            rig.now = start + step.at;
            const int before = rig.probes();
            // No output works, so the answer is false either way. Only the probe count below shows
            // whether a pass ran: all four outputs or none.
            EXPECT_FALSE(step.via_speak ? sb.speak("喂") : sb.ready());
            EXPECT_EQ(rig.probes() - before, step.passes ? 4 : 0);
        }
    }
}

TEST(SpeechFacade, AfterADropNothingIsProbedForTenSecondsButInitProbesAtOnce) {
    SpeechRig rig;
    SpeechBackend& sb = rig.build();
    rig.works({"nvda", "sapi"});
    ASSERT_TRUE(sb.init());
    rig["nvda"].stop_throws = true;
    const double dropped_at = rig.now;
    sb.stop();
    EXPECT_TRUE(sb.pending_retry());
    rig["nvda"].probe_ok = false;  // and stays down

    rig.clear();
    rig.now = dropped_at + 9.999;
    EXPECT_FALSE(sb.speak("二"));  // SAPI would work, but the retry is not due
    EXPECT_FALSE(sb.ready());
    EXPECT_EQ(rig.probed(), Strings{});

    rig.now = dropped_at + 10.0;
    EXPECT_TRUE(sb.speak("三"));
    EXPECT_EQ(rig.probed(), (Strings{"tolk", "nvda", "zdsr", "sapi"}));
    EXPECT_EQ(sb.backend_name(), "SAPI");

    // init() after a drop runs a pass whatever the retry time says.
    rig.sapi().stop_throws = true;
    sb.stop();
    rig.clear();
    EXPECT_TRUE(sb.init());
    EXPECT_EQ(rig.probed(), (Strings{"tolk", "nvda", "zdsr", "sapi"}));
}

// Every way an output can answer a text with failure: that output counts as
// failing. One warning with its reason, and the same text, with its interrupt
// flag, through the next output that works, looked for as a retry would: from
// the top of the order, passing over the one that failed.
TEST(SpeechFacade, ARefusedTextGoesToTheNextOutputThatWorks) {
    struct Case {
        const char* what;
        const char* key;       // the output in use, which refuses
        const char* fallback;  // the one that works once asked again
        std::string error;     // the refusing output's last_error
        bool clears_ok;        // it also reports itself unusable
        bool throws;
        std::string reason;  // as logged and diagnosed
        Strings probed;      // by the pass that looks for the next output
    };
    const std::vector<Case> cases = {
        {"NVDA refuses",
         "nvda",
         "zdsr",
         "nvdaController_speakText 返回 5",
         true,
         false,
         "nvdaController_speakText 返回 5",
         {"tolk", "zdsr"}},
        {"Tolk without its library",
         "tolk",
         "nvda",
         "Tolk 未加载",
         true,
         false,
         "Tolk 未加载",
         {"nvda"}},
        {"Tolk's output call returns false",
         "tolk",
         "sapi",
         "Tolk_Output 返回 False",
         false,
         false,
         "Tolk_Output 返回 False",
         {"nvda", "zdsr", "sapi"}},
        {"ZDSR refuses",
         "zdsr",
         "tolk",
         "Speak 返回 2：争渡没有运行，或未授权",
         false,
         false,
         "Speak 返回 2：争渡没有运行，或未授权",
         {"tolk"}},
        {"SAPI not ready",
         "sapi",
         "nvda",
         "SAPI 未初始化",
         false,
         false,
         "SAPI 未初始化",
         {"tolk", "nvda"}},
        {"a refusal without a reason",
         "zdsr",
         "sapi",
         "",
         false,
         false,
         "朗读失败",
         {"tolk", "nvda", "sapi"}},
        {"an output that raises",
         "nvda",
         "tolk",
         "",
         false,
         true,
         "朗读失败: std::runtime_error: speak boom",
         {"tolk"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SpeechRig rig;
        SpeechBackend& sb = rig.build();
        rig.works({c.key});
        ASSERT_TRUE(sb.init());
        rig[c.fallback].set_working(true);
        rig.clear();
        auto& out = rig[c.key];
        out.speak_ok = false;
        out.speak_error = c.error;
        out.speak_clears_ok = c.clears_ok;
        out.speak_throws = c.throws;

        EXPECT_TRUE(sb.speak("测试", false));
        EXPECT_EQ(rig[c.fallback].spoken,
                  (std::vector<std::pair<std::string, bool>>{{"测试", false}}));
        EXPECT_EQ(rig.probed(), c.probed);
        EXPECT_EQ(rig.log, (Strings{"WARNING:语音后端 " + SpeechBackend::_name_of(c.key) +
                                        " 朗读失败：" + c.reason + "（10 秒后重试）",
                                    "INFO:语音后端: " + SpeechBackend::_name_of(c.fallback)}));
        EXPECT_FALSE(sb.pending_retry());
        EXPECT_EQ(sb.last_error, "");
        // The failed output is not usable, whatever its probe says.
        const std::string line = sb.diagnose();
        EXPECT_NE(line.find(SpeechBackend::_verdict(c.key, c.reason)), std::string::npos) << line;
        for (const std::string& name : sb.available_backends())
            EXPECT_NE(name.substr(0, 4), SpeechBackend::_name_of(c.key).substr(0, 4));

        // The next texts go straight to the new output.
        rig.clear();
        EXPECT_TRUE(sb.speak("再来"));
        EXPECT_EQ(rig.journal, (Strings{std::string(c.fallback) + ".speak(再来,1)"}));
        EXPECT_TRUE(rig.log.empty());
    }
}

// With nothing else working the facade is down, as after a failed probe; the
// failed output is tried again at the retry only, and passed over again when
// it fails again.
TEST(SpeechFacade, AFailedOutputIsTriedAgainAtTheRetryOnly) {
    SpeechRig rig;
    SpeechBackend& sb = rig.build();
    rig.works({"nvda"});
    ASSERT_TRUE(sb.init());
    rig["nvda"].speak_ok = false;
    rig["nvda"].speak_error = "nvdaController_speakText 返回 5";
    rig["nvda"].speak_clears_ok = true;
    rig.clear();
    const std::string warning =
        "WARNING:语音后端 NVDA 朗读失败：nvdaController_speakText 返回 5（10 秒后重试）";
    const std::string verdicts =
        "Tolk：没有找到；NVDA：nvdaController_speakText 返回 5；争渡：没有找到；SAPI：没有找到；";

    EXPECT_FALSE(sb.speak("一", false));
    const double failed_at = rig.now;
    EXPECT_EQ(rig.probed(), (Strings{"tolk", "zdsr", "sapi"}));
    EXPECT_EQ(rig.log, (Strings{warning, "WARNING:没有可用的语音后端。逐个结论：" + verdicts}));
    EXPECT_EQ(sb.last_error, verdicts);
    EXPECT_TRUE(sb.pending_retry());
    EXPECT_EQ(sb.backend_name(), "无");
    EXPECT_EQ(sb.diagnose().substr(0, sb.diagnose().find("争渡")),
              "Tolk：没有找到；NVDA：nvdaController_speakText 返回 5；");

    // Nothing before the retry, and NVDA's probe, which would succeed, is not asked.
    rig.clear();
    rig.now = failed_at + 9.999;
    EXPECT_FALSE(sb.speak("二"));
    EXPECT_EQ(rig.probed(), Strings{});
    rig["nvda"].probe_ok = true;

    // At the retry NVDA comes up again, refuses again and is passed over again.
    rig.now = failed_at + 10.0;
    EXPECT_FALSE(sb.speak("三"));
    EXPECT_EQ(rig.probed(), (Strings{"tolk", "nvda", "tolk", "zdsr", "sapi"}));
    EXPECT_EQ(rig.log, (Strings{"INFO:语音后端: NVDA", warning,
                                "WARNING:没有可用的语音后端。逐个结论：" + verdicts}));
    EXPECT_TRUE(sb.pending_retry());

    // Once it speaks again it is usable again.
    rig["nvda"].speak_ok = true;
    rig.clear();
    rig.now = failed_at + 20.0;
    EXPECT_TRUE(sb.speak("四"));
    EXPECT_EQ(rig["nvda"].spoken.back(), (std::pair<std::string, bool>{"四", true}));
    EXPECT_EQ(sb.backend_name(), "NVDA");
    EXPECT_NE(sb.diagnose().find("NVDA：可用（假）；"), std::string::npos);
}

// Each output that refuses in turn is passed over: the text ends where it is taken.
TEST(SpeechFacade, SeveralRefusalsInOneSpeak) {
    SpeechRig rig;
    SpeechBackend& sb = rig.build();
    rig.works({"tolk", "nvda", "sapi"});
    ASSERT_TRUE(sb.init());
    for (const char* key : {"tolk", "nvda"}) {
        rig[key].speak_ok = false;
        rig[key].speak_error = std::string(key) + " 拒绝";
    }
    rig.clear();
    EXPECT_TRUE(sb.speak("一"));
    EXPECT_EQ(rig.journal, (Strings{"tolk.speak(一,1)", "nvda.probe", "nvda.speak(一,1)",
                                    "zdsr.probe", "sapi.probe", "sapi.speak(一,1)"}));
    EXPECT_EQ(rig.log, (Strings{"WARNING:语音后端 Tolk 朗读失败：tolk 拒绝（10 秒后重试）",
                                "INFO:语音后端: NVDA",
                                "WARNING:语音后端 NVDA 朗读失败：nvda 拒绝（10 秒后重试）",
                                "INFO:语音后端: SAPI"}));
    EXPECT_EQ(sb.backend_name(), "SAPI");
}

// A pinned output is the player's choice: its failure is logged and reported,
// and no other output takes over; the retry tries it alone.
TEST(SpeechFacade, APinnedOutputThatRefusesKeepsItsPin) {
    SpeechRig rig;
    SpeechBackend& sb = rig.build();
    rig.works({"tolk", "zdsr"});
    ASSERT_TRUE(sb.set_backend("争渡"));
    rig["zdsr"].speak_ok = false;
    rig["zdsr"].speak_error = "Speak 返回 2：争渡没有运行，或未授权";
    rig.clear();
    EXPECT_FALSE(sb.speak("一"));
    const double failed_at = rig.now;
    EXPECT_EQ(Peer::force(sb), "zdsr");
    EXPECT_TRUE(rig["tolk"].spoken.empty());
    EXPECT_EQ(rig.probed(), Strings{});
    EXPECT_EQ(rig.log,
              (Strings{"WARNING:语音后端 争渡读屏 朗读失败：Speak 返回 2：争渡没有运行，或未授权"
                       "（10 秒后重试）",
                       "WARNING:没有可用的语音后端。逐个结论：争渡：Speak 返回 "
                       "2：争渡没有运行，或未授权；"}));
    EXPECT_TRUE(sb.pending_retry());
    EXPECT_EQ(sb.backend_name(), "无");
    EXPECT_NE(sb.diagnose().find("争渡：Speak 返回 2：争渡没有运行，或未授权；"),
              std::string::npos);

    rig.clear();
    rig.now = failed_at + 10.0;
    rig["zdsr"].speak_ok = true;
    EXPECT_TRUE(sb.speak("二"));
    EXPECT_EQ(rig.probed(), Strings{"zdsr"});
    EXPECT_EQ(sb.backend_name(), "争渡读屏");
    EXPECT_EQ(Peer::force(sb), "zdsr");
}

// A voice that speaks on a thread of its own reports a failed text later: the
// facade takes it up at its next look and treats it as a refused speak.
TEST(SpeechFacade, AFailureReportedAfterTheSpeakIsTakenUp) {
    using Spoken = std::vector<std::pair<std::string, bool>>;
    const FailedSpeak refused{"一", false, "ISpVoice::Speak 返回 0x80004001"};
    const std::string warning =
        "WARNING:语音后端 SAPI 朗读失败：ISpVoice::Speak 返回 0x80004001（10 秒后重试）";
    // SAPI in use, its voice having refused "一" since.
    const auto refusing_voice = [&](SpeechRig& rig) -> SpeechBackend& {
        SpeechBackend& sb = rig.build();
        rig.works({"sapi"});
        EXPECT_TRUE(sb.init());
        rig.sapi().failed_later = refused;
        return sb;
    };
    {
        SCOPED_TRACE("poll: the text again through the output that takes over");
        SpeechRig rig;
        SpeechBackend& sb = refusing_voice(rig);
        rig.tolk().set_working(true);
        rig.clear();
        sb.poll();
        EXPECT_EQ(rig.log, (Strings{warning, "INFO:语音后端: Tolk"}));
        EXPECT_EQ(rig.tolk().spoken, (Spoken{{"一", false}}));
        EXPECT_EQ(sb.backend_name(), "Tolk");
        EXPECT_NE(sb.diagnose().find("SAPI：ISpVoice::Speak 返回 0x80004001；"), std::string::npos);
        rig.clear();
        sb.poll();  // taken once
        EXPECT_TRUE(rig.journal.empty());
    }
    // At the next speak: an interrupting text is spoken alone, a queued one
    // follows the text that failed.
    for (const bool interrupt : {true, false}) {
        SCOPED_TRACE(interrupt ? "the next speak interrupts" : "the next speak is queued");
        SpeechRig rig;
        SpeechBackend& sb = refusing_voice(rig);
        rig["nvda"].set_working(true);
        EXPECT_TRUE(sb.speak("二", interrupt));
        const Spoken want = interrupt ? Spoken{{"二", true}} : Spoken{{"一", false}, {"二", false}};
        EXPECT_EQ(rig["nvda"].spoken, want);
        EXPECT_TRUE(rig.sapi().spoken.empty());
    }
    {
        SCOPED_TRACE("nothing else works: down, and F5 says why");
        SpeechRig rig;
        SpeechBackend& sb = refusing_voice(rig);
        rig.clear();
        EXPECT_EQ(sb.diagnose(),
                  "Tolk：没有找到；NVDA：没有找到；争渡：没有找到；SAPI：ISpVoice::Speak 返回 "
                  "0x80004001；");
        EXPECT_EQ(rig.log[0], warning);
        EXPECT_TRUE(sb.pending_retry());
        EXPECT_EQ(sb.backend_name(), "无");
    }
    {
        SCOPED_TRACE("a failure of a text from before the output was chosen is no news");
        SpeechRig rig;
        SpeechBackend& sb = rig.build();
        rig.works({"sapi"});
        rig.sapi().failed_later = refused;
        ASSERT_TRUE(sb.init());
        rig.clear();
        sb.poll();
        EXPECT_TRUE(rig.log.empty());
        EXPECT_EQ(sb.backend_name(), "SAPI");
    }
}

TEST(SpeechFacade, SuppressionWindow) {
    struct Case {
        const char* what;
        double dedupe_ms;
        std::vector<double> at;         // seconds after the first request
        std::vector<double> handed_at;  // the requests that reach the output
    };
    // The window counts from the last request handed over, not from the last one made. At 150 ms,
    // 0.1 falls inside the window opened at 0, 0.2 is outside and opens a new one, and 0.3 is
    // suppressed again. A gap equal to the window goes through: 0.125 s passes at 125 ms but not
    // at 126.
    const std::vector<Case> cases = {
        {"150 ms, asked every 100 ms", 150, {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, {0, 0.2, 0.4, 0.6}},
        {"the window is strict", 125, {0, 0.125, 0.25}, {0, 0.125, 0.25}},
        {"just inside the window", 126, {0, 0.125, 0.25}, {0, 0.25}},
        {"no window", 0, {0, 0.001, 0.002}, {0, 0.001, 0.002}},
        {"a negative window", -5, {0, 0.001}, {0, 0.001}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SpeechRig rig;
        rig.now = 1024.0;  // binary fractions keep the edges exact
        SpeechBackend& sb = rig.build();
        rig.works({"zdsr"});
        ASSERT_TRUE(sb.init());
        std::vector<double> handed;
        for (double t : c.at) {
            rig.now = 1024.0 + t;
            const std::size_t before = rig["zdsr"].spoken.size();
            // A suppressed request also returns true, so only the growth of the spoken list tells
            // whether the output was called.
            EXPECT_TRUE(sb.speak("同一句", true, c.dedupe_ms));
            if (rig["zdsr"].spoken.size() > before) handed.push_back(t);
        }
        EXPECT_EQ(handed, c.handed_at);
    }
}

TEST(SpeechFacade, SuppressionCountsFromTheLastTextHandedOverEvenIfItFailed) {
    SpeechRig rig;
    SpeechBackend& sb = rig.build();
    rig.works({"zdsr"});
    ASSERT_TRUE(sb.init());
    rig["zdsr"].speak_ok = false;
    rig["zdsr"].speak_error = "1";
    rig.sapi().set_working(true);
    EXPECT_TRUE(sb.speak("同一句", true, 150));  // refused by ZDSR, taken by SAPI
    rig.clear();
    rig.now += 0.1;
    EXPECT_TRUE(sb.speak("同一句", true, 150));  // suppressed: the output is not called
    EXPECT_TRUE(rig.journal.empty());
    EXPECT_TRUE(sb.speak("另一句", true, 150));  // a different text always goes through
    EXPECT_EQ(rig.journal, (Strings{"sapi.speak(另一句,1)"}));
}

TEST(SpeechFacade, NoTextOrAnEmptyOneIsRefusedWithoutProbing) {
    SpeechRig rig;
    SpeechBackend& sb = rig.build();
    rig.works({"tolk"});
    EXPECT_FALSE(sb.speak(std::nullopt));
    EXPECT_FALSE(sb.speak(nullptr));
    EXPECT_FALSE(sb.speak(""));
    EXPECT_FALSE(sb.speak(std::string()));
    // Refusal comes before selection: no output is active and Tolk would work, yet it is not
    // asked.
    EXPECT_EQ(rig.probes(), 0);
    // A refused text must not become the one that later requests are compared with.
    EXPECT_EQ(Peer::last_text(sb), "");

    // Blanks are text, spoken as they are; interrupt is passed through.
    EXPECT_TRUE(sb.speak("  ", false));
    EXPECT_EQ(rig["tolk"].spoken, (std::vector<std::pair<std::string, bool>>{{"  ", false}}));
    EXPECT_EQ(Peer::last_text(sb), "  ");
}

TEST(SpeechFacade, DiagnosticLogRecordsEveryTextHandedOver) {
    SpeechRig rig;
    SpeechBackend& sb = rig.build({.diag_log = true});
    rig.works({"sapi"});
    ASSERT_TRUE(sb.init());
    // Removes the line logged by the selection, so that what remains comes from speak().
    rig.clear();
    EXPECT_TRUE(sb.speak("你好"));
    EXPECT_TRUE(sb.speak("你好", true, 1000));  // suppressed: not handed over, not logged
    EXPECT_EQ(rig.log, (Strings{"INFO:[朗读] 你好"}));
}

TEST(SpeechFacade, APinnedOutputIsTheOnlyOneTried) {
    SpeechRig rig;
    SpeechBackend& sb = rig.build();
    rig.works({"tolk"});
    rig.sapi().probe_why = "SAPI 初始化超时";
    // Tolk would work but is not asked. The pin narrows the pass to one output, and last_error
    // then holds one verdict instead of four.
    EXPECT_FALSE(sb.set_backend("sapi"));
    EXPECT_EQ(rig.probed(), (Strings{"sapi"}));
    EXPECT_EQ(sb.last_error, "SAPI：SAPI 初始化超时；");
}

TEST(SpeechFacade, StopReachesTheActiveOutputAndDropsOneThatRaises) {
    SpeechRig rig;
    SpeechBackend& sb = rig.build();
    rig.works({"nvda"});
    sb.stop();  // nothing active: nothing happens
    EXPECT_TRUE(rig.journal.empty());

    ASSERT_TRUE(sb.init());
    sb.stop();
    EXPECT_EQ(rig["nvda"].stops, 1);
    EXPECT_FALSE(sb.pending_retry());

    rig["nvda"].stop_throws = true;
    // A marker: stop() has to leave the reason alone even when it drops the output, and it logs
    // nothing either.
    sb.last_error = "之前的原因";
    rig.clear();
    sb.stop();
    EXPECT_TRUE(sb.pending_retry());
    EXPECT_EQ(sb.last_error, "之前的原因");
    EXPECT_TRUE(rig.log.empty());
    // The drop starts the same ten-second wait as a failed speak, so just short of it nothing is
    // probed.
    rig.now += 9.999;
    EXPECT_FALSE(sb.ready());
    EXPECT_EQ(rig.probed(), Strings{});
}

TEST(SpeechFacade, ShutdownIsFinalAndHarmlessTwice) {
    SpeechRig rig;
    SpeechBackend& sb = rig.build();
    rig.works({"tolk"});
    ASSERT_TRUE(sb.init());
    // An error in the middle of the row must not keep zdsr and sapi from being shut down after it.
    rig["nvda"].shutdown_throws = true;
    rig.clear();
    rig.shutdown();
    EXPECT_EQ(rig.journal,
              (Strings{"tolk.shutdown", "nvda.shutdown", "zdsr.shutdown", "sapi.shutdown"}));
    EXPECT_TRUE(sb._impls.empty());
    rig.shutdown();
    // The outputs were removed by the first call, so the second finds nothing to shut down and the
    // journal stays at four entries.
    EXPECT_EQ(rig.journal.size(), 4u);

    EXPECT_TRUE(sb.pending_retry());
    EXPECT_EQ(sb.backend_name(), "无");
    EXPECT_FALSE(sb.speak("还在吗"));  // the pass runs at once (not inited) and fails
    // With the outputs gone, each key gets the verdict of an output that was never built.
    const std::string verdicts =
        "Tolk：后端未注册；NVDA：后端未注册；争渡：后端未注册；SAPI：后端未注册；";
    EXPECT_EQ(sb.last_error, verdicts);
    EXPECT_EQ(rig.log, (Strings{"WARNING:没有可用的语音后端。逐个结论：" + verdicts}));
}

TEST(SpeechFacade, BackendNameByActiveOutput) {
    struct Case {
        std::optional<std::string> works;  // the one working output
        std::optional<std::string> reader;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"tolk", "NVDA", "Tolk (NVDA)"},
        {"tolk", std::nullopt, "Tolk"},
        {"tolk", "", "Tolk"},
        {"nvda", std::nullopt, "NVDA"},
        {"zdsr", std::nullopt, "争渡读屏"},
        {"sapi", std::nullopt, "SAPI"},
        {std::nullopt, std::nullopt, "无"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpeechRig rig;
        SpeechBackend& sb = rig.build();
        rig.works(c.works ? std::set<std::string>{*c.works} : std::set<std::string>{});
        // Only Tolk has a reader to name. One that is absent or empty leaves the plain "Tolk",
        // without brackets.
        rig.tolk().reader = c.reader;
        // The result is not checked, because the last case has no working output and fails here by
        // design.
        sb.init();
        EXPECT_EQ(sb.backend_name(), c.name);
    }
}

TEST(SpeechFacade, RateConversions) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double rate;
        int remembered;  // after a first set_rate(5)
    };
    // Finite rates are limited to -10..10 and cut toward zero: -3.7 gives -3, -0.9 gives 0 and 25
    // gives 10. The limit has to come before the conversion, since no int can hold 1e300. NaN and
    // both infinities are refused and leave the 5.
    const std::vector<Case> cases = {
        {25, 10}, {-3.7, -3},  {3.9, 3},      {-25, -10}, {10.5, 10}, {-10.9, -10}, {-0.9, 0},
        {0, 0},   {1e300, 10}, {-1e300, -10}, {7, 7},     {nan, 5},   {inf, 5},     {-inf, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        SpeechRig rig;
        SpeechBackend& sb = rig.build();
        rig.works({"nvda"});
        ASSERT_TRUE(sb.init());
        EXPECT_FALSE(sb.set_rate(5));
        EXPECT_FALSE(sb.set_rate(c.rate));  // false: SAPI is not the active output
        EXPECT_EQ(Peer::desired_rate(sb), c.remembered);
    }
}

TEST(SpeechFacade, VolumeConversions) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double vol;
        int remembered;  // after a first set_volume(0.5)
    };
    // The volume is multiplied by 100, rounded with ties going to the even number, and limited to
    // 0..100. So 0.125 becomes 12.5 and then 12, while 0.375 becomes 37.5 and then 38. Unlike the
    // rate, infinities go to the nearer limit; only NaN leaves the remembered 50.
    const std::vector<Case> cases = {
        {0.125, 12}, {0.375, 38}, {0.025, 2}, {0.015, 2}, {0.005, 0}, {0.8, 80}, {0.995, 100},
        {2, 100},    {-0.5, 0},   {1.0, 100}, {0, 0},     {inf, 100}, {-inf, 0}, {nan, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vol);
        SpeechRig rig;
        SpeechBackend& sb = rig.build();
        // No output is active here, and the wish is remembered all the same.
        EXPECT_FALSE(sb.set_volume(0.5));
        EXPECT_FALSE(sb.set_volume(c.vol));
        EXPECT_EQ(Peer::desired_volume(sb), c.remembered);
    }
}

TEST(SpeechFacade, RateAndVolumeAreReplayedWhenSapiComesUp) {
    SpeechRig rig;
    SpeechBackend& sb = rig.build();
    rig.works({"nvda", "sapi"});
    ASSERT_TRUE(sb.init());
    EXPECT_FALSE(sb.set_rate(3));
    EXPECT_FALSE(sb.set_volume(0.8));
    // The getters report the active voice, not the wish: 3 and 80 are remembered, but NVDA is the
    // one in use.
    EXPECT_EQ(sb.rate(), std::nullopt);
    EXPECT_EQ(sb.volume(), std::nullopt);

    Strings seen_active;  // what was active while the voice was adjusted
    rig.sapi().on_adjust = [&] { seen_active.push_back(sb.backend_name()); };
    rig.clear();
    // The key is accepted in capitals and reaches the same output as "sapi".
    ASSERT_TRUE(sb.set_backend("SAPI"));
    // The old output is stopped before the new one is probed, and the rate is replayed before the
    // volume.
    EXPECT_EQ(rig.journal,
              (Strings{"nvda.stop", "sapi.probe", "sapi.set_rate(3)", "sapi.set_volume(80)"}));
    EXPECT_EQ(seen_active, (Strings{"无", "无"}));  // before SAPI became active
    EXPECT_EQ(sb.rate(), 3);
    EXPECT_EQ(sb.volume(), 80);

    // Active SAPI applies at once and reports what the voice says.
    EXPECT_TRUE(sb.set_rate(-2));
    EXPECT_EQ(sb.rate(), -2);
    rig.sapi().accepts = false;
    // A refusal by the voice gives false and volume() stays at its 80, but 30 is remembered and
    // would be used at the next replay.
    EXPECT_FALSE(sb.set_volume(0.3));
    EXPECT_EQ(sb.volume(), 80);
    EXPECT_EQ(Peer::desired_volume(sb), 30);

    // A voice whose rate call raises skips the volume; the probe still counts.
    rig.sapi().set_rate_throws = true;
    rig.clear();
    ASSERT_TRUE(sb.set_backend("sapi"));
    // The replay uses the last rate asked for, -2, not the 3 from the first one. Choosing the
    // output already in use still stops it and probes it again.
    EXPECT_EQ(rig.journal, (Strings{"sapi.stop", "sapi.probe", "sapi.set_rate(-2)"}));
    EXPECT_EQ(sb.backend_name(), "SAPI");
}

TEST(SpeechFacade, ErrorsBecomeValues) {
    // A clock that fails stands for any unexpected error inside an operation.
    struct Case {
        const char* what;
        std::function<void(SpeechRig&)> setup;  // before the clock fails
        std::function<std::string(SpeechBackend&)> act;
        std::string result;
        std::string last_error;
    };
    const std::string clock_error = "std::runtime_error: clock stopped";
    // Each operation has its own failure value, and most put the error in last_error behind a
    // prefix of their own. diagnose() returns the error as its text and available_backends()
    // returns an empty list; both leave last_error untouched.
    const std::vector<Case> cases = {
        {"init", [](SpeechRig&) {},
         [](SpeechBackend& sb) { return std::string(sb.init() ? "T" : "F"); }, "F",
         "初始化异常: " + clock_error},
        {"ready", [](SpeechRig&) {},
         [](SpeechBackend& sb) { return std::string(sb.ready() ? "T" : "F"); }, "F",
         "重试异常: " + clock_error},
        {"speak with a window",
         [](SpeechRig& rig) {
             rig.works({"nvda"});
             // The selection must be done while the clock still runs. Otherwise speak() would fail
             // in the selection and not in the check of its window, which is the step meant here.
             rig.sb->init();
         },
         [](SpeechBackend& sb) { return std::string(sb.speak("x", true, 100) ? "T" : "F"); }, "F",
         "朗读失败: " + clock_error},
        {"set_backend", [](SpeechRig&) {},
         [](SpeechBackend& sb) { return std::string(sb.set_backend("nvda") ? "T" : "F"); }, "F",
         "切换后端失败: " + clock_error},
        {"cycle_backend", [](SpeechRig&) {},
         [](SpeechBackend& sb) { return sb.cycle_backend(false); }, "语音后端：切换失败",
         "切换后端异常: " + clock_error},
        {"diagnose", [](SpeechRig&) {}, [](SpeechBackend& sb) { return sb.diagnose(); },
         "诊断失败: " + clock_error, ""},
        {"available_backends", [](SpeechRig&) {},
         [](SpeechBackend& sb) { return std::to_string(sb.available_backends().size()); }, "0", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SpeechRig rig;
        SpeechBackend& sb = rig.build();
        c.setup(rig);
        rig.clock_fails = true;
        std::string result;
        EXPECT_NO_THROW(result = c.act(sb));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(sb.last_error, c.last_error);
    }
    // A speak with a failing clock keeps its output.
    SpeechRig rig;
    SpeechBackend& sb = rig.build();
    rig.works({"nvda"});
    ASSERT_TRUE(sb.init());
    rig.clock_fails = true;
    EXPECT_FALSE(sb.speak("x", true, 100));
    // An output is given up when it raises itself, not when something around it does, so a clock
    // error costs only this one text.
    EXPECT_FALSE(sb.pending_retry());
}

TEST(SpeechFacade, AnOutputThatRaisesEverywhereNeverStopsTheCaller) {
    SpeechRig rig;
    SpeechBackend& sb = rig.build();
    for (auto& [key, out] : rig.outputs) {
        out->probe_throws = true;
        out->speak_throws = true;
        out->stop_throws = true;
        out->shutdown_throws = true;
        out->describe_throws = true;
    }
    // The whole sequence sits in one block, so an exception that escapes from any of these calls
    // fails the test.
    EXPECT_NO_THROW({
        EXPECT_FALSE(sb.init());
        EXPECT_FALSE(sb.speak("x"));
        sb.stop();
        EXPECT_EQ(sb.cycle_backend(true), "语音后端：自动（Tolk、NVDA、争渡、SAPI 都不可用）");
        EXPECT_FALSE(sb.set_backend("tolk"));
        EXPECT_TRUE(sb.available_backends().empty());
        EXPECT_EQ(sb.diagnose(),
                  "Tolk：std::runtime_error: std::runtime_error: probe boom；"
                  "NVDA：std::runtime_error: std::runtime_error: probe boom；"
                  "争渡：std::runtime_error: std::runtime_error: probe boom；"
                  "SAPI：std::runtime_error: std::runtime_error: probe boom；");
        rig.shutdown();
    });
    // The row of shutdowns reaches its end although the outputs before SAPI raise too.
    EXPECT_EQ(rig.journal.back(), "sapi.shutdown");
}

// The announcement of a cycle is spoken by the output now in use, after the
// switch has let go of the lock.
TEST(SpeechFacade, CycleSpeaksItsSentenceOutsideTheLock) {
    SpeechRig rig;
    SpeechBackend& sb = rig.build();
    rig.works({"tolk", "nvda"});
    ASSERT_TRUE(sb.init());
    bool lock_free = false;
    bool probed_under_lock = false;  // shows that the check can tell
    // The check tries the lock from a second thread, because a try made by the thread that already
    // holds it would prove nothing.
    rig["nvda"].on_speak = [&] { lock_free = Peer::lock_free_elsewhere(sb); };
    rig["nvda"].on_probe = [&] { probed_under_lock = !Peer::lock_free_elsewhere(sb); };
    rig.clear();
    // Tolk is in use, so the cycle moves on to the next output in the order, NVDA, which also
    // speaks the sentence.
    EXPECT_EQ(sb.cycle_backend(), "语音后端：NVDA");
    EXPECT_TRUE(lock_free);
    EXPECT_TRUE(probed_under_lock);
    EXPECT_EQ(rig["nvda"].spoken,
              (std::vector<std::pair<std::string, bool>>{{"语音后端：NVDA", true}}));
    // The pin check and the selection pass both probe NVDA, and both log.
    EXPECT_EQ(rig.log, (Strings{"INFO:语音后端: NVDA", "INFO:语音后端: NVDA"}));
}

}  // namespace
}  // namespace quillbrook
