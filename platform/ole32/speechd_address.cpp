#include "platform/ole32/speechd_address.h"

#include <pwd.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

namespace quillbrook::ole32 {

namespace {

constexpr int kDefaultPort = 6560;
constexpr const char* kDefaultHost = "127.0.0.1";

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(separator, from);
        parts.emplace_back(text.substr(from, at - from));
        if (at == std::string_view::npos) return parts;
        from = at + 1;
    }
}

AddressResult failure(std::string why) {
    return {std::nullopt, std::move(why)};
}

// A folder taken from a variable: unset or empty means "not given"; given, it
// must be absolute, as the service resolves it from a folder of its own.
struct Folder {
    std::optional<std::string> path;
    std::string why;
};

Folder folder_from(const EnvLookup& env, const char* name) {
    const char* value = env(name);
    if (value == nullptr || *value == '\0') return {};
    if (*value != '/') {
        return {std::nullopt, std::string(name) + " 不是绝对路径（" + value +
                                  "），找不到 speech-dispatcher 的套接字"};
    }
    return {std::string(value), {}};
}

AddressResult default_socket(const EnvLookup& env,
                             const std::function<std::string()>& home_of_user) {
    std::string runtime;
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
        Folder folder = folder_from(env, name);
        if (!folder.why.empty()) return failure(folder.why);
        if (folder.path) {
            runtime = *folder.path;
            break;
        }
    }
    if (runtime.empty()) {
        const char* home = env("HOME");
        std::string home_path;
        if (home == nullptr) {
            home_path = home_of_user();
            if (home_path.empty()) return failure("HOME 未设置，用户数据库里也没有主目录");
        } else {
            home_path = home;
        }
        if (home_path.empty()) return failure("HOME 为空，找不到 speech-dispatcher 的套接字");
        if (home_path.front() != '/') {
            return failure("HOME 不是绝对路径（" + home_path +
                           "），找不到 speech-dispatcher 的套接字");
        }
        runtime = home_path + "/.cache";
    }
    SpeechdAddress address;
    address.socket_path = runtime + "/speech-dispatcher/speechd.sock";
    return {address, {}};
}

}  // namespace

UserEntry current_user() {
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    UserEntry user;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr) {
        if (found->pw_name != nullptr) user.name = found->pw_name;
        if (found->pw_dir != nullptr) user.home = found->pw_dir;
    }
    return user;
}

std::string SpeechdAddress::text() const {
    if (method == Method::unix_socket) return "unix_socket:" + socket_path;
    return "inet_socket:" + host + ":" + std::to_string(port);
}

bool SpeechdAddress::is_local() const {
    return method == Method::unix_socket || host == "localhost" || host.rfind("127.", 0) == 0;
}

AddressResult speechd_address(const EnvLookup& env,
                              const std::function<std::string()>& home_of_user) {
    const char* given = env("SPEECHD_ADDRESS");
    const std::vector<std::string> parts = split(given != nullptr ? given : "", ':');
    AddressResult result;
    if (parts[0].empty() || parts[0] == "unix_socket") {
        // A path may hold colons of its own.
        const std::string_view whole(given != nullptr ? given : "");
        const std::size_t colon = whole.find(':');
        const std::string path(colon == std::string_view::npos ? "" : whole.substr(colon + 1));
        if (path.empty()) {
            result = default_socket(env, home_of_user);
        } else {
            result.address = SpeechdAddress{};
            result.address->socket_path = path;
        }
        if (!result.address) return result;
        if (result.address->socket_path.size() >= sizeof(sockaddr_un{}.sun_path)) {
            return failure("speech-dispatcher 的套接字路径太长：" + result.address->socket_path);
        }
        return result;
    }
    if (parts[0] == "inet_socket") {
        SpeechdAddress address;
        address.method = SpeechdAddress::Method::inet_socket;
        address.host = parts.size() > 1 && !parts[1].empty() ? parts[1] : kDefaultHost;
        address.port = kDefaultPort;
        if (parts.size() > 2 && !parts[2].empty()) {
            char* end = nullptr;
            const long port = std::strtol(parts[2].c_str(), &end, 10);
            if (*end != '\0' || port < 1 || port > 65535) {
                return failure("SPEECHD_ADDRESS 的端口认不出来：" + std::string(given));
            }
            address.port = static_cast<int>(port);
        }
        return {address, {}};
    }
    return failure("SPEECHD_ADDRESS 的通信方式认不出来：" + std::string(given));
}

AddressResult speechd_address() {
    return speechd_address([](const char* name) { return std::getenv(name); },
                           [] { return current_user().home; });
}

}  // namespace quillbrook::ole32
