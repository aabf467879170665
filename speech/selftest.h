#pragma once
// The speech self-test, a command-line mode run instead of the game: it drives
// each screen-reader output directly, then the facade's operations, and writes
// what every call returned, line by line, into a report. The report goes to the
// console that started the program, when there is one, and to "selftest.log"
// in the data directory, so that a player whose game stays silent can send it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/clock.h"
#include "platform/console.h"
#include "speech/speech_backend.h"

namespace quillbrook {

// The self-test's logger. It writes to the report as "[LEVEL] message", and
// its records reach the game log too.
inline constexpr std::string_view SELFTEST_LOGGER = "speech.selftest";
inline constexpr std::string_view SELFTEST_REPORT = "selftest.log";

struct SelfTestOptions {
    std::string data_dir;  // where the report goes; created when missing
    // The rest stands in for the machine in tests; empty means the real thing.
    OutputFactory outputs{};  // the facade's outputs
    clock::Source clock{};    // the facade's monotonic seconds
    clock::Source timer{};    // the high-resolution seconds of the two timings
    // The standard output as the process started with it, and the console step.
    std::shared_ptr<console::TextStream> standard_output{};
    std::function<std::shared_ptr<console::TextStream>()> attach_console{};
};

// Writes one report line: its text and a line end; without a text, an empty
// line. Errors while writing are the writer's own to swallow.
class ReportOut {
  public:
    explicit ReportOut(std::function<void(std::string_view)> write) : write_(std::move(write)) {}
    void operator()(std::string_view msg = {}) const { write_(msg); }

  private:
    std::function<void(std::string_view)> write_;
};

// The whole mode: report file, console, the run and the closing line. Returns
// the exit status: 0 when the report ran to its end, whatever the outputs did;
// 1 when anything ended it early (an error, an interrupt, an exit request),
// which is then recorded as "语音自检异常" on the root logger.
int _a11y_selftest_main(bool quiet, const SelfTestOptions& options);

// The report itself, written to `stdout_`, which the self-test logger keeps
// writing to for the rest of the process. An interrupt that arrived meanwhile
// ends it at the next line (console::Interrupted).
void _selftest(bool quiet, const std::shared_ptr<console::TextStream>& stdout_,
               const SelfTestOptions& options);

// The direct per-output section and the quiet section.
void _probe_raw(SpeechBackend& sb, bool quiet, const ReportOut& out, const clock::Source& timer);
void _quiet_calls(SpeechBackend& sb, const ReportOut& out);

// Stands in for both standard streams while the report file is open: every
// text goes to the report file, then to the real output; a failure of either
// does not stop the other. The report file's first failure is kept, so that
// the closing line never claims a report that was not written.
class Tee : public console::TextStream {
  public:
    Tee(std::shared_ptr<console::TextStream> file, std::shared_ptr<console::TextStream> real_out)
        : file_(std::move(file)), real_out_(std::move(real_out)) {}
    void write(std::string_view text) override;
    void flush() override;
    bool isatty() const { return false; }
    // Why the report file refused a write or a flush, the first time it did.
    const std::optional<std::string>& file_error() const { return file_error_; }

  private:
    std::shared_ptr<console::TextStream> file_;
    std::shared_ptr<console::TextStream> real_out_;
    std::optional<std::string> file_error_;
};

}  // namespace quillbrook
