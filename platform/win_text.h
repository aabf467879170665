#pragma once
// Windows only: the program's UTF-8 text as the UTF-16 of the system's wide
// functions, and back. Invalid sequences become U+FFFD rather than failing.
#ifdef _WIN32
#include <optional>
#include <string>
#include <string_view>

namespace quillbrook::win {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// An environment variable read through the wide interface (the narrow one
// gives ANSI text), as UTF-8; nothing when it is unset.
std::optional<std::string> getenv_utf8(const char* name);

}  // namespace quillbrook::win
#endif
