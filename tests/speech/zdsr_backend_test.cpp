// The ZDSR output through the real loading code, with the fixture library in
// temporary folders named by A11Y_ZDSR_DIR, on a fake monotonic clock. The
// fixture's call log counts every library call, which is how the handshake,
// state and rescan timers are shown to bound them.
#include "speech/outputs/zdsr_backend.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>

#include "platform/win_text.h"
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/clock.h"
#include "platform/registry.h"
#include "speech/outputs/dll_dirs.h"
#include "tests/support/fixture_libs.h"
#include "tests/support/temp_dir.h"

namespace quillbrook {
namespace {

namespace fs = std::filesystem;
using testing::install_fixture;
using testing::ScopedEnv;
using Lines = std::vector<std::string>;

// The fixture is installed under this name, so the search has to find it as it would find the real
// library.
constexpr const char* kDll = "ZDSRAPI_x64.dll";
// The describe() text when the last state is 4; state 3 counts as usable too but has a text of its
// own.
constexpr const char* kIdle = "空闲（可用）";
constexpr const char* kNotRunning = "争渡没有运行，或当前是公益档/未授权（GetSpeakState=2）";

using Outcome = std::pair<bool, std::string>;
// Copies the result into a pair, so EXPECT_EQ compares the flag and the reason together, and a
// first answer can be held against later ones.
Outcome outcome(const ProbeResult& r) {
    return {r.ok, r.why};
}

// Whether the library at `path` is still in the process.
bool in_process(const std::string& path) {
#ifdef _WIN32
    // This lookup adds no reference to the module, so the check cannot keep the library loaded.
    return GetModuleHandleW(win::widen(path).c_str()) != nullptr;
#else
    // RTLD_NOLOAD loads nothing: it yields a handle only if the library is already in the process.
    // That handle does count as a reference, so it is closed again below; otherwise the check
    // itself would keep the library in and later checks would go wrong.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
#endif
}

// Member order matters here: each initializer uses members above it, and the output comes last so
// that it is destroyed first, while its log, clock, environment and folder still exist.
class ZdsrOutput : public ::testing::Test {
  protected:
    // Runs before any member is destroyed, so the library is released while the temporary folder
    // holding its file is still there.
    ~ZdsrOutput() override { zdsr.shutdown(); }

    // A folder under the test's own, created.
    std::string dir(const std::string& name) {
        // An existing folder is no error, so tests also call dir() again just to get the path of a
        // folder they made earlier.
        fs::create_directories(tmp.path() / name);
        return (tmp.path() / name).string();
    }
    // The fixture (of a variant) in a folder; its path.
    std::string install(const std::string& folder, const char* variant = "zdsr") {
        return install_fixture(variant, kDll, dir(folder)).string();
    }
    // The value may name several folders separated by ";", searched in that order.
    void pin(const std::string& value) { setenv("A11Y_ZDSR_DIR", value.c_str(), 1); }
    // The fixture obeys a change made after it was loaded: tests call this after up() and the next
    // library call already answers differently.
    void control(const char* name, const char* value) { setenv(name, value, 1); }

    // Brings the output up from the fixture in folder "up"; returns the library path.
    std::string up() {
        // The probe here loads the library, shakes hands and asks the state, all at the clock's
        // current time. The call log is then cleared, so a test sees just its own calls, while the
        // five-second timers already run from this moment.
        const std::string path = install("up");
        pin(dir("up"));
        EXPECT_EQ(zdsr.probe().why, "");
        EXPECT_TRUE(zdsr.ok());
        forget_calls();
        return path;
    }

