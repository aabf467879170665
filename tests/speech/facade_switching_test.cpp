// The speech facade's pinning, its cycle ring, the all-output probe with its
// cache, the list of working outputs and the diagnosis line.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "speech/speech_backend.h"
#include "tests/speech/facade_peer.h"
#include "tests/speech/fake_outputs.h"

namespace quillbrook {
namespace {

using testing::SpeechRig;
using Strings = std::vector<std::string>;
using Keys = std::set<std::string>;
using Peer = SpeechBackendTestPeer;

// Reads the pin through the test peer and turns an absent one into "auto", so the tables below can
// hold pinned and automatic states in one string column.
std::string pin_of(const SpeechBackend& sb) {
    const auto force = Peer::force(sb);
    return force ? std::string(*force) : std::string("auto");
}

// Blanks are trimmed and case is ignored before matching. The automatic names must match whole, so
// "automatic" and "自动选择" are invalid, while an output name may sit inside longer text: "SAPI5"
// gives sapi. When two outputs are named, "Tolk (NVDA)" gives tolk and "nvda 或 sapi" gives nvda.
TEST(SpeechSwitching, ParsesOutputNames) {
    struct Case {
        // No name and an empty name differ: nullopt is invalid, while "" or blanks alone mean
        // automatic.
        std::optional<std::string> name;
        std::string key;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "invalid"},
        {"", "auto"},
        {" \t ", "auto"},
        {"  AuTo ", "auto"},
        {"自动", "auto"},
        {"　自动　", "auto"},  // full-width blanks are white space too
        {"自动选择", "invalid"},
        {"automatic", "invalid"},
        {"nvda", "nvda"},
        {"Tolk (NVDA)", "tolk"},
        {"争渡读屏", "zdsr"},
        {"争渡", "zdsr"},
        {"zdsr", "zdsr"},
        {"sapi", "sapi"},
        {"SAPI5", "sapi"},
        {"nvda 或 sapi", "nvda"},
        {"不存在的后端", "invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.value_or("<none>"));
        const std::optional<std::string_view> name =
            c.name ? std::optional<std::string_view>(*c.name) : std::nullopt;
        EXPECT_EQ(SpeechBackend::_parse_backend(name), c.key);
    }
}

// Each row starts from automatic mode with NVDA speaking. An unrecognised name is refused before
// anything is touched, hence the empty journals. A recognised one stops the speaking output first
// and then probes: just the pinned output, or in automatic mode each in turn until one works, so
// "auto" probes Tolk, then NVDA, and goes no further.
TEST(SpeechSwitching, SetBackend) {
    struct Case {
        const char* what;
        Keys works;
        std::optional<std::string> name;
        bool result;
        // The pin is kept even when the result is false: asking for Tolk while only NVDA works
        // leaves the pin on tolk and the active name at 无, with no fallback to NVDA.
        std::string pin_after;
        std::string name_after;
        Strings journal;  // every output call of the switch
        Strings log;
    };
    const std::string unknown = "（可用：自动 / Tolk / NVDA / 争渡 / SAPI）";
    const std::vector<Case> cases = {
        {"an unknown name changes nothing",
         {"nvda"},
         "不存在的后端",
         false,
         "auto",
         "NVDA",
         {},
         {"WARNING:语音后端名认不出来：'不存在的后端'" + unknown}},
        {"no name at all",
         {"nvda"},
         std::nullopt,
         false,
         "auto",
         "NVDA",
         {},
         {"WARNING:语音后端名认不出来：None" + unknown}},
        {"a name with a quote",
         {"nvda"},
         "it's",
         false,
         "auto",
         "NVDA",
         {},
         {"WARNING:语音后端名认不出来：\"it's\"" + unknown}},
        {"SAPI by name",
         {"nvda", "sapi"},
         "SAPI",
         true,
         "sapi",
         "SAPI",
         {"nvda.stop", "sapi.probe"},
         {"INFO:语音后端: SAPI"}},
        {"a pinned output that fails stays pinned",
         {"nvda"},
         "tolk",
         false,
         "tolk",
         "无",
         {"nvda.stop", "tolk.probe"},
         {"WARNING:没有可用的语音后端。逐个结论：Tolk：没有找到；"}},
        {"back to automatic",
         {"nvda"},
         " auto ",
         true,
         "auto",
         "NVDA",
         {"nvda.stop", "tolk.probe", "nvda.probe"},
         {"INFO:语音后端: NVDA"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SpeechRig rig;
        SpeechBackend& sb = rig.build();
        rig.works(c.works);
        ASSERT_TRUE(sb.init());
        // Drops what init() probed and logged, so the expected journal and log hold the switch
        // alone.
        rig.clear();
        const std::optional<std::string_view> name =
            c.name ? std::optional<std::string_view>(*c.name) : std::nullopt;
        EXPECT_EQ(sb.set_backend(name), c.result);
        EXPECT_EQ(pin_of(sb), c.pin_after);
        EXPECT_EQ(sb.backend_name(), c.name_after);
        EXPECT_EQ(rig.journal, c.journal);
        EXPECT_EQ(rig.log, c.log);
    }
}

TEST(SpeechSwitching, AutomaticWithNothingWorkingFailsWithAllFourVerdicts) {
    SpeechRig rig;
    SpeechBackend& sb = rig.build();
    // Leaves a failed pin behind, so the next call has to lift it as well as fail. last_error must
    // then list all four outputs instead of NVDA's verdict alone.
    ASSERT_TRUE(sb.set_backend("nvda") == false);
    EXPECT_FALSE(sb.set_backend("自动"));
    EXPECT_EQ(pin_of(sb), "auto");
    EXPECT_TRUE(sb.pending_retry());
    EXPECT_EQ(sb.last_error, "Tolk：没有找到；NVDA：没有找到；争渡：没有找到；SAPI：没有找到；");
}

TEST(SpeechSwitching, AFailedPinIsRetriedAloneEveryTenSeconds) {
    SpeechRig rig;
    SpeechBackend& sb = rig.build();
    // NVDA works throughout, so a retry that ignored the pin would find it and speak. The failing
    // speak() shows that the pin limits retries too.
    rig.works({"nvda"});
    EXPECT_FALSE(sb.set_backend("Tolk"));
    rig.clear();
    // Ten seconds after the failed switch the retry is already due, and speak() itself triggers
    // it. That retry fails as well, so the wait starts over and the clock has to move again below.
    rig.now += 10.0;
    EXPECT_FALSE(sb.speak("喂"));
    EXPECT_EQ(rig.probed(), (Strings{"tolk"}));
    rig["tolk"].probe_ok = true;
    rig.now += 10.0;
    EXPECT_TRUE(sb.speak("喂"));
    EXPECT_EQ(sb.backend_name(), "Tolk");
}

// The walk of the ring from each kind of starting point, over which outputs
// work: the sentence, where it leaves the pin and the active output, and
// which outputs it probed on the way.
TEST(SpeechSwitching, CycleWalks) {
    // The ring runs Tolk, NVDA, 争渡, SAPI, automatic, and back to Tolk. A walk starts after the pin
    // if there is one, even a failed one, otherwise after the active output, or at Tolk if there
    // is none. From a pin, it settles on automatic when it gets there. From automatic, it passes
    // that slot by, wraps round and tries the active output last.
    struct Case {
        const char* what;
        Keys works_before;
        std::string start;  // "fresh", "init", or a name given to set_backend
        Keys works;         // during the walk
        // The screen reader Tolk reports; it shows up in brackets in Tolk's display name, as in
        // "Tolk (NVDA)".
        std::optional<std::string> reader;
        std::string sentence;
        std::string pin_after;
        std::string name_after;
        // The output the walk settles on appears twice: once for the walk's own check and once for
        // the selection pass after pinning. With NVDA speaking and nothing working, the walk
        // probes zdsr, sapi, tolk, nvda, then the automatic pass probes tolk, nvda, zdsr, sapi,
        // eight in all. Settling on automatic from a pin needs no check, so just the pass probes.
        Strings probed;
    };
    const std::vector<Case> cases = {
        {"automatic with Tolk speaking and NVDA working",
         {"tolk", "nvda"},
         "init",
         {"tolk", "nvda"},
         std::nullopt,
         "语音后端：NVDA",
         "nvda",
         "NVDA",
         {"nvda", "nvda"}},
        {"pinned to NVDA, 争渡 failing, SAPI working",
         {"nvda"},
         "NVDA",
         {"nvda", "sapi"},
         std::nullopt,
         "语音后端：SAPI（已跳过 争渡）",
         "sapi",
         "SAPI",
         {"zdsr", "sapi", "sapi"}},
        {"pinned to SAPI",
         {"sapi"},
         "SAPI",
         {"nvda", "sapi"},
         std::nullopt,
         "语音后端：自动",
         "auto",
         "NVDA",
         {"tolk", "nvda"}},
        {"automatic with NVDA speaking, Tolk working with the reader NVDA",
         {"nvda"},
         "init",
         {"tolk", "nvda"},
         "NVDA",
         "语音后端：Tolk (NVDA)（已跳过 争渡、SAPI）",
         "tolk",
         "Tolk (NVDA)",
         {"zdsr", "sapi", "tolk", "tolk"}},
        {"automatic with SAPI the only working output",
         {"sapi"},
         "init",
         {"sapi"},
         std::nullopt,
         "语音后端：SAPI（已跳过 Tolk、NVDA、争渡）",
         "sapi",
         "SAPI",
         {"tolk", "nvda", "zdsr", "sapi", "sapi"}},
        {"automatic with nothing working",
         {},
         "init",
         {},
         std::nullopt,
         "语音后端：自动（Tolk、NVDA、争渡、SAPI 都不可用）",
         "auto",
         "无",
         {"tolk", "nvda", "zdsr", "sapi", "tolk", "nvda", "zdsr", "sapi"}},
        {"automatic with NVDA speaking, then nothing working",
         {"nvda"},
         "init",
         {},
         std::nullopt,
         "语音后端：自动（争渡、SAPI、Tolk、NVDA 都不可用）",
         "auto",
         "无",
         {"zdsr", "sapi", "tolk", "nvda", "tolk", "nvda", "zdsr", "sapi"}},
        {"pinned to Tolk, nothing else working",
         {"tolk"},
         "Tolk",
         {"tolk"},
         std::nullopt,
         "语音后端：自动（已跳过 NVDA、争渡、SAPI）",
         "auto",
         "Tolk",
         {"nvda", "zdsr", "sapi", "tolk"}},
        {"pinned to a Tolk that never came up",
         {"nvda"},
         "Tolk",
         {"nvda"},
         std::nullopt,
         "语音后端：NVDA",
         "nvda",
         "NVDA",
         {"nvda", "nvda"}},
        {"fresh, nothing probed yet",
         {},
         "fresh",
         {"tolk"},
         std::nullopt,
         "语音后端：Tolk",
         "tolk",
         "Tolk",
         {"tolk", "tolk"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SpeechRig rig;
        SpeechBackend& sb = rig.build();
        rig.works(c.works_before);
        // The results are ignored on purpose, since some rows need a start that fails, such as a
        // pin on a Tolk that doesn't work.
        if (c.start == "init")
            sb.init();
        else if (c.start != "fresh")
            sb.set_backend(c.start);
        // Changed after the start, so an output can be active and yet fail when the walk probes
        // it.
        rig.works(c.works);
        rig.tolk().reader = c.reader;
        rig.clear();
        EXPECT_EQ(sb.cycle_backend(false), c.sentence);
        EXPECT_EQ(pin_of(sb), c.pin_after);
        EXPECT_EQ(sb.backend_name(), c.name_after);
        EXPECT_EQ(rig.probed(), c.probed);
        // announce false speaks nothing, and cycling stops nothing.
        for (const auto& entry : rig.journal) {
            EXPECT_EQ(entry.find(".speak"), std::string::npos) << entry;
            EXPECT_EQ(entry.find(".stop"), std::string::npos) << entry;
        }
    }
}

TEST(SpeechSwitching, ASecondProbeThatFailsIsAnnouncedAsNone) {
    // The pin check succeeds, the selection pass right after it does not.
    SpeechRig rig;
    SpeechBackend& sb = rig.build();
    rig.works({"sapi"});
    // Pins 争渡 though it fails, which makes SAPI the next step of the ring and the first output the
    // walk probes.
    ASSERT_TRUE(sb.set_backend("争渡") == false);
    int sapi_probes = 0;
    // The hook sets the result of the probe it runs in: true for the first, false for every later
    // one. The walk therefore accepts and pins SAPI, and the pass then finds it dead. The pin
    // stays, but the sentence names the active output, which is 无.
    rig.sapi().on_probe = [&] { rig.sapi().probe_ok = ++sapi_probes == 1; };
    EXPECT_EQ(sb.cycle_backend(false), "语音后端：无");
    EXPECT_EQ(pin_of(sb), "sapi");
}

TEST(SpeechSwitching, AnnouncedCycleWithNothingWorkingIsNotHeard) {
    SpeechRig rig;
    SpeechBackend& sb = rig.build();
    rig.clear();
    EXPECT_EQ(sb.cycle_backend(true), "语音后端：自动（Tolk、NVDA、争渡、SAPI 都不可用）");
    // The clock has not moved since the pass failed, so the retry wait is still running when the
    // announcement tries to speak.
    EXPECT_EQ(rig.probes(), 8);  // the walk and the pass; the speak probes nothing
    for (const auto& entry : rig.journal) EXPECT_EQ(entry.find(".speak"), std::string::npos);
}

TEST(SpeechSwitching, ProbeCacheLivesFiveSecondsFromTheEndOfTheLastProbe) {
    SpeechRig rig;
    rig.now = 1024.0;  // binary fractions keep the edges exact
    SpeechBackend& sb = rig.build();
    rig.works({"nvda", "sapi"});
    // The clock moves during the probe, which tells its start from its end. SAPI is probed last,
    // so the first full probe begins at 1024.0 and ends at 1024.5, and the cache's age counts from
    // there.
    rig.sapi().on_probe = [&] { rig.now += 0.5; };  // every full probe ends 0.5 s later
    const Strings both{"NVDA", "SAPI"};
    EXPECT_EQ(sb.available_backends(), both);
    EXPECT_EQ(rig.probes(), 4);

    // A switch neither uses nor clears the cache.
    EXPECT_TRUE(sb.set_backend("nvda"));
    // Five by now: four from the full probe and one for the pinned NVDA. SAPI was not probed
    // again, so the clock still reads 1024.5.
    const int after_switch = rig.probes();

    rig.works({});        // what the cache does not know yet
    rig.now = 1029.4375;  // 4.9375 s after the end of the probe
    EXPECT_EQ(sb.available_backends(), both);
    // The cached verdicts still count NVDA and SAPI as working, so their text comes from their
    // live descriptions, which now read 不可用. Tolk and 争渡 failed in the cached probe and keep its
    // reason.
    EXPECT_EQ(sb.diagnose(), "Tolk：没有找到；NVDA：不可用；争渡：没有找到；SAPI：不可用；");
    EXPECT_EQ(rig.probes(), after_switch);

    // Forced, the probe skips the cache.
    EXPECT_FALSE(Peer::probe_all(sb, true)[1].second.ok);
    EXPECT_EQ(rig.probes(), after_switch + 4);

    rig.works({"tolk"});
    // An age of exactly five seconds is already too old, so four new probes run and Tolk is found.
    rig.now = 1029.9375 + 5.0;  // exactly five seconds after that probe ended
    EXPECT_EQ(sb.available_backends(), (Strings{"Tolk"}));
    EXPECT_EQ(rig.probes(), after_switch + 8);
}

// Names come in the fixed output order. An empty reader counts as none, and the reader matters
// just when Tolk itself works.
TEST(SpeechSwitching, AvailableBackends) {
    struct Case {
        Keys works;
        std::optional<std::string> reader;
        Strings names;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt, {}},
        {{"tolk"}, std::nullopt, {"Tolk"}},
        {{"tolk"}, "", {"Tolk"}},
        {{"tolk", "zdsr", "sapi"}, "NVDA", {"Tolk (NVDA)", "争渡读屏", "SAPI"}},
        {{"nvda"}, "NVDA", {"NVDA"}},
    };
    for (const auto& c : cases) {
        // A new rig for each row, because the clock stands still and a shared facade would answer
        // later rows from its cache.
        SpeechRig rig;
        SpeechBackend& sb = rig.build();
        rig.works(c.works);
        rig.tolk().reader = c.reader;
        EXPECT_EQ(sb.available_backends(), c.names);
        EXPECT_TRUE(sb.pending_retry());  // probing all changes neither pin nor output
    }
}

TEST(SpeechSwitching, DiagnosisLine) {
    SpeechRig rig;
    // Set before build(), so the facade has no SAPI output at all. It is reported as 后端未注册 and
    // adds no probe to the journal.
    rig.unbuildable = {"sapi"};
    SpeechBackend& sb = rig.build();
    rig.works({"tolk", "zdsr"});
    rig.tolk().description = "可用（读屏=NVDA，无点显器）";
    rig["nvda"].probe_why = "NVDA 没有运行";
    // A description that throws must not break the line: a working output then reads plain 可用.
    rig["zdsr"].describe_throws = true;
    EXPECT_EQ(
        sb.diagnose(),
        "Tolk：可用（读屏=NVDA，无点显器）；NVDA：NVDA 没有运行；争渡：可用；SAPI：后端未注册；");
    EXPECT_TRUE(rig.journal.size() == 3);  // three probes; no replay, no speech

    // Descriptions are fresh while the verdicts come from the cache: an empty
    // one reads 可用, and an output that failed since gives its own reason.
    rig.tolk().description = "";
    rig["zdsr"].describe_throws = false;
    rig["nvda"].probe_ok = true;  // not seen: cached
    rig["zdsr"].set_working(false);
    ASSERT_TRUE(sb.set_backend("zdsr") == false);  // ZDSR's own probe now fails
    // Still inside the five seconds, so NVDA keeps its old reason although it would now pass a
    // probe. 争渡 is cached as working, but its description gives the reason left by the failed
    // switch.
    rig.now += 1.0;
    EXPECT_EQ(sb.diagnose(), "Tolk：可用；NVDA：NVDA 没有运行；争渡：没有找到；SAPI：后端未注册；");
}

TEST(SpeechSwitching, DiagnosisAfterShutdownNamesNoOutput) {
    SpeechRig rig;
    SpeechBackend& sb = rig.build();
    rig.works({"nvda"});
    // Fills the cache with NVDA as working, an answer that must not survive the shutdown below.
    sb.diagnose();
    rig.shutdown();
    // Moves the clock by the full cache lifetime, so the old verdicts have expired and the line
    // must come from a facade that no longer has outputs.
    rig.now += SpeechBackend::AVAIL_CACHE;
    EXPECT_EQ(sb.diagnose(),
              "Tolk：后端未注册；NVDA：后端未注册；争渡：后端未注册；SAPI：后端未注册；");
    EXPECT_TRUE(sb.available_backends().empty());
}

}  // namespace
}  // namespace quillbrook
