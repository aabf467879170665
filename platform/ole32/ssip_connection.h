#pragma once
// One connection to speech-dispatcher, speaking its protocol (SSIP: a command
// per line, a reply of numbered lines) over the socket itself, so that every
// wait has a bound: a service that accepts and never answers, closes, or
// answers nonsense is a failed call within a fraction of a second, never a
// blocked thread, a signal or a crash.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com.h"
#include "platform/ole32/speechd_address.h"

namespace quillbrook::ole32 {

// The longest the connection and its first reply, and then each command's
// reply, may take.
inline constexpr std::chrono::milliseconds kReplyWait{250};
// The longest the voice waits for a service it started to listen: the
// service's own program returns once it does, in half a second with espeak-ng
// on an idle machine.
inline constexpr std::chrono::milliseconds kStartWait{2000};

struct SsipReply {
    com::HRESULT result = com::kOk;
    // Why the call failed, for the voice's reason text; empty on success.
    std::string why;
    // The lines before the reply's last one, without their number ("251-capture").
    std::vector<std::string> data;
};

class SsipConnection {
  public:
    SsipConnection() = default;
    ~SsipConnection();
    SsipConnection(SsipConnection&& other) noexcept;
    SsipConnection& operator=(SsipConnection&& other) noexcept;
    SsipConnection(const SsipConnection&) = delete;
    SsipConnection& operator=(const SsipConnection&) = delete;

    // Connects to `address`, starting the service when nothing listens at a
    // local address (SPEECHD_CMD names its program, else "speech-dispatcher"),
    // and introduces the client as `client_name`. Failures: kConnectionRefused
    // (cannot be reached or started), kTimeout (no answer within kReplyWait),
    // kConnectionAborted (closed), kInvalidData (not SSIP), kFail (refused).
    SsipReply open(const SpeechdAddress& address, const std::string& client_name);

    // One command line and its reply. A reply that does not come in time, a
    // closed connection or a reply that is not SSIP closes this connection
    // (the service's later words would answer the wrong command); a refusal by
    // the service (kFail) leaves it open.
    SsipReply command(std::string_view line);
    // Queues a text; its message number is the reply's first data line.
    SsipReply speak(std::string_view text);

    bool is_open() const { return fd_ >= 0; }
    void close() noexcept;

  private:
    SsipReply send_all(std::string_view bytes, std::chrono::steady_clock::time_point deadline);
    SsipReply read_reply(std::string_view what, std::chrono::steady_clock::time_point deadline);
    // Each closes the connection and returns the failure with its reason.
    SsipReply lost(SsipReply reply);
    SsipReply timed_out(const std::string& detail);
    SsipReply closed_by_service(const std::string& cause);
    SsipReply not_ssip(std::string_view bytes);

    int fd_ = -1;
    std::string address_;  // for reasons
    std::string pending_;  // bytes read past the last reply
};

// The text as SSIP's data block: lines end in CR LF, a line that starts with
// a dot gets a second one, and the block ends with a line holding one dot.
std::string ssip_data_block(std::string_view text);

}  // namespace quillbrook::ole32
