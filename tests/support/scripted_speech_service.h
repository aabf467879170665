#pragma once
// A speech-dispatcher stand-in that misbehaves on purpose: a Unix socket in a
// folder of its own, served by a thread of this process that follows a
// script. The client reaches it through SPEECHD_ADDRESS, set here for this
// process (and given by env() to a program started from it), and SPEECHD_CMD
// names a program that fails, so a client that finds nobody listening cannot
// start a real service instead.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace quillbrook::testing {

enum class SsipScript {
    answer,               // a working service: every command answered, texts kept
    close_at_once,        // accepts and closes
    close_mid_handshake,  // reads the first command, closes without a reply
    garbage,              // answers the first command with a line that is not SSIP
    truncated,            // answers the first command with half a line, then closes
    never_answer,         // accepts, reads, never writes
    answer_then_close,    // answers `commands` commands, then closes that connection
                          // (later connections are answered in full)
    answer_then_die,      // answers `commands` commands, then closes every socket
                          // and stops listening, as a service that died
};

class ScriptedSpeechService {
  public:
    explicit ScriptedSpeechService(SsipScript script, int commands = 0);
    ~ScriptedSpeechService();
    ScriptedSpeechService(const ScriptedSpeechService&) = delete;
    ScriptedSpeechService& operator=(const ScriptedSpeechService&) = delete;

    // Stops serving (every socket closed, the socket file left behind, as a
    // killed service leaves it), then listens again at the same place with
    // this script, counting its commands afresh.
    void restart(SsipScript script, int commands = 0);
    // Stops serving, as restart's first half.
    void kill();

    std::filesystem::path socket_path() const { return dir_.path() / "speechd.sock"; }
    // "unix_socket:<socket>", as SPEECHD_ADDRESS gives it.
    std::string address() const { return "unix_socket:" + socket_path().string(); }
    // The same variables for a program started from here.
    std::vector<std::string> env() const;

    // The texts spoken so far, the command lines received, the connections
    // accepted: all since construction.
    std::vector<std::string> texts() const;
    std::vector<std::string> commands() const;
    int connections() const;

  private:
    struct Client {
        int fd = -1;
        std::string buffer;
        bool in_text = false;
        std::string text;
    };

    void start(SsipScript script, int commands);
    void serve();
    // Handles one line from a client; false when the client is to be closed.
    bool on_line(Client& client, const std::string& line);
    void reply(Client& client, const std::string& text);
    std::string answer_to(const std::string& line);

    TempDir dir_;
    ScopedEnv address_env_;
    ScopedEnv command_env_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    int listener_ = -1;
    // The script and its count: written before the thread starts.
    SsipScript script_ = SsipScript::answer;
    int budget_ = 0;
    bool dead_ = false;  // the thread's own: the script has killed the service

    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
    std::vector<std::string> commands_;
    int connections_ = 0;
    int rate_ = 0;
    int volume_ = 100;
};

}  // namespace quillbrook::testing
