/*
 * Loads the Tolk library, asks it what it can speak through, and passes text on to it. A probe
 * loads the library, binds its exports, starts Tolk and accepts it only when it reports speech;
 * speaking and silencing then reuse the bound pointers. The library handle and the export table
 * belong together: the table is dropped before each new load and again at shutdown. An exception
 * while speaking clears the ready flag, so the next probe goes through the whole sequence again
 * instead of returning early.
 */
#include "speech/outputs/tolk_backend.h"

#include <exception>

#include "base/message.h"
#include "base/text.h"
#include "speech/outputs/dll_dirs.h"
#include "speech/outputs/failure.h"
#include "speech/outputs/nvda_backend.h"

namespace quillbrook {

TolkExports TolkExports::declare(const DynamicLibrary& lib) {
    TolkExports fns{};
    fns.Tolk_TrySAPI = lib.function<decltype(fns.Tolk_TrySAPI)>("Tolk_TrySAPI");
    fns.Tolk_Load = lib.function<decltype(fns.Tolk_Load)>("Tolk_Load");
    fns.Tolk_IsLoaded = lib.function<decltype(fns.Tolk_IsLoaded)>("Tolk_IsLoaded");
    fns.Tolk_DetectScreenReader =
        lib.function<decltype(fns.Tolk_DetectScreenReader)>("Tolk_DetectScreenReader");
    fns.Tolk_HasSpeech = lib.function<decltype(fns.Tolk_HasSpeech)>("Tolk_HasSpeech");
    fns.Tolk_HasBraille = lib.function<decltype(fns.Tolk_HasBraille)>("Tolk_HasBraille");
    fns.Tolk_Output = lib.function<decltype(fns.Tolk_Output)>("Tolk_Output");
    fns.Tolk_Silence = lib.function<decltype(fns.Tolk_Silence)>("Tolk_Silence");
    return fns;
}

template <class Fn>
Fn TolkBackend::bound(Fn TolkExports::*member, const char* name) const {
    // The table is empty when declaring it raised, for example over one absent export. The library
    // is still held then, so the single export a call needs can be looked up by name.
    return _exports ? (*_exports).*member : _lib->function<Fn>(name);
}

ProbeResult TolkBackend::probe(const std::vector<std::string>& dll_dirs) {
    if (ok_ && _lib) return {true, ""};

    _exports.reset();
    // A load that raises and a load that finds nothing both end as an empty _lib, which leads on
    // to the search list.
    _lib = _safe([] { return DynamicLibrary::try_load(TOLK_NAME); }).value_or(std::nullopt);
    if (!_lib) {
        const auto path = _find_dll(TOLK_NAME, dll_dirs);
        if (!path) return fail(fmt("找不到 Tolk.dll（已查：%s）", _fmt_dirs(dll_dirs)));
        // This must come before Tolk itself is loaded. Its result is ignored, since Tolk can also
        // speak without NVDA.
        _preload_nvda_client(dll_dirs);
        try {
            _lib = DynamicLibrary::load_path(*path);
        } catch (const std::exception& e) {
            return fail(fmt("Tolk.dll 加载失败: %s", _fmt_exc(e)));
        }
        dll_path = *path;
    }

    try {
        _exports = TolkExports::declare(*_lib);
        const TolkExports& tolk = *_exports;
        // Fall back to the SAPI voice when no screen reader runs.
        tolk.Tolk_TrySAPI(true);
        tolk.Tolk_Load();
        if (!tolk.Tolk_IsLoaded()) return fail("Tolk_Load() 后 Tolk_IsLoaded() 为 False");
        const char16_t* name = tolk.Tolk_DetectScreenReader();
        // The name only labels the reader: a stray surrogate is no reason to fail.
        reader = name != nullptr ? std::optional(text::utf16_to_utf8_lenient(name)) : std::nullopt;
        // Reader and braille are stored before the speech test, so they are up to date even when
        // this probe fails below.
        has_braille = tolk.Tolk_HasBraille();
        if (!tolk.Tolk_HasSpeech()) {
            return fail(fmt("Tolk 已加载但没有任何语音输出（读屏=%s，SAPI 兜底也没起来）",
                            reader && !reader->empty() ? *reader : std::string("无")));
        }
        ok_ = true;
        last_error_.clear();
        return {true, ""};
    } catch (const std::exception& e) {
        ok_ = false;
        return fail(fmt("Tolk 不可用: %s", _fmt_exc(e)));
    }
}

bool TolkBackend::_preload_nvda_client(const std::vector<std::string>& dll_dirs) {
    // The first client that loads ends the loop; one that is found but does not load lets the next
    // name have its turn.
    for (const char* name : NVDA_NAMES) {
        const auto path = _find_dll(name, dll_dirs);
        if (!path) continue;
        // The handle is not kept: the client stays loaded for Tolk to find.
        if (_safe([&] { return DynamicLibrary::try_load_path(*path); }).value_or(std::nullopt)) {
            return true;
        }
    }
    return false;
}

bool TolkBackend::speak(const std::string& text, bool interrupt) {
    if (!_lib) {
        last_error_ = "Tolk 未加载";
        ok_ = false;
        return false;
    }
    try {
        const auto output = bound(&TolkExports::Tolk_Output, "Tolk_Output");
        const std::u16string wide = text::utf8_to_utf16_arg(text);
        if (output(wide.c_str(), interrupt)) return true;
        // A plain refusal leaves ok_ as it is, unlike the exception below.
        last_error_ = "Tolk_Output 返回 False";
    } catch (const std::exception& e) {
        ok_ = false;
        last_error_ = fmt("Tolk_Output 异常: %s", _fmt_exc(e));
    }
    return false;
}

void TolkBackend::stop() {
    if (!_lib) return;
    try {
        bound(&TolkExports::Tolk_Silence, "Tolk_Silence")();
    } catch (const std::exception&) {
        // Silencing is best effort; the next text interrupts anyway.
    }
}

void TolkBackend::shutdown() {
    if (_lib) {
        try {
            // Tolk_Unload is not part of TolkExports, so it is looked up here, while the library
            // is still held.
            _lib->function<void (*)()>("Tolk_Unload")();
        } catch (const std::exception&) {
            // A library without Tolk_Unload is simply forgotten.
        }
    }
    _lib.reset();
    _exports.reset();
    ok_ = false;
}

std::string TolkBackend::describe() const {
    if (!ok_) return unavailable_text();
    return fmt("可用（读屏=%s，%s）",
               reader && !reader->empty() ? *reader : std::string("SAPI 兜底"),
               has_braille ? "支持盲文" : "无点显器");
}

}  // namespace quillbrook
