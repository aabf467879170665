#include "speech/outputs/sapi_backend.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "base/message.h"
#include "base/text.h"
#include "platform/dynlib.h"
#include "platform/thread_name.h"
#include "speech/outputs/failure.h"

namespace quillbrook {

namespace sapi {

// A one-shot answer to one request: the caller waits for it with a time-out;
// the worker sets it once, with the bool that travels back. Shared by the
// caller and the request, so a late answer lands in storage that still lives.
class Reply {
  public:
    void answer(bool value) {
        {
            std::lock_guard lock(mutex_);
            value_ = value;
            set_ = true;
        }
        done_.notify_all();
    }

    // The answer, or nothing when none came within `wait`.
    std::optional<bool> wait_for(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        if (!done_.wait_for(lock, wait, [this] { return set_; })) return std::nullopt;
        return value_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool set_ = false;
    bool value_ = false;
};

enum class Kind { probe, speak, stop, rate, volume };

struct Request {
    Kind kind = Kind::stop;
    std::string text;              // speak
    bool interrupt = false;        // speak
    int value = 0;                 // rate, volume
    std::shared_ptr<Reply> reply;  // probe, rate, volume
};

// COM, the voice and its bound methods: touched by the worker thread alone.
// One worker runs at a time, and the next starts only after the last has ended.
struct WorkerCom {
    std::optional<DynamicLibrary> _ole32;
    com::CoInitializeExFn co_initialize = nullptr;
    com::CoCreateInstanceFn co_create_instance = nullptr;
    com::CoUninitializeFn co_uninitialize = nullptr;
    bool _com_inited = false;
    void* _voice = nullptr;
    com::SpeakFn _speak_fn = nullptr;
    com::ReleaseFn _release_fn = nullptr;
    com::SetRateFn _setrate_fn = nullptr;
    com::GetRateFn _getrate_fn = nullptr;
    com::SetVolumeFn _setvol_fn = nullptr;
    com::GetVolumeFn _getvol_fn = nullptr;
    // Our own ole32.dll says in words why a call failed; the system's has no
    // such export.
    const char* (*reason_fn)() = nullptr;
    // The voice lost its connection, and no call has worked since.
    bool connection_lost = false;
};

struct Shared {
    // One lock over the queue, the exit request and every field that both
    // threads touch; held only for short sections that call nothing.
    mutable std::mutex mutex;
    std::condition_variable wake;   // the worker waits here for requests
    std::condition_variable ended;  // shutdown waits here for the worker's end
    std::deque<Request> _pending;
    bool _exit = false;
    bool worker_alive = false;
    // The current worker could not start COM: requests that wait for an answer
    // are answered at once instead of sitting out their wait.
    bool setup_failed = false;

    bool ok = false;
    std::string last_error;
    // The latest speak that the voice refused, until the output's user takes it.
    std::optional<FailedSpeak> failed_speak;
    bool _init_ok = false;
    bool voice_present = false;
    std::string _init_detail;
    int rate = 0;
    int volume = 100;
    std::string info;

