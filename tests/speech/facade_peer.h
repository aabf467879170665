#pragma once
// Read access to the speech facade's private fields, for its tests.
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "speech/speech_backend.h"

namespace quillbrook {

struct SpeechBackendTestPeer {
    static std::optional<std::string_view> force(const SpeechBackend& sb) { return sb._force; }
    static std::optional<int> desired_rate(const SpeechBackend& sb) { return sb._desired_rate; }
    static std::optional<int> desired_volume(const SpeechBackend& sb) { return sb._desired_volume; }
    static const std::string& last_text(const SpeechBackend& sb) { return sb._last_text; }
    // Whether another thread could take the facade's lock just now.
    static bool lock_free_elsewhere(SpeechBackend& sb) {
        bool free = false;
        std::thread other([&] {
            if (sb._lock.try_lock()) {
                free = true;
                sb._lock.unlock();
            }
        });
        other.join();
        return free;
    }
    static VerdictMap probe_all(SpeechBackend& sb, bool force) { return sb._probe_all(force); }
};

}  // namespace quillbrook
