// The failure functions and the log adapter that every output shares.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/exit_request.h"
#include "base/logging.h"
#include "speech/outputs/failure.h"
#include "speech/outputs/log_adapter.h"
#include "speech/outputs/nvda_backend.h"
#include "speech/outputs/sapi_backend.h"
#include "speech/outputs/tolk_backend.h"
#include "speech/outputs/zdsr_backend.h"

namespace quillbrook {
namespace {

// Checks the helpers that turn exceptions and directory lists into text, the wrapper that turns
// throws into default values, the log adapter in its several forms, and outputs that were never
// probed. The cases share no state: each builds its own sinks, adapters and outputs. A message
// travels from an adapter into a recording lambda or a logging capture, and the record is compared
// whole, so a missing, extra or reordered message fails the case. The empty type here has no
// standard base and so offers no what() to read.
struct NotAStandardError {};

TEST(FailureFunctions, FormatErrors) {
    EXPECT_EQ(_fmt_exc(std::runtime_error("boom")), "std::runtime_error: boom");
    // An empty message takes the colon and the space with it, so the result is the bare type name.
    EXPECT_EQ(_fmt_exc(std::runtime_error("")), "std::runtime_error");
    // Behind an exception_ptr the static type is gone, so both the name and the message have to be
    // recovered from the stored exception.
    EXPECT_EQ(_fmt_exc(std::make_exception_ptr(std::invalid_argument("坏"))),
              "std::invalid_argument: 坏");
    // Any other thrown value has a type but no message: its type name alone.
    EXPECT_EQ(_fmt_exc(std::make_exception_ptr(NotAStandardError{})),
              "quillbrook::(anonymous namespace)::NotAStandardError");
    EXPECT_EQ(_fmt_exc(std::make_exception_ptr(42)), "int");
    // A null pointer holds nothing to rethrow, and rethrowing it is undefined, so it must be
    // recognised first and gets a fixed text.
    EXPECT_EQ(_fmt_exc(std::exception_ptr()), "<异常>");
}

TEST(FailureFunctions, FormatDirectoryLists) {
    EXPECT_EQ(_fmt_dirs({}), "（无）");
    EXPECT_EQ(_fmt_dirs({"/a"}), "/a");
    EXPECT_EQ(_fmt_dirs({"/a", "/b c"}), "/a、/b c");
    // Entries are joined as they stand: a blank one still brings its separator. Only a list
    // without entries reads as （无）.
    EXPECT_EQ(_fmt_dirs({"", "/b"}), "、/b");
}

TEST(FailureFunctions, SafeTurnsErrorsIntoDefaults) {
    EXPECT_EQ(_safe([] { return 7; }), std::optional<int>(7));
    // Without a default the result is an optional, so a failed call can be told apart from a
    // returned value such as the 7 above.
    EXPECT_EQ(_safe([]() -> int { throw std::runtime_error("x"); }), std::nullopt);
    // With a default the result is a plain value of its type, and a throw from outside the
    // std::exception family is absorbed as well.
    EXPECT_EQ(_safe([]() -> std::string { throw NotAStandardError{}; }, std::string()), "");
    EXPECT_EQ(_safe([] { return std::string("ok"); }, std::string("fallback")), "ok");
    bool ran = false;
    // A void callable has no value to compare, so the flag proves that the body ran up to its
    // throw.
    _safe([&] {
        ran = true;
        throw std::logic_error("ignored");
    });
    EXPECT_TRUE(ran);
}

TEST(FailureFunctions, SafeLetsTheExitRequestThrough) {
    // ExitRequest must pass through all three forms: no default, a default, and a void callable.
    // Swallowed, a request to end the process would become an ordinary result.
    EXPECT_THROW(_safe([]() -> int { throw ExitRequest{3}; }), ExitRequest);
    EXPECT_THROW(_safe([]() -> int { throw ExitRequest{0}; }, 1), ExitRequest);
    EXPECT_THROW(_safe([] { throw ExitRequest{0}; }), ExitRequest);
}

// Records which member of a logger object received each message.
struct MemberLog {
    std::vector<std::string> calls;
    // The callable keeps a pointer to this object, so the MemberLog must stay in place for as long
    // as an adapter may call it. The name is copied because the caller's string may be gone by
    // then.
    LogCallable member(const std::string& name) {
        return [this, name](const std::string& msg) { calls.push_back(name + ":" + msg); };
    }
};

TEST(LogAdapter, DispatchesToTheFirstMemberPresent) {
    struct Case {
        const char* what;
        std::vector<std::string> members;   // the members the sink offers
        std::vector<std::string> expected;  // after info("i") and warning("w")
    };
    // Messages for info reach info or LogInfo before log; those for warning reach warning, or warn
    // ahead of LogWarning, before log. With only warning and log present, info falls to log, which
    // gives "log:i" and "warning:w".
    const std::vector<Case> cases = {
        {"standard names", {"info", "warning", "log"}, {"info:i", "warning:w"}},
        {"warn before LogWarning", {"warn", "LogWarning", "LogInfo"}, {"LogInfo:i", "warn:w"}},
        {"Log* names", {"LogInfo", "LogWarning", "log"}, {"LogInfo:i", "LogWarning:w"}},
        {"log only", {"log"}, {"log:i", "log:w"}},
        {"warning and log", {"warning", "log"}, {"log:i", "warning:w"}},
        {"nothing usable", {}, {}},
    };
    for (const auto& c : cases) {
        MemberLog log;
        LogMembers m;
        for (const auto& name : c.members) {
            LogCallable fn = log.member(name);
            if (name == "info") m.info = fn;
            if (name == "LogInfo") m.LogInfo = fn;
            if (name == "warning") m.warning = fn;
            if (name == "warn") m.warn = fn;
            if (name == "LogWarning") m.LogWarning = fn;
            if (name == "log") m.log = fn;
        }
        const LogAdapter adapter(m);
        adapter.info("i");
        adapter.warning("w");
        EXPECT_EQ(log.calls, c.expected) << c.what;
    }
}

TEST(LogAdapter, CallableSinkSilentAdapterAndFailingSink) {
    std::vector<std::string> got;
    // A bare callable has no levels: both calls arrive as plain text, in call order.
    const LogAdapter callable(LogCallable([&](const std::string& msg) { got.push_back(msg); }));
    callable.info("一");
    callable.warning("二");
    EXPECT_EQ(got, (std::vector<std::string>{"一", "二"}));

    const LogAdapter silent;
    EXPECT_FALSE(silent.has_sink());
    EXPECT_NO_THROW(silent.info("x"));
    EXPECT_NO_THROW(silent.warning("x"));

    // A sink whose warning fails loses that message; later names are not tried.
    MemberLog log;
    LogMembers m;
    // This member comes before log for warnings. If the adapter went on to log after the throw,
    // "log:lost" would be in the list below; info has no member of its own here and still gets
    // through.
    m.warning = [](const std::string&) { throw std::runtime_error("sink down"); };
    m.log = log.member("log");
    const LogAdapter failing(m);
    EXPECT_NO_THROW(failing.warning("lost"));
    failing.info("kept");
    EXPECT_EQ(log.calls, (std::vector<std::string>{"log:kept"}));
}

TEST(LogAdapter, StandardLoggerGetsOneRecordPerCall) {
    logging::ScopedCapture capture;
    const LogAdapter adapter(logging::get_logger("a11y"));
    // The %s must come out unchanged: a message is text, not a format with arguments to fill in.
    adapter.info("探测 %s");
    adapter.warning("失败");
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"INFO:a11y:探测 %s", "WARNING:a11y:失败"}));
}

