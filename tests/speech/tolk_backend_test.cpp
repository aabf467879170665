// The Tolk output through the real loading code, with fixture libraries in
// temporary folders. Each case runs in a process of its own: a Tolk.dll once
// loaded answers every later bare-name load in that process.
#include "speech/outputs/tolk_backend.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "speech/outputs/dll_dirs.h"
#include "tests/support/fixture_libs.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace quillbrook {
namespace {

namespace fs = std::filesystem;
using testing::in_fresh_process;
using testing::install_fixture;
using testing::ScopedEnv;
using Lines = std::vector<std::string>;

// Shared ground for the cases: the fixture libraries are steered by environment variables and
// write what was called and spoken to two log files, which the cases read back. Member order
// matters: the folder must exist before the log paths are built from it, and the paths before the
// variables that carry them. Destruction runs the other way, so the backend goes first and the
// folder last.
class TolkOutput : public ::testing::Test {
  protected:
    testing::TempDir tmp;
    fs::path calls_file = tmp.path() / "calls.log";
    fs::path speech_file = tmp.path() / "speech.log";
    ScopedEnv calls_env{"QB_FIXTURE_CALL_LOG", calls_file.c_str()};
    ScopedEnv speech_env{"QB_FIXTURE_TOLK_SPEECH_LOG", speech_file.c_str()};
    // Null, not "": an empty reader name is a case of its own in ReportsTheScreenReaderAndBraille,
    // where the backend keeps it as an empty string instead of nullopt.
    ScopedEnv reader_env{"QB_FIXTURE_TOLK_READER", nullptr};
    TolkBackend tolk{LogAdapter()};

    // Both creates and names the folder. Repeated calls with one name are harmless, since
    // create_directories accepts a folder that is already there.
    std::string dir(const std::string& name) {
        fs::create_directories(tmp.path() / name);
        return (tmp.path() / name).string();
    }
    // A folder holding the fixture Tolk (of a variant) and nothing else.
    std::vector<std::string> tolk_dirs(const char* variant = "tolk") {
        // Whatever the variant, the copy is named Tolk.dll, because that is the name the probe
        // looks for.
        install_fixture(variant, "Tolk.dll", dir("readers"));
        return {dir("readers")};
    }
    Lines calls() const { return testing::read_lines(calls_file); }
    // Removing a log that was never written is no error, and a missing log reads back as no lines,
    // so cases can compare with an empty Lines after this.
    void forget_calls() const { fs::remove(calls_file); }
};

TEST_F(TolkOutput, NotFoundNamesEveryFolderSearched) {
    in_fresh_process([&] {
        // With no folders the message says （无） in place of a list. Nothing has loaded a Tolk.dll
        // in this process yet, so the bare name finds nothing either; after an earlier load the
        // same call succeeds, as in StopShutdownAndSpeakingAfterwards.
        EXPECT_EQ(tolk.probe({}).why, "找不到 Tolk.dll（已查：（无））");
        const std::string a = dir("a");
        const std::string b = dir("b");
        // Only a file counts as a find: b holds an entry with the right name but is still reported
        // as searched without success.
        fs::create_directories(tmp.path() / "b" / "Tolk.dll");  // a folder of that name
        const ProbeResult result = tolk.probe({a, b});
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.why, "找不到 Tolk.dll（已查：" + a + "、" + b + "）");
        EXPECT_EQ(tolk.last_error(), result.why);
        EXPECT_EQ(tolk.describe(), result.why);
        EXPECT_FALSE(tolk.ok());
        EXPECT_FALSE(tolk._lib);
    });
}

TEST_F(TolkOutput, NeverProbedDescribesAsUnavailable) {
    EXPECT_EQ(tolk.describe(), "不可用");
    EXPECT_FALSE(tolk.ok());
    // With no library loaded both calls must be harmless, so callers need not check the state
    // before stopping or shutting down.
    EXPECT_NO_THROW(tolk.shutdown());
    EXPECT_NO_THROW(tolk.stop());
    EXPECT_FALSE(tolk.ok());
}

