#include "speech/speech_backend.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "base/logging.h"
#include "base/message.h"
#include "base/text.h"
#include "speech/default_outputs.h"
#include "speech/outputs/dll_dirs.h"
#include "speech/outputs/failure.h"

namespace quillbrook {

namespace {

// kAuto and kInvalid are answers of _parse_backend that name no output: the first lifts the pin,
// the second makes set_backend refuse the name.
constexpr std::string_view kAuto = "auto";
constexpr std::string_view kInvalid = "invalid";
// The two keys with treatment of their own: Tolk's name carries the screen reader behind it, and
// SAPI alone is given the rate and volume.
constexpr std::string_view kTolk = "tolk";
constexpr std::string_view kSapi = "sapi";
constexpr const char* kNone = "无";
constexpr const char* kUnregistered = "后端未注册";
constexpr const char* kUnavailable = "不可用";
constexpr std::string_view kUnknownName =
    "语音后端名认不出来：%r（可用：自动 / Tolk / NVDA / 争渡 / SAPI）";

// A linear search in which the first match wins. An unknown key gives nullopt, so callers either
// supply a fallback or must be sure that the key is in the table.
std::optional<std::string_view> lookup(const SpeechBackend::NameTable& table,
                                       std::string_view key) {
    for (const auto& [from, to] : table)
        if (from == key) return to;
    return std::nullopt;
}

// The same key as one of the static ORDER_AUTO entries, so that a stored key
// never refers to a caller's text.
std::optional<std::string_view> canonical_key(std::string_view key) {
    for (std::string_view k : SpeechBackend::ORDER_AUTO)
        if (k == key) return k;
    return std::nullopt;
}

// Changes only the bytes a to z. The bytes of multi-byte UTF-8 characters lie outside that range,
// so Chinese names pass through intact and can still be compared.
std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

// ---- OutputTable ----------------------------------------------------------

SpeechOutput* OutputTable::find(std::string_view key) const {
    // The table keeps ownership. The pointer stays good until add() replaces that key, or until
    // the entries handed out by take_all() are destroyed.
    for (const auto& [k, output] : entries_)
        if (k == key) return output.get();
    return nullptr;
}

// A key occurs at most once: adding it again destroys the earlier output and puts the new one in
// its place, so pointers to the old one must be gone by then.
void OutputTable::add(std::string key, std::unique_ptr<SpeechOutput> output) {
    for (auto& entry : entries_) {
        if (entry.first == key) {
            entry.second = std::move(output);
            return;
        }
    }
    entries_.emplace_back(std::move(key), std::move(output));
}

// Swapping leaves the table empty at once, so find() returns null for every key while the caller
// still owns the outputs and can shut them down.
std::vector<OutputTable::Entry> OutputTable::take_all() {
    std::vector<Entry> out;
    out.swap(entries_);
    return out;
}

// ---- construction ---------------------------------------------------------

SpeechBackend::SpeechBackend(SpeechBackendOptions options)
    : _dll_dirs(_build_dll_dirs(options.dll_dir, options.dll_dirs)),
      _logger(std::move(options.log)),
      _clock(options.clock ? std::move(options.clock) : clock::Source(clock::monotonic_seconds)),
      _diag_log(options.diag_log) {
    const OutputFactory& make = options.outputs ? options.outputs : default_output_factory();
    for (std::string_view key : ORDER_AUTO) {
        // An output that cannot be built is simply absent: every pass that
        // reaches its key reports it as not registered.
        try {
            // A factory that returns null has the same effect as one that throws: the key gets no
            // entry, and the loop goes on to the next.
            if (auto output = make(key, _logger)) _impls.add(std::string(key), std::move(output));
        } catch (const std::exception&) {
        }
    }
}

double SpeechBackend::_now() const {
    return _clock();
}

// ---- selection ------------------------------------------------------------

std::span<const std::string_view> SpeechBackend::_order() const {
    // A pin gives a view of one element inside ORDER_AUTO, not a copy, so the keys keep pointing
    // at static text. A pin that matches no entry falls through to the full order.
    if (_force) {
        for (std::size_t i = 0; i < ORDER_AUTO.size(); ++i)
            if (ORDER_AUTO[i] == *_force) return std::span(ORDER_AUTO).subspan(i, 1);
    }
    return ORDER_AUTO;
}

std::string SpeechBackend::_name_of(std::string_view key) {
    return std::string(lookup(DISPLAY, key).value_or(key));
}

// Each verdict ends in "；", so _init_locked can append them one after another into a single line
// for last_error and the log.
std::string SpeechBackend::_verdict(std::string_view key, std::string_view why) {
    return fmt("%s：%s；", lookup(VERDICT_NAME, key).value_or(key),
               why.empty() ? std::string_view(kUnavailable) : why);
}

ProbeResult SpeechBackend::_try_backend(std::string_view key) {
    try {
        SpeechOutput* impl = _impls.find(key);
        if (impl == nullptr) return {false, kUnregistered};
        ProbeResult result;
        try {
            result = impl->probe(_dll_dirs);
        } catch (const std::exception& e) {
            return {false, fmt("%s: %s", _fmt_exc(e), logging::type_name(e))};
        }
        if (!result.ok) return {false, result.why.empty() ? kUnavailable : result.why};
        // A text handed over before this probe says nothing about the output
        // chosen now: the next text will tell.
        impl->take_failed_speak();
        _logger.info(fmt("语音后端: %s", _name_of(key)));
        // Replayed before SAPI becomes active, so its first words already
        // come at the player's rate and volume.
        if (key == kSapi) _apply_audio_settings(*impl);
        return {true, ""};
    } catch (const std::exception& e) {
        return {false, fmt("%s: %s", _fmt_exc(e), logging::type_name(e))};
    }
}

bool SpeechBackend::_init_locked() {
    if (_inited) return _impl != nullptr;
    _inited = true;
    std::string verdicts;
    last_error.clear();
    for (std::string_view key : _order()) {
        if (_passed_over.contains(key)) {
            const std::string* why = _speak_failure(key);
            verdicts += _verdict(key, why ? *why : std::string());
            continue;
        }
        const ProbeResult result = _try_backend(key);
        if (result.ok) {
            _backend_key = key;
            _impl = _impls.find(key);
            return true;
        }
        verdicts += _verdict(key, result.why);
    }
    _backend_key.reset();
    _impl = nullptr;
    // Counted from the end of the pass, however long its probes took.
    _next_retry = _now() + RETRY_INTERVAL;
    last_error = verdicts.empty() ? std::string("没有可用的语音后端") : verdicts;
    _logger.warning("没有可用的语音后端。逐个结论：" + last_error);
    return false;
}

void SpeechBackend::_drop_backend() {
    // Forgotten, not shut down: a later pass may choose the same output again.
    _backend_key.reset();
    // With _impl null and _inited false, the next _init_locked probes afresh. The new _next_retry
    // only delays ready(), so a failing output is not probed again for every line of text.
    _impl = nullptr;
    _inited = false;
    _next_retry = _now() + RETRY_INTERVAL;
}

void SpeechBackend::_apply_audio_settings(SpeechOutput& impl) {
    auto* voice = dynamic_cast<AdjustableVoice*>(&impl);
    if (voice == nullptr) return;
    try {
        // Only values the player has set are replayed; otherwise the voice keeps its own. The rate
        // goes first, so if it throws, the volume is not applied either.
        if (_desired_rate) voice->set_rate(*_desired_rate);
        if (_desired_volume) voice->set_volume(*_desired_volume);
    } catch (const std::exception&) {
        // A failing voice call ends the replay; the probe still succeeded.
    }
}

// Calling this again after a failed pass returns false without probing. ready() is the way to try
// again once the wait is over.
bool SpeechBackend::init() {
    try {
        Guard guard(_lock);
        return _init_locked();
    } catch (const std::exception& e) {
        last_error = fmt("初始化异常: %s", _fmt_exc(e));
        return false;
    }
}

bool SpeechBackend::ready() {
    try {
        Guard guard(_lock);
        if (_impl != nullptr) return true;
        const double now = _now();
        if (now < _next_retry) return false;
        _next_retry = now + RETRY_INTERVAL;
        _inited = false;
        // The retry tries again what a failed speak passed over.
        _passed_over.clear();
        return _init_locked();
    } catch (const std::exception& e) {
        last_error = fmt("重试异常: %s", _fmt_exc(e));
        return false;
    }
}

// ---- speaking -------------------------------------------------------------

bool SpeechBackend::speak(std::optional<std::string_view> text, bool interrupt, double dedupe_ms) {
    if (!text) return false;
    try {
        if (text->empty()) return false;
        // A text that failed after it was handed over is spoken again first,
        // unless this one would cut it off at once.
        _take_failed_speak(!interrupt);
        // Read once: a drop or a switch during this call does not change the
        // output it talks to, unless that output refuses the text.
        SpeechOutput* impl = _impl;
        if (impl == nullptr) {
            if (!ready()) return false;
            impl = _impl;
            if (impl == nullptr) return false;
        }
        if (dedupe_ms > 0) {
            const double now = _now();
            if (*text == _last_text && (now - _last_time) * 1000.0 < dedupe_ms) return true;
        }
        // Recorded before the output is called, so a text that fails to speak
        // still counts for the suppression window.
        _last_text.assign(*text);
        _last_time = _now();
        if (_diag_log) _logger.info("[朗读] " + _last_text);
        return _hand_over(impl, _last_text, interrupt);
    } catch (const std::exception& e) {
        last_error = fmt("朗读失败: %s", _fmt_exc(e));
        return false;
    }
}

const std::string* SpeechBackend::_speak_failure(std::string_view key) const {
    const auto it = _speak_failed.find(key);
    return it != _speak_failed.end() ? &it->second : nullptr;
}

bool SpeechBackend::_hand_over(SpeechOutput* impl, const std::string& text, bool interrupt) {
    // Each output that refuses is passed over, so this ends after four at most.
    while (impl != nullptr) {
        bool ok = false;
        std::string why;
        try {
            ok = impl->speak(text, interrupt);
            if (!ok) why = impl->last_error();
        } catch (const std::exception& e) {
            why = fmt("朗读失败: %s", _fmt_exc(e));
        }
        if (ok) {
            if (const auto key = _key_of(impl)) _speak_failed.erase(*key);
            return true;
        }
        last_error = why.empty() ? std::string("朗读失败") : why;
        // A copy: the pass that follows may speak, and replace the text held.
        impl = _fail_over(impl, std::string(last_error));
    }
    return false;
}

std::optional<std::string_view> SpeechBackend::_key_of(const SpeechOutput* impl) const {
    for (std::string_view key : ORDER_AUTO)
        if (impl != nullptr && _impls.find(key) == impl) return key;
    return std::nullopt;
}

SpeechOutput* SpeechBackend::_fail_over(SpeechOutput* failed, const std::string& why) {
    Guard guard(_lock);
    const std::optional<std::string_view> key = _key_of(failed);
    _logger.warning(
        fmt("语音后端 %s 朗读失败：%s（10 秒后重试）", key ? _name_of(*key) : std::string(), why));
    if (!key) return nullptr;
    _speak_failed[*key] = why;
    _passed_over.insert(*key);
    // An output that is no longer the active one (a switch came between) is
    // only reported: the new choice stands.
    if (_impl != failed) return nullptr;
    // The next output that works, in the order a retry would take them; a
    // pinned output has none after it, so the facade is then down until the retry.
    _drop_backend();
    _init_locked();
    return _impl;
}

void SpeechBackend::_take_failed_speak(bool speak_again) {
    SpeechOutput* impl = _impl;
    if (impl == nullptr) return;
    std::optional<FailedSpeak> failed = impl->take_failed_speak();
    if (!failed) return;
    last_error = failed->why.empty() ? std::string("朗读失败") : failed->why;
    SpeechOutput* next = _fail_over(impl, std::string(last_error));
    if (next != nullptr && speak_again) _hand_over(next, failed->text, failed->interrupt);
}

void SpeechBackend::poll() {
    try {
        _take_failed_speak(true);
    } catch (const std::exception& e) {
        last_error = fmt("朗读失败: %s", _fmt_exc(e));
    }
}

void SpeechBackend::stop() {
    try {
        Guard guard(_lock);
        if (_impl == nullptr) return;
        try {
            _impl->stop();
        } catch (const std::exception&) {
            // An output that throws on stop is treated as broken, and the next ready() after the
            // wait chooses again.
            _drop_backend();
        }
    } catch (const std::exception&) {
        // Stopping is best effort; nothing to report.
    }
}

void SpeechBackend::shutdown() {
    try {
        Guard guard(_lock);
        // The outputs are destroyed when `retired` goes, after the active
        // output has been forgotten.
        std::vector<OutputTable::Entry> retired = _impls.take_all();
        _impl = nullptr;
        _backend_key.reset();
        _inited = false;
        _speak_failed.clear();
        _passed_over.clear();
        for (auto& [key, output] : retired) {
            try {
                output->shutdown();
            } catch (const std::exception&) {
                // One output failing to shut down must not keep the others up.
            }
        }
    } catch (const std::exception&) {
    }
}

// ---- naming, rate and volume ----------------------------------------------

std::optional<std::string> SpeechBackend::_tolk_reader() const {
    const auto* bridge = _impls.find_as<const ScreenReaderBridge>(kTolk);
    if (bridge == nullptr) return std::nullopt;
    std::optional<std::string> reader = bridge->reader_name();
    // An empty name counts as no reader, so the display name becomes "Tolk" and not "Tolk ()".
    if (reader && reader->empty()) return std::nullopt;
    return reader;
}

std::string SpeechBackend::backend_name() const {
    try {
        if (_impl == nullptr || !_backend_key) return kNone;
        if (*_backend_key == kTolk) {
            const auto reader = _tolk_reader();
            return reader ? fmt("Tolk (%s)", *reader) : std::string("Tolk");
        }
        const auto name = lookup(DISPLAY, *_backend_key);
        return name ? std::string(*name) : std::string(kNone);
    } catch (const std::exception&) {
        return kNone;
    }
}

std::optional<int> SpeechBackend::rate() const {
    // Nothing is reported unless SAPI is the active output, even if a rate was remembered for it.
    // An empty _backend_key also compares unequal to kSapi.
    if (_impl == nullptr || _backend_key != kSapi) return std::nullopt;
    const auto* voice = dynamic_cast<const AdjustableVoice*>(_impl);
    return voice != nullptr ? std::optional<int>(voice->rate()) : std::nullopt;
}

std::optional<int> SpeechBackend::volume() const {
    if (_impl == nullptr || _backend_key != kSapi) return std::nullopt;
    const auto* voice = dynamic_cast<const AdjustableVoice*>(_impl);
    return voice != nullptr ? std::optional<int>(voice->volume()) : std::nullopt;
}

bool SpeechBackend::set_rate(double rate) {
    try {
        // Not a number, or one no integer can hold: refused, nothing remembered.
        if (!std::isfinite(rate)) return false;
        // Truncating toward zero and clamping commute for finite values;
        // clamping first keeps the conversion in range.
        const int r = static_cast<int>(std::trunc(std::clamp(rate, -10.0, 10.0)));
        // Remembered before the check for SAPI, so false can still mean that the value was kept
        // for later. For example 3.7 is stored as 3, -3.7 as -3 and 25 as 10.
        _desired_rate = r;
        if (_impl == nullptr || _backend_key != kSapi) return false;
        auto* voice = dynamic_cast<AdjustableVoice*>(_impl);
        return voice != nullptr && voice->set_rate(r);
    } catch (const std::exception&) {
        return false;
    }
}

bool SpeechBackend::set_volume(double vol) {
    try {
        // Only NaN is refused. Infinities are clamped like other values, so positive infinity
        // becomes 100, unlike in set_rate, which rejects it.
        if (std::isnan(vol)) return false;
        const double v = std::clamp(vol, 0.0, 1.0);
        // The default rounding mode: nearest, an exact half to the even neighbour.
        const int n = static_cast<int>(std::nearbyint(v * 100.0));
        _desired_volume = n;
        if (_impl == nullptr || _backend_key != kSapi) return false;
        auto* voice = dynamic_cast<AdjustableVoice*>(_impl);
        return voice != nullptr && voice->set_volume(n);
    } catch (const std::exception&) {
        return false;
    }
}

// ---- switching --------------------------------------------------------------

std::string_view SpeechBackend::_parse_backend(std::optional<std::string_view> name) {
    if (!name) return kInvalid;
    const std::string_view t = text::trim(*name);
    if (t.empty()) return kAuto;
    const std::string u = upper_ascii(t);
    if (u == "自动" || u == "AUTO") return kAuto;
    // Tolk has to be tested first: "Tolk (NVDA)", the form backend_name() gives, contains both
    // names and must select Tolk.
    if (contains(u, "TOLK")) return "tolk";
    if (contains(u, "NVDA")) return "nvda";
    if (contains(u, "ZDSR") || contains(t, "争渡")) return "zdsr";
    if (contains(u, "SAPI")) return "sapi";
    return kInvalid;
}

bool SpeechBackend::set_backend(std::optional<std::string_view> name) {
    try {
        Guard guard(_lock);
        const std::string_view key = _parse_backend(name);
        if (key == kInvalid) {
            // %r of nothing is None, as for any absent value.
            _logger.warning(name ? fmt(kUnknownName, *name) : fmt(kUnknownName, Json()));
            return false;
        }
        stop();
        _force = key == kAuto ? std::nullopt : canonical_key(key);
        // The player's choice: every output it names is tried afresh.
        _passed_over.clear();
        _drop_backend();
        bool ok = false;
        try {
            ok = _init_locked();
        } catch (const std::exception& e) {
            last_error = fmt("切换后端失败: %s", _fmt_exc(e));
            return false;
        }
        if (!ok) return false;
        return key == kAuto || _backend_key == key;
    } catch (const std::exception& e) {
        last_error = fmt("切换后端失败: %s", _fmt_exc(e));
        return false;
    }
}

// Returns the current place in CYCLE, where 0 is the automatic tier and ORDER_AUTO entry i sits at
// i + 1, so the two lists must keep the same order. In automatic mode the running output counts as
// the place, so a press moves on from what is heard.
int SpeechBackend::_cycle_index() const {
    const auto position = [](std::string_view key) {
        for (std::size_t i = 0; i < ORDER_AUTO.size(); ++i)
            if (ORDER_AUTO[i] == key) return static_cast<int>(i) + 1;
        return 0;
    };
    if (_force) {
        if (const int p = position(*_force)) return p;
    }
    if (_backend_key) return position(*_backend_key);
    return 0;
}

// A good result is not a switch: the caller still has to set the pin and run the pass, which
// probes the same output a second time.
bool SpeechBackend::_pin_works(std::string_view key) {
    try {
        return _try_backend(key).ok;
    } catch (const std::exception&) {
        return false;
    }
}

std::string SpeechBackend::_announce(std::string_view name,
                                     const std::vector<std::string>& skipped) {
    if (skipped.empty()) return "语音后端：" + std::string(name);
    return fmt("语音后端：%s（已跳过 %s）", name, text::join(skipped, "、"));
}

std::string SpeechBackend::cycle_backend(bool announce) {
    std::string msg;
    try {
        Guard guard(_lock);
        try {
            const bool was_auto = !_force;
            const int idx = _cycle_index();
            _passed_over.clear();
            std::vector<std::string> skipped;
            bool done = false;
            for (int step = 1; step <= 5 && !done; ++step) {
                const std::string_view name = CYCLE[(idx + step) % 5];
                if (name == CYCLE[0]) {
                    // Passing over the automatic tier while already automatic
                    // keeps a press from changing nothing.
                    if (was_auto) continue;
                    _force.reset();
                    _drop_backend();
                    _init_locked();
                    msg = _announce(name, skipped);
                    done = true;
                } else {
                    const std::string_view key = *canonical_key(*lookup(CYCLE_KEY, name));
                    if (_pin_works(key)) {
                        _force = key;
                        _drop_backend();
                        _init_locked();
                        msg = _announce(backend_name(), skipped);
                        done = true;
                    } else {
                        skipped.emplace_back(name);
                    }
                }
            }
            if (!done) {
                _force.reset();
                _drop_backend();
                _init_locked();
                msg = fmt("语音后端：自动（%s 都不可用）", text::join(skipped, "、"));
            }
        } catch (const std::exception& e) {
            last_error = fmt("切换后端异常: %s", _fmt_exc(e));
            if (msg.empty()) msg = "语音后端：切换失败";
        }
    } catch (const std::exception& e) {
        last_error = fmt("切换后端异常: %s", _fmt_exc(e));
        if (msg.empty()) msg = "语音后端：切换失败";
    }
    // Spoken outside the lock, so the announcement never runs inside the switch.
    if (announce) speak(msg, true);
    return msg;
}

// ---- all outputs at once ----------------------------------------------------

VerdictMap SpeechBackend::_probe_all(bool force) {
    const double now = _now();
    // Recent verdicts are reused because probing every output can be slow; `force` skips the cache
    // but still refreshes it. Selection passes neither read nor fill it.
    if (!force && _avail_cache && now - _avail_cache->first < AVAIL_CACHE)
        return _avail_cache->second;
    VerdictMap res;
    for (std::string_view key : ORDER_AUTO) {
        SpeechOutput* impl = _impls.find(key);
        if (impl == nullptr) {
            res.emplace_back(key, ProbeResult{false, kUnregistered});
            continue;
        }
        ProbeResult r;
        try {
            r = impl->probe(_dll_dirs);
        } catch (const std::exception& e) {
            r = {false, fmt("%s: %s", logging::type_name(e), _fmt_exc(e))};
        }
        // Normalised so that a good verdict has no reason and a bad one always has, whatever the
        // output returned.
        if (r.ok)
            r.why.clear();
        else if (r.why.empty())
            r.why = kUnavailable;
        res.emplace_back(key, std::move(r));
    }
    // Timed from the end of the last probe.
    _avail_cache.emplace(_now(), res);
    return res;
}

std::vector<std::string> SpeechBackend::available_backends() {
    try {
        poll();
        const VerdictMap res = _probe_all();
        std::vector<std::string> names;
        for (std::string_view key : ORDER_AUTO) {
            const auto it = std::find_if(res.begin(), res.end(),
                                         [&](const auto& entry) { return entry.first == key; });
            if (it == res.end() || !it->second.ok || _speak_failure(key)) continue;
            if (key == kTolk) {
                const auto reader = _tolk_reader();
                names.push_back(reader ? fmt("Tolk (%s)", *reader) : std::string("Tolk"));
            } else {
                names.push_back(_name_of(key));
            }
        }
        return names;
    } catch (const std::exception&) {
        return {};
    }
}

std::string SpeechBackend::diagnose() {
    try {
        poll();
        const VerdictMap res = _probe_all();
        std::string line;
        for (std::string_view key : ORDER_AUTO) {
            SpeechOutput* impl = _impls.find(key);
            const auto it = std::find_if(res.begin(), res.end(),
                                         [&](const auto& entry) { return entry.first == key; });
            const ProbeResult verdict =
                it != res.end() ? it->second : ProbeResult{false, kUnregistered};
            const std::string_view name = *lookup(VERDICT_NAME, key);
            const std::string* speak_failure = impl != nullptr ? _speak_failure(key) : nullptr;
            if (speak_failure != nullptr) {
                // It probes well, but did not speak: not usable.
                line += _verdict(key, *speak_failure);
            } else if (verdict.ok && impl != nullptr) {
                // Asked afresh every time, also when the verdicts are cached.
                const std::string desc =
                    _safe([&] { return impl->describe(); }, std::string("可用"));
                line += fmt("%s：%s；", name, desc.empty() ? std::string("可用") : desc);
            } else {
                line += fmt("%s：%s；", name,
                            verdict.why.empty() ? std::string(kUnavailable) : verdict.why);
            }
        }
        return line;
    } catch (const std::exception& e) {
        return fmt("诊断失败: %s", _fmt_exc(e));
    }
}

}  // namespace quillbrook
