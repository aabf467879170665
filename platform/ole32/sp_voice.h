#pragma once
// Our SpVoice: an object with the ISpVoice interface table whose voice is a
// connection to speech-dispatcher.
#include "platform/com.h"

namespace quillbrook::ole32 {

// Connects to speech-dispatcher (starting it when it does not run), chooses a
// voice for the game's Chinese texts, and hands out the voice in *object. The
// calling thread is the voice's apartment: its methods answer only there,
// kWrongThread anywhere else. Fails with kBadEnvironment when the service's
// address cannot be worked out, kConnectionRefused when the service cannot be
// reached or started, kTimeout when it does not answer, kConnectionAborted
// when it closes the connection, kInvalidData when it answers something that is
// not its protocol. The voice's calls fail the same way when the service goes
// away; the call after such a failure connects again.
com::HRESULT create_voice(void** object) noexcept;

// Why the calling thread's latest failed call (voice creation or a method of
// a voice) failed, in words; empty after a call that succeeded. Valid until
// the thread's next call.
const char* last_error_text() noexcept;
void forget_last_error() noexcept;

}  // namespace quillbrook::ole32
