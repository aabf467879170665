// The NVDA output through the real loading code, with fixture client libraries
// in temporary folders (each case its own copies, loaded by full path only).
#include "speech/outputs/nvda_backend.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "base/text.h"
#include "tests/support/fixture_libs.h"
#include "tests/support/temp_dir.h"

namespace quillbrook {
namespace {

namespace fs = std::filesystem;
using testing::install_fixture;
using testing::ScopedEnv;
using Lines = std::vector<std::string>;

// Each test gets its own folder, call log and output. The members are built in the order written,
// and later ones use earlier ones: calls_file needs tmp, calls_env needs calls_file. They are
// destroyed in reverse, so nvda goes first, while the folder and the environment settings still
// exist.
class NvdaOutput : public ::testing::Test {
  protected:
    testing::TempDir tmp;
    fs::path calls_file = tmp.path() / "calls.log";
    ScopedEnv calls_env{"QB_FIXTURE_CALL_LOG", calls_file.c_str()};
    ScopedEnv running_env{"QB_FIXTURE_NVDA_RUNNING", nullptr};
    ScopedEnv speak_env{"QB_FIXTURE_NVDA_SPEAK", nullptr};
    NvdaBackend nvda{LogAdapter()};

    // Creating a folder that already exists is no error, so a test may ask for the same name
    // repeatedly; up() does so twice.
    std::string dir(const std::string& name) {
        fs::create_directories(tmp.path() / name);
        return (tmp.path() / name).string();
    }
    // A folder with the 64-bit client (of a variant); the probe brings it up.
    std::string up(const char* variant = "nvda") {
        const fs::path file = install_fixture(variant, "nvdaControllerClient64.dll", dir("nvda"));
        EXPECT_TRUE(nvda.probe({dir("nvda")}).ok);
        // Drops the testIfRunning line that this probe logged, so calls() shows only what the test
        // does after up().
        fs::remove(calls_file);
        return file.string();
    }
    // A log that does not exist must read as no lines: tests compare with an empty list right
    // after up() has removed the file.
    Lines calls() const { return testing::read_lines(calls_file); }
};

TEST_F(NvdaOutput, NotFoundListsTheFoldersAndEveryAttempt) {
    const std::string a = dir("a");
    const std::string b = dir("b");
    // Each name is listed once as not found, however many folders were searched: the same tail
    // fits two folders and none.
    const std::string not_found =
        "；尝试记录: nvdaControllerClient64.dll: 未找到；nvdaControllerClient.dll: 未找到）";
    const ProbeResult result = nvda.probe({a, b});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.why, "找不到 nvdaControllerClient64.dll / nvdaControllerClient.dll（已查：" +
                              a + "、" + b + not_found);
    EXPECT_EQ(nvda.last_error(), result.why);
    EXPECT_EQ(
        nvda.probe({}).why,
        "找不到 nvdaControllerClient64.dll / nvdaControllerClient.dll（已查：（无）" + not_found);
    EXPECT_FALSE(nvda.ok());
    EXPECT_FALSE(nvda._lib);
    EXPECT_EQ(nvda.describe(), nvda.last_error());

