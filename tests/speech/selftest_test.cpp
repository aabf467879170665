// The speech self-test over fake outputs that carry the fields of the real
// output classes, on a fake clock and a fake timer, writing to captured
// streams; the whole report is compared with the expected files.
#include "speech/selftest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/exit_request.h"
#include "base/logging.h"
#include "base/text.h"
#include "speech/outputs/nvda_backend.h"
#include "speech/outputs/sapi_backend.h"
#include "speech/outputs/tolk_backend.h"
#include "speech/outputs/zdsr_backend.h"
#include "tests/speech/fake_outputs.h"
#include "tests/support/temp_dir.h"

namespace quillbrook {
namespace {

namespace fs = std::filesystem;
using testing::BasicFakeOutput;
using testing::ScopedEnv;
using Strings = std::vector<std::string>;
using testing::lines_of;

using FakeTolkOutput = BasicFakeOutput<TolkBackend>;
using FakeNvdaOutput = BasicFakeOutput<NvdaBackend>;
using FakeZdsrOutput = BasicFakeOutput<ZdsrBackend>;

// The SAPI voice's fields as the fake sets them; it takes every rate and volume.
class FakeSapiOutput : public BasicFakeOutput<SapiBackend> {
  public:
    using BasicFakeOutput::BasicFakeOutput;
    std::string info_text;
    int rate_ = 0;
    int volume_ = 100;
    std::string info() const override { return info_text; }
    int rate() const override { return rate_; }
    int volume() const override { return volume_; }
    bool set_rate(int rate) override {
        note("set_rate(" + std::to_string(rate) + ")");
        rate_ = rate;
        return true;
    }
    bool set_volume(int volume) override {
        note("set_volume(" + std::to_string(volume) + ")");
        volume_ = volume;
        return true;
    }
};

// Keeps what is written; can be made to refuse everything.
class CaptureStream : public console::TextStream {
  public:
    void write(std::string_view text) override {
        if (refuse) throw std::runtime_error("stream refused");
        text_ += text;
    }
    void flush() override {
        if (refuse) throw std::runtime_error("stream refused");
    }
    const std::string& text() const { return text_; }
    bool refuse = false;

  private:
    std::string text_;
};

// The NVDA client's exports, standing in for the library: what they answer
// and what they were asked.
struct NvdaStandIn {
    static inline int running = 1;
    static inline int speak_result = 0;
    static inline Strings calls;
    static int test_if_running() {
        calls.push_back("testIfRunning");
        return running;
    }
    static int speak_text(const char16_t* spoken) {
        calls.push_back("speakText(" + text::utf16_to_utf8(spoken) + ")");
        return speak_result;
    }
    static int cancel_speech() {
        calls.push_back("cancelSpeech");
        return 0;
    }
    static std::shared_ptr<NvdaClient> client() {
        return std::make_shared<NvdaClient>(test_if_running, speak_text, cancel_speech);
    }
};

// The ZDSR library's exports, standing in likewise: a library too old for the
// screen reader, which answers 1 to everything.
struct ZdsrStandIn {
    static inline Strings calls;
    static ZdsrFunctions functions() {
        ZdsrFunctions fns;
        fns.emplace("InitTTS", ZdsrFunction::init("InitTTS", [](int, const char16_t* name, int) {
                        calls.push_back(name == nullptr ? "InitTTS(NULL)" : "InitTTS(name)");
                        return 1;
                    }));
        fns.emplace("Speak", ZdsrFunction::speak("Speak", [](const char16_t* text, int flag) {
                        calls.push_back("Speak(" + text::utf16_to_utf8(text) + "," +
                                        std::to_string(flag) + ")");
                        return 1;
                    }));
        fns.emplace("GetSpeakState", ZdsrFunction::query("GetSpeakState", [] {
                        calls.push_back("GetSpeakState");
                        return 1;
                    }));
        fns.emplace("StopSpeak",
                    ZdsrFunction::action("StopSpeak", [] { calls.push_back("StopSpeak"); }));
        return fns;
    }
};

class SelfTest : public ::testing::Test {
  protected:
    testing::TempDir tmp;
    fs::path libs = tmp.path() / "libs";
    fs::path data = tmp.path() / "data";
    fs::path report = tmp.path() / "data" / "selftest.log";
    ScopedEnv pin{"A11Y_DLL_DIR", (tmp.path() / "libs").c_str()};
    std::shared_ptr<CaptureStream> console_out = std::make_shared<CaptureStream>();
    std::shared_ptr<CaptureStream> started_out = std::make_shared<CaptureStream>();
    bool has_console = true;
    double now = 500.0;
    double timer_now = 0.0;
    Strings journal;
    // Per key, the output the factory builds (none: the key stays empty).
    std::map<std::string, std::function<std::unique_ptr<SpeechOutput>(const LogAdapter&)>> make;

