/*
 * Converts between UTF-8 and UTF-16 by calling the system twice, first to measure and then to
 * fill, and reads a module's path through a buffer that grows until the path fits.
 */
#include "platform/win_text.h"

#ifdef _WIN32
#include <windows.h>

#include <climits>
#include <cstdlib>

namespace quillbrook::win {

std::wstring widen(std::string_view utf8) {
    // The system calls take an int length and fail on a length of zero, so empty and oversized
    // texts end here as empty.
    if (utf8.empty() || utf8.size() > INT_MAX) return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty() || utf16.size() > INT_MAX) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

std::optional<std::string> module_file_name(void* module) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(static_cast<HMODULE>(module), buffer.data(),
                                           static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::nullopt;
        // A result that fills the buffer was cut short, so only a smaller one is complete; from
        // 260 the buffer doubles up to 33280 units.
        if (n < buffer.size()) return narrow(std::wstring_view(buffer.data(), n));
        if (buffer.size() >= 32768) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace quillbrook::win
#endif
