#pragma once
// The program's one speech facade over the four screen-reader outputs. It
// speaks through the first output that works in a fixed priority order (or the
// pinned one), probes again on demand at most every ten seconds while none
// works, lets the player pin or cycle outputs, explains what failed, and keeps
// a speech rate and volume for the one output that applies them. Apart from
// construction no operation lets an error out: failures are a false or neutral
// result, `last_error` and the facade's log lines.
#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "speech/outputs/log_adapter.h"
#include "speech/outputs/output.h"

namespace quillbrook {

// Builds the output of one key ("tolk", "nvda", "zdsr", "sapi") with the log
// adapter that all outputs share. nullptr means the key has no output; an error
// thrown here leaves the key out of the table as well.
using OutputFactory =
    std::function<std::unique_ptr<SpeechOutput>(std::string_view key, const LogAdapter& log)>;

// The outputs by key, in the order they were added (the priority order).
class OutputTable {
  public:
    using Entry = std::pair<std::string, std::unique_ptr<SpeechOutput>>;

    // The output held under key, or nullptr.
    SpeechOutput* find(std::string_view key) const;
    // The output under key as its concrete class (or capability), or nullptr.
    template <class T>
    T* find_as(std::string_view key) const {
        return dynamic_cast<T*>(find(key));
    }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    auto begin() const { return entries_.cbegin(); }
    auto end() const { return entries_.cend(); }

    void add(std::string key, std::unique_ptr<SpeechOutput> output);
    // Hands every entry over and leaves the table empty.
    std::vector<Entry> take_all();

  private:
    std::vector<Entry> entries_;
};

// key -> (ok, reason) for each of the four outputs, in priority order.
using VerdictMap = std::vector<std::pair<std::string, ProbeResult>>;

// The constructor's arguments, to be named as they are given:
// SpeechBackend({.log = LogAdapter(logger), .dll_dirs = dirs, .diag_log = true}).
struct SpeechBackendOptions {
    LogAdapter log{};                      // the facade's and the outputs' log; empty: silent
    std::optional<std::string> dll_dir{};  // one extra library directory
    std::vector<std::string> dll_dirs{};   // further library directories
    bool diag_log = false;                 // log every text handed to an output
    OutputFactory outputs{};               // empty: the real outputs (default_outputs.h)
    clock::Source clock{};                 // monotonic seconds; empty: the system clock
};

class SpeechBackend {
  public:
    // Seconds before a new selection pass after a failed pass or a drop.
    static constexpr double RETRY_INTERVAL = 10.0;
    // Lifetime in seconds of the all-output probe.
    static constexpr double AVAIL_CACHE = 5.0;
    static constexpr std::array<std::string_view, 4> ORDER_AUTO{"tolk", "nvda", "zdsr", "sapi"};
    // The ring that cycle_backend steps through; "自动" is the automatic choice.
    static constexpr std::array<std::string_view, 5> CYCLE{"自动", "Tolk", "NVDA", "争渡", "SAPI"};
    using NameTable = std::array<std::pair<std::string_view, std::string_view>, 4>;
    // Display names: log lines, backend_name, lists of available outputs.
    static constexpr NameTable DISPLAY{
        {{"tolk", "Tolk"}, {"nvda", "NVDA"}, {"zdsr", "争渡读屏"}, {"sapi", "SAPI"}}};
    // Ring name to output key.
    static constexpr NameTable CYCLE_KEY{
        {{"Tolk", "tolk"}, {"NVDA", "nvda"}, {"争渡", "zdsr"}, {"SAPI", "sapi"}}};
    // Short names in verdict chains and the diagnosis line.
    static constexpr NameTable VERDICT_NAME{
        {{"tolk", "Tolk"}, {"nvda", "NVDA"}, {"zdsr", "争渡"}, {"sapi", "SAPI"}}};

    // Builds the outputs (probing none) and the library search list. Fails only
    // when that list or the lock cannot be made.
    explicit SpeechBackend(SpeechBackendOptions options = {});
    SpeechBackend(const SpeechBackend&) = delete;
    SpeechBackend& operator=(const SpeechBackend&) = delete;

    // Runs the selection pass unless one has run since construction or the
    // last drop; true when an output is active.
    bool init();
    // True when an output is active, after a new pass when the retry time has come.
    bool ready();
    // True while no output is active.
    bool pending_retry() const { return _impl == nullptr; }
    // Hands text to the active output (after a pass when none is active and the
    // retry time has come). True when an output took it, or when dedupe_ms > 0
    // and the same text went out less than dedupe_ms ago. Nothing, or an empty
    // text, is false at once. An output that refuses the text counts as failing:
    // its reason is logged, it is passed over until the next retry, and the
    // same text goes to the next output that works (none but the pinned one
    // while an output is pinned).
    bool speak(std::optional<std::string_view> text, bool interrupt = true, double dedupe_ms = 0);
    // A null pointer is no text (and never read as one).
    bool speak(std::nullptr_t, bool = true, double = 0) { return false; }
    // Takes up a failure that the active output reported after its speak had
    // answered (the system voice speaks on a thread of its own), as a refused
    // speak, and speaks that text through the output that takes over. Cheap
    // while nothing failed; the accessibility layer calls it every frame.
    void poll();
    // Cuts off the active output; an output whose stop fails is dropped.
    void stop();
    // Shuts every output down and empties the table; final.
    void shutdown();