    // Returns the logged calls in order. Before the first call the file does not exist, which the
    // tests read as no calls.
    Lines calls() const {
        Lines lines = testing::read_lines(calls_file);
        // Cuts at the first space only, so the spaces between arguments stay. For a line without a
        // space, npos + 1 wraps to 0 and the whole line is kept.
        for (auto& line : lines) line = line.substr(line.find(' ') + 1);  // the library's name
        return lines;
    }
    // The "(" is part of the match, so a longer export name that starts the same way is not
    // counted.
    int count(const std::string& export_name) const {
        const Lines lines = calls();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
            return l.starts_with(export_name + "(");
        }));
    }
    // Removing a file that is not there is no error, so this may be called before anything was
    // logged.
    void forget_calls() { fs::remove(calls_file); }

    testing::TempDir tmp;
    // Built from tmp, which must therefore stay declared above it; calls_env in turn needs this
    // path.
    fs::path calls_file = tmp.path() / "calls.log";
    ScopedEnv calls_env{"QB_FIXTURE_CALL_LOG", calls_file.c_str()};
    ScopedEnv init_env{"QB_FIXTURE_ZDSR_INIT", nullptr};
    ScopedEnv state_env{"QB_FIXTURE_ZDSR_STATE", nullptr};
    ScopedEnv speak_env{"QB_FIXTURE_ZDSR_SPEAK", nullptr};
    ScopedEnv pin_env{"A11Y_ZDSR_DIR", nullptr};
    // Time stands still at 1000 until a test changes clock.now, so the exact boundaries of the
    // timers can be tested.
    clock::ScopedFakeMonotonicClock clock{1000.0};
    // The output's log callback writes here through the captured this, so the list must outlive
    // zdsr.
    Lines logged;
    ZdsrBackend zdsr{
        LogAdapter(LogCallable([this](const std::string& m) { logged.push_back(m); }))};
};

// ---- finding and loading ----

TEST_F(ZdsrOutput, NothingFoundListsTheFoldersSearched) {
    const std::string a = dir("a");
    const std::string b = dir("b");
    // Folder b thus has an entry of the right name that is no file; it must be passed over without
    // leaving an attempt in the message.
    fs::create_directories(tmp.path() / "b" / kDll);  // a folder under the library's name
    pin(a + ";" + b);
    // The folder given as argument shows up neither in the reason nor in the candidates, because
    // the variable is set and takes its place.
    const ProbeResult result = zdsr.probe({"/ignored"});
    const std::string not_found = "没有找到可用的 ZDSRAPI_x64.dll（找过：" + a + "；" + b + "）";
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.why, not_found);
    EXPECT_EQ(zdsr.last_error(), not_found);
    EXPECT_EQ(zdsr.describe(), not_found);
    EXPECT_EQ(zdsr.candidates(), (Lines{a, b}));
    EXPECT_FALSE(zdsr.library());
    EXPECT_FALSE(zdsr._fns);

    // Nothing to search at all: the list part is empty.
    pin(";");
    // Without this step the probe would still be inside the rescan wait and would not read the new
    // value.
    clock.now += ZDSR_RESCAN;
    EXPECT_EQ(zdsr.probe().why, "没有找到可用的 ZDSRAPI_x64.dll（找过：）");
    // A list that is empty, as opposed to no list: a scan was made, and the empty parts around ";"
    // were dropped.
    EXPECT_EQ(zdsr.candidates(), Lines{});
    EXPECT_TRUE(logged.empty());
    EXPECT_FALSE(zdsr.ok());
}

// Covers three ways for a candidate to fail: a file that does not load, a library lacking an
// export, and a path the loader refuses. Each is named in the reason, in search order, and none
// stops the scan.
TEST_F(ZdsrOutput, EveryUnusableFileLeavesAnAttempt) {
    const std::string junk = dir("junk");
    testing::write_not_a_library(tmp.path() / "junk" / kDll);
    const std::string incomplete = install("incomplete", "zdsr-no-stop");
    install("rel");
    // Makes "rel" lead to a real, complete fixture, so its refusal comes from the path being
    // relative and not from a missing file.
    const testing::ScopedChdir cwd(tmp.path());
    // The incomplete folder twice: two attempts. A relative folder cannot be
    // handed to the loader at all.
    pin(junk + ";" + dir("incomplete") + ";" + dir("incomplete") + ";rel");
    const std::string rel = std::string("rel") + testing::kDirSep + "ZDSRAPI_x64.dll";
    EXPECT_EQ(zdsr.probe().why,
              "没有找到可用的 ZDSRAPI_x64.dll（找过：" + junk + testing::kDirSep +
                  "ZDSRAPI_x64.dll(LoadLibrary 失败 193)；" + incomplete + "(缺导出)；" +
                  incomplete + "(缺导出)；" + rel +
                  "(加载异常 std::invalid_argument: not a full library path: " + rel + ")）");
    // Loaded twice during the scan and released both times; one forgotten release would keep it in
    // the process.
    EXPECT_FALSE(in_process(incomplete));
    EXPECT_FALSE(zdsr.library());
    EXPECT_FALSE(zdsr._fns);
    // No handshake is tried with a library whose exports are not complete.
    EXPECT_TRUE(calls().empty());
}