    // Both files unusable: each attempt carries the load error.
    testing::write_not_a_library(tmp.path() / "a" / "nvdaControllerClient64.dll");
    testing::write_not_a_library(tmp.path() / "b" / "nvdaControllerClient.dll");
    const std::string why = nvda.probe({a, b}).why;
    const std::string bad64 =
        a + testing::kDirSep + "nvdaControllerClient64.dll: quillbrook::DynamicLibraryError: ";
    const std::string bad32 =
        "；" + b + testing::kDirSep + "nvdaControllerClient.dll: quillbrook::DynamicLibraryError: ";
    // The loader's own wording inside an attempt is not pinned down, so the text is checked in
    // pieces: the start with the 64-bit attempt, the 32-bit attempt, and the end.
    EXPECT_NE(why.find("（已查：" + a + "、" + b + "；尝试记录: " + bad64), std::string::npos)
        << why;
    EXPECT_NE(why.find(bad32), std::string::npos) << why;
    EXPECT_TRUE(why.ends_with(" (error 193)）")) << why;
}

TEST_F(NvdaOutput, TheSixtyFourBitClientFirstThenTheOther) {
    // Name order beats folder order.
    const std::string first = dir("first");
    const std::string second = dir("second");
    install_fixture("nvda", "nvdaControllerClient.dll", first);
    const fs::path client64 = install_fixture("nvda", "nvdaControllerClient64.dll", second);
    // The first folder holds only the 32-bit name and the second the 64-bit one. The search tries
    // one name in all folders before the next name, so the second folder wins.
    EXPECT_TRUE(nvda.probe({first, second}).ok);
    EXPECT_EQ(nvda.dll_path, client64.string());
    EXPECT_EQ(calls(), Lines{"nvdaControllerClient64.dll nvdaController_testIfRunning()"});
    EXPECT_EQ(nvda.describe(), "可用（" + client64.string() + "）");

    // A 64-bit client that does not load gives way to the 32-bit one.
    NvdaBackend other{LogAdapter()};
    testing::write_not_a_library(fs::path(dir("broken")) / "nvdaControllerClient64.dll");
    const fs::path client32 = install_fixture("nvda", "nvdaControllerClient.dll", dir("broken"));
    EXPECT_TRUE(other.probe({dir("broken")}).ok);
    EXPECT_EQ(other.dll_path, client32.string());
    EXPECT_EQ(other.last_error(), "");
}

TEST_F(NvdaOutput, NvdaNotRunningKeepsTheLibrary) {
    install_fixture("nvda", "nvdaControllerClient64.dll", dir("nvda"));
    const ScopedEnv running("QB_FIXTURE_NVDA_RUNNING", "1");
    EXPECT_EQ(nvda.probe({dir("nvda")}).why, "NVDA 未运行（testIfRunning 返回 1）");
    EXPECT_FALSE(nvda.ok());
    ASSERT_TRUE(nvda._lib);
    EXPECT_EQ(nvda.describe(), "NVDA 未运行（testIfRunning 返回 1）");
    // The self-test calls the exports itself.
    EXPECT_EQ(nvda._lib->nvdaController_testIfRunning(), 1);
    EXPECT_EQ(nvda._lib->nvdaController_speakText("自检"), 0);
    // These two bytes are an overlong form of "/", which UTF-8 forbids, so the text fails in
    // conversion instead of giving a result code.
    EXPECT_THROW(nvda._lib->nvdaController_speakText("\xc0\xaf"), text::EncodingError);

    // A failed search keeps what an earlier probe stored.
    const auto kept = nvda._lib;
    EXPECT_FALSE(nvda.probe({}).ok);
    EXPECT_EQ(nvda._lib, kept);
}

TEST_F(NvdaOutput, NvdaGoingDownBetweenProbes) {
    up();
    // With no folder to search, this can only succeed by asking the client that up() loaded.
    EXPECT_TRUE(nvda.probe({}).ok);
    {
        const ScopedEnv closed("QB_FIXTURE_NVDA_RUNNING", "-2");
        // The loaded client answers -2 and the probe ends there. The folder given offers the
        // library again, but a fresh load and check would have logged a third call below.
        const ProbeResult result = nvda.probe({dir("nvda")});
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.why, "NVDA 未运行（testIfRunning 返回 -2）");
        EXPECT_FALSE(nvda.ok());
        EXPECT_TRUE(nvda._lib);
    }
    EXPECT_EQ(calls(), (Lines{"nvdaControllerClient64.dll nvdaController_testIfRunning()",
                              "nvdaControllerClient64.dll nvdaController_testIfRunning()"}));
    // Back: the next probe searches and loads again.
    EXPECT_TRUE(nvda.probe({dir("nvda")}).ok);
    EXPECT_EQ(nvda.last_error(), "");
}

TEST_F(NvdaOutput, AMissingExportIsACallFailure) {
    const fs::path file =
        install_fixture("nvda-no-cancel", "nvdaControllerClient64.dll", dir("nvda"));
    const ProbeResult result = nvda.probe({dir("nvda")});
    EXPECT_EQ(result.why,
              "调用 NVDA 失败: quillbrook::MissingExport: nvdaController_cancelSpeech "
              "not found in " +
                  file.string());
    EXPECT_FALSE(nvda.ok());
    EXPECT_FALSE(nvda._lib);
    // The path is stored before the exports are looked up, the client only once they are found; so
    // here dll_path is set and _lib is empty.
    EXPECT_EQ(nvda.dll_path, file.string());
    EXPECT_EQ(calls(), Lines{});

    // Without a client _test() returns -1 and records the reason; the exception does not reach the
    // caller.
    EXPECT_EQ(nvda._test(), -1);
    EXPECT_EQ(nvda.last_error(),
              "调用 NVDA 失败: std::logic_error: no NVDA client library is loaded");
}

TEST_F(NvdaOutput, CancelsOnlyWhenInterrupting) {
    up();
    EXPECT_TRUE(nvda.speak("你好", false));
    EXPECT_TRUE(nvda.speak("打断\n\"之前\"", true));
    // Two speaks give three calls: the plain one goes straight to speakText, the interrupting one
    // cancels first. The fixture escapes line breaks and quotes, so one call stays one line in the
    // log.
    EXPECT_EQ(
        calls(),
        (Lines{"nvdaControllerClient64.dll nvdaController_speakText(\"你好\")",
               "nvdaControllerClient64.dll nvdaController_cancelSpeech()",
               "nvdaControllerClient64.dll nvdaController_speakText(\"打断\\n\\\"之前\\\"\")"}));
    nvda.stop();
    EXPECT_EQ(calls().back(), "nvdaControllerClient64.dll nvdaController_cancelSpeech()");
    EXPECT_TRUE(nvda.ok());
}