    void SetUp() override {
        fs::create_directories(libs);
        // The self-test logger writes to the report it was first given, for the
        // rest of the process; each case starts as a fresh process would.
        logging::get_logger(SELFTEST_LOGGER).clear_sinks();
        NvdaStandIn::running = 1;
        NvdaStandIn::speak_result = 0;
        NvdaStandIn::calls.clear();
        ZdsrStandIn::calls.clear();
        make["tolk"] = [this](const LogAdapter& log) {
            auto tolk = std::make_unique<FakeTolkOutput>("tolk", log, journal);
            tolk->probe_ok = true;
            tolk->description = "可用（读屏=NVDA，无点显器）";
            tolk->on_probe = [t = tolk.get()] {
                t->reader = "NVDA";
                t->has_braille = false;
            };
            return tolk;
        };
        make["nvda"] = [this](const LogAdapter& log) {
            auto nvda = std::make_unique<FakeNvdaOutput>("nvda", log, journal);
            // The client library is there, but NVDA does not run.
            nvda->probe_why = "NVDA 未运行（testIfRunning 返回 1）";
            nvda->on_probe = [n = nvda.get(), this] {
                n->dll_path = (libs / "nvdaControllerClient64.dll").string();
                n->_lib = NvdaStandIn::client();
            };
            return nvda;
        };
        make["zdsr"] = [this](const LogAdapter& log) {
            auto zdsr = std::make_unique<FakeZdsrOutput>("zdsr", log, journal);
            // Found and bound, but the handshake fails: the state stays -1.
            zdsr->probe_why = "InitTTS 返回 1（版本不匹配）";
            zdsr->on_probe = [z = zdsr.get(), this] {
                z->loaded_from = (libs / "ZDSRAPI_x64.dll").string();
                z->_fns = ZdsrStandIn::functions();
            };
            return zdsr;
        };
        make["sapi"] = [this](const LogAdapter& log) {
            auto sapi = std::make_unique<FakeSapiOutput>("sapi", log, journal);
            sapi->probe_ok = true;
            sapi->on_probe = [v = sapi.get()] { v->info_text = "语速=0，音量=100"; };
            sapi->description = "可用（语速=0，音量=100）";
            return sapi;
        };
    }

    SelfTestOptions options() {
        SelfTestOptions o;
        o.data_dir = data.string();
        o.outputs = [this](std::string_view key, const LogAdapter& log) {
            const auto it = make.find(std::string(key));
            if (it == make.end() || !it->second) return std::unique_ptr<SpeechOutput>();
            return it->second(log);
        };
        o.clock = [this] { return now; };
        // Every reading 1.25 ms after the one before.
        o.timer = [this] {
            const double t = timer_now;
            timer_now += 0.00125;
            return t;
        };
        o.standard_output = started_out;
        o.attach_console = [this]() -> std::shared_ptr<console::TextStream> {
            if (!has_console) return nullptr;
            return console_out;
        };
        return o;
    }

    // The expected file with the case's own paths put in; the runtime line
    // depends on the compiler and is matched by its shape.
    Strings expected(const std::string& name) const {
        std::string text =
            testing::read_file(fs::path(QB_SOURCE_DIR) / "tests/speech/expected" / name);
        const auto put = [&text](const std::string& token, const std::string& value) {
            for (std::size_t at; (at = text.find(token)) != std::string::npos;)
                text.replace(at, token.size(), value);
        };
        put("{libs}/", libs.string() + testing::kDirSep);
        put("{libs}", libs.string());
#ifdef _WIN32
        put("platform     : linux", "platform     : win32");
#endif
        put("{report}", report.string());
        return lines_of(text);
    }

