#include "platform/process.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/win_text.h"
#else
#include <filesystem>
#include <fstream>
#include <iterator>
#endif

namespace quillbrook::process {

#ifdef _WIN32
std::optional<std::string> executable_path() {
    // Long paths: grow the buffer until the name fits.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::nullopt;
        if (n < buffer.size()) {
            buffer.resize(n);
            return win::narrow(buffer);
        }
        if (buffer.size() >= 32768) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<std::string> first_argument() {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr) return std::nullopt;
    std::optional<std::string> first;
    if (count > 0) first = win::narrow(words[0]);
    LocalFree(words);
    return first;
}
#else
std::optional<std::string> executable_path() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return std::nullopt;
    return exe.string();
}

std::optional<std::string> first_argument() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    if (!in) return std::nullopt;
    std::string first;
    if (!std::getline(in, first, '\0')) return std::nullopt;
    return first;
}
#endif

}  // namespace quillbrook::process
