#pragma once
// A speech-dispatcher of our own for tests of the system voice: its own HOME,
// so its own configuration, socket and daemon. One kind captures every text it
// is given into a file, one renders audio into a file, one cannot be reached.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace quillbrook::testing {

// How long a test waits for the service to deliver.
inline constexpr auto kDeliveryWait = std::chrono::seconds(20);

// Started by the first client that connects, stopped (by its process id) when
// the object goes. The client library keeps the first service address it works
// out for the life of the process, so every test that connects in-process runs
// in a process of its own; a program started from the test inherits HOME.
class PrivateSpeechService {
  public:
    enum class Kind { capture, audio_file, unreachable };

    explicit PrivateSpeechService(Kind kind);
    ~PrivateSpeechService();
    PrivateSpeechService(const PrivateSpeechService&) = delete;
    PrivateSpeechService& operator=(const PrivateSpeechService&) = delete;

    // One line per captured text: "<text>|rate=<r>|vol=<v>|lang=<l>".
    std::filesystem::path capture_file() const { return home_.path() / "captured.txt"; }
    // Raw S16 mono 22050 Hz.
    std::filesystem::path audio_file() const { return home_.path() / "audio.raw"; }

    // The captured lines once there are at least `count`, else those there are
    // when kDeliveryWait has passed.
    std::vector<std::string> captured(std::size_t count) const;

  private:
    TempDir home_;
    ScopedEnv home_env_;
    ScopedEnv runtime_env_;
    ScopedEnv address_env_;
};

}  // namespace quillbrook::testing
