#pragma once
// Recording fake outputs for tests of the speech facade and of what is built on
// it. Each fake follows the output contract (ok and last_error after probe and
// speak) with knobs for every outcome, and writes each call it receives into a
// journal shared by all fakes of one rig, as "<key>.<call>".
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "speech/outputs/output.h"
#include "speech/speech_backend.h"

namespace quillbrook::testing {

// Over the contract alone, or over a real output class (Base) whose fields the
// test then sets itself, for code that reads those fields.
template <class Base = SpeechOutput>
class BasicFakeOutput : public Base {
  public:
    BasicFakeOutput(std::string key, LogAdapter log, std::vector<std::string>& journal)
        : Base(std::move(log)), key(std::move(key)), journal_(journal) {}

    // Knobs.
    bool probe_ok = false;
    std::string probe_why = "没有找到";
    bool probe_throws = false;
    std::function<void()> on_probe;  // runs inside every probe (a slow probe moves the clock)
    bool speak_ok = true;
    std::string speak_error;       // last_error after a refused speak
    bool speak_clears_ok = false;  // a refused speak also makes the output unusable
    bool speak_throws = false;
    std::function<void()> on_speak;  // runs inside every speak
    bool stop_throws = false;
    bool shutdown_throws = false;
    bool describe_throws = false;
    std::string description = "可用（假）";
    // A text taken earlier that failed afterwards, as a voice on its own thread
    // reports it; handed over once.
    std::optional<FailedSpeak> failed_later;

    // Records.
    const std::string key;
    int probes = 0;
    std::vector<std::pair<std::string, bool>> spoken;  // (text, interrupt)
    int stops = 0;
    int shutdowns = 0;

    ProbeResult probe(const std::vector<std::string>& dll_dirs) override {
        ++probes;
        last_dirs = dll_dirs;
        note("probe");
        if (on_probe) on_probe();
        if (probe_throws) throw std::runtime_error("probe boom");
        this->ok_ = probe_ok;
        this->last_error_ = probe_ok ? "" : probe_why;
        return {probe_ok, probe_ok ? "" : probe_why};
    }
    bool speak(const std::string& text, bool interrupt) override {
        note("speak(" + text + (interrupt ? ",1)" : ",0)"));
        if (on_speak) on_speak();
        if (speak_throws) throw std::runtime_error("speak boom");
        if (speak_ok) {
            spoken.emplace_back(text, interrupt);
            return true;
        }
        this->last_error_ = speak_error;
        if (speak_clears_ok) this->ok_ = false;
        return false;
    }
    void stop() override {
        ++stops;
        note("stop");
        if (stop_throws) throw std::runtime_error("stop boom");
    }
    void shutdown() override {
        ++shutdowns;
        note("shutdown");
        this->ok_ = false;
        if (shutdown_throws) throw std::runtime_error("shutdown boom");
    }
    std::string describe() const override {
        if (describe_throws) throw std::runtime_error("describe boom");
        return this->ok_ ? description : this->unavailable_text();
    }

    std::optional<FailedSpeak> take_failed_speak() override {
        return std::exchange(failed_later, std::nullopt);
    }

    // Makes the output fail (or work) from now on, as a reader that went away.
    void set_working(bool works) {
        probe_ok = works;
        if (!works) this->ok_ = false;
    }
    // The fake's own state, also over a class that reads it elsewhere.
    bool ok() const override { return this->ok_; }
    std::string last_error() const override { return this->last_error_; }

    std::vector<std::string> last_dirs;

  protected:
    void note(const std::string& call) const { journal_.push_back(key + "." + call); }