    // The output's log, for what the worker alone sees: a voice that loses
    // its connection and gets it back.
    LogAdapter log;
    WorkerCom com;
};

}  // namespace sapi

namespace {

using sapi::Kind;
using sapi::Reply;
using sapi::Request;
using sapi::Shared;
using Lock = std::lock_guard<std::mutex>;

// "0x%08X" of a result masked to 32 bits.
std::string hex(com::HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X",
                  static_cast<unsigned>(static_cast<std::uint32_t>(result)));
    return text;
}

// A failed call's result, with the voice's own words for it when it has them.
std::string result_text(const sapi::WorkerCom& c, com::HRESULT result) {
    const char* reason = c.reason_fn != nullptr ? c.reason_fn() : nullptr;
    if (reason == nullptr || *reason == '\0') return hex(result);
    return hex(result) + "：" + reason;
}

// The error being handled, for a reason text.
std::string current_error() {
    return _fmt_exc(std::current_exception());
}

void set_last_error(Shared& s, std::string text) {
    Lock lock(s.mutex);
    s.last_error = std::move(text);
}

bool voice_ready_locked(const Shared& s) {
    return s._init_ok && s.voice_present;
}

bool voice_ready(const Shared& s) {
    Lock lock(s.mutex);
    return voice_ready_locked(s);
}

// Appends under the caller's lock; an interrupting request first drops every
// queued speak. Returns a reply to answer at once, instead of queueing, when
// the worker could not start COM.
std::shared_ptr<Reply> enqueue_locked(Shared& s, Request&& item, bool clear_speaks) {
    if (s.setup_failed && item.reply) return std::move(item.reply);
    if (clear_speaks) {
        std::erase_if(s._pending, [](const Request& r) { return r.kind == Kind::speak; });
    }
    s._pending.push_back(std::move(item));
    return nullptr;
}

void _put(Shared& s, Request item, bool clear_speaks = false) {
    std::shared_ptr<Reply> refused;
    {
        Lock lock(s.mutex);
        refused = enqueue_locked(s, std::move(item), clear_speaks);
    }
    if (refused) {
        refused->answer(false);
    } else {
        s.wake.notify_one();
    }
}

// ---- the worker's side ----

void com_start(Shared& s) {
    sapi::WorkerCom& c = s.com;
    c._ole32 = DynamicLibrary::load(sapi::kOle32);
    c.co_initialize = c._ole32->function<com::CoInitializeExFn>("CoInitializeEx");
    c.co_create_instance = c._ole32->function<com::CoCreateInstanceFn>("CoCreateInstance");
    c.co_uninitialize = c._ole32->function<com::CoUninitializeFn>("CoUninitialize");
    c.reason_fn = reinterpret_cast<const char* (*)()>(c._ole32->symbol("QbVoiceLastError"));
    // 1 (already initialised on this thread) counts as well; a refusal is no
    // error here, COM just is not undone at the end.
    c._com_inited = c.co_initialize(nullptr, sapi::COINIT_APARTMENTTHREADED) >= 0;
}

// COM cannot start: nothing will be served. Everything queued is dropped, and
// every waiting caller is answered at once; the probe then reports the reason.
// The worker counts as ended from here on, so the next probe starts a new one
// that tries again, instead of being answered by this one.
void fail_setup(Shared& s, std::string reason) {
    std::deque<Request> dropped;
    {
        Lock lock(s.mutex);
        s._init_detail = std::move(reason);
        s._init_ok = false;
        s.setup_failed = true;
        s.worker_alive = false;
        dropped.swap(s._pending);
    }
    s.ended.notify_all();
    for (Request& r : dropped) {
        if (r.reply) r.reply->answer(false);
    }
}

void _do_init(Shared& s) {
    sapi::WorkerCom& c = s.com;
    {
        Lock lock(s.mutex);
        if (c._voice != nullptr) {
            s._init_ok = true;
            return;
        }
        s._init_ok = false;
    }
    try {
        const GUID clsid = _guid(sapi::CLSID_SpVoice);
        const GUID iid = _guid(sapi::IID_ISpVoice);
        void* voice = nullptr;
        const com::HRESULT created =
            c.co_create_instance(&clsid, nullptr, sapi::CLSCTX_ALL, &iid, &voice);
        if (created != 0 || voice == nullptr) {
            Lock lock(s.mutex);
            s._init_detail = "CoCreateInstance(SpVoice) 返回 " + result_text(c, created);
            return;
        }
        c._speak_fn = com::method<com::SpeakFn>(voice, sapi::VT_SPEAK);
        c._release_fn = com::method<com::ReleaseFn>(voice, sapi::VT_RELEASE);
        c._setrate_fn = com::method<com::SetRateFn>(voice, sapi::VT_SETRATE);
        c._getrate_fn = com::method<com::GetRateFn>(voice, sapi::VT_GETRATE);
        c._setvol_fn = com::method<com::SetVolumeFn>(voice, sapi::VT_SETVOLUME);
        c._getvol_fn = com::method<com::GetVolumeFn>(voice, sapi::VT_GETVOLUME);
        c._voice = voice;
        {
            Lock lock(s.mutex);
            s.voice_present = true;
        }
        std::int32_t rate = 0;
        std::uint16_t volume = 0;
        const com::HRESULT rate_read = c._getrate_fn(voice, &rate);
        const com::HRESULT volume_read = c._getvol_fn(voice, &volume);

        Lock lock(s.mutex);
        if (rate_read == 0) s.rate = rate;
        if (volume_read == 0) s.volume = volume;
        s.info = fmt("语速=%s，音量=%s",
                     rate_read == 0 ? std::to_string(s.rate) : "读取失败 " + hex(rate_read),
                     volume_read == 0 ? std::to_string(s.volume) : "读取失败 " + hex(volume_read));
        s._init_ok = true;
        s.last_error.clear();
    } catch (const std::exception& e) {
        Lock lock(s.mutex);
        s._init_detail = "SAPI 初始化异常: " + _fmt_exc(e);
        s._init_ok = false;
    }
}

// Our own voice answers a call on a connection that its speech service closed
// (the service ended) with kConnectionAborted, and connects again, starting
// the service anew, at its next call: that call is made at once, so the end of
// the service costs no text. Logged once when the connection is lost, and
// once when a call works again.
template <class Call>
com::HRESULT again_if_lost(Shared& s, const char* method, Call call) {
    sapi::WorkerCom& c = s.com;
    com::HRESULT result = call();
    if (result == com::kConnectionAborted) {
        s.log.warning(fmt("SAPI 语音的连接断开，重新连接：ISpVoice::%s 返回 %s", method,
                          result_text(c, result)));
        c.connection_lost = true;
        result = call();
    }
    if (result == 0 && c.connection_lost) {
        c.connection_lost = false;
        s.log.info("SAPI 语音已重新连接");
    }
    return result;
}

// The caller had true for this text already: the failure is kept for it to take.
void speak_failed(Shared& s, const std::string& text, bool interrupt, std::string why) {
    FailedSpeak failed{text, interrupt, why};
    Lock lock(s.mutex);
    s.last_error = std::move(why);
    s.failed_speak = std::move(failed);
}

void _do_speak(Shared& s, const std::string& text, bool interrupt) {
    if (!voice_ready(s)) return;
    sapi::WorkerCom& c = s.com;
    try {
        const std::u16string wide = text::utf8_to_utf16_arg(text);
        const std::uint32_t flags = sapi::SPF_ASYNC | (interrupt ? sapi::SPF_PURGEBEFORESPEAK : 0u);
        const com::HRESULT result = again_if_lost(
            s, "Speak", [&] { return c._speak_fn(c._voice, wide.c_str(), flags, nullptr); });
        if (result != 0) {
            speak_failed(s, text, interrupt, "ISpVoice::Speak 返回 " + result_text(c, result));
        }
    } catch (const std::exception& e) {
        speak_failed(s, text, interrupt, "ISpVoice::Speak 异常: " + _fmt_exc(e));
    }
}

void _do_purge(Shared& s) {
    if (!voice_ready(s)) return;
    sapi::WorkerCom& c = s.com;
    _safe([&] {
        c._speak_fn(c._voice, nullptr, sapi::SPF_ASYNC | sapi::SPF_PURGEBEFORESPEAK, nullptr);
    });
}

bool _do_set_rate(Shared& s, int rate) {
    if (!voice_ready(s)) return false;
    sapi::WorkerCom& c = s.com;
    try {
        const com::HRESULT result =
            again_if_lost(s, "SetRate", [&] { return c._setrate_fn(c._voice, rate); });
        if (result == 0) {
            Lock lock(s.mutex);
            s.rate = rate;
            return true;
        }
        set_last_error(s, "ISpVoice::SetRate 返回 " + result_text(c, result));
    } catch (const std::exception& e) {
        set_last_error(s, "ISpVoice::SetRate 异常: " + _fmt_exc(e));
    }
    return false;
}

bool _do_set_volume(Shared& s, int vol) {
    if (!voice_ready(s)) return false;
    sapi::WorkerCom& c = s.com;
    // The voice takes an unsigned 16-bit volume; what it accepted is what we keep.
    const auto volume = static_cast<std::uint16_t>(vol);
    try {
        const com::HRESULT result =
            again_if_lost(s, "SetVolume", [&] { return c._setvol_fn(c._voice, volume); });
        if (result == 0) {
            Lock lock(s.mutex);
            s.volume = volume;
            return true;
        }
        set_last_error(s, "ISpVoice::SetVolume 返回 " + result_text(c, result));
    } catch (const std::exception& e) {
        set_last_error(s, "ISpVoice::SetVolume 异常: " + _fmt_exc(e));
    }
    return false;
}

void _release_voice(Shared& s) {
    sapi::WorkerCom& c = s.com;
    if (c._voice != nullptr) _safe([&] { c._release_fn(c._voice); });
    c._voice = nullptr;
    Lock lock(s.mutex);
    s._init_ok = false;
    s.voice_present = false;
}

void serve(Shared& s, Request& item) {
    // The worker thread's own guard: whatever a request raises, the worker
    // reports it, releases the caller waiting for it and goes on.
    try {
        switch (item.kind) {
            case Kind::probe:
                _do_init(s);
                item.reply->answer(false);
                break;
            case Kind::speak:
                _do_speak(s, item.text, item.interrupt);
                break;
            case Kind::stop:
                _do_purge(s);
                break;
            case Kind::rate:
                item.reply->answer(_do_set_rate(s, item.value));
                break;
            case Kind::volume:
                item.reply->answer(_do_set_volume(s, item.value));
                break;
        }
    } catch (...) {
        _safe([&] { set_last_error(s, "SAPI worker 异常: " + current_error()); });
        if (item.reply) _safe([&] { item.reply->answer(false); });
    }
}

void serve_queue(Shared& s) {
    for (;;) {
        Request item;
        {
            std::unique_lock lock(s.mutex);
            while (s._pending.empty() && !s._exit) s.wake.wait_for(lock, sapi::kIdleWait);
            if (s._pending.empty()) return;  // asked to end, and nothing is left
            item = std::move(s._pending.front());
            s._pending.pop_front();
        }
        serve(s, item);
    }
}

void _run(const std::shared_ptr<Shared>& shared) {
    Shared& s = *shared;
    thread_name::set_current(sapi::kThreadName);
    // The thread's entry guard: nothing that goes wrong here may end the process.
    try {
        std::optional<std::string> failure;
        try {
            com_start(s);
        } catch (...) {
            failure = "ole32/COM 初始化失败: " + current_error();
        }
        if (failure) {
            fail_setup(s, std::move(*failure));
        } else {
            serve_queue(s);
            _release_voice(s);
            if (s.com._com_inited) _safe([&] { s.com.co_uninitialize(); });
        }
    } catch (...) {
    }
    // A new worker starts only after this thread has been joined, so this
    // never marks a successor as ended.
    {
        Lock lock(s.mutex);
        s.worker_alive = false;
    }
    s.ended.notify_all();
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

GUID _guid(std::string_view text) {
    // 8-4-4-4-12 digits: hyphens at these positions, hexadecimal digits elsewhere.
    constexpr std::size_t kLength = 36;
    const auto is_hyphen_position = [](std::size_t i) {
        return i == 8 || i == 13 || i == 18 || i == 23;
    };
    std::uint8_t digits[32];
    std::size_t count = 0;
    bool well_formed = text.size() == kLength;
    for (std::size_t i = 0; well_formed && i < text.size(); ++i) {
        if (is_hyphen_position(i)) {
            well_formed = text[i] == '-';
        } else {
            const int digit = hex_digit(text[i]);
            well_formed = digit >= 0;
            digits[count++] = static_cast<std::uint8_t>(digit);
        }
    }
    if (!well_formed) throw std::invalid_argument("not a GUID: " + std::string(text));

    const auto number = [&](std::size_t from, std::size_t n) {
        std::uint32_t value = 0;
        for (std::size_t i = from; i < from + n; ++i) value = value << 4 | digits[i];
        return value;
    };
    GUID guid{};
    guid.Data1 = number(0, 8);
    guid.Data2 = static_cast<std::uint16_t>(number(8, 4));
    guid.Data3 = static_cast<std::uint16_t>(number(12, 4));
    for (std::size_t i = 0; i < 8; ++i) {
        guid.Data4[i] = static_cast<std::uint8_t>(number(16 + 2 * i, 2));
    }
    return guid;
}

SapiBackend::SapiBackend(LogAdapter log)
    : SpeechOutput(std::move(log)), _shared(std::make_shared<Shared>()) {
    _shared->log = _log;
}

SapiBackend::~SapiBackend() {
    Shared& s = *_shared;
    bool ended = true;
    {
        Lock lock(s.mutex);
        s._exit = true;
        ended = !s.worker_alive;
    }
    s.wake.notify_all();
    if (!_thread.joinable()) return;
    if (ended) {
        _thread.join();
    } else {
        _thread.detach();
    }
}

void SapiBackend::_ensure_worker() {
    Shared& s = *_shared;
    {
        Lock lock(s.mutex);
        if (s.worker_alive) return;  // the queue keeps its requests
    }
    // The last worker has ended (at most its last instructions are left).
    if (_thread.joinable()) _thread.join();
    {
        Lock lock(s.mutex);
        s._exit = false;
        s._pending.clear();  // left by a worker that ended; dropped unanswered
        s.setup_failed = false;
        s.worker_alive = true;
    }
    try {
        _thread = std::thread(_run, _shared);
    } catch (const std::exception&) {
        Lock lock(s.mutex);
        s.worker_alive = false;
        throw;
    }
}

ProbeResult SapiBackend::probe(const std::vector<std::string>& /*dll_dirs*/) {
    Shared& s = *_shared;
    try {
        _ensure_worker();
        auto reply = std::make_shared<Reply>();
        _put(s, Request{Kind::probe, {}, false, 0, reply});
        const std::optional<bool> answered = reply->wait_for(sapi::kProbeWait);

        Lock lock(s.mutex);
        if (!answered) {
            s.last_error = "SAPI 初始化超时";
            return {false, s.last_error};
        }
        if (s._init_ok) {
            s.ok = true;
            s.last_error.clear();
            return {true, ""};
        }
        s.last_error = s._init_detail.empty() ? std::string("SAPI 初始化失败") : s._init_detail;
        return {false, s.last_error};
    } catch (const std::exception& e) {
        Lock lock(s.mutex);
        s.ok = false;
        s.last_error = "SAPI 不可用: " + _fmt_exc(e);
        return {false, s.last_error};
    }
}

bool SapiBackend::speak(const std::string& text, bool interrupt) {
    Shared& s = *_shared;
    try {
        Request item{Kind::speak, text, interrupt, 0, nullptr};  // copied outside the lock
        {
            Lock lock(s.mutex);
            if (!voice_ready_locked(s)) {
                s.last_error = "SAPI 未初始化";
                return false;
            }
            enqueue_locked(s, std::move(item), interrupt);
        }
        s.wake.notify_one();
        return true;
    } catch (const std::exception& e) {
        _safe([&] { set_last_error(s, "SAPI 不可用: " + _fmt_exc(e)); });
        return false;
    }
}

void SapiBackend::stop() {
    _safe([&] { _put(*_shared, Request{Kind::stop, {}, false, 0, nullptr}); });
}

bool SapiBackend::adjust(Setting setting, int value) {
    Shared& s = *_shared;
    try {
        {
            Lock lock(s.mutex);
            if (!s._init_ok) return false;
        }
        auto reply = std::make_shared<Reply>();
        const Kind kind = setting == Setting::rate ? Kind::rate : Kind::volume;
        _put(s, Request{kind, {}, false, value, reply});
        return reply->wait_for(sapi::kAdjustWait).value_or(false);
    } catch (const std::exception&) {
        return false;
    }
}

bool SapiBackend::set_rate(int rate) {
    return adjust(Setting::rate, rate);
}

bool SapiBackend::set_volume(int volume) {
    return adjust(Setting::volume, volume);
}

void SapiBackend::shutdown() {
    Shared& s = *_shared;
    try {
        {
            Lock lock(s.mutex);
            s._exit = true;
        }
        s.wake.notify_all();
        if (_thread.joinable()) {
            bool ended = false;
            {
                std::unique_lock lock(s.mutex);
                ended =
                    s.ended.wait_for(lock, sapi::kShutdownWait, [&] { return !s.worker_alive; });
            }
            // A worker that did not end in time is let go: it still owns what
            // it touches, and the next probe finds it alive or starts anew.
            if (ended) _thread.join();
        }
    } catch (const std::exception&) {
    }
    Lock lock(s.mutex);
    s.ok = false;
    s._init_ok = false;
}

std::string SapiBackend::describe() const {
    try {
        Lock lock(_shared->mutex);
        const Shared& s = *_shared;
        if (s.ok) return "可用（" + (s.info.empty() ? std::string("ISpVoice 就绪") : s.info) + "）";
        return s.last_error.empty() ? std::string("不可用") : s.last_error;
    } catch (const std::exception&) {
        return "不可用";
    }
}

std::optional<FailedSpeak> SapiBackend::take_failed_speak() {
    try {
        Lock lock(_shared->mutex);
        return std::exchange(_shared->failed_speak, std::nullopt);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool SapiBackend::ok() const {
    Lock lock(_shared->mutex);
    return _shared->ok;
}

std::string SapiBackend::last_error() const {
    Lock lock(_shared->mutex);
    return _shared->last_error;
}

int SapiBackend::rate() const {
    Lock lock(_shared->mutex);
    return _shared->rate;
}

int SapiBackend::volume() const {
    Lock lock(_shared->mutex);
    return _shared->volume;
}

std::string SapiBackend::info() const {
    Lock lock(_shared->mutex);
    return _shared->info;
}

}  // namespace quillbrook
