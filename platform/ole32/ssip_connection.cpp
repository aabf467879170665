#include "platform/ole32/ssip_connection.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "base/open_file.h"

extern char** environ;

namespace quillbrook::ole32 {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A reply longer than this is not the service's.
constexpr std::size_t kMaxReply = 64 * 1024;
// How often a starting service's socket is tried.
constexpr milliseconds kStartPoll{10};
// How long a start that failed may still be followed by a service that another
// client started at the same moment (it then reports one running already);
// such a service listens within half a second.
constexpr milliseconds kStartGrace{500};

int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

SsipReply failed(com::HRESULT result, std::string why) {
    return {result, std::move(why), {}};
}

// Printable ASCII only: a reply that is not SSIP may hold anything.
std::string shown(std::string_view bytes) {
    constexpr std::size_t kShown = 60;
    std::string out;
    for (std::size_t i = 0; i < bytes.size() && i < kShown; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            static const char digits[] = "0123456789abcdef";
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    if (bytes.size() > kShown) out += "…";
    return "\"" + out + "\"";
}

std::string error_text(int number) {
    char buffer[128];
    return ::strerror_r(number, buffer, sizeof buffer);
}

// A socket of the address's kind and a connect attempt: 0, or the errno.
struct Attempt {
    int fd = -1;
    int error = 0;
};

Attempt connect_unix(const std::string& path) {
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    std::memcpy(where.sun_path, path.c_str(), path.size() + 1);  // checked to fit
    // Never on a standard stream's number: started without one, what the
    // program writes there would go to the service as commands.
    const int fd = files::above_standard_streams(
        ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd < 0) return {-1, errno};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0) return {fd, 0};
    const int error = errno;
    ::close(fd);
    return {-1, error};
}

Attempt connect_inet(const SpeechdAddress& address, Clock::time_point deadline) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(address.host.c_str(), std::to_string(address.port).c_str(), &hints, &found) !=
            0 ||
        found == nullptr) {
        return {-1, EHOSTUNREACH};
    }
    const int fd = files::above_standard_streams(
        ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    int error = fd < 0 ? errno : 0;
    if (fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            error = ETIMEDOUT;
            if (::poll(&p, 1, remaining_ms(deadline)) == 1) {
                socklen_t size = sizeof error;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
            }
        }
    }
    ::freeaddrinfo(found);
    if (error != 0 && fd >= 0) ::close(fd);
    return {error == 0 ? fd : -1, error};
}

Attempt connect_once(const SpeechdAddress& address, Clock::time_point deadline) {
    if (address.method == SpeechdAddress::Method::unix_socket) {
        return connect_unix(address.socket_path);
    }
    return connect_inet(address, deadline);
}

// Nothing listens there: the service is not running.
bool nobody_listens(int error) {
    return error == ENOENT || error == ECONNREFUSED;
}

// Starts the service as its own client library would ("--spawn" makes it end
// at once when one already runs), with its standard streams on /dev/null and
// SIGPIPE back at its default, which an exec would otherwise keep ignored.
// The process id, or -1 with the reason.
pid_t start_service(const SpeechdAddress& address, std::string& why) {
    const char* given = std::getenv("SPEECHD_CMD");
    const std::string program = given != nullptr && *given != '\0' ? given : "speech-dispatcher";
    std::vector<std::string> args = {program, "--spawn", "--communication-method"};
    if (address.method == SpeechdAddress::Method::unix_socket) {
        args.insert(args.end(), {"unix_socket", "--socket-path", address.socket_path});
    } else {
        args.insert(args.end(), {"inet_socket", "--port", std::to_string(address.port)});
    }
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&files);
    posix_spawnattr_init(&attributes);
    for (const int stream : {0, 1, 2}) {
        posix_spawn_file_actions_addopen(&files, stream, "/dev/null",
                                         stream == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int error =
        ::posix_spawnp(&pid, program.c_str(), &files, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        why = "无法启动 speech-dispatcher（" + program + "：" + error_text(error) + "）";
        return -1;
    }
    return pid;
}

// Connects, starting the service first when nothing listens at a local
// address; at most kStartWait is spent on the start.
Attempt connect_or_start(const SpeechdAddress& address, std::string& why) {
    Attempt attempt = connect_once(address, Clock::now() + kReplyWait);
    if (attempt.fd >= 0 || !nobody_listens(attempt.error) || !address.is_local()) {
        if (attempt.fd < 0) {
            why = "无法连接 speech-dispatcher（" + address.text() + "：" +
                  error_text(attempt.error) + "）";
        }
        return attempt;
    }
    const pid_t starter = start_service(address, why);
    if (starter < 0) return attempt;
    const auto deadline = Clock::now() + kStartWait;
    std::optional<Clock::time_point> give_up;
    int status = 0;
    bool reaped = false;
    for (;;) {
        attempt = connect_once(address, deadline);
        if (attempt.fd >= 0) break;
        if (!reaped && ::waitpid(starter, &status, WNOHANG) == starter) {
            reaped = true;
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                give_up = Clock::now() + kStartGrace;
            }
        }
        const auto now = Clock::now();
        if (now >= deadline || (give_up && now >= *give_up)) break;
        std::this_thread::sleep_for(kStartPoll);
    }
    // A starter still running is not waited for: only a service slower to
    // start than kStartWait leaves it, unreaped, until this process ends.
    if (!reaped) ::waitpid(starter, &status, WNOHANG);
    if (attempt.fd < 0) {
        why = "speech-dispatcher 没有启动（" + address.text() + "：" + error_text(attempt.error) +
              "）";
    }
    return attempt;
}

}  // namespace