TEST_F(ZdsrOutput, AMissingExportFreesTheModuleAndTheNextCandidateLoads) {
    const std::string incomplete = install("incomplete", "zdsr-no-stop");
    const std::string good = install("good");
    pin(dir("incomplete") + ";" + dir("good"));

    EXPECT_EQ(zdsr.probe().ok, true);
    EXPECT_FALSE(in_process(incomplete));
    EXPECT_TRUE(in_process(good));
    EXPECT_EQ(zdsr.library(), good);
    EXPECT_EQ(zdsr.loaded_from, good);
    ASSERT_TRUE(zdsr._fns);
    // InitTTS, GetSpeakState, Speak and StopSpeak.
    EXPECT_EQ(zdsr._fns->size(), 4u);
    EXPECT_EQ(logged, Lines{"争渡 ZDSRAPI 已加载: " + good});
    // One handshake with 0, NULL and 0, one state query.
    EXPECT_EQ(calls(), (Lines{"InitTTS(0, NULL, 0)", "GetSpeakState()"}));
    EXPECT_TRUE(zdsr.ok());
    EXPECT_TRUE(zdsr.available);
    EXPECT_EQ(zdsr.state, 4);
    EXPECT_EQ(zdsr.last_error(), "");
    EXPECT_EQ(zdsr.describe(), "可用（" + dir("good") + "，" + kIdle + "）");

    zdsr.shutdown();
    EXPECT_FALSE(in_process(good));
    EXPECT_FALSE(zdsr.ok());
    EXPECT_FALSE(zdsr.available);
    EXPECT_FALSE(zdsr._fns);
    // Shutdown drops the functions and both flags but leaves the path and the last state readable,
    // so neither of these tells whether a library is loaded.
    EXPECT_EQ(zdsr.loaded_from, good);
    EXPECT_EQ(zdsr.state, 4);
    EXPECT_EQ(zdsr.describe(), "不可用");
}

TEST_F(ZdsrOutput, TheScanIsBoundedByTheRescanTimer) {
    // Stands in for the system's registry and counts its calls, which makes a scan visible even
    // when its result is unchanged.
    auto reg = std::make_shared<registry::MemoryRegistry>();
    registry::set_reader(reg);
    const std::string installed = dir("Zhengdu");
    reg->set(registry::Root::local_machine, registry::MemoryRegistry::View::bits64,
             "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZDSR", "DisplayName",
             registry::Value::text("争渡读屏"));
    // Stored with a trailing slash, which the candidate expected below no longer has.
    reg->set(registry::Root::local_machine, registry::MemoryRegistry::View::bits64,
             "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZDSR", "InstallLocation",
             registry::Value::text(installed + "/"));
    // With both variables unset, the candidates come down to the registry's folder and the
    // program's own, whatever the machine has installed.
    const ScopedEnv x86("ProgramFiles(x86)", nullptr);
    const ScopedEnv programs("ProgramFiles", nullptr);

    const Outcome first = outcome(zdsr.probe());
    // One scan's cost is measured, not written down as a number, so the test holds however many
    // views and keys a scan reads.
    const int per_scan = reg->calls().total();
    EXPECT_GT(per_scan, 0);
    ASSERT_TRUE(zdsr.candidates());
    EXPECT_EQ(zdsr.candidates()->front(), installed);
    EXPECT_EQ(first.second,
              "没有找到可用的 ZDSRAPI_x64.dll（找过：" + installed + "；" + *_exe_dir() + "）");

    // The library appears, but no scan is made before 20 seconds have passed.
    const std::string path = install("Zhengdu");
    // The scan was made at 1000. Ages of 10 and 19.9 seconds repeat the old answer although the
    // file now exists; at 1020 the age is exactly 20 and the scan is due.
    for (double at : {1010.0, 1019.9}) {
        clock.now = at;
        EXPECT_EQ(outcome(zdsr.probe()), first) << at;
    }
    EXPECT_EQ(reg->calls().total(), per_scan);
    EXPECT_TRUE(calls().empty());

    clock.now = 1020.0;
    EXPECT_TRUE(zdsr.probe().ok);
    EXPECT_EQ(reg->calls().total(), 2 * per_scan);
    EXPECT_EQ(zdsr.loaded_from, path);

    // Loaded, the output never goes back to the registry.
    clock.now = 1100.0;
    // The rescan time is long past, yet the count stays at two scans, because a loaded library
    // needs no search.
    EXPECT_TRUE(zdsr.probe().ok);
    EXPECT_EQ(reg->calls().total(), 2 * per_scan);
    EXPECT_EQ(reg->open_keys(), 0u);
    // The reader is shared by the whole process, so the in-memory one is taken out before other
    // tests run.
    registry::set_reader(nullptr);
}