    static void expect_report(const Strings& actual, const Strings& wanted) {
        ASSERT_EQ(actual.size(), wanted.size()) << ::testing::PrintToString(actual);
        static const std::regex runtime(R"(C\+\+ {10}: C\+\+20, \S.*  64bit=True  frozen=True)");
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (wanted[i] == "{runtime}")
                EXPECT_TRUE(std::regex_match(actual[i], runtime)) << actual[i];
            else
                EXPECT_EQ(actual[i], wanted[i]) << "line " << i + 1;
        }
    }
};

TEST_F(SelfTest, TheReportOfANormalRun) {
    logging::ScopedCapture game_log;
    EXPECT_EQ(_a11y_selftest_main(false, options()), 0);

    const Strings wanted = expected("selftest_normal.txt");
    expect_report(lines_of(console_out->text()), wanted);
    // The file holds the same lines, the closing line included.
    EXPECT_EQ(testing::read_text_file(report), console_out->text());
    EXPECT_TRUE(started_out->text().empty()) << "the console took the place of the standard output";

    // The direct calls spoke the test sentence and stopped it.
    EXPECT_EQ(journal[0], "tolk.probe");
    EXPECT_EQ(journal[1], "tolk.speak(语音后端自检，测试朗读。,1)");
    EXPECT_EQ(journal[2], "tolk.stop");
    EXPECT_EQ(NvdaStandIn::calls,
              (Strings{"testIfRunning", "speakText(语音后端自检，测试朗读。)", "cancelSpeech"}));
    EXPECT_EQ(ZdsrStandIn::calls, (Strings{"InitTTS(NULL)", "GetSpeakState",
                                           "Speak(语音后端自检，测试朗读。,1)", "StopSpeak"}));
    // SAPI came up in the switching section and got the remembered rate and volume.
    EXPECT_NE(std::find(journal.begin(), journal.end(), "sapi.set_rate(3)"), journal.end());
    EXPECT_NE(std::find(journal.begin(), journal.end(), "sapi.set_volume(80)"), journal.end());
    // The blocking test spoke the whole paragraph through the facade, and
    // stopped it at once.
    const auto paragraph = std::find_if(journal.begin(), journal.end(), [](const std::string& e) {
        return e.rfind("tolk.speak(这是一段", 0) == 0;
    });
    ASSERT_NE(paragraph, journal.end());
    const std::string said = paragraph->substr(11, paragraph->size() - 11 - 3);
    EXPECT_EQ(text::code_point_count(said), 500u);
    EXPECT_EQ(said.rfind("这是一段用于测试阻塞行为的中文文本，Quillbrook的无障碍", 0), 0u);
    EXPECT_EQ(said.substr(said.size() - 5), "，Qu") << "cut at 500 characters";
    EXPECT_EQ(*std::next(paragraph), "tolk.stop");
    // The outputs were shut down at the end, in table order.
    EXPECT_EQ(Strings(journal.end() - 4, journal.end()),
              (Strings{"tolk.shutdown", "nvda.shutdown", "zdsr.shutdown", "sapi.shutdown"}));

    // The self-test logger's records reach the game log in its own format.
    EXPECT_TRUE(game_log.contains("INFO:speech.selftest:语音后端: Tolk"));
    EXPECT_TRUE(game_log.contains("WARNING:speech.selftest:语音后端名认不出来：'不存在的后端'"));
    EXPECT_TRUE(game_log.at(logging::Level::ERROR).empty());
}

TEST_F(SelfTest, TheReportOfAQuietRun) {
    EXPECT_EQ(_a11y_selftest_main(true, options()), 0);
    expect_report(lines_of(console_out->text()), expected("selftest_quiet.txt"));
    EXPECT_EQ(journal[1], "tolk.speak( ,1)");
    EXPECT_EQ(NvdaStandIn::calls.at(1), "speakText( )");
}

TEST_F(SelfTest, WithoutAConsoleTheReportGoesToTheStandardOutput) {
    has_console = false;
    EXPECT_EQ(_a11y_selftest_main(false, options()), 0);
    expect_report(lines_of(started_out->text()), expected("selftest_normal.txt"));
}

TEST_F(SelfTest, AnEarlierReportIsReplaced) {
    fs::create_directories(data);
    testing::write_file(report, "an old report\nwith two lines\n");
    EXPECT_EQ(_a11y_selftest_main(false, options()), 0);
    const std::string text = testing::read_text_file(report);
    EXPECT_EQ(text.rfind("=== Quillbrook · 语音后端自检 ===\n", 0), 0u)
        << "no byte-order mark, nothing old";
    EXPECT_EQ(text.find("an old report"), std::string::npos);
}

TEST_F(SelfTest, AConsoleThatRefusesEveryLineLeavesTheFileWhole) {
    console_out->refuse = true;
    EXPECT_EQ(_a11y_selftest_main(false, options()), 0);
    expect_report(lines_of(testing::read_text_file(report)), expected("selftest_normal.txt"));
}

// A data directory that cannot be made, or a report that cannot be opened:
// the console still gets the whole report and then says why there is no file.
TEST_F(SelfTest, AReportThatCannotBeWrittenStillReachesTheConsole) {
    struct Case {
        const char* what;
        std::function<void(SelfTestOptions&)> arrange;
        const char* reason;  // part of the closing message
    };
    const Case cases[] = {
        {"the data directory lies under a file",
         [&](SelfTestOptions& o) {
             testing::write_file(tmp.path() / "plain", "x");
             o.data_dir = (tmp.path() / "plain" / "Quillbrook").string();
         },
         "Not a directory"},
        {"the report's name is taken by a directory",
         [&](SelfTestOptions&) { fs::create_directories(report); },
#ifdef _WIN32
         "Permission denied"},
#else
         "Is a directory"},
#endif
        {"no data directory at all", [](SelfTestOptions& o) { o.data_dir.clear(); },
         "没有数据目录"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logging::get_logger(SELFTEST_LOGGER).clear_sinks();
        console_out = std::make_shared<CaptureStream>();
        SelfTestOptions o = options();
        c.arrange(o);
        EXPECT_EQ(_a11y_selftest_main(false, o), 0);
        Strings lines = lines_of(console_out->text());
        ASSERT_FALSE(lines.empty());
        const std::string closing = lines.back();
        lines.pop_back();
        Strings wanted = expected("selftest_normal.txt");
        wanted.pop_back();
        expect_report(lines, wanted);
        EXPECT_EQ(closing.rfind("自检报告未能写入: ", 0), 0u) << closing;
        EXPECT_NE(closing.find(c.reason), std::string::npos) << closing;
        EXPECT_FALSE(fs::is_regular_file(report));
    }
}

TEST_F(SelfTest, AnOutputThatFailsInAnyWayNeverStopsTheReport) {
    make["tolk"] = [this](const LogAdapter& log) {
        auto tolk = std::make_unique<FakeTolkOutput>("tolk", log, journal);
        tolk->probe_throws = true;
        return tolk;
    };
    make["nvda"] = [this](const LogAdapter& log) {
        auto nvda = std::make_unique<FakeNvdaOutput>("nvda", log, journal);
        nvda->probe_ok = true;
        nvda->speak_throws = true;
        return nvda;
    };
    make["zdsr"] = nullptr;
    // A voice whose worker hangs: every probe waits, then gives up.
    make["sapi"] = [this](const LogAdapter& log) {
        auto sapi = std::make_unique<FakeSapiOutput>("sapi", log, journal);
        sapi->probe_why = "SAPI 初始化超时";
        sapi->on_probe = [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };
        return sapi;
    };
    EXPECT_EQ(_a11y_selftest_main(true, options()), 0);
    const Strings lines = lines_of(console_out->text());
    const auto has = [&lines](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("[Tolk] 探测异常: std::runtime_error: probe boom"));
    EXPECT_TRUE(has("[NVDA] ok=True dll=-"));
    EXPECT_TRUE(has("tolk   探测异常 std::runtime_error: probe boom"));
    EXPECT_TRUE(has("nvda   speak 异常 std::runtime_error: speak boom"));
    EXPECT_TRUE(has("[SAPI] ok=False -"));
    EXPECT_TRUE(has("       原因: SAPI 初始化超时"));
    EXPECT_TRUE(has("sapi   不可用：SAPI 初始化超时"));
    EXPECT_TRUE(has("init()              -> True"));
    // The facade gave the output up when its speak raised.
    EXPECT_TRUE(has("speak(500 字)       -> False  主线程耗时 1.250 ms（后端=无）"));
    EXPECT_TRUE(has("shutdown() 完成"));
}

TEST_F(SelfTest, AnOutputMissingFromTheTableHasNoLines) {
    make.erase("nvda");
    EXPECT_EQ(_a11y_selftest_main(true, options()), 0);
    const std::string text = console_out->text();
    EXPECT_EQ(text.find("[NVDA]"), std::string::npos);
    EXPECT_EQ(text.find("\nnvda "), std::string::npos);
    EXPECT_NE(text.find("\ntolk   speak(' ') -> True\n"), std::string::npos);
}

TEST_F(SelfTest, AnEmptySearchListLeavesNothingAfterItsLabel) {
    const ScopedEnv nowhere("A11Y_DLL_DIR", (tmp.path() / "missing").c_str());
    EXPECT_EQ(_a11y_selftest_main(false, options()), 0);
    EXPECT_EQ(lines_of(console_out->text()).at(3), "DLL 搜索目录 : ");
}

TEST_F(SelfTest, AnOutputOfAnotherKindEndsItsBlockOnly) {
    make["tolk"] = [this](const LogAdapter& log) {
        auto plain = std::make_unique<testing::FakeOutput>("tolk", log, journal);
        plain->probe_ok = true;
        return plain;
    };
    EXPECT_EQ(_a11y_selftest_main(false, options()), 0);
    const std::string text = console_out->text();
    EXPECT_NE(text.find("\n[Tolk] 探测异常: std::logic_error: the output under \"tolk\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n[NVDA] ok=False dll="), std::string::npos);
}

// An interrupt, or anything else that is no ordinary error, ends the report
// where it is noticed: status 1, the record in the game log, not in the
// report, and the closing line all the same.
TEST_F(SelfTest, WhatEndsTheReportEarlyGivesStatusOne) {
    struct Case {
        const char* what;
        std::function<void()> during_facade_probe;
        const char* record;
    };
    const Case cases[] = {
        {"an interrupt (Ctrl+C)", [] { std::raise(SIGINT); },
         "ERROR:root:语音自检异常\nquillbrook::console::Interrupted"},
        {"an exit request", [] { throw ExitRequest{3}; },
         "ERROR:root:语音自检异常\nquillbrook::ExitRequest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logging::get_logger(SELFTEST_LOGGER).clear_sinks();
        console_out = std::make_shared<CaptureStream>();
        make["tolk"] = [this, &c](const LogAdapter& log) {
            auto tolk = std::make_unique<FakeTolkOutput>("tolk", log, journal);
            tolk->probe_ok = true;
            // The second probe is the facade's first selection pass.
            tolk->on_probe = [t = tolk.get(), &c] {
                if (t->probes == 2) c.during_facade_probe();
            };
            return tolk;
        };
        logging::ScopedCapture game_log;
        EXPECT_EQ(_a11y_selftest_main(false, options()), 1);

        // The report ends where it stopped: no line of the facade's results
        // (a log line of the probe that was under way may still come).
        const std::string text = console_out->text();
        const std::size_t facade = text.find("\n--- 门面 ---\n");
        ASSERT_NE(facade, std::string::npos) << text;
        EXPECT_EQ(text.find(" -> ", facade), std::string::npos) << text;
        EXPECT_EQ(lines_of(text).back(), "自检报告已写入: " + report.string());
        EXPECT_EQ(testing::read_text_file(report), text);
        const auto errors = game_log.at(logging::Level::ERROR);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind(c.record, 0), 0u) << errors[0];
        EXPECT_EQ(console_out->text().find("语音自检异常"), std::string::npos);
    }
}

TEST(SelfTestTee, EachTargetGetsTheTextWhateverTheOtherDoes) {
    for (const bool file_refuses : {false, true}) {
        auto file = std::make_shared<CaptureStream>();
        auto real = std::make_shared<CaptureStream>();
        (file_refuses ? file : real)->refuse = true;
        Tee tee(file, real);
        EXPECT_NO_THROW(tee.write("一行\n"));
        EXPECT_NO_THROW(tee.flush());
        EXPECT_EQ((file_refuses ? real : file)->text(), "一行\n");
        EXPECT_FALSE(tee.isatty());
    }
}

// The report file's first refusal, of a write or of a flush, is kept; the
// console's refusals are not the report's.
TEST(SelfTestTee, TheReportFilesFirstFailureIsKept) {
    struct FailingFile : console::TextStream {
        bool writes_fail = false;
        int flushes = 0;
        void write(std::string_view) override {
            if (writes_fail) throw std::runtime_error("write: No space left on device");
        }
        void flush() override {
            throw std::runtime_error("flush " + std::to_string(++flushes) + ": I/O error");
        }
    };
    auto file = std::make_shared<FailingFile>();
    auto real = std::make_shared<CaptureStream>();
    Tee tee(file, real);
    tee.write("一行\n");
    EXPECT_EQ(tee.file_error(), std::nullopt);
    tee.flush();
    tee.flush();
    EXPECT_EQ(tee.file_error(), "flush 1: I/O error");
    EXPECT_EQ(real->text(), "一行\n");

    auto writes = std::make_shared<FailingFile>();
    writes->writes_fail = true;
    Tee write_tee(writes, real);
    write_tee.write("二\n");
    write_tee.flush();
    EXPECT_EQ(write_tee.file_error(), "write: No space left on device");

    real->refuse = true;
    Tee console_refuses(std::make_shared<CaptureStream>(), real);
    console_refuses.write("三\n");
    console_refuses.flush();
    EXPECT_EQ(console_refuses.file_error(), std::nullopt);
}

}  // namespace
}  // namespace quillbrook