// A client whose cancelSpeech raises, standing in for a library call that
// fails: stopping brings the output down without a reason, and an
// interrupting speak fails before it reaches speakText.
struct RaisingCancel {
    // Static, because the client is handed plain functions with no object to count in. It outlives
    // a row, so the test sets it back to 0 each time.
    static inline int spoken = 0;
    static int running() { return 0; }
    static int speak_text(const char16_t*) {
        ++spoken;
        return 0;
    }
    static int cancel() { throw std::runtime_error("cancel refused"); }
};

TEST_F(NvdaOutput, ACancelThatRaises) {
    const struct {
        const char* what;
        bool speak;  // else stop
        bool interrupt;
        bool result;
        bool ok_after;
        const char* last_error;
        int spoken;
    } cases[] = {
        {"stop", false, false, false, false, "", 0},
        {"interrupting speak", true, true, false, false,
         "nvdaController_speakText 异常: std::runtime_error: cancel refused", 0},
        {"speak without interrupting", true, false, true, true, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs a fresh start: the row before may have left the output down and holding
        // the raising client, and this probe then loads the real one again.
        up();
        // Swapped in after the probe, so that only the call under test meets the raising cancel.
        nvda._lib = std::make_shared<NvdaClient>(RaisingCancel::running, RaisingCancel::speak_text,
                                                 RaisingCancel::cancel);
        RaisingCancel::spoken = 0;
        if (c.speak) {
            EXPECT_EQ(nvda.speak("你好", c.interrupt), c.result);
        } else {
            EXPECT_NO_THROW(nvda.stop());
        }
        EXPECT_EQ(nvda.ok(), c.ok_after);
        EXPECT_EQ(nvda.last_error(), c.last_error);
        EXPECT_EQ(RaisingCancel::spoken, c.spoken);
        EXPECT_TRUE(nvda._lib);  // kept: the next probe searches and loads again
    }
}

TEST_F(NvdaOutput, EveryFailedSpeakBringsItDown) {
    const struct {
        const char* result;
        // A std::string, because the last row is a single NUL byte, which a plain C string would
        // lose.
        std::string text;
        const char* reason;
    } cases[] = {
        {"3", "拒绝", "nvdaController_speakText 返回 3"},
        {"-1", "拒绝", "nvdaController_speakText 返回 -1"},
        {"0", "\xe4\xbd",
         "nvdaController_speakText 异常: quillbrook::text::EncodingError: invalid UTF-8 at byte 0"},
        {"0", std::string("\0", 1),
         "nvdaController_speakText 异常: quillbrook::text::EncodingError: embedded NUL at byte 0"},
    };
    for (const auto& c : cases) {
        up();
        // In the last two rows speakText would answer 0, so only the text itself can cause the
        // failure: two bytes of a three-byte character, and a NUL.
        const ScopedEnv refuse("QB_FIXTURE_NVDA_SPEAK", c.result);
        EXPECT_FALSE(nvda.speak(c.text, false));
        EXPECT_EQ(nvda.last_error(), c.reason);
        EXPECT_FALSE(nvda.ok());
        EXPECT_TRUE(nvda._lib);
    }
}

TEST_F(NvdaOutput, ShutdownForgetsTheLibrary) {
    const std::string path = up();
    nvda.shutdown();
    nvda.shutdown();
    EXPECT_FALSE(nvda.ok());
    EXPECT_FALSE(nvda._lib);
    EXPECT_EQ(nvda.dll_path, path);
    EXPECT_EQ(calls(), Lines{});
    nvda.stop();
    // Even with interrupt set, no cancelSpeech is logged below, as there is no client to send it
    // to.
    EXPECT_FALSE(nvda.speak("你好", true));
    EXPECT_EQ(nvda.last_error(), "NVDA DLL 未加载");
    EXPECT_EQ(nvda.describe(), "NVDA DLL 未加载");
    EXPECT_EQ(calls(), Lines{});
    // A later probe brings it up again.
    EXPECT_TRUE(nvda.probe({dir("nvda")}).ok);
}

TEST_F(NvdaOutput, NeverProbed) {
    // With no reason recorded yet the text is the general one; the refused speak below then
    // records its own.
    EXPECT_EQ(nvda.describe(), "不可用");
    EXPECT_NO_THROW(nvda.stop());
    EXPECT_NO_THROW(nvda.shutdown());
    EXPECT_FALSE(nvda.speak("x", false));
    EXPECT_EQ(nvda.last_error(), "NVDA DLL 未加载");
}

}  // namespace
}  // namespace quillbrook
