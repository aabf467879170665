#pragma once
// Our SpVoice: an object with the ISpVoice interface table whose voice is a
// connection to speech-dispatcher.
#include "platform/com.h"

namespace quillbrook::ole32 {

// Connects to speech-dispatcher (starting it when it does not run), chooses a
// voice for the game's Chinese texts, and hands out the voice in *object. The
// calling thread is the voice's apartment: its methods answer only there,
// kWrongThread anywhere else. Fails with kModuleNotFound or kProcNotFound when
// the client library cannot be used, kConnectionRefused when the service cannot
// be reached.
com::HRESULT create_voice(void** object) noexcept;

}  // namespace quillbrook::ole32