  private:
    std::vector<std::string>& journal_;
};

using FakeOutput = BasicFakeOutput<>;

// The Tolk bridge: also reports the screen reader it detected.
class FakeTolk : public FakeOutput, public ScreenReaderBridge {
  public:
    using FakeOutput::FakeOutput;
    std::optional<std::string> reader;
    std::optional<std::string> reader_name() const override { return reader; }
};

// The SAPI voice: also takes a rate and a volume.
class FakeVoice : public FakeOutput, public AdjustableVoice {
  public:
    using FakeOutput::FakeOutput;
    bool accepts = true;
    bool set_rate_throws = false;
    std::function<void()> on_adjust;  // runs inside set_rate and set_volume
    int rate_ = 0;
    int volume_ = 100;

    bool set_rate(int rate) override {
        note("set_rate(" + std::to_string(rate) + ")");
        if (on_adjust) on_adjust();
        if (set_rate_throws) throw std::runtime_error("rate boom");
        if (accepts) rate_ = rate;
        return accepts;
    }
    bool set_volume(int volume) override {
        note("set_volume(" + std::to_string(volume) + ")");
        if (on_adjust) on_adjust();
        if (accepts) volume_ = volume;
        return accepts;
    }
    int rate() const override { return rate_; }
    int volume() const override { return volume_; }
};

// A facade over four fakes on a fake monotonic clock, with its log captured
// as "INFO:<message>" and "WARNING:<message>".
class SpeechRig {
  public:
    double now = 1000.0;
    bool clock_fails = false;  // every clock reading throws
    std::vector<std::string> journal;
    std::vector<std::string> log;
    std::set<std::string> unbuildable;           // keys whose construction throws
    std::map<std::string, FakeOutput*> outputs;  // owned by the facade
    std::unique_ptr<SpeechBackend> sb;

    // Builds the facade; `options` supplies everything but outputs and clock
    // (and the log, unless it names one).
    SpeechBackend& build(SpeechBackendOptions options = {}) {
        if (!options.log.has_sink()) {
            LogMembers members;
            members.info = [this](const std::string& m) { log.push_back("INFO:" + m); };
            members.warning = [this](const std::string& m) { log.push_back("WARNING:" + m); };
            options.log = LogAdapter(std::move(members));
        }
        options.clock = [this] {
            if (clock_fails) throw std::runtime_error("clock stopped");
            return now;
        };
        options.outputs = [this](std::string_view key,
                                 const LogAdapter& adapter) -> std::unique_ptr<SpeechOutput> {
            const std::string k(key);
            if (unbuildable.count(k)) throw std::runtime_error("cannot build " + k);
            std::unique_ptr<FakeOutput> out;
            if (k == "tolk")
                out = std::make_unique<FakeTolk>(k, adapter, journal);
            else if (k == "sapi")
                out = std::make_unique<FakeVoice>(k, adapter, journal);
            else
                out = std::make_unique<FakeOutput>(k, adapter, journal);
            outputs[k] = out.get();
            return out;
        };
        sb = std::make_unique<SpeechBackend>(std::move(options));
        return *sb;
    }

    FakeOutput& operator[](const std::string& key) { return *outputs.at(key); }
    FakeTolk& tolk() { return static_cast<FakeTolk&>(*outputs.at("tolk")); }
    FakeVoice& sapi() { return static_cast<FakeVoice&>(*outputs.at("sapi")); }

    // Exactly the named outputs probe successfully.
    void works(const std::set<std::string>& keys) {
        for (auto& [key, out] : outputs) out->set_working(keys.count(key) > 0);
    }
    int probes() const {
        int n = 0;
        for (const auto& [key, out] : outputs) n += out->probes;
        return n;
    }
    // The journal's probe entries, in order, as keys.
    std::vector<std::string> probed() const {
        std::vector<std::string> keys;
        for (const auto& entry : journal)
            if (entry.size() > 6 && entry.compare(entry.size() - 6, 6, ".probe") == 0)
                keys.push_back(entry.substr(0, entry.size() - 6));
        return keys;
    }
    // Shuts the facade down; its outputs are gone afterwards (the journal stays).
    void shutdown() {
        sb->shutdown();
        outputs.clear();
    }
    void clear() {
        journal.clear();
        log.clear();
    }
};

}  // namespace quillbrook::testing
