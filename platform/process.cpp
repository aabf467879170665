#include "platform/process.h"

#include "base/open_file.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/win_text.h"
#else
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#endif

namespace quillbrook::process {

#ifdef _WIN32
std::optional<std::string> executable_path() {
    return win::module_file_name(nullptr);
}

std::optional<std::string> first_argument() {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr) return std::nullopt;
    std::optional<std::string> first;
    // Converted to a separate string before LocalFree releases the block that the words lie in.
    if (count > 0) first = win::narrow(words[0]);
    LocalFree(words);
    return first;
}

std::optional<std::string> environment_variable(const char* name) {
    const wchar_t* value = _wgetenv(win::widen(name).c_str());
    if (value == nullptr) return std::nullopt;
    return win::narrow(value);
}

unsigned long current_id() {
    return GetCurrentProcessId();
}

bool is_running(unsigned long id) {
    const HANDLE h =
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (h == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    // A process that ended stays openable while someone holds a handle to it.
    const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
}

void ignore_broken_pipes() {}
#else
std::optional<std::string> executable_path() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return std::nullopt;
    return exe.string();
}

std::optional<std::string> first_argument() {
    const std::optional<std::string> cmdline = files::read_start("/proc/self/cmdline", 1 << 16);
    if (!cmdline || cmdline->empty()) return std::nullopt;
    return cmdline->substr(0, cmdline->find('\0'));
}

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

unsigned long current_id() {
    return static_cast<unsigned long>(::getpid());
}

bool is_running(unsigned long id) {
    const auto pid = static_cast<pid_t>(id);
    if (pid <= 0 || static_cast<unsigned long>(pid) != id) return false;
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

void ignore_broken_pipes() {
#ifndef __EMSCRIPTEN__
    ::signal(SIGPIPE, SIG_IGN);
#endif
}
#endif

}  // namespace quillbrook::process
