#pragma once
// The system voice: SAPI 5's SpVoice through COM (on Linux our own ole32.dll,
// which speaks through speech-dispatcher). Every COM call runs on one worker
// thread, "sapi-voice", fed through a first-in-first-out queue; the caller's
// thread only queues requests and waits a bounded time where it needs an answer.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/com.h"
#include "speech/outputs/output.h"

namespace quillbrook {

namespace sapi {

inline constexpr std::uint32_t SPF_ASYNC = 1;
inline constexpr std::uint32_t SPF_PURGEBEFORESPEAK = 2;
inline constexpr std::uint32_t COINIT_APARTMENTTHREADED = 2;
inline constexpr std::uint32_t CLSCTX_ALL = 23;
inline constexpr std::string_view CLSID_SpVoice = "96749377-3391-11d2-9ee3-00c04f797396";
inline constexpr std::string_view IID_ISpVoice = "6c44df74-72b9-4992-a1ec-ef996e0422d4";
inline constexpr int VT_RELEASE = 2;
inline constexpr int VT_SPEAK = 20;
inline constexpr int VT_SETRATE = 28;
inline constexpr int VT_GETRATE = 29;
inline constexpr int VT_SETVOLUME = 30;
inline constexpr int VT_GETVOLUME = 31;

// The library and thread names.
inline constexpr const char* kOle32 = "ole32.dll";
inline constexpr const char* kThreadName = "sapi-voice";

// The caller's bounded waits, and the worker's longest sleep between looks at
// its queue.
inline constexpr std::chrono::milliseconds kProbeWait{3000};
inline constexpr std::chrono::milliseconds kAdjustWait{1000};
inline constexpr std::chrono::milliseconds kShutdownWait{1500};
inline constexpr std::chrono::milliseconds kIdleWait{500};

// What the output and its worker own jointly (sapi_backend.cpp).
struct Shared;

}  // namespace sapi

using GUID = com::GUID;

// A GUID from its text: 8, 4, 4, 4 and 12 hexadecimal digits joined by hyphens,
// either case. Raises std::invalid_argument for any other text.
GUID _guid(std::string_view text);

class SapiBackend : public SpeechOutput, public AdjustableVoice {
  public:
    explicit SapiBackend(LogAdapter log);
    // Asks a running worker to end and lets it go without waiting: the worker
    // owns what it touches jointly with this object.
    ~SapiBackend() override;

    // Starts the worker when none runs and waits at most 3.0 s for it to create
    // (or find) the voice. `dll_dirs` is not used: COM is found by name.
    ProbeResult probe(const std::vector<std::string>& dll_dirs) override;
    ProbeResult probe() { return probe({}); }
    // Queues the text while the voice is ready and returns true at once; an
    // interrupting speak drops the speaks still queued. A later failure of the
    // voice shows only in last_error().
    bool speak(const std::string& text, bool interrupt) override;
    // Queues a purge of the voice behind what is queued; never waits.
    void stop() override;
    // Asks the worker to serve its queue, release the voice and end; waits at
    // most 1.5 s. ok() is false afterwards.
    void shutdown() override;
    std::string describe() const override;
    // The latest queued speak that the voice refused on the worker, once.
    std::optional<FailedSpeak> take_failed_speak() override;
    bool ok() const override;
    std::string last_error() const override;

    // False at once while the voice is not ready; otherwise the voice's answer,
    // or false when it did not come within 1.0 s.
    bool set_rate(int rate) override;
    bool set_volume(int volume) override;
    int rate() const override;
    int volume() const override;
    // "语速=%s，音量=%s", composed when the voice is created; empty before.
    // Virtual, so that a stand-in voice reports its own in tests of the
    // speech self-test, which prints it.
    virtual std::string info() const;

  private:
    enum class Setting { rate, volume };

    void _ensure_worker();
    bool adjust(Setting setting, int value);

    std::shared_ptr<sapi::Shared> _shared;
    // The current or last worker; only this thread touches the handle.
    std::thread _thread;
};

}  // namespace quillbrook
