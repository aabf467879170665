#include "tests/support/speech_service.h"

#include <signal.h>

#include <fstream>
#include <thread>

#include "tests/support/fixture_libs.h"

namespace quillbrook::testing {

namespace fs = std::filesystem;

SpeechHome::SpeechHome(SpeechServiceKind kind) {
    using Kind = SpeechServiceKind;
    const fs::path config = home_.path() / ".config/speech-dispatcher";
    fs::create_directories(config / "modules");
    switch (kind) {
        case Kind::capture:
            // One line per text: the text, then what the service applied.
            testing::write_file(config / "speechd.conf",
                                "AudioOutputMethod \"alsa\"\nAudioALSADevice \"null\"\n"
                                "DefaultRate -30\nDefaultVolume 40\n"
                                "AddModule \"capture\" \"sd_generic\" \"capture.conf\"\n"
                                "DefaultModule capture\n");
            // The command appends, so the lines of successive texts gather in one file, whose name
            // has to stay the one capture_file() returns.
            testing::write_file(
                config / "modules/capture.conf",
                "GenericExecuteSynth \"printf '%s|rate=%s|vol=%s|lang=%s\\\\n' '$DATA' '$RATE' "
                "'$VOLUME' '$LANGUAGE' >> '" +
                    (home_.path() / "captured.txt").string() +
                    "'\"\n"
                    "GenericLanguage \"zh\" \"zh\" \"utf-8\"\n"
                    "GenericLanguage \"en\" \"en\" \"utf-8\"\n"
                    "AddVoice \"zh\" \"MALE1\" \"zh\"\n"
                    "AddVoice \"en\" \"MALE1\" \"en\"\n");
            break;
        case Kind::audio_file:
            // espeak-ng renders into ALSA's file plugin: raw S16 mono 22050 Hz.
            testing::write_file(config / "speechd.conf",
                                "AudioOutputMethod \"alsa\"\nAudioALSADevice \"default\"\n"
                                "DefaultModule espeak-ng\n");
            testing::write_file(home_.path() / ".asoundrc",
                                "pcm.!default { type file slave.pcm \"null\" file \"" +
                                    (home_.path() / "audio.raw").string() +
                                    "\" format \"raw\" }\n");
            break;
        case Kind::unreachable:
            // Where the service keeps its socket, a regular file: it cannot start.
            testing::write_file(home_.path() / ".cache", "");
            break;
        case Kind::silent:
            // Without a sound device the machine's own service stops answering
            // after its first text; ALSA's null device takes everything.
            testing::write_file(config / "speechd.conf",
                                "AudioOutputMethod \"alsa\"\nAudioALSADevice \"null\"\n"
                                "DefaultModule espeak-ng\n");
            break;
    }
}

SpeechHome::~SpeechHome() {
    const long pid = this->pid();
    if (pid <= 1) return;
    for (const int signal : {SIGTERM, SIGKILL}) {
        ::kill(static_cast<pid_t>(pid), signal);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (::kill(static_cast<pid_t>(pid), 0) == 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (::kill(static_cast<pid_t>(pid), 0) != 0) return;
    }
}

fs::path SpeechHome::socket_path() const {
    return home_.path() / ".cache/speech-dispatcher/speechd.sock";
}

long SpeechHome::pid() const {
    std::ifstream in(home_.path() / ".cache/speech-dispatcher/pid/speech-dispatcher.pid");
    long pid = 0;
    return in >> pid ? pid : 0;
}

std::vector<std::string> SpeechHome::env() const {
    return {"HOME=" + home_.str(), "XDG_RUNTIME_DIR", "SPEECHD_ADDRESS"};
}

// Member order matters: home_ has to exist before its path goes into HOME, and being first it is
// destroyed last, after the variables.
PrivateSpeechService::PrivateSpeechService(Kind kind)
    : home_(kind),
      home_env_("HOME", home_.path().c_str()),
      runtime_env_("XDG_RUNTIME_DIR", nullptr),
      address_env_("SPEECHD_ADDRESS", nullptr) {}

std::vector<std::string> PrivateSpeechService::captured(std::size_t count) const {
    std::vector<std::string> lines;
    const auto deadline = std::chrono::steady_clock::now() + kDeliveryWait;
    // Reads at least once, so a count of 0 returns at once. A file not yet written reads as no
    // lines, and the result may hold more than count.
    do {
        lines = testing::read_lines(capture_file());
        if (lines.size() >= count) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return lines;
}

}  // namespace quillbrook::testing