// ---- handshake, state and speaking ----

TEST_F(ZdsrOutput, AProbeWhileUpOnlyAsksTheState) {
    up();
    // The state answer is one second old, fresh enough for speak to reuse, but a probe asks again
    // regardless.
    clock.now += 1.0;
    EXPECT_EQ(outcome(zdsr.probe()), (Outcome{true, ""}));
    EXPECT_EQ(calls(), Lines{"GetSpeakState()"});
}

TEST_F(ZdsrOutput, AFailedHandshakeIsRetriedOnlyFiveSecondsLater) {
    install("lib");
    pin(dir("lib"));
    const struct {
        const char* result;
        const char* why;
    } refusals[] = {{"1", "InitTTS 返回 1（版本不匹配）"}, {"7", "InitTTS 返回 7"}};
    // Each round moves the clock by 2 and then 3 seconds, so the handshakes fall at 1000, 1005 and
    // 1010, each just as the wait ends. A changed step would make the next round see the old
    // refusal.
    for (const auto& refusal : refusals) {
        control("QB_FIXTURE_ZDSR_INIT", refusal.result);
        forget_calls();
        EXPECT_EQ(outcome(zdsr.probe()), (Outcome{false, refusal.why}));
        EXPECT_EQ(calls(), Lines{"InitTTS(0, NULL, 0)"});
        // After a refused handshake the state is not asked, so it stays at its unknown value.
        EXPECT_EQ(zdsr.state, -1);
        // Two seconds later: the same reason, no call, and nothing spoken.
        clock.now += 2.0;
        EXPECT_EQ(outcome(zdsr.probe()), (Outcome{false, refusal.why}));
        EXPECT_FALSE(zdsr.speak("你好", false));
        EXPECT_EQ(zdsr.last_error(), refusal.why);
        EXPECT_EQ(count("InitTTS"), 1);
        EXPECT_FALSE(zdsr.ok());
        clock.now += 3.0;  // five seconds after the attempt
    }
    control("QB_FIXTURE_ZDSR_INIT", "0");
    forget_calls();
    EXPECT_TRUE(zdsr.probe().ok);
    EXPECT_EQ(calls(), (Lines{"InitTTS(0, NULL, 0)", "GetSpeakState()"}));
    EXPECT_EQ(count("InitTTS"), 1);
}

TEST_F(ZdsrOutput, AnUnusableStateRefusesSpeechAndAsksForANewHandshake) {
    install("lib");
    pin(dir("lib"));
    control("QB_FIXTURE_ZDSR_STATE", "2");
    EXPECT_EQ(outcome(zdsr.probe()), (Outcome{false, kNotRunning}));
    // The handshake succeeded here; it is the state alone that keeps the output down.
    EXPECT_FALSE(zdsr.ok());
    EXPECT_FALSE(zdsr.available);
    EXPECT_EQ(zdsr.state, 2);
    EXPECT_TRUE(zdsr.library());  // the library stays loaded
    EXPECT_EQ(zdsr.describe(), std::string(kNotRunning) + "（DLL=" + dir("lib") + "）");
    forget_calls();

    // Within five seconds nothing reaches the library.
    clock.now += 4.9;
    EXPECT_FALSE(zdsr.speak("你好", true));
    EXPECT_EQ(outcome(zdsr.probe()), (Outcome{false, kNotRunning}));
    EXPECT_EQ(zdsr.last_error(), kNotRunning);
    EXPECT_TRUE(calls().empty());

    // The reader is back: the channel is opened again before speaking.
    control("QB_FIXTURE_ZDSR_STATE", "4");
    clock.now += 0.1;
    // Speak renews the handshake by itself once the wait is over, and sends the text only after a
    // usable state.
    EXPECT_TRUE(zdsr.speak("你好", true));
    EXPECT_EQ(calls(), (Lines{"InitTTS(0, NULL, 0)", "GetSpeakState()", "Speak(\"你好\", 1)"}));
    EXPECT_FALSE(zdsr.ok());  // only a probe brings the output up
    EXPECT_TRUE(zdsr.probe().ok);
}