std::string ssip_data_block(std::string_view text) {
    std::string block;
    block.reserve(text.size() + 8);
    bool line_start = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // CR LF below
        if (line_start && c == '.') block += '.';
        if (c == '\n') {
            block += "\r\n";
            line_start = true;
            continue;
        }
        block += c;
        line_start = false;
    }
    block += "\r\n.\r\n";
    return block;
}

SsipConnection::~SsipConnection() {
    close();
}

SsipConnection::SsipConnection(SsipConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      address_(std::move(other.address_)),
      pending_(std::move(other.pending_)) {}

SsipConnection& SsipConnection::operator=(SsipConnection&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        address_ = std::move(other.address_);
        pending_ = std::move(other.pending_);
    }
    return *this;
}

void SsipConnection::close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pending_.clear();
}

SsipReply SsipConnection::lost(SsipReply reply) {
    close();
    return reply;
}

SsipReply SsipConnection::timed_out(const std::string& detail) {
    return lost(failed(com::kTimeout, "speech-dispatcher 没有应答（" + address_ + "：" +
                                          std::to_string(kReplyWait.count()) + " 毫秒内" + detail +
                                          "）"));
}

SsipReply SsipConnection::closed_by_service(const std::string& cause) {
    return lost(failed(com::kConnectionAborted,
                       "speech-dispatcher 断开了连接（" + address_ + "：" + cause + "）"));
}

SsipReply SsipConnection::not_ssip(std::string_view bytes) {
    return lost(failed(com::kInvalidData,
                       "speech-dispatcher 的回复不是 SSIP（" + address_ + "）：" + shown(bytes)));
}

SsipReply SsipConnection::open(const SpeechdAddress& address, const std::string& client_name) {
    close();
    address_ = address.text();
    std::string why;
    const Attempt attempt = connect_or_start(address, why);
    if (attempt.fd < 0) return failed(com::kConnectionRefused, why);
    fd_ = attempt.fd;
    const std::string hello = "SET SELF CLIENT_NAME \"" + client_name + "\"";
    const auto deadline = Clock::now() + kReplyWait;
    SsipReply sent = send_all(hello + "\r\n", deadline);
    if (sent.result != com::kOk) return sent;
    SsipReply reply = read_reply("SET SELF CLIENT_NAME", deadline);
    // A service that refuses to be introduced is not one to talk to.
    if (reply.result != com::kOk) close();
    return reply;
}

SsipReply SsipConnection::command(std::string_view line) {
    if (fd_ < 0) return failed(com::kConnectionAborted, "与 speech-dispatcher 没有连接");
    const auto deadline = Clock::now() + kReplyWait;
    SsipReply sent = send_all(std::string(line) + "\r\n", deadline);
    if (sent.result != com::kOk) return sent;
    return read_reply(line, deadline);
}

SsipReply SsipConnection::speak(std::string_view text) {
    SsipReply start = command("SPEAK");
    if (start.result != com::kOk) return start;
    const auto deadline = Clock::now() + kReplyWait;
    SsipReply sent = send_all(ssip_data_block(text), deadline);
    if (sent.result != com::kOk) return sent;
    return read_reply("SPEAK 的文本", deadline);
}

SsipReply SsipConnection::send_all(std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, remaining_ms(deadline)) == 0) {
                return timed_out("没有收下命令");
            }
            continue;
        }
        return closed_by_service(error_text(errno));
    }
    return {};
}

SsipReply SsipConnection::read_reply(std::string_view what, Clock::time_point deadline) {
    SsipReply reply;
    for (;;) {
        const std::size_t end = pending_.find('\n');
        if (end == std::string::npos) {
            if (pending_.size() > kMaxReply) {
                return not_ssip(pending_);
            }
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, remaining_ms(deadline));
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) {
                return timed_out("没有回复 " + std::string(what));
            }
            char buffer[4096];
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (got <= 0) {
                const std::string cause = got == 0 ? "连接已关闭" : error_text(errno);
                const std::string part =
                    pending_.empty() ? std::string() : "，回复只到 " + shown(pending_);
                return closed_by_service(cause + part);
            }
            pending_.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool numbered =
            line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0])) &&
            std::isdigit(static_cast<unsigned char>(line[1])) &&
            std::isdigit(static_cast<unsigned char>(line[2])) && (line[3] == '-' || line[3] == ' ');
        if (!numbered) {
            return not_ssip(line);
        }
        if (line[3] == '-') {
            reply.data.push_back(line.substr(4));
            continue;
        }
        if (line[0] != '2') {
            reply.result = com::kFail;
            reply.why = "speech-dispatcher 拒绝了 " + std::string(what) + "：" + shown(line);
        }
        return reply;
    }
}

}  // namespace quillbrook::ole32