    // "Tolk (<reader>)", "Tolk", "NVDA", "争渡读屏", "SAPI", or "无".
    std::string backend_name() const;
    // The SAPI voice's rate (-10..10) and volume (0..100) while it is active.
    std::optional<int> rate() const;
    std::optional<int> volume() const;
    // Remembers the rate (truncated, clamped to -10..10) for SAPI and applies it
    // when SAPI is active; true when the voice accepted it now. A value that is
    // not finite is refused (false, the remembered rate kept).
    bool set_rate(double rate);
    // Remembers the volume (a fraction clamped to 0..1, as the nearest percent,
    // ties to even) likewise. NaN is refused.
    bool set_volume(double vol);

    // Pins the output named (or returns to the automatic choice for "自动",
    // "auto" or a blank name) and selects at once; false for a name not
    // recognised (nothing changes) or when no output came up.
    bool set_backend(std::optional<std::string_view> name);
    bool set_backend(std::nullptr_t) { return set_backend(std::nullopt); }
    // Moves to the next tier of the ring that works now and returns the
    // sentence announcing it; speaks it too when announce is true.
    std::string cycle_backend(bool announce = true);
    // Display names of the outputs that work now, in priority order.
    std::vector<std::string> available_backends();
    // One line with each output's state: "Tolk：…；NVDA：…；争渡：…；SAPI：…；".
    // An output whose last speak failed shows that failure's reason.
    std::string diagnose();

    // "auto", "tolk", "nvda", "zdsr", "sapi" or "invalid".
    static std::string_view _parse_backend(std::optional<std::string_view> name);
    static std::string _announce(std::string_view name, const std::vector<std::string>& skipped);
    static std::string _name_of(std::string_view key);
    static std::string _verdict(std::string_view key, std::string_view why);

    // Read directly by the self-test and by callers that need an output's own
    // fields; only the facade changes them.
    // Library search directories, handed unchanged to every probe.
    const std::vector<std::string> _dll_dirs;
    // The outputs by key in priority order; emptied by shutdown.
    OutputTable _impls;
    // Why the last selection pass, speak or internal step failed; emptied by
    // a successful pass, kept by a successful speak.
    std::string last_error;

  private:
    friend struct SpeechBackendTestPeer;  // reads the private fields in tests
    using Guard = std::lock_guard<std::recursive_mutex>;

    double _now() const;
    std::span<const std::string_view> _order() const;
    ProbeResult _try_backend(std::string_view key);
    bool _init_locked();
    void _drop_backend();
    bool _hand_over(SpeechOutput* impl, const std::string& text, bool interrupt);
    SpeechOutput* _fail_over(SpeechOutput* failed, const std::string& why);
    void _take_failed_speak(bool speak_again);
    const std::string* _speak_failure(std::string_view key) const;
    std::optional<std::string_view> _key_of(const SpeechOutput* impl) const;
    void _apply_audio_settings(SpeechOutput& impl);
    VerdictMap _probe_all(bool force = false);
    bool _pin_works(std::string_view key);
    int _cycle_index() const;
    std::optional<std::string> _tolk_reader() const;

    LogAdapter _logger;  // shared with every output
    // Held by selection passes, stop, shutdown and switches; re-entrant
    // because a switch stops the active output through stop().
    std::recursive_mutex _lock;
    clock::Source _clock;
    std::optional<std::string_view> _backend_key;  // key of the active output
    SpeechOutput* _impl = nullptr;                 // the active output, owned by _impls
    bool _inited = false;  // a pass ran since construction, the last drop or shutdown
    std::optional<std::string_view> _force;  // the pinned key; nothing: automatic
    double _next_retry = 0.0;                // no pass from ready() before this time
    std::optional<std::pair<double, VerdictMap>> _avail_cache;  // (end of probe, verdicts)
    const bool _diag_log;
    std::optional<int> _desired_rate;    // -10..10, replayed on SAPI
    std::optional<int> _desired_volume;  // 0..100, replayed on SAPI
    std::string _last_text;              // the last text handed to an output
    double _last_time = 0.0;
    // Outputs whose last speak failed, with the reason; an entry goes when a
    // speak through that output succeeds.
    std::map<std::string_view, std::string> _speak_failed;
    // Outputs that the selection passes pass over until the next retry or
    // switch, because a speak through them failed since.
    std::set<std::string_view> _passed_over;
};

}  // namespace quillbrook
