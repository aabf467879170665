/*
 * Finds and loads the NVDA client library, then speaks through its bound functions. A probe tries
 * the names in order, binds the first library that loads and asks whether NVDA runs. The other
 * operations work through the client kept in _lib, while ok_ separately records whether the output
 * counts as up. Only a successful probe sets ok_ again after a failure.
 */
#include "speech/outputs/nvda_backend.h"

#include <exception>
#include <optional>
#include <stdexcept>

#include "base/message.h"
#include "base/text.h"
#include "speech/outputs/dll_dirs.h"
#include "speech/outputs/failure.h"

namespace quillbrook {

namespace {
constexpr const char* kNotRunning = "NVDA 未运行（testIfRunning 返回 %s）";
constexpr const char* kCallFailed = "调用 NVDA 失败: %s";
}  // namespace

// Fields initialise in declaration order, so lib_ must stay declared before the three pointers
// that are looked up in it.
NvdaClient::NvdaClient(DynamicLibrary lib)
    : lib_(std::move(lib)),
      test_if_running_(lib_.function<NoArguments>("nvdaController_testIfRunning")),
      speak_text_(lib_.function<SpeakText>("nvdaController_speakText")),
      cancel_speech_(lib_.function<NoArguments>("nvdaController_cancelSpeech")) {}

int NvdaClient::nvdaController_testIfRunning() const {
    return test_if_running_();
}

int NvdaClient::nvdaController_speakText(const std::string& text) const {
    // The converted text must stay in a named variable, since the pointer passed below is valid
    // only while it lives.
    const std::u16string wide = text::utf8_to_utf16_arg(text);
    return speak_text_(wide.c_str());
}

int NvdaClient::nvdaController_cancelSpeech() const {
    return cancel_speech_();
}

ProbeResult NvdaBackend::probe(const std::vector<std::string>& dll_dirs) {
    // Only a working output takes this short path; after a failure the search runs again, even
    // with a client still in _lib.
    if (ok_ && _lib) {
        // Up already: NVDA may have been closed since.
        const int running = _test();
        if (running == 0) return {true, ""};
        ok_ = false;
        return fail(fmt(kNotRunning, running));
    }

    std::optional<DynamicLibrary> lib;
    std::vector<std::string> attempts;
    for (const char* name : NVDA_NAMES) {
        const auto path = _find_dll(name, dll_dirs);
        if (!path) {
            attempts.push_back(fmt("%s: 未找到", name));
            continue;
        }
        try {
            lib = DynamicLibrary::load_path(*path);
            dll_path = *path;
            break;
        } catch (const std::exception& e) {
            // A file that exists but does not load does not end the search; its reason is kept and
            // the next name is tried.
            attempts.push_back(fmt("%s: %s", *path, _fmt_exc(e)));
        }
    }
    if (!lib) {
        std::string tried;
        for (std::size_t i = 0; i < attempts.size(); ++i) {
            // The heading goes before the first attempt only: two misses "a" and "b" give "；尝试记录:
            // a；b".
            tried += i == 0 ? "；尝试记录: " : "；";
            tried += attempts[i];
        }
        return fail(
            fmt("找不到 nvdaControllerClient64.dll / nvdaControllerClient.dll（已查：%s%s）",
                _fmt_dirs(dll_dirs), tried));
    }

    try {
        // A missing export throws here, before _lib is assigned, so an earlier client stays in
        // place.
        auto client = std::make_shared<NvdaClient>(*lib);
        _lib = client;
        const int running = client->nvdaController_testIfRunning();
        if (running != 0) return fail(fmt(kNotRunning, running));
        ok_ = true;
        last_error_.clear();
        return {true, ""};
    } catch (const std::exception& e) {
        ok_ = false;
        return fail(fmt(kCallFailed, _fmt_exc(e)));
    }
}

int NvdaBackend::_test() {
    try {
        // Caught just below, so a missing client ends like a failed call: a reason in last_error_
        // and -1.
        if (!_lib) throw std::logic_error("no NVDA client library is loaded");
        return _lib->nvdaController_testIfRunning();
    } catch (const std::exception& e) {
        last_error_ = fmt(kCallFailed, _fmt_exc(e));
        return -1;
    }
}

bool NvdaBackend::speak(const std::string& text, bool interrupt) {
    if (!_lib) {
        last_error_ = "NVDA DLL 未加载";
        ok_ = false;
        return false;
    }
    try {
        // Cancelling must come first, or it would cut off the new text. Its result is ignored, but
        // an exception from it fails the whole speak.
        if (interrupt) _lib->nvdaController_cancelSpeech();
        const int result = _lib->nvdaController_speakText(text);
        if (result == 0) return true;
        ok_ = false;
        last_error_ = fmt("nvdaController_speakText 返回 %s", result);
    } catch (const std::exception& e) {
        ok_ = false;
        last_error_ = fmt("nvdaController_speakText 异常: %s", _fmt_exc(e));
    }
    return false;
}

void NvdaBackend::stop() {
    if (!_lib) return;
    try {
        _lib->nvdaController_cancelSpeech();
    } catch (const std::exception&) {
        ok_ = false;
    }
}

void NvdaBackend::shutdown() {
    // Gives up this object's share only; the client lives on while another shared_ptr holds it.
    _lib.reset();
    ok_ = false;
}

std::string NvdaBackend::describe() const {
    if (!ok_) return unavailable_text();
    return fmt("可用（%s）", dll_path.empty() ? std::string("nvdaControllerClient") : dll_path);
}

}  // namespace quillbrook