TEST_F(ZdsrOutput, AFreshStateAnswerIsReusedForFiveSeconds) {
    up();  // the probe asked the state at 1000
    for (double at : {1000.0, 1002.0, 1004.9}) {
        // The answer from 1000 serves ages 0, 2 and 4.9. At 1005 it is exactly five seconds old
        // and asked anew, and that answer then covers 1009.9. The comparison in the call makes
        // just the middle speak an interrupting one.
        clock.now = at;
        EXPECT_TRUE(zdsr.speak("一", at == 1002.0));
    }
    EXPECT_EQ(calls(), (Lines{"Speak(\"一\", 0)", "Speak(\"一\", 1)", "Speak(\"一\", 0)"}));
    forget_calls();
    clock.now = 1005.0;
    EXPECT_TRUE(zdsr.speak("二", false));
    clock.now = 1009.9;
    EXPECT_TRUE(zdsr.speak("三", false));
    EXPECT_EQ(calls(), (Lines{"GetSpeakState()", "Speak(\"二\", 0)", "Speak(\"三\", 0)"}));
}

TEST_F(ZdsrOutput, AFailedSpeakNamesItsCodeAndRefreshesTheState) {
    up();
    control("QB_FIXTURE_ZDSR_SPEAK", "8");
    EXPECT_FALSE(zdsr.speak("喂", false));
    EXPECT_EQ(zdsr.last_error(), "Speak 返回 8：命令没有成功送达");
    // The state was still fresh, but a failed Speak puts it in doubt, so it is asked at once.
    EXPECT_EQ(calls(), (Lines{"Speak(\"喂\", 0)", "GetSpeakState()"}));
    EXPECT_TRUE(zdsr.ok());
    EXPECT_TRUE(zdsr.available);
    // The state came back idle, so the description reports a usable output even though
    // last_error() still holds the failed speak.
    EXPECT_EQ(zdsr.describe(), "可用（" + dir("up") + "，" + kIdle + "）");
}

TEST_F(ZdsrOutput, AReaderThatGoesDownMidGameComesBackByItself) {
    up();
    control("QB_FIXTURE_ZDSR_STATE", "2");
    control("QB_FIXTURE_ZDSR_SPEAK", "2");
    clock.now += 1.0;
    // At 1001 the idle answer from 1000 is still trusted, so the text does reach the library, and
    // its refusal is what reveals that the reader is gone.
    EXPECT_FALSE(zdsr.speak("一", false));
    const std::string down = "Speak 返回 2：争渡没有运行，或未授权";
    EXPECT_EQ(zdsr.last_error(), down);
    EXPECT_EQ(calls(), (Lines{"Speak(\"一\", 0)", "GetSpeakState()"}));
    EXPECT_EQ(zdsr.state, 2);
    EXPECT_FALSE(zdsr.available);
    EXPECT_TRUE(zdsr.ok());  // speak never clears it: the facade keeps this output
    EXPECT_EQ(zdsr.describe(), down + "（DLL=" + dir("up") + "）");

    forget_calls();
    // Now 1005: five seconds after the handshake but four after the failure. No call is made, so
    // the wait runs from the failure.
    clock.now += 4.0;
    EXPECT_FALSE(zdsr.speak("二", false));
    EXPECT_TRUE(calls().empty());

    control("QB_FIXTURE_ZDSR_STATE", "3");
    control("QB_FIXTURE_ZDSR_SPEAK", "0");
    // At 1006 the wait is over, and a single speak does it all: handshake, state, text.
    clock.now += 1.0;
    EXPECT_TRUE(zdsr.speak("三", false));
    EXPECT_EQ(calls(), (Lines{"InitTTS(0, NULL, 0)", "GetSpeakState()", "Speak(\"三\", 0)"}));
    EXPECT_EQ(zdsr.describe(), "可用（" + dir("up") + "，正在朗读（可用））");
}

