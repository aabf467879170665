#include "tests/support/scripted_speech_service.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace quillbrook::testing {

namespace {

bool starts_with(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

void send_text(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;  // the client has gone; its socket is closed next
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace

ScriptedSpeechService::ScriptedSpeechService(SsipScript script, int commands)
    : address_env_("SPEECHD_ADDRESS",
                   ("unix_socket:" + (dir_.path() / "speechd.sock").string()).c_str()),
      command_env_("SPEECHD_CMD", "false") {
    start(script, commands);
}

ScriptedSpeechService::~ScriptedSpeechService() {
    kill();
}

std::vector<std::string> ScriptedSpeechService::env() const {
    return {"SPEECHD_ADDRESS=" + address(), "SPEECHD_CMD=false"};
}

void ScriptedSpeechService::start(SsipScript script, int commands) {
    script_ = script;
    budget_ = commands;
    dead_ = false;
    stopping_ = false;
    const std::string path = socket_path().string();
    ::unlink(path.c_str());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    std::strncpy(where.sun_path, path.c_str(), sizeof where.sun_path - 1);
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
        ::listen(listener_, 16) != 0) {
        throw std::runtime_error("the scripted speech service cannot listen at " + path);
    }
    thread_ = std::thread([this] { serve(); });
}

void ScriptedSpeechService::kill() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

void ScriptedSpeechService::restart(SsipScript script, int commands) {
    kill();
    start(script, commands);
}

std::vector<std::string> ScriptedSpeechService::texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
}

std::vector<std::string> ScriptedSpeechService::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

int ScriptedSpeechService::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

void ScriptedSpeechService::serve() {
    std::vector<Client> clients;
    while (!stopping_ && !dead_) {
        std::vector<pollfd> fds{{listener_, POLLIN, 0}};
        for (const Client& c : clients) fds.push_back({c.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            Client& client = clients[i - 1];
            char buffer[4096];
            const ssize_t got = ::recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            bool keep = got > 0;
            if (keep) client.buffer.append(buffer, static_cast<std::size_t>(got));
            for (std::size_t end; keep && (end = client.buffer.find('\n')) != std::string::npos;) {
                std::string line = client.buffer.substr(0, end);
                client.buffer.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                keep = on_line(client, line);
            }
            if (!keep) {
                ::close(client.fd);
                client.fd = -1;
            }
        }
        std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
        if (listener_ >= 0 && fds[0].revents != 0) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) continue;
            {
                std::lock_guard lock(mutex_);
                ++connections_;
            }
            if (script_ == SsipScript::close_at_once) {
                ::close(fd);
            } else {
                clients.push_back({fd, {}, false, {}});
            }
        }
    }
    for (const Client& c : clients) ::close(c.fd);
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
}

void ScriptedSpeechService::reply(Client& client, const std::string& text) {
    send_text(client.fd, text);
}

bool ScriptedSpeechService::on_line(Client& client, const std::string& line) {
    if (!client.in_text) {
        std::lock_guard lock(mutex_);
        commands_.push_back(line);
    }
    switch (script_) {
        case SsipScript::close_at_once:
        case SsipScript::close_mid_handshake:
            return false;
        case SsipScript::garbage:
            reply(client, "HELLO FROM NOWHERE\r\n");
            return true;
        case SsipScript::truncated:
            reply(client, "208 OK CLIE");
            return false;
        case SsipScript::never_answer:
            return true;
        case SsipScript::answer:
        case SsipScript::answer_then_close:
        case SsipScript::answer_then_die:
            break;
    }
    // A line of the text being sent: no reply until its end.
    if (client.in_text && line != ".") {
        if (!client.text.empty()) client.text += '\n';
        client.text += starts_with(line, "..") ? line.substr(1) : line;
        return true;
    }
    if (script_ != SsipScript::answer && budget_-- <= 0) {
        if (script_ == SsipScript::answer_then_die) {
            // Nobody listens from this moment on, before this client sees its end.
            dead_ = true;
            ::close(listener_);
            listener_ = -1;
        }
        // Later connections find a working service (until it dies).
        if (script_ == SsipScript::answer_then_close) script_ = SsipScript::answer;
        return false;
    }
    if (client.in_text) {
        client.in_text = false;
        std::size_t id = 0;
        {
            std::lock_guard lock(mutex_);
            texts_.push_back(client.text);
            id = texts_.size();
        }
        client.text.clear();
        reply(client, "225-" + std::to_string(id) + "\r\n225 OK MESSAGE QUEUED\r\n");
        return true;
    }
    reply(client, answer_to(line));
    if (line == "SPEAK") client.in_text = true;
    return line != "QUIT";
}

std::string ScriptedSpeechService::answer_to(const std::string& line) {
    const auto value = [](int v) {
        return "251-" + std::to_string(v) + "\r\n251 OK GET RETURNED\r\n";
    };
    std::lock_guard lock(mutex_);
    if (starts_with(line, "SET SELF CLIENT_NAME ")) return "208 OK CLIENT NAME SET\r\n";
    if (starts_with(line, "SET SELF PRIORITY ")) return "202 OK PRIORITY SET\r\n";
    if (starts_with(line, "SET SELF LANGUAGE ")) return "201 OK LANGUAGE SET\r\n";
    if (starts_with(line, "SET SELF SYNTHESIS_VOICE ")) return "209 OK VOICE SET\r\n";
    if (starts_with(line, "SET SELF RATE ")) {
        rate_ = std::stoi(line.substr(14));
        return "203 OK RATE SET\r\n";
    }
    if (starts_with(line, "SET SELF VOLUME ")) {
        volume_ = std::stoi(line.substr(16));
        return "218 OK VOLUME SET\r\n";
    }
    if (line == "GET RATE") return value(rate_);
    if (line == "GET VOLUME") return value(volume_);
    if (line == "GET OUTPUT_MODULE") return "251-scripted\r\n251 OK GET RETURNED\r\n";
    if (line == "CANCEL SELF") return "213 OK CANCELED\r\n";
    if (line == "SPEAK") return "230 OK RECEIVING DATA\r\n";
    if (line == "QUIT") return "231 HAPPY HACKING\r\n";
    return "500 ERR INVALID COMMAND\r\n";
}

}  // namespace quillbrook::testing
