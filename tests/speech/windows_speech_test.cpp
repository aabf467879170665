// Windows only, under Wine: the speech outputs through the system's own
// interfaces. The SAPI voice from the system's ole32.dll, first Wine's own
// (every method a stub that fails) and then the fixture voice server
// registered for the voice's class; the ZDSR search through registry entries
// written by reg.exe in both views; and the built program's self-test.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/utf8_path.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/win_text.h"
#include "speech/default_outputs.h"
#include "speech/outputs/sapi_backend.h"
#include "speech/outputs/zdsr_backend.h"
#include "speech/speech_backend.h"
#include "tests/support/fixture_libs.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace quillbrook {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using Strings = std::vector<std::string>;

// The folder of this test program, where the build puts quillbrook.exe too.
fs::path program_dir() {
    return path_from_utf8(process::executable_path().value()).parent_path();
}

// reg.exe of the prefix, as `wine reg` runs it.
testing::ProgramRun reg_exe(const Strings& args) {
    wchar_t system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    Strings argv{utf8_of(fs::path(std::wstring(system, n)) / "reg.exe")};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing::run_program(argv);
}

// The last line a fixture wrote, waited for while the voice's worker runs.
std::string wait_for_error(const SapiBackend& sapi) {
    for (int i = 0; i < 300 && sapi.last_error().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return sapi.last_error();
}

// ---- the SAPI voice ---------------------------------------------------------

// Registers the fixture voice server for the voice's class in the prefix's
// machine-wide classes for one scope (Wine reads no per-user classes here),
// and puts back what was there.
class RegisteredVoice {
  public:
    explicit RegisteredVoice(const fs::path& server) {
        const LONG rc =
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0,
                            KEY_READ | KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key_, nullptr);
        if (rc != ERROR_SUCCESS) throw std::runtime_error("cannot open the voice's class key");
        old_server_ = read(nullptr);
        old_model_ = read(L"ThreadingModel");
        write(nullptr, server.wstring());
        write(L"ThreadingModel", L"Both");
    }
    ~RegisteredVoice() {
        restore(nullptr, old_server_);
        restore(L"ThreadingModel", old_model_);
        RegCloseKey(key_);
    }
    RegisteredVoice(const RegisteredVoice&) = delete;
    RegisteredVoice& operator=(const RegisteredVoice&) = delete;

  private:
    struct Stored {
        DWORD type;
        std::wstring text;
    };
    static constexpr const wchar_t* kKey =
        L"Software\\Classes\\CLSID\\{96749377-3391-11D2-9EE3-00C04F797396}\\InprocServer32";

    std::optional<Stored> read(const wchar_t* name) const {
        DWORD type = 0;
        DWORD size = 0;
        if (RegQueryValueExW(key_, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            return std::nullopt;
        std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
        if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                             &size) != ERROR_SUCCESS)
            return std::nullopt;
        text.resize(wcsnlen(text.c_str(), text.size()));
        return Stored{type, text};
    }
    void write(const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ) const {
        RegSetValueExW(key_, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    void restore(const wchar_t* name, const std::optional<Stored>& old) const {
        if (old)
            write(name, old->text, old->type);
        else
            RegDeleteValueW(key_, name);
    }

    HKEY key_ = nullptr;
    std::optional<Stored> old_server_;
    std::optional<Stored> old_model_;
};

TEST(WindowsSapi, WinesOwnVoiceIsCreatedButEveryMethodFails) {
    testing::in_fresh_process([] {
        SapiBackend sapi{LogAdapter()};
        const ProbeResult probed = sapi.probe();
        // Created through the system's COM: the output is up, and says what
        // the voice refused.
        EXPECT_TRUE(probed.ok) << probed.why;
        EXPECT_EQ(sapi.info(), "语速=读取失败 0x80004001，音量=读取失败 0x80004001");
        EXPECT_TRUE(sapi.speak("你好", false)) << "a speak is only queued";
        EXPECT_EQ(wait_for_error(sapi), "ISpVoice::Speak 返回 0x80004001");
        EXPECT_FALSE(sapi.set_rate(3));
        EXPECT_EQ(sapi.last_error(), "ISpVoice::SetRate 返回 0x80004001");
        EXPECT_FALSE(sapi.set_volume(50));
        EXPECT_EQ(sapi.last_error(), "ISpVoice::SetVolume 返回 0x80004001");
        EXPECT_EQ(sapi.rate(), 0) << "a refused rate is not kept";
        sapi.shutdown();
        EXPECT_FALSE(sapi.ok());
    });
}

// Wine's voice takes every text and then refuses it on the voice's thread: the
// facade gives it up after that first failed speak and says why.
TEST(WindowsSapi, TheFacadeReportsWinesVoiceDownAfterItsFirstFailedSpeak) {
    testing::in_fresh_process([] {
        Strings log;
        LogMembers members;
        members.info = [&](const std::string& m) { log.push_back("INFO:" + m); };
        members.warning = [&](const std::string& m) { log.push_back("WARNING:" + m); };
        SpeechBackendOptions options{.log = LogAdapter(std::move(members))};
        // No screen reader is installed: only the system voice is built.
        options.outputs = [](std::string_view key, const LogAdapter& l) {
            return key == "sapi" ? make_default_output(key, l) : std::unique_ptr<SpeechOutput>();
        };
        SpeechBackend sb(std::move(options));
        ASSERT_TRUE(sb.init());
        EXPECT_EQ(sb.backend_name(), "SAPI");
        EXPECT_EQ(log, Strings{"INFO:语音后端: SAPI"});
        EXPECT_NE(
            sb.diagnose().find("SAPI：可用（语速=读取失败 0x80004001，音量=读取失败 0x80004001）"),
            std::string::npos)
            << sb.diagnose();
        EXPECT_TRUE(sb.speak("你好")) << "a speak is only queued";
        for (int i = 0; i < 300 && !sb.pending_retry(); ++i) {
            sb.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(sb.pending_retry());
        EXPECT_EQ(sb.backend_name(), "无");
        ASSERT_EQ(log.size(), 3u);
        EXPECT_EQ(log[1],
                  "WARNING:语音后端 SAPI 朗读失败：ISpVoice::Speak 返回 0x80004001（10 秒后重试）");
        EXPECT_EQ(log[2],
                  "WARNING:没有可用的语音后端。逐个结论：Tolk：后端未注册；NVDA：后端未注册；"
                  "争渡：后端未注册；SAPI：ISpVoice::Speak 返回 0x80004001；");
        EXPECT_EQ(sb.diagnose(),
                  "Tolk：后端未注册；NVDA：后端未注册；争渡：后端未注册；"
                  "SAPI：ISpVoice::Speak 返回 0x80004001；");
        EXPECT_FALSE(sb.speak("再见")) << "down until the retry";
        sb.shutdown();
    });
}

TEST(WindowsSapi, TheFixtureVoiceIsToldEveryCallWithItsValues) {
    testing::TempDir tmp;
    const fs::path calls = tmp.path() / "calls.log";
    const ScopedEnv log_env{"QB_FIXTURE_CALL_LOG", calls.c_str()};
    const ScopedEnv rate_env{"QB_FIXTURE_VOICE_RATE", "-2"};
    const ScopedEnv volume_env{"QB_FIXTURE_VOICE_VOLUME", "80"};
    const fs::path server =
        testing::install_fixture("voice", "qbfix_voice.dll", tmp.path() / "voice");
    const RegisteredVoice registered(server);
    testing::in_fresh_process([&] {
        SapiBackend sapi{LogAdapter()};
        const ProbeResult probed = sapi.probe();
        ASSERT_TRUE(probed.ok) << probed.why;
        EXPECT_EQ(sapi.info(), "语速=-2，音量=80");
        EXPECT_EQ(sapi.rate(), -2);
        EXPECT_EQ(sapi.volume(), 80);
        // Each adjustment waits for the voice, so what was queued before it
        // has been served (an interrupting speak drops speaks still queued).
        EXPECT_TRUE(sapi.speak("你好", false));
        EXPECT_TRUE(sapi.set_rate(5));
        EXPECT_TRUE(sapi.speak("新的一行", true));
        sapi.stop();
        EXPECT_TRUE(sapi.set_volume(40));
        EXPECT_EQ(sapi.rate(), 5);
        EXPECT_EQ(sapi.volume(), 40);
        // Out of the voice's range: refused by the voice, the old value kept.
        EXPECT_FALSE(sapi.set_rate(11));
        EXPECT_EQ(sapi.last_error(), "ISpVoice::SetRate 返回 0x80070057");
        EXPECT_EQ(sapi.rate(), 5);
        sapi.shutdown();
        // (Read here: the process of its own runs this test again, with a
        // temporary folder and a call log of its own.)
        Strings lines = testing::read_lines(calls);
        for (std::string& line : lines) line = line.substr(line.find(' ') + 1);
        // Asynchronous (1), and purging first (2) when it interrupts; a stop is
        // a purge without a text.
        EXPECT_EQ(lines,
                  (Strings{"CreateInstance()", "GetRate()", "GetVolume()", "Speak(\"你好\", 1)",
                           "SetRate(5)", "Speak(\"新的一行\", 3)", "Speak(NULL, 3)",
                           "SetVolume(40)", "SetRate(11)", "Release() last"}));
    });
}

// ---- the ZDSR search through the registry -----------------------------------

constexpr const char* kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Uninstall entries written with reg.exe for one test, each in its view, and
// deleted afterwards.
class SeededUninstallEntries {
  public:
    struct Value {
        std::string name, type, data;
    };
    void add(const std::string& root, const std::string& view, const std::string& entry,
             const std::vector<Value>& values) {
        const std::string key = root + "\\" + kUninstall + "\\" + entry;
        added_.push_back({key, view});
        for (const Value& v : values) {
            const auto run =
                reg_exe({"add", key, "/v", v.name, "/t", v.type, "/d", v.data, "/f", view});
            ASSERT_EQ(run.status, 0) << run.output;
        }
    }
    ~SeededUninstallEntries() {
        for (const auto& [key, view] : added_) reg_exe({"delete", key, "/f", view});
    }

  private:
    std::vector<std::pair<std::string, std::string>> added_;
};

TEST(WindowsZdsrRegistry, EntriesInBothViewsAndTheUsersAreFoundProductFirst) {
    ASSERT_EQ(registry::reader() != nullptr, true);
    const std::string id = std::to_string(GetCurrentProcessId());
    SeededUninstallEntries seeded;
    // The product by its Chinese name, in the 64-bit view, with a trailing "\".
    seeded.add("HKLM", "/reg:64", "QbTest" + id + "-product64",
               {{"DisplayName", "REG_SZ", "争渡读屏 测试版"},
                {"InstallLocation", "REG_SZ", "C:\\Program Files\\争渡读屏\\"}});
    // A loose match ("zdsr" in any case) in the 32-bit view only.
    seeded.add("HKLM", "/reg:32", "QbTest" + id + "-loose32",
               {{"DisplayName", "REG_SZ", "ZDSR Helper"},
                {"InstallLocation", "REG_SZ", "D:\\Tools\\zdsr"}});
    // Values that are no text: a numeric name, a numeric folder.
    seeded.add("HKLM", "/reg:32", "QbTest" + id + "-number-name",
               {{"DisplayName", "REG_DWORD", "7"}, {"InstallLocation", "REG_SZ", "D:\\Nowhere"}});
    seeded.add("HKLM", "/reg:64", "QbTest" + id + "-number-folder",
               {{"DisplayName", "REG_SZ", "争渡 旧版"}, {"InstallLocation", "REG_DWORD", "1"}});
    // Something else entirely, and the user's own install.
    seeded.add(
        "HKLM", "/reg:64", "QbTest" + id + "-other",
        {{"DisplayName", "REG_SZ", "Other Reader"}, {"InstallLocation", "REG_SZ", "C:\\Other"}});
    seeded.add("HKCU", "/reg:64", "QbTest" + id + "-user",
               {{"DisplayName", "REG_SZ", "争渡读屏"},
                {"InstallLocation", "REG_EXPAND_SZ", "C:\\Users\\玩家\\ZDSR"}});

    const Strings dirs = _zdsr_registry_install_dirs();
    // Every view is read: the machine's default (64-bit) view, the 64-bit and
    // the 32-bit views, then the user's, which all three views share.
    const Strings mine = [&] {
        Strings kept;
        for (const std::string& d : dirs)
            if (d.find("争渡读屏") != std::string::npos || d.find("zdsr") != std::string::npos ||
                d.find("ZDSR") != std::string::npos || d == "C:\\Other" || d == "D:\\Nowhere")
                kept.push_back(d);
        return kept;
    }();
    EXPECT_EQ(mine, (Strings{"C:\\Program Files\\争渡读屏", "C:\\Program Files\\争渡读屏",
                             "C:\\Users\\玩家\\ZDSR", "C:\\Users\\玩家\\ZDSR",
                             "C:\\Users\\玩家\\ZDSR", "D:\\Tools\\zdsr"}))
        << ::testing::PrintToString(dirs);
}

// ---- the built program's self-test ------------------------------------------

class WindowsSelfTestProgram : public ::testing::Test {
  protected:
    testing::TempDir tmp;
    fs::path libs = tmp.path() / "libs";
    fs::path local = tmp.path() / "local";
    fs::path report = local / "Quillbrook" / "selftest.log";
    ScopedEnv dll_env{"A11Y_DLL_DIR", (tmp.path() / "libs").c_str()};
    ScopedEnv zdsr_env{"A11Y_ZDSR_DIR", (tmp.path() / "libs").c_str()};
    ScopedEnv local_env{"LOCALAPPDATA", (tmp.path() / "local").c_str()};
    ScopedEnv speech_env{"QB_FIXTURE_TOLK_SPEECH_LOG", (tmp.path() / "speech.log").c_str()};
    ScopedEnv reader_env{"QB_FIXTURE_TOLK_READER", "NVDA"};

    void SetUp() override {
        fs::create_directories(libs);
        // The program writes to its parent's console when it has one: this
        // test reads the pipe, so it leaves any console it was started with.
        FreeConsole();
    }

    testing::ProgramRun run(const Strings& args) {
        Strings argv{utf8_of(program_dir() / "quillbrook.exe")};
        argv.insert(argv.end(), args.begin(), args.end());
        return testing::run_program(argv, tmp.path());
    }
    static bool has(const Strings& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

TEST_F(WindowsSelfTestProgram, QuietWithoutScreenReadersEndsZeroWithTheReportInLocalAppData) {
    const testing::ProgramRun r = run({"--selftest", "--quiet"});
    EXPECT_EQ(r.status, 0) << r.output;
    // Under a pipe there is no console: the report reaches the standard output
    // as UTF-8 with Windows line ends, and the file holds the same bytes.
    ASSERT_TRUE(fs::exists(report)) << r.output;
    EXPECT_EQ(testing::read_file(report), r.output);
    EXPECT_NE(r.output.find("\r\n"), std::string::npos);
    const Strings lines = testing::lines_of(testing::read_text_file(report));
    ASSERT_GE(lines.size(), 10u) << r.output;
    EXPECT_EQ(lines[0], "=== Quillbrook · 语音后端自检 ===");
    EXPECT_EQ(lines[2], "platform     : win32");
    EXPECT_EQ(lines[3], "DLL 搜索目录 : " + utf8_of(libs));
    EXPECT_TRUE(has(lines, "[Tolk] ok=False reader=None braille=False dll=-"));
    EXPECT_TRUE(has(lines, "       原因: 找不到 Tolk.dll（已查：" + utf8_of(libs) + "）"));
    EXPECT_TRUE(has(lines, "[SAPI] ok=True 语速=读取失败 0x80004001，音量=读取失败 0x80004001"));
    EXPECT_TRUE(has(lines, "backend_name        -> 'SAPI'"));
    EXPECT_TRUE(has(lines, "--- 各后端静默调用（--quiet：用空格代替真实文本，只看返回值）---"));
    EXPECT_EQ(lines[lines.size() - 2], "shutdown() 完成");
    EXPECT_EQ(lines.back(), "自检报告已写入: " + utf8_of(report));
}

TEST_F(WindowsSelfTestProgram, TheFixtureScreenReaderIsLoadedAndSpeaks) {
    testing::install_fixture("tolk", "Tolk.dll", libs);
    const testing::ProgramRun r = run({"--selftest", "--quiet"});
    EXPECT_EQ(r.status, 0) << r.output;
    const Strings lines = testing::lines_of(testing::read_text_file(report));
    EXPECT_TRUE(
        has(lines, "[Tolk] ok=True reader='NVDA' braille=False dll=" + utf8_of(libs / "Tolk.dll")))
        << r.output;
    EXPECT_TRUE(has(lines, "backend_name        -> 'Tolk (NVDA)'"));
    const auto spoken = testing::read_speech_log(tmp.path() / "speech.log");
    ASSERT_FALSE(spoken.empty());
    EXPECT_EQ(spoken[0], (testing::SpokenText{true, " "}));
}

// The game itself (no screen reader; the system voice is Wine's, which takes
// every text and then refuses it): its first words fail, and the log says SAPI
// is down and why.
TEST_F(WindowsSelfTestProgram, TheGameReportsWinesVoiceDownAfterItsFirstFailedSpeak) {
    const fs::path game_log = local / "Quillbrook" / "game.log";
    std::wstring command = L"\"" + (program_dir() / "quillbrook.exe").wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION game{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               tmp.path().c_str(), &startup, &game));
    const std::string failed =
        "语音后端 SAPI 朗读失败：ISpVoice::Speak 返回 0x80004001（10 秒后重试）";
    const std::string down = "SAPI：ISpVoice::Speak 返回 0x80004001；";
    std::string log;
    for (int i = 0; i < 600; ++i) {
        std::error_code ec;
        if (fs::exists(game_log, ec)) log = testing::read_text_file(game_log);
        if (log.find(down) != std::string::npos) break;
        if (WaitForSingleObject(game.hProcess, 50) == WAIT_OBJECT_0) break;
    }
    TerminateProcess(game.hProcess, 0);
    WaitForSingleObject(game.hProcess, 10'000);
    CloseHandle(game.hThread);
    CloseHandle(game.hProcess);
    EXPECT_NE(log.find("语音后端：SAPI"), std::string::npos) << log;
    EXPECT_NE(log.find(failed), std::string::npos) << log;
    EXPECT_NE(log.find("没有可用的语音后端。逐个结论：Tolk："), std::string::npos) << log;
    EXPECT_NE(log.find(down), std::string::npos) << log;
}

}  // namespace
}  // namespace quillbrook
