#pragma once
// The ZDSR (争渡) screen reader's own speech library, "ZDSRAPI_x64.dll". The
// library is found through the registry's uninstall entries and the usual
// install folders, opened with a handshake, and asked whether it can speak,
// on three timers so that retries never flood the screen reader with calls.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/dynlib.h"
#include "speech/outputs/output.h"

namespace quillbrook {

struct SearchContext;
namespace registry {
class Reader;
}

// Seconds between two library scans while no library is loaded.
inline constexpr double ZDSR_RESCAN = 20.0;
// Seconds between two handshakes, and after an unusable state.
inline constexpr double ZDSR_INIT_RETRY = 5.0;
// Seconds for which a state answer is reused by speak().
inline constexpr double ZDSR_STATE_CACHE = 5.0;

// One bound export of the library, called with that export's own argument
// types. A call raises when it cannot be made: std::runtime_error when its
// library has been freed since it was bound, std::invalid_argument when the
// arguments are those of another export, text::EncodingError when the text is
// not valid UTF-8 or holds a NUL.
class ZdsrFunction {
  public:
    // InitTTS(channel type, channel name or NULL, key-down interrupt flag)
    using InitFn = std::function<int(int, const char16_t*, int)>;
    // Speak(NUL-terminated UTF-16 text, interrupt flag)
    using SpeakFn = std::function<int(const char16_t*, int)>;
    // GetSpeakState()
    using QueryFn = std::function<int()>;
    // StopSpeak()
    using ActionFn = std::function<void()>;

    static ZdsrFunction init(std::string name, InitFn fn) {
        return {std::move(name), std::move(fn)};
    }
    static ZdsrFunction speak(std::string name, SpeakFn fn) {
        return {std::move(name), std::move(fn)};
    }
    static ZdsrFunction query(std::string name, QueryFn fn) {
        return {std::move(name), std::move(fn)};
    }
    static ZdsrFunction action(std::string name, ActionFn fn) {
        return {std::move(name), std::move(fn)};
    }

    const std::string& name() const { return name_; }

    // InitTTS; nothing for the name passes NULL.
    int operator()(int channel, const std::optional<std::string>& channel_name, int flag) const;
    // Speak, with UTF-8 text.
    int operator()(std::string_view text, int flag) const;
    // GetSpeakState, or StopSpeak (which has no result: 0).
    int operator()() const;

  private:
    using Call = std::variant<InitFn, SpeakFn, QueryFn, ActionFn>;
    ZdsrFunction(std::string name, Call fn) : name_(std::move(name)), fn_(std::move(fn)) {}
    [[noreturn]] void wrong_arguments() const;

    std::string name_;
    Call fn_;
};

using ZdsrFunctions = std::map<std::string, ZdsrFunction>;

// The text of a GetSpeakState code and of a Speak return code.
std::string _zdsr_describe_state(int st);
std::string _zdsr_describe_speak(int rc);

// Installation folders named by the uninstall entries whose display name
// contains "争渡" (first) or, in any letter case, "zdsr" (after them). Empty
// where there is no registry.
std::vector<std::string> _zdsr_registry_install_dirs();
std::vector<std::string> _zdsr_registry_install_dirs(registry::Reader& reg);

// Binds the four exports of a loaded library; nothing when one is missing.
// Loads and frees nothing; the functions raise once `hmodule` is unloaded.
std::optional<ZdsrFunctions> _zdsr_resolve(const std::string& path, const DynamicLibrary& hmodule);

class ZdsrBackend : public SpeechOutput {
  public:
    explicit ZdsrBackend(LogAdapter log);
    ~ZdsrBackend() override;

    static std::string dll_name() { return "ZDSRAPI_x64.dll"; }
    // The folders searched for the library, in order; the process's own, or
    // those that a search context sees.
    static std::vector<std::string> build_candidates();
    static std::vector<std::string> build_candidates(const SearchContext& ctx);

    // `dll_dirs` is not used: the library has folders of its own.
    ProbeResult probe(const std::vector<std::string>& dll_dirs = {}) override;
    bool speak(const std::string& text, bool interrupt) override;
    void stop() override;
    void shutdown() override;
    std::string describe() const override;

    // Read by the self-test and the diagnosis.
    int state = -1;           // the last GetSpeakState answer; -1 after every load
    bool available = false;   // the last answer was 3 (speaking) or 4 (idle)
    std::string loaded_from;  // the library loaded last; kept after shutdown
    // The bound exports while a library is loaded.
    std::optional<ZdsrFunctions> _fns;

    // The loaded library's path, and the folders of the latest scan.
    const std::optional<std::string>& library() const { return _lib; }
    const std::optional<std::vector<std::string>>& candidates() const { return _candidates; }

  private:
    bool _load_dll();
    bool _handshake();
    bool _check_state(bool force = false);
    // A bound export; raises while none is bound.
    const ZdsrFunction& _fn(const char* name) const;

    std::optional<std::string> _lib;
    std::optional<DynamicLibrary> _handle;
    std::optional<std::vector<std::string>> _candidates;
    double _next_rescan = 0.0;
    bool _init_done = false;
    bool _init_ok = false;
    double _next_init = 0.0;
    double _next_state = 0.0;
};

}  // namespace quillbrook
