#pragma once
// The Tolk output: speaks through the Tolk screen-reader bridge, which hands
// text to whichever screen reader runs and, when none does, to the SAPI voice.
// Tolk is loaded by bare name first; from the search list only after the NVDA
// client found there is in the process, because Tolk reaches NVDA through that
// client by bare name.
#include <optional>
#include <string>
#include <vector>

#include "platform/dynlib.h"
#include "speech/outputs/output.h"

namespace quillbrook {

inline constexpr const char* TOLK_NAME = "Tolk.dll";

// The exports a probe declares (all but Tolk_Unload), with their C types.
struct TolkExports {
    void (*Tolk_TrySAPI)(bool);
    void (*Tolk_Load)();
    bool (*Tolk_IsLoaded)();
    const char16_t* (*Tolk_DetectScreenReader)();
    bool (*Tolk_HasSpeech)();
    bool (*Tolk_HasBraille)();
    bool (*Tolk_Output)(const char16_t*, bool);
    bool (*Tolk_Silence)();

    // Binds all eight; raises MissingExport at the first one that is absent.
    static TolkExports declare(const DynamicLibrary& lib);
};

class TolkBackend : public SpeechOutput, public ScreenReaderBridge {
  public:
    explicit TolkBackend(LogAdapter log) : SpeechOutput(std::move(log)) {}

    ProbeResult probe(const std::vector<std::string>& dll_dirs) override;
    // True when an NVDA client library from `dll_dirs` is now in the process; it
    // stays there for the life of the process.
    bool _preload_nvda_client(const std::vector<std::string>& dll_dirs);
    bool speak(const std::string& text, bool interrupt) override;
    void stop() override;
    void shutdown() override;
    std::string describe() const override;

    // The screen reader Tolk reported at the latest probe that asked; nothing
    // when it reported none (speech then goes to SAPI).
    std::optional<std::string> reader;
    std::optional<std::string> reader_name() const override { return reader; }
    bool has_braille = false;
    // The full path of Tolk.dll when it came from the search list; left as it
    // was when the bare-name load found it.
    std::string dll_path;
    // The Tolk library in use.
    std::optional<DynamicLibrary> _lib;

  private:
    // Bound by the probe that declared them; until then each call looks its
    // export up, and a missing one raises.
    template <class Fn>
    Fn bound(Fn TolkExports::*member, const char* name) const;

    std::optional<TolkExports> _exports;
};

}  // namespace quillbrook
