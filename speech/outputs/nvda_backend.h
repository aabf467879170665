#pragma once
// The NVDA output: speaks through NVDA's controller client library, which hands
// text to a running NVDA. The library comes only from the search list, the
// 64-bit client first. The output is up only while NVDA answers that it runs,
// and every failed speak brings it down, so the facade moves on at once.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/dynlib.h"
#include "speech/outputs/output.h"

namespace quillbrook {

// The client library's names, 64-bit first; the Tolk output pre-loads one too.
inline constexpr std::array<const char*, 2> NVDA_NAMES = {"nvdaControllerClient64.dll",
                                                          "nvdaControllerClient.dll"};

// A loaded NVDA controller client with its three exports bound. The speech
// self-test calls them through it directly. A call that cannot be made (a text
// that is not valid UTF-8 or holds a NUL) raises text::EncodingError.
class NvdaClient {
  public:
    using NoArguments = int (*)();
    using SpeakText = int (*)(const char16_t*);

    // Binds the three exports; raises MissingExport when one is absent.
    explicit NvdaClient(DynamicLibrary lib);
    // Three exports with no library behind them, for a stand-in client.
    NvdaClient(NoArguments test_if_running, SpeakText speak_text, NoArguments cancel_speech)
        : test_if_running_(test_if_running),
          speak_text_(speak_text),
          cancel_speech_(cancel_speech) {}

    // 0 while NVDA is running.
    int nvdaController_testIfRunning() const;
    // 0 when NVDA accepted the text.
    int nvdaController_speakText(const std::string& text) const;
    int nvdaController_cancelSpeech() const;

    const DynamicLibrary& library() const { return lib_; }

  private:
    DynamicLibrary lib_;
    NoArguments test_if_running_;
    SpeakText speak_text_;
    NoArguments cancel_speech_;
};

class NvdaBackend : public SpeechOutput {
  public:
    explicit NvdaBackend(LogAdapter log) : SpeechOutput(std::move(log)) {}

    ProbeResult probe(const std::vector<std::string>& dll_dirs) override;
    // What nvdaController_testIfRunning answers, or -1 (with the reason in
    // last_error) when it cannot be asked. Leaves ok alone.
    int _test();
    bool speak(const std::string& text, bool interrupt) override;
    void stop() override;
    void shutdown() override;
    std::string describe() const override;

    // The client library that the latest probe loaded.
    std::string dll_path;
    // The client in use. A probe keeps it when NVDA does not answer, so it can
    // be set while ok() is false; shutdown forgets it.
    std::shared_ptr<NvdaClient> _lib;
};

}  // namespace quillbrook