TEST_F(ZdsrOutput, AnUnknownStateTimesTheHandshakeFromAFreshReading) {
    up();
    // The state query itself takes three seconds.
    const ZdsrFunction query = zdsr._fns->at("GetSpeakState");
    zdsr._fns->insert_or_assign("GetSpeakState",
                                ZdsrFunction::query("GetSpeakState", [this, query] {
                                    const int st = query();
                                    clock.now += 3.0;
                                    return st;
                                }));
    control("QB_FIXTURE_ZDSR_STATE", "5");
    EXPECT_EQ(outcome(zdsr.probe()), (Outcome{false, "GetSpeakState 返回未知值 5"}));
    EXPECT_EQ(zdsr.state, 5);
    EXPECT_EQ(clock.now, 1003.0);
    EXPECT_EQ(zdsr.describe(), "GetSpeakState 返回未知值 5（DLL=" + dir("up") + "）");
    forget_calls();

    // Five seconds from the end of the query, not from its start.
    control("QB_FIXTURE_ZDSR_STATE", "4");
    // The query ran from 1000 to 1003. Timed from its start, the handshake would have been due at
    // 1005; timed from its end, it is due at 1008, so 1007.9 must still refuse.
    clock.now = 1007.9;
    EXPECT_FALSE(zdsr.probe().ok);
    EXPECT_TRUE(calls().empty());
    clock.now = 1008.0;
    EXPECT_TRUE(zdsr.probe().ok);
    EXPECT_EQ(calls(), (Lines{"InitTTS(0, NULL, 0)", "GetSpeakState()"}));
}

TEST_F(ZdsrOutput, CallsThatRaiseBecomeReasons) {
    up();
    // A copy serves twice: to put the real functions back, and to call them after shutdown has
    // dropped the output's own.
    const ZdsrFunctions bound = *zdsr._fns;
    auto& fns = *zdsr._fns;
    fns.insert_or_assign("GetSpeakState", ZdsrFunction::query("GetSpeakState", []() -> int {
                             throw std::runtime_error("no answer");
                         }));
    EXPECT_EQ(outcome(zdsr.probe()),
              (Outcome{false, "GetSpeakState 异常: std::runtime_error: no answer"}));
    // An exception withdraws availability but gives no new state, so the last one, 4, stays; ok()
    // also survives a failed probe.
    EXPECT_FALSE(zdsr.available);
    EXPECT_EQ(zdsr.state, 4);
    EXPECT_TRUE(zdsr.ok());

    // Text the library cannot take never reaches it.
    fns.insert_or_assign("GetSpeakState", bound.at("GetSpeakState"));
    EXPECT_TRUE(zdsr.probe().ok);
    forget_calls();
    // Bytes that are no UTF-8, and a text with a NUL inside. The explicit length 3 matters:
    // without it the string would end at the NUL and be a valid "a".
    for (const std::string& bad : {std::string("\xff\xfe"), std::string("a\0b", 3)}) {
        EXPECT_FALSE(zdsr.speak(bad, false));
        EXPECT_TRUE(
            zdsr.last_error().starts_with("争渡 Speak 异常: quillbrook::text::EncodingError"))
            << zdsr.last_error();
    }
    fns.insert_or_assign("Speak", ZdsrFunction::speak("Speak", [](const char16_t*, int) -> int {
                             throw std::runtime_error("crashed");
                         }));
    EXPECT_FALSE(zdsr.speak("好", false));
    EXPECT_EQ(zdsr.last_error(), "争渡 Speak 异常: std::runtime_error: crashed");
    fns.insert_or_assign("StopSpeak",
                         ZdsrFunction::action("StopSpeak", [] { throw std::runtime_error("x"); }));
    // stop() has no result to report, so the exception must end inside it; one that escaped would
    // fail the test.
    zdsr.stop();
    // Also shows that a Speak that raises is not followed by a state query, unlike one that
    // returns an error code: the real GetSpeakState is bound here and would have been logged.
    EXPECT_TRUE(calls().empty());

    // A handshake that raises waits like one that fails.
    fns.insert_or_assign("InitTTS",
                         ZdsrFunction::init("InitTTS", [](int, const char16_t*, int) -> int {
                             throw std::runtime_error("refused");
                         }));
    control("QB_FIXTURE_ZDSR_STATE", "9");
    fns.insert_or_assign("GetSpeakState", bound.at("GetSpeakState"));
    // The raising InitTTS is already in place, but its message does not appear yet: no handshake
    // is made at 1000. Five seconds later it is due, and the exception becomes the reason.
    EXPECT_EQ(zdsr.probe().why, "独立通道尚未就绪");
    clock.now += 5.0;
    EXPECT_EQ(zdsr.probe().why, "InitTTS 异常: std::runtime_error: refused");
    EXPECT_TRUE(zdsr.ok());

    // Functions kept past shutdown raise instead of calling into a freed library.
    zdsr.shutdown();
    // The copies outlive the library, so each call has to notice that it is gone before jumping
    // into it.
    EXPECT_THROW(bound.at("GetSpeakState")(), std::runtime_error);
    EXPECT_THROW(bound.at("Speak")("x", 0), std::runtime_error);
    // Arguments of another export are refused.
    EXPECT_THROW(bound.at("Speak")(), std::invalid_argument);
}

