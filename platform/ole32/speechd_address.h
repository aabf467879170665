#pragma once
// Where speech-dispatcher listens, worked out from the environment as its own
// client library and the service do: SPEECHD_ADDRESS when it is set, else the
// socket in the user's runtime folder. Every value the rule needs is checked
// here, so that a missing or relative folder is a reason, never a path.
#include <functional>
#include <optional>
#include <string>

namespace quillbrook::ole32 {

struct SpeechdAddress {
    enum class Method { unix_socket, inet_socket };
    Method method = Method::unix_socket;
    std::string socket_path;  // unix_socket
    std::string host;         // inet_socket
    int port = 0;             // inet_socket

    // "unix_socket:<path>" or "inet_socket:<host>:<port>", for reasons.
    std::string text() const;
    // The service may be started here when nothing listens: a socket of this
    // machine.
    bool is_local() const;
};

struct AddressResult {
    std::optional<SpeechdAddress> address;
    std::string why;  // when there is no address
};

// An environment variable's value, or null when it is not set.
using EnvLookup = std::function<const char*(const char*)>;

// The rule: SPEECHD_ADDRESS "unix_socket[:path]" or "inet_socket[:host[:port]]"
// (empty parts take the defaults: the default socket, 127.0.0.1, 6560). The
// default socket is "<runtime>/speech-dispatcher/speechd.sock", where the
// runtime folder is XDG_RUNTIME_DIR, else XDG_CACHE_HOME, else HOME/.cache, and
// HOME, when unset, the user's home folder from the user database. Each of
// these must be an absolute path; the socket's path must fit a socket address.
// `home_of_user` gives the user database's home folder (empty when unknown).
AddressResult speechd_address(const EnvLookup& env,
                              const std::function<std::string()>& home_of_user);

// The same for this process's environment and user.
AddressResult speechd_address();

// The calling user's entry in the user database: the name and the home folder,
// each empty when the database has none.
struct UserEntry {
    std::string name;
    std::string home;
};
UserEntry current_user();

}  // namespace quillbrook::ole32
