#pragma once
// The contract shared by the four screen-reader outputs (Tolk, NVDA, ZDSR and
// the SAPI voice). Construction only sets fields; no operation lets an error
// out: failures are a false result, a reason in last_error(), or both.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "speech/outputs/log_adapter.h"

namespace quillbrook {

struct ProbeResult {
    bool ok = false;
    std::string why;  // empty on success
};

// A text that an output took (its speak answered true) but could not deliver.
struct FailedSpeak {
    std::string text;
    bool interrupt = false;
    std::string why;
};

class SpeechOutput {
  public:
    explicit SpeechOutput(LogAdapter log) : _log(std::move(log)) {}
    virtual ~SpeechOutput() = default;
    SpeechOutput(const SpeechOutput&) = delete;
    SpeechOutput& operator=(const SpeechOutput&) = delete;

    // Makes the output ready if it can; `dll_dirs` is the ordered library
    // search list. The outcome is also left in ok() and last_error().
    virtual ProbeResult probe(const std::vector<std::string>& dll_dirs) = 0;
    // True when the output took the text; `interrupt` cuts off current speech first.
    virtual bool speak(const std::string& text, bool interrupt) = 0;
    // Silences the output at once; no effect when nothing is loaded.
    virtual void stop() = 0;
    // Releases the output; ok() is false afterwards. Any number of times.
    virtual void shutdown() = 0;
    // One line for diagnosis: "可用（…）" while working, else the reason.
    virtual std::string describe() const = 0;
    // An output that speaks on a thread of its own learns that a text failed
    // only after speak() answered: this hands over the latest such failure not
    // yet taken, once. The others fail in speak() itself and never have one.
    virtual std::optional<FailedSpeak> take_failed_speak() { return std::nullopt; }

    // The SAPI voice reports from its worker thread and overrides these with
    // reads under its own lock; the other outputs live on one thread.
    virtual bool ok() const { return ok_; }
    virtual std::string last_error() const { return last_error_; }

  protected:
    // describe()'s text for an output that is not working.
    std::string unavailable_text() const {
        std::string why = last_error();
        return why.empty() ? std::string("不可用") : why;
    }
    // A failed probe: the reason becomes last_error and is returned with it.
    ProbeResult fail(std::string reason) {
        last_error_ = std::move(reason);
        return {false, last_error_};
    }

    LogAdapter _log;
    bool ok_ = false;
    std::string last_error_;
};

// What only the SAPI voice offers besides the contract: a speech rate and a
// volume that it applies. The facade finds it on an output by dynamic_cast.
class AdjustableVoice {
  public:
    virtual ~AdjustableVoice() = default;
    // rate -10..10 (0 normal); true when the voice accepted it.
    virtual bool set_rate(int rate) = 0;
    // volume 0..100; true when the voice accepted it.
    virtual bool set_volume(int volume) = 0;
    // What the voice last reported or accepted (0 and 100 at the start).
    virtual int rate() const = 0;
    virtual int volume() const = 0;
};

// What only the Tolk bridge offers besides the contract: the screen reader
// that its library detected. The facade finds it on an output by dynamic_cast
// to name the output in use ("Tolk (NVDA)").
class ScreenReaderBridge {
  public:
    virtual ~ScreenReaderBridge() = default;
    // The detected screen reader ("NVDA"), or nothing while the bridge speaks
    // through its own SAPI fallback.
    virtual std::optional<std::string> reader_name() const = 0;
};

}  // namespace quillbrook