TEST(LogAdapter, CopiesShareTheSink) {
    std::vector<std::string> got;
    const LogAdapter a(LogCallable([&](const std::string& msg) { got.push_back(msg); }));
    // The vector is captured by reference, so what the copy sends lands in the same place as what
    // the original sends.
    const LogAdapter b = a;
    b.info("via copy");
    EXPECT_EQ(got, (std::vector<std::string>{"via copy"}));
}

// Each of the four outputs, never probed: built with nothing loaded and no
// thread, "不可用" as its description, and stop and shutdown (twice) harmless.
TEST(OutputContract, NeverProbed) {
    // Factories, not ready objects, so each output is built and destroyed within its own loop
    // turn, under the trace that names it.
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<SpeechOutput>()>>>
        outputs = {
            {"tolk", [] { return std::make_unique<TolkBackend>(LogAdapter()); }},
            {"nvda", [] { return std::make_unique<NvdaBackend>(LogAdapter()); }},
            {"zdsr", [] { return std::make_unique<ZdsrBackend>(LogAdapter()); }},
            {"sapi", [] { return std::make_unique<SapiBackend>(LogAdapter()); }},
        };
    for (const auto& [key, make] : outputs) {
        SCOPED_TRACE(key);
        const std::unique_ptr<SpeechOutput> output = make();
        EXPECT_FALSE(output->ok());
        EXPECT_EQ(output->last_error(), "");
        EXPECT_EQ(output->describe(), "不可用");
        EXPECT_NO_THROW(output->stop());
        EXPECT_NO_THROW(output->shutdown());
        EXPECT_NO_THROW(output->shutdown());
        // Asked again because shutting down something that never started must not change how it
        // reports itself.
        EXPECT_FALSE(output->ok());
        EXPECT_EQ(output->describe(), "不可用");
    }
}

}  // namespace
}  // namespace quillbrook
