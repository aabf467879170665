// speak TEXT...: speaks the words, joined by blanks, through the SAPI voice
// output, as the game does when no screen reader runs. On Linux that is our
// ole32.dll beside this program, which speaks through speech-dispatcher in the
// player's own voice settings. Prints the output's state; exits 1 with the
// reason when the voice cannot be used, 2 without a text.
#include <iostream>
#include <string>

#include "platform/process.h"
#include "speech/outputs/sapi_backend.h"

int main(int argc, char** argv) {
    // The service may end while the voice talks to it: a write to its closed
    // socket must be the voice's failure, reported below, not a signal that
    // ends this program before it can say so.
    quillbrook::process::ignore_broken_pipes();
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (!text.empty()) text += ' ';
        text += argv[i];
    }
    if (text.empty()) {
        std::cerr << "usage: speak TEXT...\n";
        return 2;
    }
    quillbrook::SapiBackend voice{quillbrook::LogAdapter{}};
    const quillbrook::ProbeResult probe = voice.probe();
    if (!probe.ok) {
        std::cerr << "speak: " << probe.why << "\n";
        return 1;
    }
    std::cout << "SAPI " << voice.describe() << "\n";
    const bool queued = voice.speak(text, false);
    // Hands the text to the voice before the worker ends; speech-dispatcher
    // finishes speaking it after this program has gone.
    voice.shutdown();
    if (!queued || !voice.last_error().empty()) {
        std::cerr << "speak: " << voice.last_error() << "\n";
        return 1;
    }
    return 0;
}
