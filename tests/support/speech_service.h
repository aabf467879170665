#pragma once
// A speech-dispatcher of our own for tests of the system voice and for the
// programs the tests start: its own HOME, so its own configuration, socket and
// daemon, never the machine's. One kind captures every text it is given into a
// file, one renders audio into a file, one cannot be reached, one speaks into
// a sink that needs no sound device.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace quillbrook::testing {

// How long a test waits for the service to deliver.
inline constexpr auto kDeliveryWait = std::chrono::seconds(20);

enum class SpeechServiceKind {
    capture,      // every text written to a file
    audio_file,   // espeak-ng rendering into a file
    unreachable,  // the service cannot start
    silent,       // espeak-ng into ALSA's null device: works without a sound device
};

// A HOME of its own with a speech-dispatcher configuration of one kind, for a
// program started with env(); the service such a program starts there is
// stopped (by its process id) when the object goes. Changes nothing in this
// process.
class SpeechHome {
  public:
    explicit SpeechHome(SpeechServiceKind kind);
    ~SpeechHome();
    SpeechHome(const SpeechHome&) = delete;
    SpeechHome& operator=(const SpeechHome&) = delete;

    const std::filesystem::path& path() const { return home_.path(); }
    // Where the service listens: the socket under the HOME's cache folder.
    std::filesystem::path socket_path() const;
    // The service's process id from its pid file, 0 when it has none.
    long pid() const;
    // HOME, then the names of the variables that would lead the client library
    // to another service and must be removed ("NAME" alone).
    std::vector<std::string> env() const;

  private:
    TempDir home_;
};

// A service of our own for this process: its HOME is set here, so a client in
// this process (or a program started from it) starts and reaches it.
class PrivateSpeechService {
  public:
    using Kind = SpeechServiceKind;

    explicit PrivateSpeechService(Kind kind);
    PrivateSpeechService(const PrivateSpeechService&) = delete;
    PrivateSpeechService& operator=(const PrivateSpeechService&) = delete;

    // One line per captured text: "<text>|rate=<r>|vol=<v>|lang=<l>".
    std::filesystem::path capture_file() const { return home_.path() / "captured.txt"; }
    // Raw S16 mono 22050 Hz.
    std::filesystem::path audio_file() const { return home_.path() / "audio.raw"; }
    std::filesystem::path socket_path() const { return home_.socket_path(); }

    // The captured lines once there are at least `count`, else those there are
    // when kDeliveryWait has passed.
    std::vector<std::string> captured(std::size_t count) const;

  private:
    SpeechHome home_;
    ScopedEnv home_env_;
    ScopedEnv runtime_env_;
    ScopedEnv address_env_;
};

}  // namespace quillbrook::testing
