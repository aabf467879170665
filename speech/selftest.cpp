#include "speech/selftest.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/exit_request.h"
#include "base/json_text.h"
#include "base/logging.h"
#include "base/message.h"
#include "base/text.h"
#include "base/utf8_path.h"
#include "speech/outputs/dll_dirs.h"
#include "speech/outputs/failure.h"
#include "speech/outputs/nvda_backend.h"
#include "speech/outputs/sapi_backend.h"
#include "speech/outputs/tolk_backend.h"
#include "speech/outputs/zdsr_backend.h"

namespace quillbrook {

namespace {

namespace fs = std::filesystem;

// The language runtime as this program was built with it.
constexpr const char* kRuntimeName = "C++";
#if defined(__clang__)
constexpr const char* kRuntimeVersion = "C++20, " __VERSION__;  // "Debian Clang 14.0.6"
#elif defined(__GNUC__)
constexpr const char* kRuntimeVersion = "C++20, g++ " __VERSION__;
#else
constexpr const char* kRuntimeVersion = "C++20";
#endif

// The platform the report runs on, by the names that scripting runtimes use.
#if defined(_WIN32)
constexpr const char* kPlatform = "win32";
#elif defined(__EMSCRIPTEN__)
constexpr const char* kPlatform = "emscripten";
#elif defined(__APPLE__)
constexpr const char* kPlatform = "darwin";
#elif defined(__linux__)
constexpr const char* kPlatform = "linux";
#else
constexpr const char* kPlatform = "posix";
#endif

constexpr const char* kSampleText = "语音后端自检，测试朗读。";
constexpr const char* kQuietText = " ";
constexpr const char* kParagraph =
    "这是一段用于测试阻塞行为的中文文本，Quillbrook的无障碍语音后端必须保证主循环不被卡住。";
constexpr std::size_t kParagraphChars = 500;

// The test paragraph: the sentence repeated 20 times, cut to 500 characters.
std::string test_paragraph() {
    std::string repeated;
    for (int i = 0; i < 20; ++i) repeated += kParagraph;
    std::size_t at = 0;
    for (std::size_t n = 0; n < kParagraphChars && at < repeated.size(); ++n)
        text::next_code_point(repeated, at);
    repeated.resize(at);
    return repeated;
}

// A value that may be absent, for "%r".
Json literal(const std::optional<std::string>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json literal(const std::vector<std::string>& values) {
    Json list = Json::array();
    for (const std::string& v : values) list.push_back(v);
    return list;
}

std::string or_dash(const std::string& value) {
    return value.empty() ? std::string("-") : value;
}

// The output under `key` as the class the report reads fields of; an output of
// another kind ends its block like any other error.
template <class Output>
Output& concrete(SpeechOutput& impl, std::string_view key) {
    auto* output = dynamic_cast<Output*>(&impl);
    if (output == nullptr)
        throw std::logic_error("the output under \"" + std::string(key) +
                               "\" does not have the fields the report reads");
    return *output;
}

void tolk_block(SpeechOutput& impl, const std::vector<std::string>& dirs, const std::string& sample,
                const ReportOut& out, const clock::Source&) {
    const ProbeResult probe = impl.probe(dirs);
    const auto& tolk = concrete<TolkBackend>(impl, "tolk");
    out(fmt("[Tolk] ok=%r reader=%r braille=%r dll=%s", probe.ok, literal(tolk.reader),
            tolk.has_braille, or_dash(tolk.dll_path)));
    if (probe.ok) {
        const bool spoken = impl.speak(sample, true);
        out(fmt("       Tolk_Output(%r) -> %r", sample, spoken));
        impl.stop();
    } else {
        out(fmt("       原因: %s", probe.why));
    }
}

void nvda_block(SpeechOutput& impl, const std::vector<std::string>& dirs, const std::string& sample,
                const ReportOut& out, const clock::Source&) {
    const ProbeResult probe = impl.probe(dirs);
    const auto& nvda = concrete<NvdaBackend>(impl, "nvda");
    out(fmt("[NVDA] ok=%r dll=%s", probe.ok, or_dash(nvda.dll_path)));
    // The client's own answers, also when NVDA is not running: they say why.
    if (const std::shared_ptr<NvdaClient> lib = nvda._lib) {
        const int running = lib->nvdaController_testIfRunning();
        out(fmt("       nvdaController_testIfRunning() -> %r", running));
        const int spoken = lib->nvdaController_speakText(sample);
        out(fmt("       nvdaController_speakText(%r) -> %r", sample, spoken));
        lib->nvdaController_cancelSpeech();
    }
    if (!probe.ok) out(fmt("       原因: %s", probe.why));
}

// ZDSR and SAPI find their libraries themselves and are given no list.
void zdsr_block(SpeechOutput& impl, const std::vector<std::string>&, const std::string& sample,
                const ReportOut& out, const clock::Source&) {
    const ProbeResult probe = impl.probe({});
    const auto& zdsr = concrete<ZdsrBackend>(impl, "zdsr");
    const int state = zdsr.state;
    out(fmt("[争渡] ok=%r state=%r dll=%s", probe.ok, state, or_dash(zdsr.loaded_from)));
    // The library's own answers whenever it is bound, also when the handshake
    // failed; the state described is the one the output recorded.
    if (zdsr._fns && !zdsr._fns->empty()) {
        const ZdsrFunctions fns = *zdsr._fns;
        const int init = fns.at("InitTTS")(0, std::nullopt, 0);
        out(fmt("       InitTTS(0, NULL, false) -> %r", init));
        const int answered = fns.at("GetSpeakState")();
        out(fmt("       GetSpeakState()         -> %r  (%s)", answered,
                _zdsr_describe_state(state)));
        const int spoken = fns.at("Speak")(sample, 1);
        out(fmt("       Speak(%r, True)         -> %r", sample, spoken));
        fns.at("StopSpeak")();
    } else {
        out(fmt("       原因: %s", probe.why));
    }
}

void sapi_block(SpeechOutput& impl, const std::vector<std::string>&, const std::string& sample,
                const ReportOut& out, const clock::Source& timer) {
    const ProbeResult probe = impl.probe({});
    const auto& sapi = concrete<SapiBackend>(impl, "sapi");
    out(fmt("[SAPI] ok=%r %s", probe.ok, or_dash(sapi.info())));
    if (probe.ok) {
        // Only queued: the time the caller's thread was held.
        const double start = timer();
        impl.speak(sample, true);
        const double elapsed_ms = (timer() - start) * 1000.0;
        out(fmt("       speak(%r) 入队返回 %.3f ms；ISpVoice 语速=%r 音量=%r", sample, elapsed_ms,
                sapi.rate(), sapi.volume()));
        impl.stop();
    } else {
        out(fmt("       原因: %s", probe.why));
    }
}

using Block = void (*)(SpeechOutput&, const std::vector<std::string>&, const std::string&,
                       const ReportOut&, const clock::Source&);

struct RawBlock {
    std::string_view key;
    std::string_view tag;  // the name in the block's lines
    Block run;
};

// Writes through the standard output the report runs on, as logging records
// of the self-test logger: "[LEVEL] message".
class ReportLogSink : public logging::Sink {
  public:
    explicit ReportLogSink(std::shared_ptr<console::TextStream> stream)
        : stream_(std::move(stream)) {}

    void write(std::string_view line) override {
        try {
            std::string text(line);
            text += '\n';
            stream_->write(text);
            stream_->flush();
        } catch (const std::exception&) {
            // A record that cannot be written is lost; the report goes on.
        }
    }
    void write_record(const logging::Record& record) override {
        // Appended: GCC 12 warns falsely (-Wrestrict) on a literal + a temporary.
        std::string line = "[";
        line += logging::level_name(record.level);
        line += "] ";
        line += record.message;
        if (!record.error_text.empty()) {
            line += '\n';
            line += record.error_text;
        }
        write(line);
    }

  private:
    std::shared_ptr<console::TextStream> stream_;
};

}  // namespace

// ---- the tee ----------------------------------------------------------------

void Tee::write(std::string_view text) {
    try {
        if (file_) file_->write(text);
    } catch (const std::exception& e) {
        if (!file_error_) file_error_ = e.what();
    }
    // The report file failing must not keep the text from the console.
    try {
        if (real_out_) real_out_->write(text);
    } catch (const std::exception&) {
    }
}

void Tee::flush() {
    try {
        if (file_) file_->flush();
    } catch (const std::exception& e) {
        if (!file_error_) file_error_ = e.what();
    }
    try {
        if (real_out_) real_out_->flush();
    } catch (const std::exception&) {
    }
}

// ---- the sections -----------------------------------------------------------

void _probe_raw(SpeechBackend& sb, bool quiet, const ReportOut& out, const clock::Source& timer) {
    const std::vector<std::string>& dirs = sb._dll_dirs;
    const std::string sample = quiet ? kQuietText : kSampleText;
    static constexpr RawBlock blocks[] = {
        {"tolk", "Tolk", tolk_block},
        {"nvda", "NVDA", nvda_block},
        {"zdsr", "争渡", zdsr_block},
        {"sapi", "SAPI", sapi_block},
    };
    for (const RawBlock& block : blocks) {
        SpeechOutput* impl = sb._impls.find(block.key);
        if (impl == nullptr) continue;
        // One block is one unit: its first error ends it, and the next follows.
        try {
            block.run(*impl, dirs, sample, out, timer);
        } catch (const std::exception& e) {
            out(fmt("[%s] 探测异常: %s", block.tag, _fmt_exc(e)));
        }
    }
}

void _quiet_calls(SpeechBackend& sb, const ReportOut& out) {
    static const std::vector<std::string> kNoDirs;
    for (std::string_view key : SpeechBackend::ORDER_AUTO) {
        SpeechOutput* impl = sb._impls.find(key);
        if (impl == nullptr) continue;
        ProbeResult probe;
        try {
            // ZDSR has folders of its own and is given no list.
            probe = impl->probe(key == "zdsr" ? kNoDirs : sb._dll_dirs);
        } catch (const std::exception& e) {
            out(fmt("%-6s 探测异常 %s", key, _fmt_exc(e)));
            continue;
        }
        if (!probe.ok) {
            out(fmt("%-6s 不可用：%s", key, probe.why));
            continue;
        }
        try {
            const bool spoken = impl->speak(kQuietText, true);
            out(fmt("%-6s speak(' ') -> %r", key, spoken));
            impl->stop();
        } catch (const std::exception& e) {
            out(fmt("%-6s speak 异常 %s", key, _fmt_exc(e)));
        }
    }
}

void _selftest(bool quiet, const std::shared_ptr<console::TextStream>& stdout_,
               const SelfTestOptions& options) {
    const ReportOut out([&stdout_](std::string_view msg) {
        console::InterruptWatch::check();
        try {
            std::string line(msg);
            line += '\n';
            stdout_->write(line);
            // Line by line, so that a call that hangs leaves everything before it.
            stdout_->flush();
        } catch (const std::exception&) {
            // A line that cannot be written is dropped; the report goes on.
        }
    });
    const clock::Source timer =
        options.timer ? options.timer : clock::Source(clock::monotonic_seconds);

    out("=== Quillbrook · 语音后端自检 ===");
    out(fmt("%-13s: %s  64bit=%s  frozen=%s", kRuntimeName, kRuntimeVersion, sizeof(void*) == 8,
            _is_target_process_frozen()));
    out(fmt("%-13s: %s", "platform", kPlatform));

    logging::Logger& log = logging::get_logger(SELFTEST_LOGGER);
    log.set_level(logging::Level::DEBUG);
    // Given once per process; it writes to the standard output in force now.
    if (!log.has_sinks()) log.add_sink(std::make_shared<ReportLogSink>(stdout_));

    std::optional<std::string> dll_dir;
    if (const auto program_dir = _script_dir())
        dll_dir = join_path(SearchContext::process().style, *program_dir, "dll");
    SpeechBackend sb({.log = LogAdapter(log),
                      .dll_dir = dll_dir,
                      .outputs = options.outputs,
                      .clock = options.clock});
    out("DLL 搜索目录 : " + text::join(sb._dll_dirs, "、"));

    out();
    out("--- 逐后端原始探测 ---");
    _probe_raw(sb, quiet, out, timer);

    out();
    out("--- 门面 ---");
    const bool inited = sb.init();
    out(fmt("init()              -> %r", inited));
    out(fmt("backend_name        -> %r", sb.backend_name()));
    const std::vector<std::string> available = sb.available_backends();
    out(fmt("available_backends  -> %r", literal(available)));
    const std::string diagnosis = sb.diagnose();
    out(fmt("diagnose()          -> %s", diagnosis));
    const bool pending = sb.pending_retry();
    out(fmt("pending_retry()     -> %r", pending));
    const bool rate_taken = sb.set_rate(3);
    out(fmt("set_rate(3)         -> %r（只有 SAPI 生效）", rate_taken));
    const bool volume_taken = sb.set_volume(0.8);
    out(fmt("set_volume(0.8)     -> %r（只有 SAPI 生效）", volume_taken));
    const bool pinned = sb.set_backend("不存在的后端");
    out(fmt("set_backend('不存在的后端') -> %r（应 False 且不崩）", pinned));

    // The point of the facade section: a long text must not hold up the main
    // thread, whichever output takes it.
    const std::string paragraph = test_paragraph();
    if (sb.ready()) {
        const double start = timer();
        const bool spoken = sb.speak(paragraph, true);
        const double elapsed_ms = (timer() - start) * 1000.0;
        out(fmt("speak(500 字)       -> %r  主线程耗时 %.3f ms（后端=%s）", spoken, elapsed_ms,
                sb.backend_name()));
        sb.stop();
    } else {
        out("speak(500 字)       -> 跳过（当前无后端）");
    }

    if (quiet) {
        out();
        out("--- 各后端静默调用（--quiet：用空格代替真实文本，只看返回值）---");
        _quiet_calls(sb, out);
    }

    out();
    out("--- 切换 / 循环 ---");
    const std::string cycled = sb.cycle_backend(false);
    out(fmt("cycle_backend(announce=False) -> %r", cycled));
    out(fmt("backend_name                  -> %r", sb.backend_name()));
    const bool automatic = sb.set_backend("自动");
    out(fmt("set_backend('自动')            -> %r", automatic));
    out(fmt("backend_name                  -> %r", sb.backend_name()));

    sb.shutdown();
    out();
    out("shutdown() 完成");
}

// ---- the mode ---------------------------------------------------------------

int _a11y_selftest_main(bool quiet, const SelfTestOptions& options) {
    // Why there is no report file, for the closing message.
    std::string no_report;
    bool report_written = false;
    std::optional<std::string> report_path;
    try {
        if (options.data_dir.empty()) throw std::runtime_error("没有数据目录");
        fs::create_directories(path_from_utf8(options.data_dir));
        report_path = utf8_of(path_from_utf8(options.data_dir) / SELFTEST_REPORT);
    } catch (const std::exception& e) {
        no_report = e.what();
    }

    std::shared_ptr<console::TextStream> stdout_ =
        options.standard_output ? options.standard_output : console::standard_output();
    try {
        const auto attach =
            options.attach_console ? options.attach_console : console::attach_parent_console;
        if (auto console_stream = attach()) stdout_ = std::move(console_stream);
    } catch (const std::exception&) {
        // Without a console the report goes where the standard output goes.
    }
    const std::shared_ptr<console::TextStream> real_out = stdout_;

    std::shared_ptr<console::StdioStream> report;
    if (report_path) {
        try {
            report = console::create_text_file(*report_path);
        } catch (const std::exception& e) {
            no_report = e.what();
        }
    }
    std::shared_ptr<Tee> tee;
    if (report) stdout_ = tee = std::make_shared<Tee>(report, real_out);

    int status = 0;
    {
        const console::InterruptWatch watch;
        // Anything at all that ends the report early, an interrupt or an exit
        // request included, becomes the exit status.
        try {
            _selftest(quiet, stdout_, options);
        } catch (...) {
            status = 1;
            try {
                logging::root().log_error(logging::Level::ERROR, "语音自检异常",
                                          std::current_exception());
            } catch (const std::exception&) {
            }
        }
    }

    // The report counts as written only when every write, its flush and its
    // close succeeded; the console is told the truth either way.
    const std::string written = report_path ? fmt("自检报告已写入: %s\n", *report_path) : "";
    if (report) {
        std::optional<std::string> failure = tee->file_error();
        try {
            if (!failure) {
                report->write(written);
                report->flush();
            }
        } catch (const std::exception& e) {
            failure = e.what();
        }
        try {
            report->close();
        } catch (const std::exception& e) {
            if (!failure) failure = e.what();
        }
        if (failure) no_report = fmt("%s: %s", *report_path, *failure);
        report_written = !failure;
    }
    try {
        real_out->write(report_written ? written : fmt("自检报告未能写入: %s\n", no_report));
    } catch (const std::exception&) {
    }
    try {
        real_out->flush();
    } catch (const std::exception&) {
    }
    return status;
}

}  // namespace quillbrook