// The same single log line before and after the second shutdown proves that the first and last
// stop() make no call.
TEST_F(ZdsrOutput, StopReachesTheLibraryOnlyWhileLoaded) {
    zdsr.stop();
    up();
    zdsr.stop();
    EXPECT_EQ(calls(), Lines{"StopSpeak()"});
    EXPECT_TRUE(zdsr.ok());
    zdsr.shutdown();
    zdsr.stop();
    EXPECT_EQ(calls(), Lines{"StopSpeak()"});
}

TEST_F(ZdsrOutput, BeforeAnyProbeAndAfterShutdown) {
    // Speaking does not start a search; loading is left to probe().
    EXPECT_FALSE(zdsr.speak("你好", false));
    EXPECT_EQ(zdsr.last_error(), "争渡 DLL 未加载");
    zdsr.shutdown();
    zdsr.shutdown();
    EXPECT_FALSE(zdsr.ok());
    EXPECT_EQ(zdsr.describe(), "争渡 DLL 未加载");
    EXPECT_EQ(zdsr.state, -1);
    EXPECT_EQ(zdsr.loaded_from, "");

    const std::string path = up();
    zdsr.shutdown();
    zdsr.shutdown();
    EXPECT_EQ(zdsr.describe(), "不可用");
    // Within 20 seconds of the scan that loaded it, no new scan.
    clock.now += 19.0;
    EXPECT_EQ(outcome(zdsr.probe()), (Outcome{false, "争渡 DLL 未加载（等待重扫）"}));
    EXPECT_FALSE(zdsr.speak("你好", false));
    // The speak in between left a reason of its own, and the probe repeats that one instead of the
    // text about waiting.
    EXPECT_EQ(outcome(zdsr.probe()), (Outcome{false, "争渡 DLL 未加载"}));
    EXPECT_TRUE(calls().empty());
    EXPECT_FALSE(in_process(path));

    // Loaded again, it starts afresh: no state known, a new handshake.
    EXPECT_EQ(zdsr.state, 4);
    control("QB_FIXTURE_ZDSR_INIT", "1");
    // At 1020 the rescan is due and the library loads again. The refused handshake then leaves the
    // state at -1 and not at the old 4, so the reset belongs to loading, not to shutdown.
    clock.now += 1.0;
    EXPECT_EQ(outcome(zdsr.probe()), (Outcome{false, "InitTTS 返回 1（版本不匹配）"}));
    EXPECT_EQ(zdsr.state, -1);
    // One message for each of the two loads; the refused handshake adds none.
    EXPECT_EQ(logged.size(), 2u);
    EXPECT_EQ(calls(), Lines{"InitTTS(0, NULL, 0)"});
}

}  // namespace
}  // namespace quillbrook