TEST_F(TolkOutput, FromTheListAfterTheNvdaClientIsPreloaded) {
    const struct {
        const char* what;
        bool with_64;
        bool broken_64;
        bool with_32;
        const char* expected;  // the client Tolk finds in the process
    } cases[] = {
        {"both clients", true, false, true, "nvdaControllerClient64.dll"},
        {"only the 32-bit client", false, false, true, "nvdaControllerClient.dll"},
        {"64-bit client unloadable", true, true, true, "nvdaControllerClient.dll"},
        {"no client", false, false, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir case_dir;
        // Clients and Tolk sit in separate folders, so a client is found only if the whole list is
        // searched for it, not just the folder that holds Tolk.dll.
        const fs::path clients = case_dir.path() / "clients";
        const fs::path readers = case_dir.path() / "readers" / "dll";
        fs::create_directories(clients);
        // An unloadable 64-bit file must not end the search. In the third case the backend passes
        // over it and the 32-bit client is the one Tolk finds.
        if (c.with_64 && c.broken_64) {
            testing::write_not_a_library(clients / "nvdaControllerClient64.dll");
        } else if (c.with_64) {
            install_fixture("nvda", "nvdaControllerClient64.dll", clients);
        }
        if (c.with_32) install_fixture("nvda", "nvdaControllerClient.dll", clients);
        const fs::path tolk_file = install_fixture("tolk", "Tolk.dll", readers);
        in_fresh_process([&] {
            // The call log belongs to the fixture and outlives each turn of the loop; without this
            // the second case would also read the first one's six lines.
            forget_calls();
            TolkBackend output{LogAdapter()};
            // An empty list gives nothing to load, and the false result is not an error: the probe
            // below still succeeds.
            EXPECT_EQ(output._preload_nvda_client({}), false);
            const ProbeResult result = output.probe({clients.string(), readers.string()});
            EXPECT_TRUE(result.ok);
            EXPECT_EQ(result.why, "");
            EXPECT_EQ(output.dll_path, tolk_file.string());
            const std::string nvda =
                c.expected ? (clients / c.expected).string() : std::string("none");
            // The order is part of the check. SAPI is allowed before Tolk_Load(), and the client
            // must already be in the process when Tolk_Load() runs, which is why that line carries
            // its path. The state queries come after.
            EXPECT_EQ(calls(),
                      (Lines{"Tolk.dll Tolk_TrySAPI(1)", "Tolk.dll Tolk_Load() nvda=" + nvda,
                             "Tolk.dll Tolk_IsLoaded()", "Tolk.dll Tolk_DetectScreenReader()",
                             "Tolk.dll Tolk_HasBraille()", "Tolk.dll Tolk_HasSpeech()"}));
            // Speaking only through SAPI: no reader named.
            EXPECT_EQ(output.reader, std::nullopt);
            EXPECT_FALSE(output.has_braille);
            EXPECT_EQ(output.describe(), "可用（读屏=SAPI 兜底，无点显器）");
        });
    }
}

TEST_F(TolkOutput, ReportsTheScreenReaderAndBraille) {
    const auto dirs = tolk_dirs();
    const struct {
        const char* reader;
        const char* braille;
        const char* described;
    } cases[] = {
        {"NVDA", "1", "可用（读屏=NVDA，支持盲文）"},
        {"争渡读屏", "0", "可用（读屏=争渡读屏，无点显器）"},
#ifndef _WIN32  // Windows keeps no empty environment variable to hand the fixture ""
        {"", "0", "可用（读屏=SAPI 兜底，无点显器）"},
#endif
    };
    // Each reader needs a new process: a backend that is already up answers a probe without asking
    // the library, so the previous reader would stay in place.
    for (const auto& c : cases) {
        const ScopedEnv reader("QB_FIXTURE_TOLK_READER", c.reader);
        const ScopedEnv braille("QB_FIXTURE_TOLK_BRAILLE", c.braille);
        in_fresh_process([&] {
            EXPECT_TRUE(tolk.probe(dirs).ok);
            // An empty name is stored as an empty string, not nullopt, though describe() words
            // both as the SAPI fallback.
            EXPECT_EQ(tolk.reader, std::optional<std::string>(c.reader));
            EXPECT_EQ(tolk.has_braille, std::string(c.braille) == "1");
            EXPECT_EQ(tolk.describe(), c.described);
        });
    }
}

TEST_F(TolkOutput, LoadedButNotReady) {
    const auto dirs = tolk_dirs();
    in_fresh_process([&] {
        {
            const ScopedEnv loaded("QB_FIXTURE_TOLK_LOADED", "0");
            EXPECT_EQ(tolk.probe(dirs).why, "Tolk_Load() 后 Tolk_IsLoaded() 为 False");
            EXPECT_FALSE(tolk.ok());
            // A failed readiness check keeps the library handle, unlike a failed load, which
            // leaves none.
            EXPECT_TRUE(tolk._lib);
        }
        {
            const ScopedEnv speech("QB_FIXTURE_TOLK_SPEECH", "0");
            EXPECT_EQ(tolk.probe(dirs).why,
                      "Tolk 已加载但没有任何语音输出（读屏=无，SAPI 兜底也没起来）");
            // Set only after the first probe, so that one reports 读屏=无 and the next names JAWS.
            const ScopedEnv reader("QB_FIXTURE_TOLK_READER", "JAWS");
            const ScopedEnv braille("QB_FIXTURE_TOLK_BRAILLE", "1");
            EXPECT_EQ(tolk.probe(dirs).why,
                      "Tolk 已加载但没有任何语音输出（读屏=JAWS，SAPI 兜底也没起来）");
            // Reader and braille are recorded even when the probe fails for want of speech.
            EXPECT_EQ(tolk.reader, "JAWS");
            EXPECT_TRUE(tolk.has_braille);
            EXPECT_FALSE(tolk.ok());
            EXPECT_TRUE(tolk._lib);
        }
        // The next probe starts again from the load and comes up.
        forget_calls();
        EXPECT_TRUE(tolk.probe(dirs).ok);
        EXPECT_EQ(tolk.last_error(), "");
        EXPECT_EQ(tolk.reader, std::nullopt);
        // Entry 0 is Tolk_TrySAPI, so entry 1 being Tolk_Load() shows that the probe repeated the
        // whole start and did not merely ask for the state again.
        EXPECT_EQ(calls().at(1), "Tolk.dll Tolk_Load() nvda=none");
    });
}

TEST_F(TolkOutput, NotALibraryAndAMissingExport) {
    in_fresh_process([&] {
        testing::write_not_a_library(tmp.path() / "junk" / "Tolk.dll");
        const std::string junk = (tmp.path() / "junk" / "Tolk.dll").string();
        const std::string why = tolk.probe({dir("junk")}).why;
        // rfind with position 0 tests for a prefix; the text after the path is left open apart
        // from the error number checked next.
        EXPECT_EQ(why.rfind("Tolk.dll 加载失败: quillbrook::DynamicLibraryError: " + junk, 0), 0u)
            << why;
        EXPECT_NE(why.find("(error 193)"), std::string::npos) << why;
        EXPECT_EQ(tolk.dll_path, "");
        EXPECT_FALSE(tolk._lib);
    });
    const auto dirs = tolk_dirs("tolk-no-output");
    in_fresh_process([&] {
        const std::string missing = "quillbrook::MissingExport: Tolk_Output not found in " +
                                    dirs[0] + testing::kDirSep + "Tolk.dll";
        // The missing export already fails the probe, before any text is spoken. The same
        // exception appears below under the prefix Tolk_Output 异常, so the prefix tells which step
        // met it.
        EXPECT_EQ(tolk.probe(dirs).why, "Tolk 不可用: " + missing);
        EXPECT_FALSE(tolk.ok());
        // Loaded, not ready: speaking reaches the library and raises.
        EXPECT_FALSE(tolk.speak("你好", false));
        EXPECT_EQ(tolk.last_error(), "Tolk_Output 异常: " + missing);
        EXPECT_FALSE(tolk.ok());
        EXPECT_EQ(tolk.describe(), tolk.last_error());
    });
}

TEST_F(TolkOutput, SpeaksRefusesAndRaises) {
    const auto dirs = tolk_dirs();
    in_fresh_process([&] {
        ASSERT_TRUE(tolk.probe(dirs).ok);
        EXPECT_TRUE(tolk.speak("主菜单，开始游戏。", true));
        // Line break, quotes and tab must survive unescaped, and the emoji lies outside the basic
        // plane, so it takes two units in a UTF-16 wide string.
        EXPECT_TRUE(tolk.speak("第二行\n\"引号\"\t😀", false));
        EXPECT_EQ(testing::read_speech_log(speech_file),
                  (std::vector<testing::SpokenText>{{true, "主菜单，开始游戏。"},
                                                    {false, "第二行\n\"引号\"\t😀"}}));

        // Refused: the reason, and the output stays up.
        {
            const ScopedEnv refuse("QB_FIXTURE_TOLK_OUTPUT", "0");
            EXPECT_FALSE(tolk.speak("拒绝", false));
            EXPECT_EQ(tolk.last_error(), "Tolk_Output 返回 False");
            EXPECT_TRUE(tolk.ok());
        }
        EXPECT_TRUE(tolk.speak("again", false));

        // A text that cannot be passed as a wide string raises: the output goes down.
        forget_calls();
        // Positions count bytes from 0: in "ab\xff" the bad byte follows a and b, hence 2; in
        // "a\0b" the NUL follows a, hence 1. The explicit length 3 is needed because a plain C
        // string would end at the NUL.
        const struct {
            std::string text;
            const char* reason;
        } bad[] = {
            {"ab\xff",
             "Tolk_Output 异常: quillbrook::text::EncodingError: invalid UTF-8 at byte 2"},
            {std::string("a\0b", 3),
             "Tolk_Output 异常: quillbrook::text::EncodingError: embedded NUL at byte 1"},
        };
        // The second text is tried while the output is already down from the first. It still gets
        // its own reason, since speak() depends on the library being held, not on ok().
        for (const auto& c : bad) {
            EXPECT_FALSE(tolk.speak(c.text, true));
            EXPECT_EQ(tolk.last_error(), c.reason);
            EXPECT_FALSE(tolk.ok());
        }
        EXPECT_EQ(calls(), Lines{});
        // Three are the two opening texts and "again"; neither the refused text nor the two
        // unconvertible ones reached the log.
        EXPECT_EQ(testing::read_speech_log(speech_file).size(), 3u);

        // Down with the library kept: the next probe brings it up again.
        EXPECT_TRUE(tolk.probe(dirs).ok);
        EXPECT_EQ(tolk.last_error(), "");
    });
}

TEST_F(TolkOutput, AProbeWhileUpCallsNothing) {
    const auto dirs = tolk_dirs();
    in_fresh_process([&] {
        ASSERT_TRUE(tolk.probe(dirs).ok);
        forget_calls();
        // With this set a real probe would fail for lack of speech, so success below shows that
        // the state was kept and the library not asked.
        const ScopedEnv gone("QB_FIXTURE_TOLK_SPEECH", "0");
        const ProbeResult again = tolk.probe({});
        EXPECT_TRUE(again.ok);
        EXPECT_EQ(again.why, "");
        EXPECT_EQ(calls(), Lines{});
    });
}

TEST_F(TolkOutput, StopShutdownAndSpeakingAfterwards) {
    const auto dirs = tolk_dirs();
    const ScopedEnv reader("QB_FIXTURE_TOLK_READER", "NVDA");
    in_fresh_process([&] {
        ASSERT_TRUE(tolk.probe(dirs).ok);
        forget_calls();
        tolk.stop();
        tolk.shutdown();
        tolk.shutdown();
        // One Tolk_Unload() for two shutdowns: the first lets go of the handle, and the second
        // finds nothing to unload.
        EXPECT_EQ(calls(), (Lines{"Tolk.dll Tolk_Silence()", "Tolk.dll Tolk_Unload()"}));
        EXPECT_FALSE(tolk.ok());
        EXPECT_FALSE(tolk._lib);
        // What the last probe found is kept.
        EXPECT_EQ(tolk.reader, "NVDA");
        EXPECT_EQ(tolk.dll_path, dirs[0] + testing::kDirSep + "Tolk.dll");

        forget_calls();
        tolk.stop();
        // After a shutdown speaking fails with a reason instead of throwing, and does not load the
        // library again by itself; that takes a new probe.
        EXPECT_FALSE(tolk.speak("你好", false));
        EXPECT_EQ(tolk.last_error(), "Tolk 未加载");
        EXPECT_FALSE(tolk.ok());
        EXPECT_EQ(tolk.describe(), "Tolk 未加载");
        EXPECT_EQ(calls(), Lines{});

        // A later probe brings it up again; the bare name now finds the loaded Tolk.
        EXPECT_TRUE(tolk.probe({}).ok);
        EXPECT_EQ(tolk.dll_path, dirs[0] + testing::kDirSep + "Tolk.dll");
        EXPECT_TRUE(tolk.speak("再来", false));
    });
}

TEST_F(TolkOutput, BesideTheExecutableByBareName) {
    const fs::path program = tmp.path() / "program";
    fs::create_directories(program);
    // The helper is copied because a bare-name load looks beside the running program, so it has to
    // start from the folder that holds Tolk.dll.
    fs::copy_file(QB_TOLK_PROBE_HELPER, program / "probe");
    install_fixture("tolk", "Tolk.dll", program);
    // An NVDA client in the pinned list is not pre-loaded: the list is not consulted.
    install_fixture("nvda", "nvdaControllerClient64.dll", dir("pinned"));
    // The helper builds its own search list, and this variable puts the pinned folder on it. That
    // folder holds a client but no Tolk.dll, so the list yields no Tolk and the bare name is what
    // succeeds.
    const ScopedEnv pin("A11Y_DLL_DIR", dir("pinned").c_str());
    const auto run = testing::run_program({(program / "probe").string()}, dir("pinned"));
    EXPECT_EQ(run.status, 0);
    // dll_path is empty on success here: it is filled when Tolk comes from a listed folder, not
    // when the bare name finds it.
    EXPECT_EQ(run.output, "ok=1\nwhy=\ndll_path=\n");
    EXPECT_EQ(calls().at(1), "Tolk.dll Tolk_Load() nvda=none");
}

}  // namespace
}  // namespace quillbrook
