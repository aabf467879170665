#pragma once
// speech-dispatcher's client library, opened at run time, so that ole32.dll
// loads (and the game runs silently) on a system without it.
#include <libspeechd.h>

#include "platform/com.h"

namespace quillbrook::ole32 {

struct SpeechdApi {
    decltype(&::spd_open2) open2;
    decltype(&::spd_close) close;
    decltype(&::spd_say) say;
    decltype(&::spd_cancel) cancel;
    decltype(&::spd_set_voice_rate) set_voice_rate;
    decltype(&::spd_get_voice_rate) get_voice_rate;
    decltype(&::spd_set_volume) set_volume;
    decltype(&::spd_get_volume) get_volume;
    decltype(&::spd_set_language) set_language;
    decltype(&::spd_set_synthesis_voice) set_synthesis_voice;
    decltype(&::spd_get_output_module) get_output_module;
};

// The library's functions, loaded on first success and kept for the life of
// the process; null with the reason in `why` (kModuleNotFound, kProcNotFound)
// while it cannot be loaded, so a later call tries again.
const SpeechdApi* speechd_api(com::HRESULT& why) noexcept;

}  // namespace quillbrook::ole32
